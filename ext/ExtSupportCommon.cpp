// Helpers shared by the product discovery modules (see ExtSupportCommon.h).
#include "ext/ExtSupportCommon.h"

#include <strings.h>

#include <cerrno>

#include "ext/ExtErrors.h"
#include "ext/ExtFiles.h"
#include "ext/ExtRegEx.h"
#include "ext/ExtStrings.h"
#include "ext/ExtUtils.h"

// When TText__Create fails the pointer is reset, so callers test !text and report ENOMEM.
TTextPtr MakeText() {
  TTextPtr text;
  if (!TText__Create(&text)) text.reset();
  return text;
}

void ClearTextIfAny(TText* text) {
  if (text != nullptr) TText__Clear(text);
}

int CreateOrClearTexts(std::span<TTextPtr* const> texts) {
  for (TTextPtr* text : texts) {
    // Stops at the first list that cannot be made, then frees every list of the span, including
    // those already created or cleared in this call, so no half-made set of lists is left behind.
    if (!TText__CreateOrClear(text)) {
      FreeTexts(texts);
      return 0;
    }
  }
  return 1;
}

void ClearTexts(std::span<TTextPtr* const> texts) {
  for (TTextPtr* text : texts) ClearTextIfAny(text->get());
}

void FreeTexts(std::span<TTextPtr* const> texts) {
  for (TTextPtr* text : texts) TText__Free(text);
}

// The error is cleared and path emptied before anything else, and path is only assigned after the
// loop, so every failure leaves it empty.
int BuildToolPath(const char* operation, const std::function<int(TText*)>& listHomes,
                  const std::function<std::optional<std::string>(const char*)>& derive, std::string* path,
                  ExtError* error) {
  ClearExtError(error);
  if (path == nullptr) return 0;
  path->clear();
  TTextPtr homes = MakeText();
  if (!homes || !listHomes(homes.get())) {
    SetExtError(ENOMEM, operation, error);
    return 0;
  }
  std::string joined;
  // Example: homes A and B whose derived directories are /a/lib and /b/lib give "/a/lib" after A
  // and "/b/lib:/a/lib" after B; a home that derive rejects leaves joined unchanged.
  for (int64_t i = 0; i < homes->count; ++i) {
    const std::optional<std::string> directory = derive(homes->line(i));
    if (!directory) continue;
    std::string next;
    // Each home's directory goes in front of the text built so far.
    if (!JoinSearchPath(joined.c_str(), directory->c_str(), &next, error)) return 0;
    joined = std::move(next);
  }
  *path = std::move(joined);
  return 1;
}

std::string ToolComplaint(const TText* output, const TText* errors) {
  // A null errors list, or one with no lines, falls back to the output lines.
  return JoinWithChar(';', errors != nullptr && errors->count > 0 ? errors : output);
}

void FailWithToolComplaint(const char* commandLine, const TText* output, const TText* errors, ExtError* error) {
  SetExtError(-1, commandLine, error);
  SetExtErrorMessage(ToolComplaint(output, errors).c_str(), error);
}

int GetDSNValue(const char* operation, const char* dsn, const char* key, const char* notFoundMessage,
                std::string* value, ExtError* error) {
  ClearExtError(error);
  if (value == nullptr) return 0;
  value->clear();
  TTextPtr keys = MakeText(), values = MakeText();
  if (!keys || !values) {
    SetExtError(ENOMEM, operation, error);
    return 0;
  }
  if (!GetAllKeyValuesForDSN(nullptr, dsn, keys.get(), values.get(), error)) return 0;
  for (int64_t i = 0; i < keys->count; ++i) {
    // The first key that matches wins; the value is read at the same index, so keys and values
    // must be in step as GetAllKeyValuesForDSN fills them.
    if (strcasecmp(keys->line(i), key) == 0) {
      *value = values->str(i);
      return 1;
    }
  }
  SetExtError(-1, operation, error);
  SetExtErrorMessage(notFoundMessage, error);
  return 0;
}

int DriverMatches(const char* pattern, const OdbcDataSource& source) {
  int found = 0;
  ExtError error;
  // A FindPattern failure counts as no match and its error is dropped; a null pattern also gives
  // 0.
  return pattern != nullptr && FindPattern(0, kRegExPosix, pattern, source.description.c_str(), &found, &error) &&
                 found
             ? 1
             : 0;
}
