// Question types of a version.  See LCM_QuestionTypes.h.
#include "lcm/LCM_QuestionTypes.h"

#include <cerrno>
#include <string>

#include "containers/TText.h"
#include "ext/ExtErrors.h"
#include "ext/ExtUtils.h"
#include "lcm/LCM_Errors.h"
#include "lcm/LCM_ProfileFunc.h"
#include "lcm/LCM_SysInfo.h"

namespace {

// Name under which the "no type fits" failure is reported, with the version as its context.
constexpr const char* kOperation = "ConvertVersionToType";
constexpr const char* kTypeKey = "Q_TYPE=";
constexpr int kErrVersionNotSupported = 107;

/// Hands an LCM failure down to the collector's record: code -1, the LCM
/// context and text.
int HandDown(const LcmError& lcm, ExtError* error) {
  SetExtError(-1, lcm.lcmContext, error);
  SetExtErrorMessage(lcm.lcmText, error);
  return 0;
}

}  // namespace

int ConvertVersionToType(int level, const char* templateName, const char* version, TText* list, ExtError* error) {
  ClearExtError(error);
  LcmError lcm;
  ClearLcmError(&lcm);
  TTextPtr types;
  if (!TText__Create(&types)) {
    SetExtError(ENOMEM, kOperation, error);
    return 0;
  }
  // A null or empty version takes every type of the template; GetSupportedTypes hands them back
  // joined with 0x01, so they are split into the same list the version branch fills.
  if (version == nullptr || version[0] == '\0') {
    std::string joined;
    if (!GetSupportedTypes(templateName, &joined, &lcm)) return HandDown(lcm, error);
    SplitByChar(kListItemSeparator, joined.c_str(), types.get(), 0);
  } else if (!GetSupportedTypesByVersion(templateName, version, types.get(), &lcm)) {
    return HandDown(lcm, error);
  }
  // Both branches can end with no types (a template without question types, or a version no
  // pattern matches); that case is reported as 107.
  if (types->count == 0) {
    SetLcmError(kOperation, kErrVersionNotSupported, version, &lcm);
    return HandDown(lcm, error);
  }
  // Each type becomes one "Q_TYPE=<type>" property at the caller's level, in list order.
  for (int64_t i = 0; i < types->count; ++i) AddProperty(level, kTypeKey, types->line(i), nullptr, list);
  return 1;
}
