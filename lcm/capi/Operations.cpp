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
#include <string>

#include "lcm/capi/CApi.h"

using capi::Cpp;

namespace {

/// Runs body; an exception (memory ran out) becomes the operation's failure.
template <typename Body>
int Guarded(const char* operation, CLcmError* error, Body&& body) {
  try {
    return body();
  } catch (...) {
    return capi::OutOfMemory(operation, error);
  }
}
template <typename Body>
int GuardedExt(const char* operation, CExtError* error, Body&& body) {
  try {
    return body();
  } catch (...) {
    if (error != nullptr) SetExtError(ENOMEM, operation, Cpp(error));
    return 0;
  }
}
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
  if (text != nullptr) *text = nullptr;
  return Guarded(operation, error, [&] {
    std::string result;
    if (!call(&result)) return 0;
    if (text == nullptr) return 1;
    *text = capi::Duplicate(result);
    return *text != nullptr ? 1 : capi::OutOfMemory(operation, error);
  });
}

/// An operation that hands back the path of a file it created: the path is
/// copied into the caller's buffer; a path that does not fit fails the call
/// and its file is removed, so that nothing is left that the caller cannot
/// name.
template <typename Call>
int CreatedFileOut(const char* operation, char* path, CLcmError* error, Call&& call) {
  if (path != nullptr) path[0] = '\0';
  return Guarded(operation, error, [&] {
    std::string result;
    if (!call(&result)) return 0;
    if (capi::CopyOut(result, path)) return 1;
    ::unlink(result.c_str());
    return capi::TooLong(operation, result, error);
  });
}

