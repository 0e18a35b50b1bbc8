// Regular expressions over the system library's three engines (POSIX, the
// BSD-style re_comp / re_exec and the GNU re_compile_pattern / re_search)
// plus a plain substring mode.

// The BSD-style entry points are only declared on request.
#define _REGEX_RE_COMP
#include "ext/ExtRegEx.h"

#include <regex.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>

#include "ext/ExtErrors.h"
#include "ext/ExtStrings.h"

namespace {

// A regular-expression error's context is longer than this: left empty.
constexpr std::size_t kRegExContextMax = 8191;

// The compiled POSIX pattern, owned by this module; released and replaced at
// every compilation.
regex_t posixPattern;
bool posixCompiled = false;

// The compiled GNU pattern and its match registers, owned by this module;
// released and replaced at every compilation (the BSD engine keeps its own).
re_pattern_buffer gnuPattern;
re_registers gnuRegisters;
bool gnuCompiled = false;

void ReleaseGnu() {
  if (!gnuCompiled) return;
  regfree(&gnuPattern);
  std::free(gnuRegisters.start);
  std::free(gnuRegisters.end);
  gnuRegisters = re_registers{};
  gnuPattern = re_pattern_buffer{};
  gnuCompiled = false;
}

void SetRegExError(int code, const char* operation, const char* pattern, const char* message, ExtError* error) {
  if (error == nullptr) return;
  std::string context = std::string(operation) + ", {" + (pattern != nullptr ? pattern : "") + "}";
  if (context.size() > kRegExContextMax) context.clear();
  SetExtError(code, context.c_str(), error);
  SetExtErrorMessage(message, error);
}

void SetModuleError(int code, const char* operation, ExtError* error) {
  if (error == nullptr) return;
  SetExtError(code, operation, error);
  SetExtErrorMessage(RegExErrorText(code), error);
}

// One match found by Search: [start, end) in the text.
struct Match {
  std::size_t start;
  std::size_t end;
};

// Searches text from offset `from` with the pattern compiled last for the
// mode.  1 and the match, 0 for no match, -1 after an engine failure
// (recorded in error).
int Search(int mode, std::string_view text, std::size_t from, Match* match, ExtError* error) {
  if (mode == kRegExPosix) {
    regmatch_t slot[1];
    // Anchors match at the start of the text only, not at every restart.
    int eflags = from > 0 ? REG_NOTBOL : 0;
    if (regexec(&posixPattern, text.data() + from, 1, slot, eflags) != 0) return 0;
    match->start = from + static_cast<std::size_t>(slot[0].rm_so);
    match->end = from + static_cast<std::size_t>(slot[0].rm_eo);
    return 1;
  }
  auto length = static_cast<regoff_t>(text.size());
  auto start = static_cast<regoff_t>(from);
  regoff_t at = re_search(&gnuPattern, text.data(), length, start, length - start, &gnuRegisters);
  if (at == -2) {
    if (error != nullptr) {
      SetExtError(-1, "", error);
      SetExtErrorMessage("Internal GNU error", error);
    }
    return -1;
  }
  if (at < 0) return 0;
  if (gnuRegisters.num_regs < 1 || gnuRegisters.start == nullptr) {
    SetModuleError(kRegExUnexpected, "ReplacePattern", error);
    return -1;
  }
  match->start = static_cast<std::size_t>(gnuRegisters.start[0]);
  match->end = static_cast<std::size_t>(gnuRegisters.end[0]);
  return 1;
}

}  // namespace

const char* RegExErrorText(int code) {
  switch (code) {
    case kRegExNullPattern: return "null pattern";
    case kRegExNullText: return "null text";
    case kRegExUnknownMode: return "unknown regexmode";
    case kRegExUnexpected: return "unexpected error";
    default: return "unknown error";
  }
}

int CompilePattern(int flags, int mode, const char* pattern, ExtError* error) {
  if (error != nullptr) ClearExtError(error);
  if (pattern == nullptr) {
    if (error != nullptr) {
      SetExtError(-1, "CompilePattern", error);
      SetExtErrorMessage("Pattern = NULL", error);
    }
    return 0;
  }
  switch (mode) {
    case kRegExPosix: {
      if (posixCompiled) regfree(&posixPattern);
      posixCompiled = false;
      int rc = regcomp(&posixPattern, pattern, flags);
      if (rc != 0) {
        char message[kExtMessageSize];
        regerror(rc, &posixPattern, message, sizeof message);
        SetRegExError(rc, "CompilePattern", pattern, message, error);
        return 0;
      }
      posixCompiled = true;
      return 1;
    }
    case kRegExBsd: {
      re_syntax_options = static_cast<reg_syntax_t>(static_cast<unsigned>(flags));
      if (const char* message = re_comp(pattern); message != nullptr) {
        SetRegExError(-1, "CompilePattern", pattern, message, error);
        return 0;
      }
      return 1;
    }
    case kRegExGnu: {
      ReleaseGnu();
      re_syntax_options = static_cast<reg_syntax_t>(static_cast<unsigned>(flags));
      gnuPattern = re_pattern_buffer{};
      const char* message = re_compile_pattern(pattern, std::strlen(pattern), &gnuPattern);
      gnuCompiled = true;  // even a failed compilation may hold memory
      if (message != nullptr) {
        SetRegExError(-1, "CompilePattern", pattern, message, error);
        ReleaseGnu();
        return 0;
      }
      return 1;
    }
    case kRegExPlain: return 1;
    default: SetModuleError(kRegExUnknownMode, "CompilePattern", error); return 0;
  }
}

