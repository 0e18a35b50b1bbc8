// The records of the C interface: creating and releasing them, and copying
// the containers between their C and C++ forms.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "lcm/capi/CApi.h"

namespace capi {

namespace {

// Releases each string and the array, then leaves the list empty. A list whose items is null only
// has its count reset, so a list set up by TStrings__Init can pass through here.
void FreeItems(CTStrings* list) {
  for (int64_t i = 0; list->items != nullptr && i < list->count; ++i) std::free(list->items[i]);
  std::free(list->items);
  list->items = nullptr;
  list->count = 0;
}

// Walks up to capacity rather than count because ToC sets capacity before filling and calloc
// leaves unfilled slots null, so after a failed fill every stored cell is still released.
void FreeCells(CTText* text) {
  for (int64_t i = 0; text->cells != nullptr && i < text->capacity; ++i) {
    if (text->cells[i] != nullptr) std::free(text->cells[i]->text);
    std::free(text->cells[i]);
  }
  std::free(text->cells);
  text->cells = nullptr;
  text->count = 0;
  text->capacity = 0;
  text->totalLength = 0;
}

}  // namespace

// The copy includes the terminator and is released by its receiver with free; nullptr when memory
// runs out.
char* Duplicate(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// out holds OMBREL_LCM_PATH_SIZE bytes, so text fits only when it is shorter than that, leaving
// room for the terminator. Longer text leaves out empty and returns false. A null out counts as
// success.
bool CopyOut(const std::string& text, char* out) {
  if (out == nullptr) return true;
  if (text.size() >= OMBREL_LCM_PATH_SIZE) {
    out[0] = '\0';
    return false;
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

// Replaces whatever out held, so out must be initialized or previously filled. count grows only
// after each copy succeeds: with three items and a failed third copy, count is 2, and FreeItems
// releases those two and the array.
bool ToC(const ::TStrings& list, CTStrings* out) {
  if (out == nullptr) return true;
  FreeItems(out);
  if (list.items.empty()) return true;
  out->items = static_cast<char**>(std::calloc(list.items.size(), sizeof(char*)));
  if (out->items == nullptr) return false;
  for (const std::string& item : list.items) {
    out->items[out->count] = Duplicate(item);
    if (out->items[out->count] == nullptr) {
      FreeItems(out);
      return false;
    }
    ++out->count;
  }
  return true;
}

// A null in or a null items array leaves list empty.
void FromC(const CTStrings* in, ::TStrings& list) {
  TStrings__Clear(list);
  for (int64_t i = 0; in != nullptr && in->items != nullptr && i < in->count; ++i) {
    TStrings__Add(list, in->items[i]);
  }
}

// sorted is copied even for an empty text. Each cell's size counts the terminator while
// totalLength does not: the single line "A=1" gives size 4 and totalLength 3.
bool ToC(const ::TText& text, CTText* out) {
  if (out == nullptr) return true;
  FreeCells(out);
  out->sorted = text.sorted;
  if (text.count == 0) return true;
  out->cells = static_cast<CTextCell**>(std::calloc(static_cast<std::size_t>(text.count), sizeof(CTextCell*)));
  if (out->cells == nullptr) return false;
  out->capacity = text.count;
  for (int64_t i = 0; i < text.count; ++i) {
    CTextCell* cell = static_cast<CTextCell*>(std::calloc(1, sizeof(CTextCell)));
    // The new cell is not yet stored in cells, so it is freed here, and FreeCells releases the
    // stored ones; when calloc fails, cell is nullptr and free does nothing.
    if (cell == nullptr || (cell->text = Duplicate(text.str(i))) == nullptr) {
      std::free(cell);
      FreeCells(out);
      return false;
    }
    cell->size = static_cast<int64_t>(text.str(i).size()) + 1;
    out->cells[i] = cell;
    out->count = i + 1;
    out->totalLength += static_cast<int64_t>(text.str(i).size());
  }
  return true;
}

// A null cell or null text becomes an empty line, so positions stay aligned. The first failed
// append returns false and keeps the lines appended so far. sorted comes from in, or 0 when in is
// null.
bool FromC(const CTText* in, ::TText* text) {
  TText__Clear(text);
  for (int64_t i = 0; in != nullptr && in->cells != nullptr && i < in->count; ++i) {
    const char* line = in->cells[i] != nullptr && in->cells[i]->text != nullptr ? in->cells[i]->text : "";
    if (!TText__Append(text, line)) return false;
  }
  TText__SetSorted(text, in != nullptr ? in->sorted : 0);
  return true;
}

namespace {

/// The C record's text members, paired with the C++ record's.
template <typename Visit>
void EachText(const ::ComponentInfo& in, CComponentInfo* out, Visit&& visit) {
  // The one list of paired text members shared by FreeTexts and ToC, so releasing and copying
  // cover the same members.
  visit(in.number, out->number);
  visit(in.version, out->version);
  visit(in.treeInfo, out->treeInfo);
  visit(in.programType, out->programType);
  visit(in.outputEncoding, out->outputEncoding);
  visit(in.logEncoding, out->logEncoding);
  visit(in.shortDescription, out->shortDescription);
  visit(in.longDescription, out->longDescription);
  visit(in.templates, out->templates);
  visit(in.types, out->types);
  visit(in.programName, out->programName);
  visit(in.subProgramName, out->subProgramName);
  visit(in.programArguments, out->programArguments);
  visit(in.questionArguments, out->questionArguments);
  visit(in.outputName, out->outputName);
  visit(in.errorName, out->errorName);
  visit(in.exitCode, out->exitCode);
}

}  // namespace

void FreeTexts(CComponentInfo* info) {
  if (info == nullptr) return;
  // The default ComponentInfo only supplies the pairing. Each C string is released and nulled, so
  // a second call frees nothing, and the scalar members are left as they were.
  EachText(::ComponentInfo{}, info, [](const std::string&, char*& text) {
    std::free(text);
    text = nullptr;
  });
}

// Once one copy fails, the remaining visits do nothing, and those members stay null from
// FreeTexts. All texts are then released, and the scalars are reset to 0 and -1.
bool ToC(const ::ComponentInfo& info, CComponentInfo* out) {
  if (out == nullptr) return true;
  FreeTexts(out);
  out->binaryOutput = info.binaryOutput;
  out->resultSet = info.resultSet;
  bool complete = true;
  EachText(info, out, [&](const std::string& in, char*& text) {
    if (complete) complete = (text = Duplicate(in)) != nullptr;
  });
  if (complete) return true;
  FreeTexts(out);
  out->binaryOutput = 0;
  out->resultSet = -1;
  return false;
}

// Records ENOMEM as the OS part and code 36 with operation as function and context. It returns 0
// in every case, including a null error, so a failing entry point can return its value.
int OutOfMemory(const char* operation, CLcmError* error) {
  ::LcmError* e = Cpp(error);
  if (e == nullptr) return 0;
  ::ExtError lower;
  SetExtError(ENOMEM, operation, &lower);
  CopyExtErrorToOs(&lower, e);
  SetLcmError(operation, 36, operation, e);
  return 0;
}

// Records ENAMETOOLONG with the overlong result as the OS context and sets function to operation,
// truncated to the field, or empty for null. The LCM fields keep what they held.
int TooLong(const char* operation, const std::string& result, CLcmError* error) {
  ::LcmError* e = Cpp(error);
  if (e == nullptr) return 0;
  ::ExtError lower;
  SetExtError(ENAMETOOLONG, result.c_str(), &lower);
  CopyExtErrorToOs(&lower, e);
  std::snprintf(e->function, sizeof e->function, "%s", operation != nullptr ? operation : "");
  return 0;
}

// A null record gets nothing; 0 is returned either way.
int TooLong(const std::string& result, CExtError* error) {
  if (error != nullptr) SetExtError(ENAMETOOLONG, result.c_str(), Cpp(error));
  return 0;
}

}  // namespace capi

using capi::Cpp;

namespace {

/// A zeroed record of type T in *out; 0 when memory runs out.
template <typename T>
int CreateRecord(T** out) {
  if (out == nullptr) return 0;
  *out = static_cast<T*>(std::calloc(1, sizeof(T)));
  return *out != nullptr ? 1 : 0;
}
// Frees only the record, not memory its members point to, and nulls the caller's pointer, so a
// repeated call frees nothing.
template <typename T>
void FreeRecord(T** record) {
  if (record == nullptr) return;
  std::free(*record);
  *record = nullptr;
}

}  // namespace

extern "C" {

// After zeroing, the C++ clear gives the record its cleared state.
int LcmError__Create(CLcmError** error) {
  if (!CreateRecord(error)) return 0;
  ::ClearLcmError(Cpp(*error));
  return 1;
}
void LcmError__Free(CLcmError** error) { FreeRecord(error); }
void ClearLcmError(CLcmError* error) { ::ClearLcmError(Cpp(error)); }
void PrintLcmError(FILE* stream, const CLcmError* error) {
  if (stream != nullptr && error != nullptr) ::PrintLcmError(stream, Cpp(error));
}

int ExtError__Create(CExtError** error) { return CreateRecord(error); }
void ExtError__Free(CExtError** error) { FreeRecord(error); }

// Must precede the first ToC or TStrings__Free on the list, because FreeItems frees whatever items
// holds.
void TStrings__Init(CTStrings* list) {
  if (list == nullptr) return;
  list->items = nullptr;
  list->count = 0;
}
void TStrings__Free(CTStrings* list) {
  // Converting an empty list frees the old contents and returns before allocating, leaving items
  // null and count 0.
  if (list != nullptr) capi::ToC(::TStrings{}, list);
}

int TText__Create(CTText** text) { return CreateRecord(text); }
void TText__Free(CTText** text) {
  if (text == nullptr || *text == nullptr) return;
  // ToC releases the cells before FreeRecord frees the record.
  capi::ToC(::TText{}, *text);
  FreeRecord(text);
}

// These records are freed alone, so the strings their members point to stay with the caller.
int LcsRunDescription__Create(CLcsRunDescription** run) { return CreateRecord(run); }
void LcsRunDescription__Free(CLcsRunDescription** run) { FreeRecord(run); }
int LcsConversionResult__Create(CLcsConversionResult** result) { return CreateRecord(result); }
void LcsConversionResult__Free(CLcsConversionResult** result) { FreeRecord(result); }

// Starting from zeroed members, converting a default ComponentInfo gives each text member its own
// copy. The try keeps exceptions from crossing into C; any failure frees the record and returns 0.
int ComponentInfo__Create(CComponentInfo** info) {
  if (!CreateRecord(info)) return 0;
  try {
    if (capi::ToC(::ComponentInfo{}, *info)) return 1;
  } catch (...) {
    // Memory ran out: no record.
  }
  FreeRecord(info);
  return 0;
}
void ComponentInfo__Free(CComponentInfo** info) {
  if (info == nullptr) return;
  // FreeTexts and FreeRecord both accept a null *info.
  capi::FreeTexts(*info);
  FreeRecord(info);
}
// Resets through ToC; if that throws, the texts are released and left null. A null info does
// nothing.
void ClearComponentInfo(CComponentInfo* info) {
  try {
    capi::ToC(::ComponentInfo{}, info);
  } catch (...) {
    capi::FreeTexts(info);
  }
}

// The event's string members stay with the caller; LcmEvent__Free releases the record only.
int LcmEvent__Create(CLcmEvent** event) { return CreateRecord(event); }
void LcmEvent__Free(CLcmEvent** event) { FreeRecord(event); }

}  // extern "C"
