// Path helpers of the Vorn software environments (VSEs).  A VSE is a
// directory; its tools live in bin/, its configuration in lib/, and tool and
// configuration names carry the porting version (for example kvquery6.2).
// These helpers only build strings, except the user-file helpers, which look
// whether the file sits in the user subdirectory first.
#pragma once

#include <string>

/// Folder and file names inside a VSE.
inline constexpr const char* kVseBinDir = "bin";
inline constexpr const char* kVseLibDir = "lib";
inline constexpr const char* kVseUserDir = "lib/user";
inline constexpr const char* kVseUserUDir = "lib/user/u";
inline constexpr const char* kVseUserRDir = "lib/user/r";
inline constexpr const char* kVseDbResourceFile = "lib/defaults/db_resource";
inline constexpr const char* kVseVarsFile = "lib/vse_vars";
/// Name prefixes that take the porting version as suffix.
inline constexpr const char* kVseTabledefPrefix = "tabledef";
inline constexpr const char* kVseQueryToolPrefix = "kvquery";
inline constexpr const char* kVseShellPrefix = "vshell";

/// <VSE>/bin, or <VSE>/bin/<name> when a non-empty name is given.
std::string GetVSEBinDir(const char* vse, const char* name = nullptr);
/// <VSE>/lib, or <VSE>/lib/<name> when a non-empty name is given.
std::string GetVSELibDir(const char* vse, const char* name = nullptr);
/// <VSE>/lib/user, <VSE>/lib/user/u and <VSE>/lib/user/r.
std::string GetVSEUserDir(const char* vse);
std::string GetVSEUserUDir(const char* vse);
std::string GetVSEUserRDir(const char* vse);
/// <VSE>/lib/user/u/u<user> when that is a regular file, else
/// <VSE>/lib/user/u<user>.
std::string GetVSEUserUFile(const char* vse, const char* user);
/// <VSE>/lib/user/r/r<user> when that is a regular file, else
/// <VSE>/lib/user/r<user>.
std::string GetVSEUserRFile(const char* vse, const char* user);
/// <VSE>/lib/defaults/db_resource.
std::string GetVSEDbResourceFile(const char* vse);
/// <VSE>/lib/vse_vars.
std::string GetVSEVarsFile(const char* vse);
/// <VSE>/lib/tabledef<V>.
std::string GetVSETabledefFile(const char* vse, const char* version);
/// kvquery<V> and vshell<V>.
std::string GetVSEQueryToolName(const char* version);
std::string GetVSEShellName(const char* version);
