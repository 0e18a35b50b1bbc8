// Path helpers of the Vorn software environments: every path inside a VSE is
// the VSE directory, a slash and a fixed relative name, built here only.
#include "ext/ExtLibVORN.h"

#include "ext/ExtFiles.h"

namespace {

std::string Text(const char* s) { return s == nullptr ? std::string() : std::string(s); }

/// <VSE>/<relative>.
std::string Inside(const char* vse, const char* relative) { return Text(vse) + "/" + relative; }

/// <VSE>/<relative>, then /<name> when a non-empty name is given.
std::string InsideNamed(const char* vse, const char* relative, const char* name) {
  std::string path = Inside(vse, relative);
  if (name != nullptr && *name != '\0') path += "/" + Text(name);
  return path;
}

/// <subdir>/<letter><user> when that is a regular file, else
/// <userdir>/<letter><user>: a VSE keeps its user files either in a
/// subdirectory named after their first letter or directly in lib/user.
std::string UserFile(const char* vse, const char* subdir, const char* letter, const char* user) {
  std::string name = Text(letter) + Text(user);
  std::string inSubdir = Inside(vse, subdir) + "/" + name;
  if (IsRegularFile(inSubdir.c_str())) return inSubdir;
  return Inside(vse, kVseUserDir) + "/" + name;
}

}  // namespace

std::string GetVSEBinDir(const char* vse, const char* name) { return InsideNamed(vse, kVseBinDir, name); }

std::string GetVSELibDir(const char* vse, const char* name) { return InsideNamed(vse, kVseLibDir, name); }

std::string GetVSEUserDir(const char* vse) { return Inside(vse, kVseUserDir); }

std::string GetVSEUserUDir(const char* vse) { return Inside(vse, kVseUserUDir); }

std::string GetVSEUserRDir(const char* vse) { return Inside(vse, kVseUserRDir); }

std::string GetVSEUserUFile(const char* vse, const char* user) { return UserFile(vse, kVseUserUDir, "u", user); }

std::string GetVSEUserRFile(const char* vse, const char* user) { return UserFile(vse, kVseUserRDir, "r", user); }

std::string GetVSEDbResourceFile(const char* vse) { return Inside(vse, kVseDbResourceFile); }

std::string GetVSEVarsFile(const char* vse) { return Inside(vse, kVseVarsFile); }

std::string GetVSETabledefFile(const char* vse, const char* version) {
  return GetVSELibDir(vse) + "/" + kVseTabledefPrefix + Text(version);
}

std::string GetVSEQueryToolName(const char* version) { return kVseQueryToolPrefix + Text(version); }

std::string GetVSEShellName(const char* version) { return kVseShellPrefix + Text(version); }
