// The identity of the machine and of the user: the system locale, host name
// and address and the test whether a name means this host, the user's and
// groups' identities, the platform name from uname, the 64-bit test of
// executables, the search-path lists and the process environment.
//
// Fallible operations clear the caller's ExtError first, fill it on failure
// and return 1 or 0.  Commands are run with the capture runners of
// ExtProcess; every value put into a command line is quoted by the shell
// command helper, so no path can run another command.
#pragma once

#include <cstdint>
#include <string>

#include "containers/TStrings.h"
#include "containers/TText.h"

struct ExtError;

/// Size of the buffer the host name is read into.
inline constexpr std::size_t kHostNameSize = 8192;
/// The address a host has when its name cannot be resolved.
inline constexpr const char* kLoopbackAddress = "127.0.0.1";
inline constexpr const char* kLocalHostName = "localhost";

/// The code set of the environment's locale (nl_langinfo(CODESET)); empty
/// when no LC_CTYPE locale is set.  The process locale is left as it was.
/// An environment locale that cannot be set fails with code -1, context
/// "__GetSystemDefaultLocale" and "System locale could not be set".
int __GetSystemDefaultLocale(std::string* codeSet, ExtError* error);
/// Adds "LOCALE_CHARMAP=<first line of locale charmap, quotes removed>"
/// when that command gives one, then "CODESET=<code set>" and
/// "LX_ENCODING=<code set>".  Always succeeds.
int GetLocaleProperties(TText* list, ExtError* error);

/// gethostname; failure records errno with the context "GetHostName".
int GetHostName(std::string* name, ExtError* error);
/// The first IPv4 address of the host's name in dotted form; "127.0.0.1"
/// when the name cannot be resolved (then 0, with the resolver's code and
/// text and an empty context).
int GetHostAddress(std::string* address, ExtError* error);
/// 1 for NULL or "", the host name (case ignored), "localhost", "127.0.0.1",
/// the host's address, or a dotted name whose first label is the host name
/// (case ignored).  The host name and address are read on the first call and
/// kept.
int IsLocalHost(const char* name);
/// Drops the host name and address IsLocalHost keeps, so that the next call
/// reads them anew (after the host name was changed).
void ForgetLocalHost();

/// The real and effective user and group of the process.
struct UserProperties {
  int64_t realUserId = 0;
  int64_t effectiveUserId = 0;
  int64_t realGroupId = 0;
  int64_t effectiveGroupId = 0;
  std::string realUserName;
  std::string effectiveUserName;
  std::string realGroupName;
  std::string effectiveGroupName;
  std::string realUserHome;
  std::string effectiveUserHome;
};
/// Fills every field it can; each failed look-up of a name records errno
/// (ENOENT when there is no entry) with the context "__GetUserProperties"
/// and makes the result 0.
int __GetUserProperties(UserProperties* properties, ExtError* error);
/// Empties the six strings.
void FreeUserProperties(UserProperties* properties);

/// Every member name of the group.  Empty name: success, empty text.  An
/// unknown group records errno (ENOENT when the look-up gave none) with the
/// group name.
int GetGroupMembers(const char* groupName, TText* members, ExtError* error);
/// flag 1 when the effective group is the named group or the group's members
/// include the effective user.  Empty name: success, flag 0.
int IsCurrentUserInGroup(const char* groupName, int* flag, ExtError* error);
/// flag 1 when the group's members include the user.
int IsUserInGroup(const char* userName, const char* groupName, int* flag, ExtError* error);

/// First lines of "uname -s", "uname -v" and "uname -r", and
/// "<system>_<version>_<release>".
struct PlatformName {
  std::string system;
  std::string version;
  std::string release;
  std::string name;
};
int GetPlatformName(PlatformName* platform, ExtError* error);
/// Runs "file <path>"; flag 1 when its first line contains "ELF 64-bit".
/// Fails when the command fails.
int IsElf64(const char* path, int* flag, ExtError* error);

/// The entries of PATH (LD_LIBRARY_PATH) split at ":" and trimmed.
void GetPathList(TText* list);
void GetLibraryPathList(TText* list);
/// A name holding "/" must be an existing regular file.  Otherwise the
/// first directory of the list in which the name is a regular file gives
/// the path.  Not found: ENOENT with the name, empty path.
int FindInPath(const char* name, const TText* directories, std::string* path, ExtError* error);
/// One item per entry of the process environment.
void GetEnvironment(TStrings& list);