/// An operation that fills a list: the caller's list goes in, the list the
/// operation leaves comes back out.
template <typename Call>
int ListOut(const char* operation, CTStrings* list, CLcmError* error, Call&& call) {
  return Guarded(operation, error, [&] {
    ::TStrings items;
    capi::FromC(list, items);
    const int result = call(items);
    if (!capi::ToC(items, list)) return capi::OutOfMemory(operation, error);
    return result;
  });
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- system information

int GetSystemInfo1(const char* type, char* path, CLcmError* error) {
  return CreatedFileOut("GetSystemInfo1", path, error,
                        [&](std::string* out) { return ::GetSystemInfo1(type, out, Cpp(error)); });
}

int GetSystemInfo2(const char* type, const char* installation, int scope, char* path, CLcmError* error) {
  return CreatedFileOut("GetSystemInfo2", path, error, [&](std::string* out) {
    return ::GetSystemInfo2(type, installation, scope, out, Cpp(error));
  });
}

int GetKeysFromTemplateAndType(const char* templateName, const char* questionType, char* key1, char* key2,
                               char* key3, char* key4, CLcmError* error) {
  constexpr const char* kOp = "GetKeysFromTemplateAndType";
  char* out[] = {key1, key2, key3, key4};
  for (char* key : out) {
    if (key != nullptr) key[0] = '\0';
  }
  return Guarded(kOp, error, [&] {
    std::string keys[4];
    if (!::GetKeysFromTemplateAndType(templateName, questionType, &keys[0], &keys[1], &keys[2], &keys[3],
                                      Cpp(error))) {
      return 0;
    }
    for (int i = 0; i < 4; ++i) {
      if (!capi::CopyOut(keys[i], out[i])) {
        for (char* key : out) {
          if (key != nullptr) key[0] = '\0';
        }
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
    auto text = [](const char* s) { return std::string(s != nullptr ? s : ""); };
    LcsRunDescription description;
    if (run != nullptr) {
      description.questionNumber = text(run->questionNumber);
      description.questionVersion = text(run->questionVersion);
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
      converted.outputDocument = result->outputDocument;
      converted.logDocument = result->logDocument;
    }
    const int status = ::ConvertLCSOutputIntoXMLOutput(run != nullptr ? &description : nullptr,
                                                       result != nullptr ? &converted : nullptr, Cpp(error));
    if (result != nullptr) {
      // The caller's three buffers are set together: all fit, or the call fails.
      if (!capi::CopyOut(converted.encodingName, result->encodingName)) {
        return capi::TooLong(kOp, converted.encodingName, error);
      }
      if (!capi::CopyOut(converted.outputDocument, result->outputDocument)) {
        return capi::TooLong(kOp, converted.outputDocument, error);
      }
      if (!capi::CopyOut(converted.logDocument, result->logDocument)) {
        return capi::TooLong(kOp, converted.logDocument, error);
      }
    }
    return status;
  });
}

// ---------------------------------------------------------------- workspace

void ListWorkspaceDirectories(const char* systemRoot, const char* dataRoot, CTStrings* list) {
  GuardedVoid([&] {
    ::TStrings directories;
    ::ListWorkspaceDirectories(systemRoot, dataRoot, directories);
    capi::ToC(directories, list);
  });
}

int TestDirectoryAccess(const char* directory, CExtError* error) {
  return GuardedExt("TestDirectoryAccess", error, [&] { return ::TestDirectoryAccess(directory, Cpp(error)); });
}

int WriteStartEnvironment(CExtError* error) {
  return GuardedExt("WriteStartEnvironment", error, [&] { return ::WriteStartEnvironment(Cpp(error)); });
}

int CreateResourceFile(const char* fileName, CExtError* error) {
  return GuardedExt("CreateResourceFile", error, [&] { return ::CreateResourceFile(fileName, Cpp(error)); });
}

int ReadResourceFile(const char* fileName, CTText* list, CExtError* error) {
  return GuardedExt("ReadResourceFile", error, [&] {
    TTextPtr settings;
    if (!::TText__Create(&settings)) throw std::bad_alloc();
    const int result = ::ReadResourceFile(fileName, settings.get(), Cpp(error));
    if (!capi::ToC(*settings, list)) throw std::bad_alloc();
    return result;
  });
}

int MakeLogFileName(const char* prefix, char* path, CExtError* error) {
  if (path != nullptr) path[0] = '\0';
  return GuardedExt("MakeLogFileName", error, [&] {
    std::string result;
    if (!::MakeLogFileName(prefix, &result, Cpp(error))) return 0;
    if (capi::CopyOut(result, path)) return 1;
    ::unlink(result.c_str());
    return capi::TooLong(result, error);
  });
}

int OpenLogFile(const char* prefix, FILE** stream, CExtError* error) {
  return GuardedExt("OpenLogFile", error, [&] { return ::OpenLogFile(prefix, stream, Cpp(error)); });
}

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
  return Guarded("LockOutput", error, [&] { return ::LockOutput(area, operation, Cpp(error)); });
}

int UnlockOutput(const char* area, const char* operation, CLcmError* error) {
  return Guarded("UnlockOutput", error, [&] { return ::UnlockOutput(area, operation, Cpp(error)); });
}

int GetCurrentOutputName(char* name) {
  if (name != nullptr) name[0] = '\0';
  try {
    std::string result;
    return ::GetCurrentOutputName(&result) && capi::CopyOut(result, name) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int GetCurrentOutputPath(char* path) {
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
  if (text == nullptr) return;
  text[0] = '\0';
  GuardedVoid([&] {
    std::string result;
    ::FormatEventTime(seconds, milliseconds, &result);
    const std::size_t length = result.size() < OMBREL_LCM_EVENT_TIME_SIZE ? result.size() : 0;
    result.copy(text, length);
    text[length] = '\0';
  });
}

// ---------------------------------------------------------------- templates, profiles, relations

int ExistingInterfaces(char** text, CLcmError* error) {
  return TextOut("ExistingInterfaces", text, error, [&](std::string* s) { return ::ExistingInterfaces(s, Cpp(error)); });
}
int ExistingTemplates(char** text, CLcmError* error) {
  return TextOut("ExistingTemplates", text, error, [&](std::string* s) { return ::ExistingTemplates(s, Cpp(error)); });
}
int ExistingProfiles(char** text, CLcmError* error) {
  return TextOut("ExistingProfiles", text, error, [&](std::string* s) { return ::ExistingProfiles(s, Cpp(error)); });
}
int CreateTemplate(const char* templateName, const char* interfaceName, CLcmError* error) {
  return Guarded("CreateTemplate", error, [&] { return ::CreateTemplate(templateName, interfaceName, Cpp(error)); });
}
int DeleteTemplate(const char* templateName, CLcmError* error) {
  return Guarded("DeleteTemplate", error, [&] { return ::DeleteTemplate(templateName, Cpp(error)); });
}
int GetTemplate(const char* templateName, char** text, CLcmError* error) {
  return TextOut("GetTemplate", text, error, [&](std::string* s) { return ::GetTemplate(templateName, s, Cpp(error)); });
}
int PutTemplate(const char* templateName, const char* data, int64_t length, CLcmError* error) {
  return Guarded("PutTemplate", error, [&] { return ::PutTemplate(templateName, data, length, Cpp(error)); });
}
int GetDataAttrEnvTypeFromTemplate(const char* templateName, CTStrings* keys, CTStrings* attributes,
                                   CTStrings* environmentTypes, CLcmError* error) {
  constexpr const char* kOp = "GetDataAttrEnvTypeFromTemplate";
  return Guarded(kOp, error, [&] {
    ::TStrings k, a, e;
    capi::FromC(keys, k);
    capi::FromC(attributes, a);
    capi::FromC(environmentTypes, e);
    const int result = ::GetDataAttrEnvTypeFromTemplate(templateName, k, a, e, Cpp(error));
    if (!capi::ToC(k, keys) || !capi::ToC(a, attributes) || !capi::ToC(e, environmentTypes)) {
      return capi::OutOfMemory(kOp, error);
    }
    return result;
  });
}
int ExistingTypes(char** text, CLcmError* error) {
  return TextOut("ExistingTypes", text, error, [&](std::string* s) { return ::ExistingTypes(s, Cpp(error)); });
}
int GetTemplatesByType(const char* type, char** text, CLcmError* error) {
  return TextOut("GetTemplatesByType", text, error,
                 [&](std::string* s) { return ::GetTemplatesByType(type, s, Cpp(error)); });
}
int GetSupportedTypes(const char* templateName, char** text, CLcmError* error) {
  return TextOut("GetSupportedTypes", text, error,
                 [&](std::string* s) { return ::GetSupportedTypes(templateName, s, Cpp(error)); });
}
int GetSupportedTypesByVersion(const char* templateName, const char* version, CTText* list, CLcmError* error) {
  constexpr const char* kOp = "GetSupportedTypesByVersion";
  return Guarded(kOp, error, [&] {
    TTextPtr types;
    if (!::TText__Create(&types) || !capi::FromC(list, types.get())) return capi::OutOfMemory(kOp, error);
    const int result = ::GetSupportedTypesByVersion(templateName, version, list != nullptr ? types.get() : nullptr,
                                                    Cpp(error));
    if (!capi::ToC(*types, list)) return capi::OutOfMemory(kOp, error);
    return result;
  });
}
int GetSupportedProgTypes(char separator, const char* interfaceName, char** text, CLcmError* error) {
  return TextOut("GetSupportedProgTypes", text, error,
                 [&](std::string* s) { return ::GetSupportedProgTypes(separator, interfaceName, s, Cpp(error)); });
}
int IsProgTypeSupportedByInterface(const char* interfaceName, const char* programType, CLcmError* error) {
  return Guarded("IsProgTypeSupportedByInterface", error,
                 [&] { return ::IsProgTypeSupportedByInterface(interfaceName, programType, Cpp(error)); });
}
int CreateProfile(const char* profile, const char* templateName, const char* type, CLcmError* error) {
  return Guarded("CreateProfile", error, [&] { return ::CreateProfile(profile, templateName, type, Cpp(error)); });
}
int DeleteProfile(const char* profile, CLcmError* error) {
  return Guarded("DeleteProfile", error, [&] { return ::DeleteProfile(profile, Cpp(error)); });
}
int GetProfile(const char* profile, char** text, CLcmError* error) {
  return TextOut("GetProfile", text, error, [&](std::string* s) { return ::GetProfile(profile, s, Cpp(error)); });
}
int PutProfile(const char* profile, const char* data, int64_t length, CLcmError* error) {
  return Guarded("PutProfile", error, [&] { return ::PutProfile(profile, data, length, Cpp(error)); });
}
int CheckProfileData(const char* operation, const char* profile, CLcmError* error) {
  return Guarded("CheckProfileData", error, [&] { return ::CheckProfileData(operation, profile, Cpp(error)); });
}
int RenameProfile(const char* oldProfile, const char* newProfile, CLcmError* error) {
  return Guarded("RenameProfile", error, [&] { return ::RenameProfile(oldProfile, newProfile, Cpp(error)); });
}
int GetTemplateAndTypeFromProfile(const char* profile, char* templateName, char* type, char* interfaceName,
                                  CLcmError* error) {
  constexpr const char* kOp = "GetTemplateAndTypeFromProfile";
  char* out[] = {templateName, type, interfaceName};
  for (char* field : out) {
    if (field != nullptr) field[0] = '\0';
  }
  return Guarded(kOp, error, [&] {
    std::string fields[3];
    if (!::GetTemplateAndTypeFromProfile(profile, &fields[0], &fields[1], &fields[2], Cpp(error))) return 0;
    for (int i = 0; i < 3; ++i) {
      if (!capi::CopyOut(fields[i], out[i])) {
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
  return CreatedFileOut("GetProfileInfo", path, error,
                        [&](std::string* out) { return ::GetProfileInfo(profile, out, Cpp(error)); });
}
int GetDataFromProfile(const char* profile, CTStrings* list, CLcmError* error) {
  return ListOut("GetDataFromProfile", list, error,
                 [&](::TStrings& items) { return ::GetDataFromProfile(profile, items, Cpp(error)); });
}
int GetAttrFromProfile(const char* profile, CTStrings* list, CLcmError* error) {
  return ListOut("GetAttrFromProfile", list, error,
                 [&](::TStrings& items) { return ::GetAttrFromProfile(profile, items, Cpp(error)); });
}
int GetEnvTypeFromProfile(const char* profile, CTStrings* list, CLcmError* error) {
  return ListOut("GetEnvTypeFromProfile", list, error,
                 [&](::TStrings& items) { return ::GetEnvTypeFromProfile(profile, items, Cpp(error)); });
}
int UpdateOneProfile(const char* profile, CLcmError* error) {
  return Guarded("UpdateOneProfile", error, [&] { return ::UpdateOneProfile(profile, Cpp(error)); });
}
int UpdateProfiles(const char* profile, CLcmError* error) {
  return Guarded("UpdateProfiles", error, [&] { return ::UpdateProfiles(profile, Cpp(error)); });
}

}  // extern "C"
