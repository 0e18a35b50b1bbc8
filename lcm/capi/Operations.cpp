// The C entry points of the LCM operations.  Each forwards to the C++
// operation of the same name and converts what crosses the interface:
// texts become malloc'd copies, lists are copied between the C and the C++
// containers, paths and names are copied into the caller's buffers.  No
// C++ exception leaves the library: running out of memory inside an
// operation is reported as its failure.

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "lcm/capi/CApi.h"

using capi::Cpp;

namespace {

/// Runs body; an exception (memory ran out) becomes the operation's failure.
template <typename Body>
int Guarded(const char* operation, CLcmError* error, Body&& body) {
  // Each body returns the operation's own status (1 or 0). Any exception escaping it, whatever its
  // type, is caught here, so no exception crosses the C boundary. OutOfMemory then records it
  // under the operation's name, and its return becomes the status.
  try {
    return body();
  } catch (...) {
    return capi::OutOfMemory(operation, error);
  }
}
// This variant serves the operations whose error record is the shorter extension record. A failure
// there is always reported as 0.
template <typename Body>
int GuardedExt(const char* operation, CExtError* error, Body&& body) {
  try {
    return body();
  } catch (...) {
    // The error record may be null, and then the failure is only the 0 return. Cpp reinterprets
    // the C record as the C++ one, which rests on the size and offset checks made where the C
    // header is read.
    if (error != nullptr) SetExtError(ENOMEM, operation, Cpp(error));
    return 0;
  }
}
// This variant serves operations with no error record at all. Their outputs keep whatever the
// caller's wrapper set before the call, usually an empty buffer.
template <typename Body>
void GuardedVoid(Body&& body) {
  try {
    body();
  } catch (...) {
    // Nothing to report through: the operation has no error record.
  }
}

/// An operation that hands back a text: *text is a malloc'd copy on success
/// and NULL on failure.
template <typename Call>
int TextOut(const char* operation, char** text, CLcmError* error, Call&& call) {
  // The result is cleared before anything runs, so every failure leaves NULL. That covers an
  // operation returning 0, an exception, and a failed copy.
  if (text != nullptr) *text = nullptr;
  return Guarded(operation, error, [&] {
    std::string result;
    // On failure the C++ operation has already filled the error record through Cpp(error), so the
    // bridge adds nothing.
    if (!call(&result)) return 0;
    // A null result pointer still runs the operation and reports its success; the text is simply
    // dropped.
    if (text == nullptr) return 1;
    *text = capi::Duplicate(result);
    // Duplicate returns NULL when malloc fails, and that is reported as the operation running out
    // of memory. *text stays NULL, so the caller has nothing to free.
    return *text != nullptr ? 1 : capi::OutOfMemory(operation, error);
  });
}

/// An operation that hands back the path of a file it created: the path is
/// copied into the caller's buffer; a path that does not fit fails the call
/// and its file is removed, so that nothing is left that the caller cannot
/// name.
template <typename Call>
int CreatedFileOut(const char* operation, char* path, CLcmError* error, Call&& call) {
  // The buffer is emptied up front so that every failure path leaves "" in it.
  if (path != nullptr) path[0] = '\0';
  return Guarded(operation, error, [&] {
    std::string result;
    if (!call(&result)) return 0;
    // CopyOut needs room for the text plus its NUL in OMBREL_LCM_PATH_SIZE bytes. A path of
    // OMBREL_LCM_PATH_SIZE - 1 characters fits; one of OMBREL_LCM_PATH_SIZE does not.
    if (capi::CopyOut(result, path)) return 1;
    ::unlink(result.c_str());
    // TooLong puts the full path in the error's OS part, so the caller can still see what was
    // produced.
    return capi::TooLong(operation, result, error);
  });
}

/// An operation that hands back the path or name of something that stays
/// (an existing file, an area): copied into the caller's buffer; one that
/// does not fit fails the call.
template <typename Call>
int PathOut(const char* operation, char* path, CLcmError* error, Call&& call) {
  // Unlike CreatedFileOut, nothing is removed here: the named object existed before, or is meant
  // to stay after, the call.
  if (path != nullptr) path[0] = '\0';
  return Guarded(operation, error, [&] {
    std::string result;
    if (!call(&result)) return 0;
    // When the result fits, success depends only on the copy. When it does not fit, TooLong
    // replaces the operation's success with a failure.
    return capi::CopyOut(result, path) ? 1 : capi::TooLong(operation, result, error);
  });
}

/// An operation that fills a list: the caller's list goes in, the list the
/// operation leaves comes back out.
template <typename Call>
int ListOut(const char* operation, CTStrings* list, CLcmError* error, Call&& call) {
  return Guarded(operation, error, [&] {
    ::TStrings items;
    // The caller's current items are copied in first, so the operation works on the list the
    // caller passed, not on an empty one.
    capi::FromC(list, items);
    const int result = call(items);
    // The list is copied back whether the operation succeeded or not. The caller's old items are
    // freed, and a failed copy leaves the pair empty and turns the call into an out-of-memory
    // failure.
    if (!capi::ToC(items, list)) return capi::OutOfMemory(operation, error);
    // Otherwise the operation's own status passes through unchanged.
    return result;
  });
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- system information

int GetSystemInfo1(const char* type, char* path, CLcmError* error) {
  // The C++ operation writes its information into a file and yields that file's path.
  // CreatedFileOut copies the path out, or deletes the file when the path does not fit.
  return CreatedFileOut("GetSystemInfo1", path, error,
                        [&](std::string* out) { return ::GetSystemInfo1(type, out, Cpp(error)); });
}

int GetSystemInfo2(const char* type, const char* installation, int scope, char* path, CLcmError* error) {
  // This is the same as GetSystemInfo1, with installation and scope passed through unchanged.
  return CreatedFileOut("GetSystemInfo2", path, error, [&](std::string* out) {
    return ::GetSystemInfo2(type, installation, scope, out, Cpp(error));
  });
}

int GetKeysFromTemplateAndType(const char* templateName, const char* questionType, char* key1, char* key2,
                               char* key3, char* key4, CLcmError* error) {
  // The operation name is kept once because it labels both the guard's out-of-memory report and
  // the too-long report.
  constexpr const char* kOp = "GetKeysFromTemplateAndType";
  char* out[] = {key1, key2, key3, key4};
  // All four key buffers are emptied before the call, so a failure or exception leaves every one
  // of them "".
  for (char* key : out) {
    if (key != nullptr) key[0] = '\0';
  }
  return Guarded(kOp, error, [&] {
    std::string keys[4];
    // The C++ operation fills four strings. Nothing reaches the caller's buffers unless it returns
    // success.
    if (!::GetKeysFromTemplateAndType(templateName, questionType, &keys[0], &keys[1], &keys[2], &keys[3],
                                      Cpp(error))) {
      return 0;
    }
    for (int i = 0; i < 4; ++i) {
      // Keys are copied in order from key1 to key4. For example, if key1 and key2 fit but key3 is
      // too long, key1 and key2 have already been written when the loop stops.
      if (!capi::CopyOut(keys[i], out[i])) {
        // Every buffer is emptied again, so the caller never sees only some of the keys; the four
        // are delivered together or not at all.
        for (char* key : out) {
          if (key != nullptr) key[0] = '\0';
        }
        // Only the first key that did not fit is named in the error.
        return capi::TooLong(kOp, keys[i], error);
      }
    }
    return 1;
  });
}

// ---------------------------------------------------------------- errors and documents

void SetLcmCommError(int code, CLcmError* error) { ::SetLcmCommError(code, Cpp(error)); }

int ConvertLCSOutputIntoXMLOutput(const CLcsRunDescription* run, CLcsConversionResult* result, CLcmError* error) {
  constexpr const char* kOp = "ConvertLCSOutputIntoXMLOutput";
  return Guarded(kOp, error, [&] {
    // Null C strings become empty C++ strings, so the C++ operation never sees a null text inside
    // the description.
    auto text = [](const char* s) { return std::string(s != nullptr ? s : ""); };
    // When run is null, this record stays unfilled and a null pointer is passed instead.
    LcsRunDescription description;
    if (run != nullptr) {
      description.questionNumber = text(run->questionNumber);
      description.questionVersion = text(run->questionVersion);
      // The encodings are plain values and are copied as they are.
      description.outputEncoding = run->outputEncoding;
      description.logEncoding = run->logEncoding;
      description.headerFile = text(run->headerFile);
      description.dataFile = text(run->dataFile);
      description.logFile = text(run->logFile);
      description.outputDirectory = text(run->outputDirectory);
      description.defaultEncodingName = text(run->defaultEncodingName);
      description.defaultEncodingList = text(run->defaultEncodingList);
    }
    LcsConversionResult converted;
    if (result != nullptr) {
      // The caller's current document buffers are read as starting values for the C++ result. The
      // same buffers later receive what the operation leaves in those fields.
      converted.outputDocument = result->outputDocument;
      converted.logDocument = result->logDocument;
    }
    // A null run or result reaches the C++ operation as null, not as an empty record, so it can
    // tell "not given" from "given but empty".
    const int status = ::ConvertLCSOutputIntoXMLOutput(run != nullptr ? &description : nullptr,
                                                       result != nullptr ? &converted : nullptr, Cpp(error));
    // The copy back runs even when status reports failure, so the caller's buffers reflect
    // whatever the C++ result holds.
    if (result != nullptr) {
      // The caller's three buffers are set together: all fit, or the call fails.
      if (!capi::CopyOut(converted.encodingName, result->encodingName)) {
        // Fields are copied in the order encoding, output document, log document. The first one
        // that does not fit ends the call with TooLong under this operation's name.
        return capi::TooLong(kOp, converted.encodingName, error);
      }
      if (!capi::CopyOut(converted.outputDocument, result->outputDocument)) {
        return capi::TooLong(kOp, converted.outputDocument, error);
      }
      if (!capi::CopyOut(converted.logDocument, result->logDocument)) {
        return capi::TooLong(kOp, converted.logDocument, error);
      }
    }
    // The operation's own status is returned only after all three buffers have been filled.
    return status;
  });
}

// ---------------------------------------------------------------- workspace

void ListWorkspaceDirectories(const char* systemRoot, const char* dataRoot, CTStrings* list) {
  // There is no error record. An exception only stops the work, and if ToC runs out of memory the
  // pair is left empty as its contract says.
  GuardedVoid([&] {
    ::TStrings directories;
    ::ListWorkspaceDirectories(systemRoot, dataRoot, directories);
    capi::ToC(directories, list);
  });
}

int TestDirectoryAccess(const char* directory, CExtError* error) {
  // Only the directory and the extension error record cross the boundary; the status is returned
  // as it is.
  return GuardedExt("TestDirectoryAccess", error, [&] { return ::TestDirectoryAccess(directory, Cpp(error)); });
}

int WriteStartEnvironment(CExtError* error) {
  return GuardedExt("WriteStartEnvironment", error, [&] { return ::WriteStartEnvironment(Cpp(error)); });
}

int CreateResourceFile(const char* fileName, CExtError* error) {
  return GuardedExt("CreateResourceFile", error, [&] { return ::CreateResourceFile(fileName, Cpp(error)); });
}

// The resource file's lines are gathered into a C++ text and then copied into the caller's buffer.
int ReadResourceFile(const char* fileName, CTText* list, CExtError* error) {
  return GuardedExt("ReadResourceFile", error, [&] {
    TTextPtr settings;
    // Failing to create the text is thrown as bad_alloc, so GuardedExt reports it as ENOMEM under
    // this operation's name.
    if (!::TText__Create(&settings)) throw std::bad_alloc();
    const int result = ::ReadResourceFile(fileName, settings.get(), Cpp(error));
    // The buffer is filled even when reading failed. A failed copy is rethrown in the same way,
    // which turns the call's status into 0.
    if (!capi::ToC(*settings, list)) throw std::bad_alloc();
    return result;
  });
}

// This follows the created-file rule for the extension error record: "" on failure, and the file
// is removed when its name does not fit.
int MakeLogFileName(const char* prefix, char* path, CExtError* error) {
  if (path != nullptr) path[0] = '\0';
  return GuardedExt("MakeLogFileName", error, [&] {
    std::string result;
    if (!::MakeLogFileName(prefix, &result, Cpp(error))) return 0;
    if (capi::CopyOut(result, path)) return 1;
    ::unlink(result.c_str());
    // The extension record has no operation field here, so TooLong takes only the result.
    return capi::TooLong(result, error);
  });
}

int OpenLogFile(const char* prefix, FILE** stream, CExtError* error) {
  // The FILE pointer is the same type on both sides and is handed through without conversion.
  return GuardedExt("OpenLogFile", error, [&] { return ::OpenLogFile(prefix, stream, Cpp(error)); });
}

// MakeTempFile follows the same rule as MakeLogFileName. A temp file whose path does not fit is
// deleted before 0 is returned.
int MakeTempFile(const char* prefix, const char* suffix, char* path, CExtError* error) {
  if (path != nullptr) path[0] = '\0';
  return GuardedExt("MakeTempFile", error, [&] {
    std::string result;
    if (!::MakeTempFile(prefix, suffix, &result, Cpp(error))) return 0;
    if (capi::CopyOut(result, path)) return 1;
    ::unlink(result.c_str());
    return capi::TooLong(result, error);
  });
}

int LockOutput(const char* area, const char* operation, CLcmError* error) {
  // The area name and operation text go straight through, and so does the lock's status.
  return Guarded("LockOutput", error, [&] { return ::LockOutput(area, operation, Cpp(error)); });
}

int UnlockOutput(const char* area, const char* operation, CLcmError* error) {
  return Guarded("UnlockOutput", error, [&] { return ::UnlockOutput(area, operation, Cpp(error)); });
}

// There is no error record. A 0 here means either that the C++ lookup failed or that the name did
// not fit, and in both cases the buffer holds "".
int GetCurrentOutputName(char* name) {
  if (name != nullptr) name[0] = '\0';
  try {
    std::string result;
    // The && skips the copy when the lookup fails, so the buffer keeps the "" set above.
    return ::GetCurrentOutputName(&result) && capi::CopyOut(result, name) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int GetCurrentOutputPath(char* path) {
  // This follows the same two-cause 0 as GetCurrentOutputName, applied to the path buffer.
  if (path != nullptr) path[0] = '\0';
  try {
    std::string result;
    return ::GetCurrentOutputPath(&result) && capi::CopyOut(result, path) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int CheckOutputName(const char* area, const char* operation, CLcmError* error) {
  return Guarded("CheckOutputName", error, [&] { return ::CheckOutputName(area, operation, Cpp(error)); });
}

void FormatEventTime(time_t seconds, int milliseconds, char* text) {
  // A null buffer has nowhere to write, so the function returns without formatting.
  if (text == nullptr) return;
  // The buffer is emptied first, so an exception inside the guard leaves "".
  text[0] = '\0';
  GuardedVoid([&] {
    std::string result;
    ::FormatEventTime(seconds, milliseconds, &result);
    // A result is copied only when it is strictly shorter than OMBREL_LCM_EVENT_TIME_SIZE;
    // otherwise nothing is copied. With a buffer of N bytes, N-1 characters are copied and N
    // characters give "", never a truncated time.
    const std::size_t length = result.size() < OMBREL_LCM_EVENT_TIME_SIZE ? result.size() : 0;
    result.copy(text, length);
    // std::string::copy writes no NUL, so the terminator is placed by hand at the copied length.
    text[length] = '\0';
  });
}

// ---------------------------------------------------------------- templates, profiles, relations

int ExistingInterfaces(char** text, CLcmError* error) {
  // The list of interfaces comes back as a malloc'd text that the caller must free().
  return TextOut("ExistingInterfaces", text, error, [&](std::string* s) { return ::ExistingInterfaces(s, Cpp(error)); });
}
int ExistingTemplates(char** text, CLcmError* error) {
  return TextOut("ExistingTemplates", text, error, [&](std::string* s) { return ::ExistingTemplates(s, Cpp(error)); });
}
int ExistingProfiles(char** text, CLcmError* error) {
  return TextOut("ExistingProfiles", text, error, [&](std::string* s) { return ::ExistingProfiles(s, Cpp(error)); });
}
int CreateTemplate(const char* templateName, const char* interfaceName, CLcmError* error) {
  // Both names are passed through; the status comes from the C++ operation.
  return Guarded("CreateTemplate", error, [&] { return ::CreateTemplate(templateName, interfaceName, Cpp(error)); });
}
int DeleteTemplate(const char* templateName, CLcmError* error) {
  return Guarded("DeleteTemplate", error, [&] { return ::DeleteTemplate(templateName, Cpp(error)); });
}
int GetTemplate(const char* templateName, char** text, CLcmError* error) {
  // The template's content comes back as one malloc'd text, or NULL on any failure.
  return TextOut("GetTemplate", text, error, [&](std::string* s) { return ::GetTemplate(templateName, s, Cpp(error)); });
}
int PutTemplate(const char* templateName, const char* data, int64_t length, CLcmError* error) {
  // The data and its 64-bit length reach the C++ operation unchanged; nothing is copied at the
  // boundary.
  return Guarded("PutTemplate", error, [&] { return ::PutTemplate(templateName, data, length, Cpp(error)); });
}
int GetDataAttrEnvTypeFromTemplate(const char* templateName, CTStrings* keys, CTStrings* attributes,
                                   CTStrings* environmentTypes, CLcmError* error) {
  constexpr const char* kOp = "GetDataAttrEnvTypeFromTemplate";
  // Each of the three lists follows the ListOut rule of caller's items in and resulting items out.
  // They are handled inline because ListOut covers only one list.
  return Guarded(kOp, error, [&] {
    ::TStrings k, a, e;
    capi::FromC(keys, k);
    capi::FromC(attributes, a);
    capi::FromC(environmentTypes, e);
    // All three lists are copied in before the call, so the operation starts from the caller's
    // items in each.
    const int result = ::GetDataAttrEnvTypeFromTemplate(templateName, k, a, e, Cpp(error));
    // The && stops at the first failed copy. In that case the lists after it are not rewritten and
    // keep the caller's old items.
    if (!capi::ToC(k, keys) || !capi::ToC(a, attributes) || !capi::ToC(e, environmentTypes)) {
      return capi::OutOfMemory(kOp, error);
    }
    return result;
  });
}
int ExistingTypes(char** text, CLcmError* error) {
  // ExistingTypes returns its answer as a malloc'd text for the caller to free().
  return TextOut("ExistingTypes", text, error, [&](std::string* s) { return ::ExistingTypes(s, Cpp(error)); });
}
int GetTemplatesByType(const char* type, char** text, CLcmError* error) {
  // The type filter goes in and the matching templates come back as one malloc'd text.
  return TextOut("GetTemplatesByType", text, error,
                 [&](std::string* s) { return ::GetTemplatesByType(type, s, Cpp(error)); });
}
int GetSupportedTypes(const char* templateName, char** text, CLcmError* error) {
  return TextOut("GetSupportedTypes", text, error,
                 [&](std::string* s) { return ::GetSupportedTypes(templateName, s, Cpp(error)); });
}
// The caller's text buffer carries items in and results out, the same way lists do in ListOut.
int GetSupportedTypesByVersion(const char* templateName, const char* version, CTText* list, CLcmError* error) {
  constexpr const char* kOp = "GetSupportedTypesByVersion";
  return Guarded(kOp, error, [&] {
    TTextPtr types;
    // Either a failure to create the C++ text or a failure to copy the caller's lines into it is
    // reported as out of memory before the operation runs.
    if (!::TText__Create(&types) || !capi::FromC(list, types.get())) return capi::OutOfMemory(kOp, error);
    // A null buffer reaches the C++ operation as a null text, so it gets nowhere to put results.
    const int result = ::GetSupportedTypesByVersion(templateName, version, list != nullptr ? types.get() : nullptr,
                                                    Cpp(error));
    // The results are copied back even when the operation failed; the caller's old lines are freed
    // by ToC.
    if (!capi::ToC(*types, list)) return capi::OutOfMemory(kOp, error);
    return result;
  });
}
int GetSupportedProgTypes(char separator, const char* interfaceName, char** text, CLcmError* error) {
  // The separator character is passed through, and the list of types comes back as a malloc'd
  // text.
  return TextOut("GetSupportedProgTypes", text, error,
                 [&](std::string* s) { return ::GetSupportedProgTypes(separator, interfaceName, s, Cpp(error)); });
}
int IsProgTypeSupportedByInterface(const char* interfaceName, const char* programType, CLcmError* error) {
  // The status reports the C++ answer as it is; an exception turns it into an out-of-memory
  // failure.
  return Guarded("IsProgTypeSupportedByInterface", error,
                 [&] { return ::IsProgTypeSupportedByInterface(interfaceName, programType, Cpp(error)); });
}
int CreateProfile(const char* profile, const char* templateName, const char* type, CLcmError* error) {
  // All three names are passed straight to the C++ operation.
  return Guarded("CreateProfile", error, [&] { return ::CreateProfile(profile, templateName, type, Cpp(error)); });
}
int DeleteProfile(const char* profile, CLcmError* error) {
  return Guarded("DeleteProfile", error, [&] { return ::DeleteProfile(profile, Cpp(error)); });
}
int GetProfile(const char* profile, char** text, CLcmError* error) {
  // The profile's content comes back as a malloc'd text that the caller must free().
  return TextOut("GetProfile", text, error, [&](std::string* s) { return ::GetProfile(profile, s, Cpp(error)); });
}
int PutProfile(const char* profile, const char* data, int64_t length, CLcmError* error) {
  // As with PutTemplate, the data pointer and its 64-bit length go in unchanged.
  return Guarded("PutProfile", error, [&] { return ::PutProfile(profile, data, length, Cpp(error)); });
}
int CheckProfileData(const char* operation, const char* profile, CLcmError* error) {
  // The operation text and the profile name reach the check unchanged.
  return Guarded("CheckProfileData", error, [&] { return ::CheckProfileData(operation, profile, Cpp(error)); });
}
int RenameProfile(const char* oldProfile, const char* newProfile, CLcmError* error) {
  // Both the old and the new name cross without conversion.
  return Guarded("RenameProfile", error, [&] { return ::RenameProfile(oldProfile, newProfile, Cpp(error)); });
}
int GetTemplateAndTypeFromProfile(const char* profile, char* templateName, char* type, char* interfaceName,
                                  CLcmError* error) {
  constexpr const char* kOp = "GetTemplateAndTypeFromProfile";
  // The three output buffers are cleared together, following the same rule as the four key buffers
  // above.
  char* out[] = {templateName, type, interfaceName};
  for (char* field : out) {
    if (field != nullptr) field[0] = '\0';
  }
  return Guarded(kOp, error, [&] {
    std::string fields[3];
    // Nothing reaches a buffer unless the C++ operation succeeds.
    if (!::GetTemplateAndTypeFromProfile(profile, &fields[0], &fields[1], &fields[2], Cpp(error))) return 0;
    for (int i = 0; i < 3; ++i) {
      if (!capi::CopyOut(fields[i], out[i])) {
        // If any field does not fit, all three buffers are emptied so that no partial set is seen.
        for (char* field : out) {
          if (field != nullptr) field[0] = '\0';
        }
        return capi::TooLong(kOp, fields[i], error);
      }
    }
    return 1;
  });
}
int GetProfileInfo(const char* profile, char* path, CLcmError* error) {
  // The profile information is written to a file that this call creates. If its path does not fit,
  // the file is deleted.
  return CreatedFileOut("GetProfileInfo", path, error,
                        [&](std::string* out) { return ::GetProfileInfo(profile, out, Cpp(error)); });
}
int GetDataFromProfile(const char* profile, CTStrings* list, CLcmError* error) {
  // The caller's list is read first and then replaced by the list the operation leaves.
  return ListOut("GetDataFromProfile", list, error,
                 [&](::TStrings& items) { return ::GetDataFromProfile(profile, items, Cpp(error)); });
}
int GetAttrFromProfile(const char* profile, CTStrings* list, CLcmError* error) {
  // This follows the same in-and-out list rule as GetDataFromProfile.
  return ListOut("GetAttrFromProfile", list, error,
                 [&](::TStrings& items) { return ::GetAttrFromProfile(profile, items, Cpp(error)); });
}
int GetEnvTypeFromProfile(const char* profile, CTStrings* list, CLcmError* error) {
  // This follows the same in-and-out list rule, applied to the profile's environment types.
  return ListOut("GetEnvTypeFromProfile", list, error,
                 [&](::TStrings& items) { return ::GetEnvTypeFromProfile(profile, items, Cpp(error)); });
}
int UpdateOneProfile(const char* profile, CLcmError* error) {
  // Only the name and the status cross the boundary.
  return Guarded("UpdateOneProfile", error, [&] { return ::UpdateOneProfile(profile, Cpp(error)); });
}
int UpdateProfiles(const char* profile, CLcmError* error) {
  // The profile argument is passed through unchanged.
  return Guarded("UpdateProfiles", error, [&] { return ::UpdateProfiles(profile, Cpp(error)); });
}

// ---------------------------------------------------------------- output areas

int CreateOutput(const char* name, CLcmError* error) {
  // Only the area name crosses the boundary.
  return Guarded("CreateOutput", error, [&] { return ::CreateOutput(name, Cpp(error)); });
}
int OpenOutput(const char* name, CLcmError* error) {
  return Guarded("OpenOutput", error, [&] { return ::OpenOutput(name, Cpp(error)); });
}
int CreateUniqueOutput(char* name, CLcmError* error) {
  // The generated name belongs to an area that stays, so a name too long for the buffer fails the
  // call without removing the area.
  return PathOut("CreateUniqueOutput", name, error,
                 [&](std::string* out) { return ::CreateUniqueOutput(out, Cpp(error)); });
}
int CloseOutput(const char* name, CLcmError* error) {
  return Guarded("CloseOutput", error, [&] { return ::CloseOutput(name, Cpp(error)); });
}
int DeleteOutput(const char* name, CLcmError* error) {
  return Guarded("DeleteOutput", error, [&] { return ::DeleteOutput(name, Cpp(error)); });
}
int PackOutput(int verbose, const char* name, CLcmError* error) {
  return Guarded("PackOutput", error, [&] { return ::PackOutput(verbose, name, Cpp(error)); });
}
int PackOutputWithPath(int verbose, const char* name, char* tarPath, CLcmError* error) {
  // The archive path is copied out. A path that does not fit fails the call, but the archive is
  // kept.
  return PathOut("PackOutputWithPath", tarPath, error,
                 [&](std::string* out) { return ::PackOutputWithPath(verbose, name, out, Cpp(error)); });
}
int GetSizeOutput(const char* name, char* size, CLcmError* error) {
  // The size comes back as text in a buffer of OMBREL_LCM_PATH_SIZE bytes, under the same fit rule
  // as a path.
  return PathOut("GetSizeOutput", size, error,
                 [&](std::string* out) { return ::GetSizeOutput(name, out, Cpp(error)); });
}
int GetStatusOutput(const char* name, char* listFile, CLcmError* error) {
  // The status list is a file created for the caller, so it is deleted when its path does not fit.
  return CreatedFileOut("GetStatusOutput", listFile, error,
                        [&](std::string* out) { return ::GetStatusOutput(name, out, Cpp(error)); });
}
int GetStatusLatestFile(const char* name, char** line, CLcmError* error) {
  // The latest entry comes back as a malloc'd line for the caller to free().
  return TextOut("GetStatusLatestFile", line, error,
                 [&](std::string* out) { return ::GetStatusLatestFile(name, out, Cpp(error)); });
}
int ExistingOutput(char* listFile, CLcmError* error) {
  // The list of areas is a created file, handled under the created-file rule.
  return CreatedFileOut("ExistingOutput", listFile, error,
                        [&](std::string* out) { return ::ExistingOutput(out, Cpp(error)); });
}
int DeleteLogFiles(long age, CLcmError* error) {
  // The age is passed as a long; its unit is decided by the C++ operation.
  return Guarded("DeleteLogFiles", error, [&] { return ::DeleteLogFiles(age, Cpp(error)); });
}
int DeleteTempFiles(long age, CLcmError* error) {
  // This forwards like DeleteLogFiles, for temporary files.
  return Guarded("DeleteTempFiles", error, [&] { return ::DeleteTempFiles(age, Cpp(error)); });
}
int DeleteLockFiles(long age, CLcmError* error) {
  // This forwards like DeleteLogFiles, for lock files.
  return Guarded("DeleteLockFiles", error, [&] { return ::DeleteLockFiles(age, Cpp(error)); });
}

// ---------------------------------------------------------------- DTD and relation files

int CheckXmlData(const char* data, int64_t length, CLcmError* error) {
  // The XML data and its 64-bit length are checked where they lie; nothing is copied.
  return Guarded("CheckXmlData", error, [&] { return ::CheckXmlData(data, length, Cpp(error)); });
}
int CopyBCryptedFile(int mode, const char* source, const char* target, CLcmError* error) {
  // The mode and both file names pass through unchanged.
  return Guarded("CopyBCryptedFile", error, [&] { return ::CopyBCryptedFile(mode, source, target, Cpp(error)); });
}
int CopyBCryptedFileScrambled(int mode, const char* source, const char* target, CLcmError* error) {
  // This forwards the same arguments as CopyBCryptedFile to its sibling operation.
  return Guarded("CopyBCryptedFileScrambled", error,
                 [&] { return ::CopyBCryptedFileScrambled(mode, source, target, Cpp(error)); });
}
int ExistingDtds(char* listFile, CLcmError* error) {
  // The DTD list is a file created for the caller, so it is deleted if its path does not fit.
  return CreatedFileOut("ExistingDtds", listFile, error,
                        [&](std::string* out) { return ::ExistingDtds(out, Cpp(error)); });
}
int CreateDtd(const char* name, CLcmError* error) {
  // Only the DTD name and the status cross the boundary.
  return Guarded("CreateDtd", error, [&] { return ::CreateDtd(name, Cpp(error)); });
}
int DeleteDtd(const char* name, CLcmError* error) {
  return Guarded("DeleteDtd", error, [&] { return ::DeleteDtd(name, Cpp(error)); });
}
int GetDtd(const char* name, char* path, CLcmError* error) {
  // The DTD's path names a stored file that stays, so a path that does not fit only fails the
  // call.
  return PathOut("GetDtd", path, error, [&](std::string* out) { return ::GetDtd(name, out, Cpp(error)); });
}
int PutDtd(const char* name, const char* data, int64_t length, CLcmError* error) {
  // The DTD content and its length go in unchanged.
  return Guarded("PutDtd", error, [&] { return ::PutDtd(name, data, length, Cpp(error)); });
}
int GetRelations(char* path, CLcmError* error) {
  // The relations file stays after the call; only its path is copied out.
  return PathOut("GetRelations", path, error, [&](std::string* out) { return ::GetRelations(out, Cpp(error)); });
}
int GetIptRelations(char* path, CLcmError* error) {
  // This is the same as GetRelations, for the IPT relations file.
  return PathOut("GetIptRelations", path, error,
                 [&](std::string* out) { return ::GetIptRelations(out, Cpp(error)); });
}
int PutRelations(const char* data, int64_t length, CLcmError* error) {
  // The data pointer and its 64-bit length go in unchanged.
  return Guarded("PutRelations", error, [&] { return ::PutRelations(data, length, Cpp(error)); });
}
int PutIptRelations(const char* data, int64_t length, CLcmError* error) {
  // This forwards like PutRelations, for the IPT relations.
  return Guarded("PutIptRelations", error, [&] { return ::PutIptRelations(data, length, Cpp(error)); });
}

// ---------------------------------------------------------------- question repository

int GetComponentInfo(const char* path, CComponentInfo* info, CLcmError* error) {
  constexpr const char* kOp = "GetComponentInfo";
  return Guarded(kOp, error, [&] {
    ::ComponentInfo read;
    const int result = ::GetComponentInfo(path, &read, Cpp(error));
    // The copy runs even after a failed read. Running out of memory clears the caller's record to
    // all NULL texts and overrides the status.
    if (!capi::ToC(read, info)) return capi::OutOfMemory(kOp, error);
    return result;
  });
}
int BuildRepository(CTStrings* list, CLcmError* error) {
  constexpr const char* kOp = "BuildRepository";
  return Guarded(kOp, error, [&] {
    // The repository lines are collected as a plain vector and then moved into a C++ list, so they
    // are not copied twice.
    std::vector<std::string> lines;
    const int result = ::BuildRepository(&lines, Cpp(error));
    ::TStrings items;
    items.items = std::move(lines);
    // Unlike ListOut, the caller's list is not read first; its old items are just freed and
    // replaced.
    if (!capi::ToC(items, list)) return capi::OutOfMemory(kOp, error);
    return result;
  });
}
int CreateRepositoryCache(CLcmError* error) {
  // There are no inputs apart from the error record.
  return Guarded("CreateRepositoryCache", error, [&] { return ::CreateRepositoryCache(Cpp(error)); });
}
int RetrieveRepository(const char* templateName, const char* type, int fromCache, char* listFile,
                       CLcmError* error) {
  // The repository listing is a created file that is deleted if its path does not fit. fromCache
  // is passed through as the caller gave it.
  return CreatedFileOut("RetrieveRepository", listFile, error, [&](std::string* out) {
    return ::RetrieveRepository(templateName, type, fromCache, out, Cpp(error));
  });
}
int GetQuestionLongDescription(const char* group, const char* question, char* file, CLcmError* error) {
  // The long description is written to a created file, under the same fit-or-delete rule.
  return CreatedFileOut("GetQuestionLongDescription", file, error, [&](std::string* out) {
    return ::GetQuestionLongDescription(group, question, out, Cpp(error));
  });
}
int GetAllVersions(const char* group, const char* question, char* listFile, CLcmError* error) {
  // The version list file follows the created-file rule.
  return CreatedFileOut("GetAllVersions", listFile, error,
                        [&](std::string* out) { return ::GetAllVersions(group, question, out, Cpp(error)); });
}
int Install(const char* group, const char* question, const char* tarPath, CLcmError* error) {
  // The group, the question and the archive path go in unchanged.
  return Guarded("Install", error, [&] { return ::Install(group, question, tarPath, Cpp(error)); });
}
int UnInstall(const char* group, const char* question, CLcmError* error) {
  return Guarded("UnInstall", error, [&] { return ::UnInstall(group, question, Cpp(error)); });
}
int ExistingGroups(char* listFile, CLcmError* error) {
  // The group list is a created file, deleted if its path does not fit.
  return CreatedFileOut("ExistingGroups", listFile, error,
                        [&](std::string* out) { return ::ExistingGroups(out, Cpp(error)); });
}
int CreateGroup(const char* group, CLcmError* error) {
  // Only the group name crosses the boundary.
  return Guarded("CreateGroup", error, [&] { return ::CreateGroup(group, Cpp(error)); });
}
int DeleteGroup(const char* group, CLcmError* error) {
  return Guarded("DeleteGroup", error, [&] { return ::DeleteGroup(group, Cpp(error)); });
}
int ExistingQuestions(const char* group, char* listFile, CLcmError* error) {
  // The question list is a created file, deleted if its path does not fit.
  return CreatedFileOut("ExistingQuestions", listFile, error,
                        [&](std::string* out) { return ::ExistingQuestions(group, out, Cpp(error)); });
}
int CreateQuestion(const char* group, const char* question, CLcmError* error) {
  // The group and question names pass straight through.
  return Guarded("CreateQuestion", error, [&] { return ::CreateQuestion(group, question, Cpp(error)); });
}
int DeleteQuestion(const char* group, const char* question, CLcmError* error) {
  return Guarded("DeleteQuestion", error, [&] { return ::DeleteQuestion(group, question, Cpp(error)); });
}
int GetQuestion(const char* group, const char* question, char* path, CLcmError* error) {
  // The question's path names a stored file that stays after the call.
  return PathOut("GetQuestion", path, error,
                 [&](std::string* out) { return ::GetQuestion(group, question, out, Cpp(error)); });
}
int PutQuestion(const char* group, const char* question, const char* data, int64_t length, CLcmError* error) {
  // The question data and its 64-bit length go in unchanged.
  return Guarded("PutQuestion", error, [&] { return ::PutQuestion(group, question, data, length, Cpp(error)); });
}
int ExistingPrograms(const char* group, char* listFile, CLcmError* error) {
  // The program list is a created file, deleted if its path does not fit.
  return CreatedFileOut("ExistingPrograms", listFile, error,
                        [&](std::string* out) { return ::ExistingPrograms(group, out, Cpp(error)); });
}
int CreateProgram(const char* group, const char* program, const char* programType, CLcmError* error) {
  // The program type is passed through alongside the names.
  return Guarded("CreateProgram", error,
                 [&] { return ::CreateProgram(group, program, programType, Cpp(error)); });
}
int DeleteProgram(const char* group, const char* program, CLcmError* error) {
  return Guarded("DeleteProgram", error, [&] { return ::DeleteProgram(group, program, Cpp(error)); });
}
int GetProgram(const char* group, const char* program, char* path, CLcmError* error) {
  // The program's path names a stored file that stays after the call.
  return PathOut("GetProgram", path, error,
                 [&](std::string* out) { return ::GetProgram(group, program, out, Cpp(error)); });
}
int PutProgram(const char* group, const char* program, const char* data, int64_t length, CLcmError* error) {
  // The program data and its length go in unchanged.
  return Guarded("PutProgram", error, [&] { return ::PutProgram(group, program, data, length, Cpp(error)); });
}

// ---------------------------------------------------------------- service journal

int OpenXMLOutput(const char* outputName, CLcmError* error) {
  // The output name is passed as it is.
  return Guarded("OpenXMLOutput", error, [&] { return ::OpenXMLOutput(outputName, Cpp(error)); });
}
int WriteXML_ConnectionInfo(const char* profile, long* connectionIndex, CLcmError* error) {
  // The index pointer is handed through, so the C++ operation writes into the caller's variable
  // directly.
  return Guarded("WriteXML_ConnectionInfo", error,
                 [&] { return ::WriteXML_ConnectionInfo(profile, connectionIndex, Cpp(error)); });
}
int WriteXML_Question(long connectionIndex, const char* group, const char* question, const char* questionNumber,
                      const char* startTime, const char* endTime, int exitCode, const char* outputDocument,
                      const char* binaryOutput, const char* logDocument, CLcmError* error) {
  return Guarded("WriteXML_Question", error, [&] {
    // All texts and values reach the journal writer as the caller gave them, with no copying.
    return ::WriteXML_Question(connectionIndex, group, question, questionNumber, startTime, endTime, exitCode,
                               outputDocument, binaryOutput, logDocument, Cpp(error));
  });
}
int WriteXML_Event(const CLcmEvent* event, CLcmError* error) {
  return Guarded("WriteXML_Event", error, [&] {
    ::LcmEvent entry;
    // When event is null, every member of the entry is left as the default-constructed value.
    if (event != nullptr) {
      // A null C text becomes an empty optional rather than "", so a member that was not given
      // stays distinct from an empty one.
      auto member = [](const char* text) {
        return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
      };
      entry.program = member(event->program);
      entry.connectionCode = member(event->connectionCode);
      entry.profileName = member(event->profileName);
      entry.hostName = member(event->hostName);
      entry.date = member(event->date);
      entry.time = member(event->time);
      entry.osUser = member(event->osUser);
      entry.user = member(event->user);
      entry.question = member(event->question);
      entry.questionDescription = member(event->questionDescription);
      entry.errorDescription = member(event->errorDescription);
      entry.detailDescription = member(event->detailDescription);
      entry.eventType = member(event->eventType);
      entry.attachment = member(event->attachment);
    }
    // The entry is built from optional members and is the only thing handed to the writer.
    return ::WriteXML_Event(entry, Cpp(error));
  });
}
int CloseXMLOutput(CLcmError* error) {
  // Only the error record crosses the boundary.
  return Guarded("CloseXMLOutput", error, [&] { return ::CloseXMLOutput(Cpp(error)); });
}
int PutGenericXml(const char* outputName, const char* fileName, const char* sourcePath, CLcmError* error) {
  // The three names pass through unchanged.
  return Guarded("PutGenericXml", error,
                 [&] { return ::PutGenericXml(outputName, fileName, sourcePath, Cpp(error)); });
}
int AppendAdditionalXmlFile(const char* outputName, const char* fileName, CLcmError* error) {
  // Both names pass through unchanged.
  return Guarded("AppendAdditionalXmlFile", error,
                 [&] { return ::AppendAdditionalXmlFile(outputName, fileName, Cpp(error)); });
}
int GetLatestXMLServiceName(const char* outputName, char* name, int takeLock, CLcmError* error) {
  // The name is copied into the caller's buffer, and one that does not fit fails the call.
  // takeLock is passed through unchanged.
  return PathOut("GetLatestXMLServiceName", name, error, [&](std::string* out) {
    return ::GetLatestXMLServiceName(outputName, out, takeLock, Cpp(error));
  });
}

}  // extern "C"