int FindPattern(int flags, int mode, const char* pattern, const char* text, int* found, ExtError* error) {
  if (error != nullptr) ClearExtError(error);
  if (found != nullptr) *found = 0;
  if (pattern == nullptr) {
    SetModuleError(kRegExNullPattern, "FindPattern", error);
    return 0;
  }
  if (text == nullptr) {
    SetModuleError(kRegExNullText, "FindPattern", error);
    return 0;
  }
  if (mode < kRegExPosix || mode > kRegExPlain) {
    SetModuleError(kRegExUnknownMode, "FindPattern", error);
    return 0;
  }
  int hit = 0;
  if (*pattern == '\0') {
    hit = *text == '\0' ? 1 : 0;
  } else if (mode == kRegExPlain) {
    hit = std::strstr(text, pattern) != nullptr ? 1 : 0;
  } else {
    if (!CompilePattern(flags, mode, pattern, error)) return 0;
    if (mode == kRegExPosix) {
      hit = regexec(&posixPattern, text, 0, nullptr, 0) == 0 ? 1 : 0;
    } else if (mode == kRegExBsd) {
      int rc = re_exec(text);
      if (rc != 0 && rc != 1) {
        if (error != nullptr) {
          SetExtError(-1, "", error);
          SetExtErrorMessage("Internal BSD error", error);
        }
        return 0;
      }
      hit = rc;
    } else {
      auto length = static_cast<regoff_t>(std::strlen(text));
      regoff_t at = re_search(&gnuPattern, text, length, 0, length, nullptr);
      if (at == -2) {
        if (error != nullptr) {
          SetExtError(-1, "", error);
          SetExtErrorMessage("Internal GNU error", error);
        }
        return 0;
      }
      hit = at >= 0 ? 1 : 0;
    }
  }
  if (found != nullptr) *found = hit;
  return 1;
}

int ReplacePattern(int flags, int mode, const char* pattern, const char* replacement, const char* text,
                   std::optional<std::string>* out, ExtError* error) {
  if (error != nullptr) ClearExtError(error);
  if (out == nullptr) return 0;
  out->reset();
  if (pattern == nullptr || replacement == nullptr || text == nullptr || *text == '\0') {
    if (text != nullptr) *out = std::string(text);
    return 1;
  }
  try {
    if (mode == kRegExPlain) {
      *out = ReplaceAll(pattern, replacement, text);
      return 1;
    }
    if (mode != kRegExPosix && mode != kRegExGnu) {
      SetModuleError(kRegExUnknownMode, "ReplacePattern", error);
      return 0;
    }
    // The match position is needed even when the caller asked for no
    // sub-expression reports.
    if (!CompilePattern(mode == kRegExPosix ? flags & ~REG_NOSUB : flags, mode, pattern, error)) return 0;
    if (mode == kRegExGnu) gnuPattern.no_sub = 0;
    std::string_view source(text);
    std::string result;
    result.reserve(source.size());
    std::size_t position = 0;
    while (true) {
      Match match{};
      int rc = Search(mode, source, position, &match, error);
      if (rc < 0) return 0;
      // No match, or an empty match right here: the rest stays as it is.
      if (rc == 0 || (match.start == position && match.end == position)) break;
      result.append(source.substr(position, match.start - position)).append(replacement);
      position = match.end;
    }
    result.append(source.substr(position));
    *out = std::move(result);
    return 1;
  } catch (const std::bad_alloc&) {
    out->reset();
    if (error != nullptr) SetExtError(ENOMEM, "ReallocMemory", error);
    return 0;
  }
}

std::string FormatRegExError(const ExtError* error) { return FormatErrorRecord("RegEx", error); }

void PrintRegExError(FILE* stream, const ExtError* error) { PrintErrorRecord(stream, "RegEx", error); }

int AppendRegExError(const char* path, const ExtError* error) { return AppendErrorRecord(path, "RegEx", error); }
