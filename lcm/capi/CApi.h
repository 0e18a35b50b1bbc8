// The bridge between the C interface (include/ombrel/lcm.h) and the
// library's C++ modules.
//
// The C header declares records under the names the C++ modules use for
// their own types (LcmError, TText, ...).  Inside the library both must be
// visible at once, so the C header is read here with its record names
// prefixed by "C": every C entry point is then an overload of the C++
// operation of the same name, with the C records as its argument types.
// The error records have the same layout on both sides (checked below) and
// are passed through; the containers are copied between the C records and
// the C++ ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "containers/TStrings.h"
#include "containers/TText.h"
#include "ext/ExtErrors.h"
#include "lcm/LCM_Convert.h"
#include "lcm/LCM_Errors.h"
#include "lcm/LCM_FileFunc.h"
#include "lcm/LCM_FileFunc_Output.h"
#include "lcm/LCM_ProfileFunc.h"
#include "lcm/LCM_ReposFunc.h"
#include "lcm/LCM_SysInfo.h"
#include "lcm/LCM_XML_Journal.h"

#define ExtError CExtError
#define LcmError CLcmError
#define TStrings CTStrings
#define TextCell CTextCell
#define TText CTText
#define LcsRunDescription CLcsRunDescription
#define LcsConversionResult CLcsConversionResult
#define ComponentInfo CComponentInfo
#define LcmEvent CLcmEvent
#include "include/ombrel/lcm.h"
#undef ExtError
#undef LcmError
#undef TStrings
#undef TextCell
#undef TText
#undef LcsRunDescription
#undef LcsConversionResult
#undef ComponentInfo
#undef LcmEvent

namespace capi {

// The error records cross the interface unchanged: same size, same fields
// at the same offsets.
#define OMBREL_SAME_FIELD(a, b, field) static_assert(offsetof(a, field) == offsetof(b, field), #field)
static_assert(sizeof(CLcmError) == sizeof(::LcmError));
OMBREL_SAME_FIELD(CLcmError, ::LcmError, function);
OMBREL_SAME_FIELD(CLcmError, ::LcmError, osCode);
OMBREL_SAME_FIELD(CLcmError, ::LcmError, osContext);
OMBREL_SAME_FIELD(CLcmError, ::LcmError, osText);
OMBREL_SAME_FIELD(CLcmError, ::LcmError, dbCode);
OMBREL_SAME_FIELD(CLcmError, ::LcmError, dbContext);
OMBREL_SAME_FIELD(CLcmError, ::LcmError, dbText);
OMBREL_SAME_FIELD(CLcmError, ::LcmError, appCode);
OMBREL_SAME_FIELD(CLcmError, ::LcmError, appContext);
OMBREL_SAME_FIELD(CLcmError, ::LcmError, appText);
OMBREL_SAME_FIELD(CLcmError, ::LcmError, severity);
OMBREL_SAME_FIELD(CLcmError, ::LcmError, lcmCode);
OMBREL_SAME_FIELD(CLcmError, ::LcmError, lcmContext);
OMBREL_SAME_FIELD(CLcmError, ::LcmError, lcmText);
static_assert(sizeof(CExtError) == sizeof(::ExtError));
OMBREL_SAME_FIELD(CExtError, ::ExtError, code);
OMBREL_SAME_FIELD(CExtError, ::ExtError, context);
OMBREL_SAME_FIELD(CExtError, ::ExtError, message);
#undef OMBREL_SAME_FIELD

inline ::LcmError* Cpp(CLcmError* error) { return reinterpret_cast<::LcmError*>(error); }
inline const ::LcmError* Cpp(const CLcmError* error) { return reinterpret_cast<const ::LcmError*>(error); }
inline ::ExtError* Cpp(CExtError* error) { return reinterpret_cast<::ExtError*>(error); }

/// The C pair holds copies of the list's items (its old items are freed).
/// False when memory runs out (the pair is then empty).
bool ToC(const ::TStrings& list, CTStrings* out);
/// The C++ list holds copies of the pair's items.
void FromC(const CTStrings* in, ::TStrings& list);
/// The C buffer holds copies of the text's lines (its old lines are freed).
bool ToC(const ::TText& text, CTText* out);
/// The C++ text holds copies of the buffer's lines.
bool FromC(const CTText* in, ::TText* text);

/// A malloc'd copy of text for the caller to free(); NULL when memory runs out.
char* Duplicate(const std::string& text);
/// Copies text with its NUL into a caller's buffer of OMBREL_LCM_PATH_SIZE
/// bytes; false (and "" in the buffer) when it does not fit.
bool CopyOut(const std::string& text, char* out);

/// The C record holds malloc'd copies of the C++ record's texts (its old
/// texts are freed).  False when memory runs out (the record is then
/// cleared, every text NULL).
bool ToC(const ::ComponentInfo& info, CComponentInfo* out);
/// Frees the C record's texts and sets them to NULL.
void FreeTexts(CComponentInfo* info);

/// Failures the bridge itself reports under the operation's name: memory
/// ran out (LCM error 36 with ENOMEM) or a result did not fit the caller's
/// buffer (ENAMETOOLONG with the result in the OS part).
int OutOfMemory(const char* operation, CLcmError* error);
int TooLong(const char* operation, const std::string& result, CLcmError* error);
int TooLong(const std::string& result, CExtError* error);

}  // namespace capi
