// Machine and user identity: locale, host, users and groups, platform name,
// executables and search paths.
#include "ext/ExtProgs.h"

#include <arpa/inet.h>
#include <grp.h>
#include <langinfo.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ext/ExtErrors.h"
#include "ext/ExtFiles.h"
#include "ext/ExtGuards.h"
#include "ext/ExtProcess.h"
#include "ext/ExtStrings.h"
#include "ext/ExtUtils.h"
#include "util/ShellCommand.h"

extern char** environ;

namespace {

constexpr const char* kElf64Marker = "ELF 64-bit";

/// The host name and address IsLocalHost compares with.  Owned by
/// IsLocalHost, filled on its first call, dropped by ForgetLocalHost.
struct LocalHostIdentity {
  bool known = false;
  std::string name;
  std::string address;
};
LocalHostIdentity localHost;

/// The member names of a group; an empty name gives none.  An unknown group
/// records errno (ENOENT when the look-up left none) with the group name.
int LookUpGroupMembers(const char* groupName, std::vector<std::string>* members, ExtError* error) {
  ClearExtError(error);
  members->clear();
  if (groupName == nullptr || *groupName == '\0') return 1;
  // getgrnam gives null both for an absent group and for an error; errno is reset so that a null
  // result with errno still 0 can be reported as ENOENT.
  errno = 0;
  const struct group* entry = getgrnam(groupName);
  if (entry == nullptr) {
    SetExtError(errno != 0 ? errno : ENOENT, groupName, error);
    return 0;
  }
  // gr_mem is a null-terminated array; a null array itself is read as no members.
  for (char** member = entry->gr_mem; member != nullptr && *member != nullptr; ++member) {
    members->emplace_back(*member);
  }
  return 1;
}

bool Contains(const std::vector<std::string>& names, const char* name) {
  // A null name never matches, and the comparison is exact and case-sensitive.
  return name != nullptr && std::find(names.begin(), names.end(), name) != names.end();
}

/// Looks up the user's name and home directory; false with errno (ENOENT
/// when there is no entry) on failure.
bool LookUpUser(uid_t id, std::string* name, std::string* home, int* code) {
  // Reset for the same reason as in LookUpGroupMembers: a null entry with errno left at 0 means no
  // such user.
  errno = 0;
  const struct passwd* entry = getpwuid(id);
  if (entry == nullptr) {
    *code = errno != 0 ? errno : ENOENT;
    return false;
  }
  *name = entry->pw_name != nullptr ? entry->pw_name : "";
  *home = entry->pw_dir != nullptr ? entry->pw_dir : "";
  return true;
}

bool LookUpGroup(gid_t id, std::string* name, int* code) {
  errno = 0;
  const struct group* entry = getgrgid(id);
  if (entry == nullptr) {
    *code = errno != 0 ? errno : ENOENT;
    return false;
  }
  *name = entry->gr_name != nullptr ? entry->gr_name : "";
  return true;
}

}  // namespace

// ---------------------------------------------------------------- locale

int __GetSystemDefaultLocale(std::string* codeSet, ExtError* error) {
  ClearExtError(error);
  if (codeSet != nullptr) codeSet->clear();
  // Declared before the setlocale call below, so it is in scope through the whole locale change;
  // setlocale with "" takes the locale from the environment.
  LocaleGuard savedLocale;
  if (std::setlocale(LC_ALL, "") == nullptr) {
    SetExtError(-1, "__GetSystemDefaultLocale", error);
    SetExtErrorMessage("System locale could not be set", error);
    return 0;
  }
  // A null second argument only queries LC_CTYPE's name; nl_langinfo(CODESET) reads the code set
  // of that category, so an unnamed LC_CTYPE leaves codeSet empty.
  const char* ctype = std::setlocale(LC_CTYPE, nullptr);
  if (ctype != nullptr && *ctype != '\0' && codeSet != nullptr) *codeSet = nl_langinfo(CODESET);
  return 1;
}

int GetLocaleProperties(TText* list, ExtError* error) {
  ClearExtError(error);
  if (list == nullptr) return 1;
  // Failures of the charmap command and of the locale look-up go into scratch, so the caller's
  // error stays cleared and the result is always 1.
  ExtError scratch;
  TStrings lines;
  int status = 0;
  // Only the first output line is used, and it is skipped when it is empty after its quotes are
  // stripped.
  if (CaptureCommandOutput("locale charmap", &status, lines, &scratch) != 0 && lines.count() > 0) {
    std::string charmap = lines[0];
    StripQuotes(charmap);
    if (!charmap.empty()) TText__Add(list, ("LOCALE_CHARMAP=" + charmap).c_str());
  }
  std::string codeSet;
  // Even when the locale cannot be set, both entries are added with an empty value; with code set
  // "UTF-8" they read "CODESET=UTF-8" and "LX_ENCODING=UTF-8".
  __GetSystemDefaultLocale(&codeSet, &scratch);
  TText__Add(list, ("CODESET=" + codeSet).c_str());
  TText__Add(list, ("LX_ENCODING=" + codeSet).c_str());
  return 1;
}

// ---------------------------------------------------------------- host

int GetHostName(std::string* name, ExtError* error) {
  ClearExtError(error);
  if (name != nullptr) name->clear();
  char buffer[kHostNameSize];
  if (gethostname(buffer, sizeof buffer) != 0) {
    SetExtError(errno, "GetHostName", error);
    return 0;
  }
  // gethostname need not terminate a truncated name, so the last byte is forced to end the string.
  buffer[sizeof buffer - 1] = '\0';
  if (name != nullptr) *name = buffer;
  return 1;
}

int GetHostAddress(std::string* address, ExtError* error) {
  ClearExtError(error);
  // Preset so that every failure path, including a failed GetHostName, leaves the loopback address
  // in place.
  if (address != nullptr) *address = kLoopbackAddress;
  std::string host;
  if (GetHostName(&host, error) == 0) return 0;
  const struct hostent* entry = gethostbyname(host.c_str());
  // Only an IPv4 result with at least one address is accepted; a resolved entry of another family
  // is reported as NO_ADDRESS.
  if (entry == nullptr || entry->h_addrtype != AF_INET || entry->h_addr_list == nullptr ||
      entry->h_addr_list[0] == nullptr) {
    // The resolver's codes are not errno values: its own text goes with them.
    const int code = entry == nullptr ? h_errno : NO_ADDRESS;
    SetExtError(code, "", error);
    SetExtErrorMessage(hstrerror(code), error);
    return 0;
  }
  char text[INET_ADDRSTRLEN];
  if (inet_ntop(AF_INET, entry->h_addr_list[0], text, sizeof text) == nullptr) {
    SetExtError(errno, "", error);
    return 0;
  }
  if (address != nullptr) *address = text;
  return 1;
}

int IsLocalHost(const char* name) {
  if (name == nullptr || *name == '\0') return 1;
  // The first call fills localHost and ignores look-up failures through scratch; later calls reuse
  // the kept values until ForgetLocalHost.
  if (!localHost.known) {
    ExtError scratch;
    GetHostName(&localHost.name, &scratch);
    GetHostAddress(&localHost.address, &scratch);
    localHost.known = true;
  }
  const std::string& host = localHost.name;
  if (!host.empty() && strcasecmp(name, host.c_str()) == 0) return 1;
  if (std::strcmp(name, kLocalHostName) == 0) return 1;
  // The address comparison is exact; after a failed resolution the kept address is the loopback
  // address, which is already accepted.
  if (std::strcmp(name, kLoopbackAddress) == 0 || localHost.address == name) return 1;
  // Only the part before the first dot is compared: with host "alpha", "ALPHA.example.org" has its
  // dot at 5, equal to the host's length, and matches, while "alphabet.org" has its dot at 8 and
  // does not.
  const char* dot = std::strchr(name, '.');
  if (dot != nullptr && !host.empty() && static_cast<std::size_t>(dot - name) == host.size() &&
      strncasecmp(name, host.c_str(), host.size()) == 0) {
    return 1;
  }
  return 0;
}

void ForgetLocalHost() { localHost = LocalHostIdentity{}; }

// ---------------------------------------------------------------- users and groups

int __GetUserProperties(UserProperties* properties, ExtError* error) {
  ClearExtError(error);
  // A null output gives 0 without touching error.
  if (properties == nullptr) return 0;
  *properties = UserProperties{};
  const uid_t realUser = getuid();
  const uid_t effectiveUser = geteuid();
  const gid_t realGroup = getgid();
  const gid_t effectiveGroup = getegid();
  // The numeric ids are stored before any name look-up, so they are present even when the names
  // cannot be found.
  properties->realUserId = realUser;
  properties->effectiveUserId = effectiveUser;
  properties->realGroupId = realGroup;
  properties->effectiveGroupId = effectiveGroup;

  int result = 1;
  int code = 0;
  // All four look-ups run whatever fails; each failure overwrites error, so it ends with the code
  // of the last failed look-up.
  auto failed = [&] {
    SetExtError(code, "__GetUserProperties", error);
    result = 0;
  };
  if (!LookUpUser(realUser, &properties->realUserName, &properties->realUserHome, &code)) failed();
  if (!LookUpUser(effectiveUser, &properties->effectiveUserName, &properties->effectiveUserHome, &code)) failed();
  if (!LookUpGroup(realGroup, &properties->realGroupName, &code)) failed();
  if (!LookUpGroup(effectiveGroup, &properties->effectiveGroupName, &code)) failed();
  return result;
}

void FreeUserProperties(UserProperties* properties) {
  if (properties == nullptr) return;
  for (std::string* text : {&properties->realUserName, &properties->effectiveUserName, &properties->realGroupName,
                            &properties->effectiveGroupName, &properties->realUserHome,
                            &properties->effectiveUserHome}) {
    // Swapping with an empty temporary also gives up each string's buffer, which clear() would
    // keep.
    std::string().swap(*text);
  }
}

int GetGroupMembers(const char* groupName, TText* members, ExtError* error) {
  if (members != nullptr) TText__Clear(members);
  std::vector<std::string> names;
  if (LookUpGroupMembers(groupName, &names, error) == 0) return 0;
  if (members != nullptr) {
    for (const std::string& name : names) TText__Add(members, name.c_str());
  }
  return 1;
}

int IsCurrentUserInGroup(const char* groupName, int* flag, ExtError* error) {
  ClearExtError(error);
  if (flag != nullptr) *flag = 0;
  if (groupName == nullptr || *groupName == '\0') return 1;
  int code = 0;
  std::string effectiveGroup;
  // Only the effective group id is compared by name here; a failed look-up of that name is ignored
  // and the group's member list decides.
  if (LookUpGroup(getegid(), &effectiveGroup, &code) && effectiveGroup == groupName) {
    if (flag != nullptr) *flag = 1;
    return 1;
  }
  std::vector<std::string> members;
  // An unknown group fails here, since the effective group did not match it by name.
  if (LookUpGroupMembers(groupName, &members, error) == 0) return 0;
  std::string userName;
  std::string home;
  // A failed look-up of the effective user still succeeds with flag 0.
  if (LookUpUser(geteuid(), &userName, &home, &code) && Contains(members, userName.c_str()) && flag != nullptr) {
    *flag = 1;
  }
  return 1;
}

int IsUserInGroup(const char* userName, const char* groupName, int* flag, ExtError* error) {
  ClearExtError(error);
  if (flag != nullptr) *flag = 0;
  std::vector<std::string> members;
  // An empty group name gives an empty list and flag 0; a null user name never matches.
  if (LookUpGroupMembers(groupName, &members, error) == 0) return 0;
  if (flag != nullptr) *flag = Contains(members, userName) ? 1 : 0;
  return 1;
}

// ---------------------------------------------------------------- platform and executables

int GetPlatformName(PlatformName* platform, ExtError* error) {
  ClearExtError(error);
  if (platform == nullptr) return 0;
  *platform = PlatformName{};
  // Each command is paired with the member its first output line is stored in.
  const struct {
    const char* command;
    std::string PlatformName::*field;
  } parts[] = {
      {"uname -s", &PlatformName::system},
      {"uname -v", &PlatformName::version},
      {"uname -r", &PlatformName::release},
  };
  for (const auto& part : parts) {
    TStrings lines;
    int status = 0;
    // Any failed command resets every field and returns with the command's error.
    if (CaptureCommandOutput(part.command, &status, lines, error) == 0) {
      *platform = PlatformName{};
      return 0;
    }
    if (lines.count() > 0) platform->*part.field = lines[0];
  }
  // With system "Linux", version "#1 SMP" and release "5.4.0" the name is "Linux_#1 SMP_5.4.0";
  // empty fields still get their underscores.
  platform->name = platform->system + "_" + platform->version + "_" + platform->release;
  return 1;
}

int IsElf64(const char* path, int* flag, ExtError* error) {
  ClearExtError(error);
  if (flag != nullptr) *flag = 0;
  if (path == nullptr || *path == '\0') {
    SetExtError(ENOENT, path == nullptr ? "NULL" : path, error);
    return 0;
  }
  // A name that begins with "-" would be read as an option.
  const std::string argument = path[0] == '-' ? std::string("./") + path : std::string(path);
  // ShellWord quotes the argument so that the path reaches file as a single word.
  const std::string command = "file " + ShellWord(argument);
  TStrings lines;
  int status = 0;
  if (CaptureCommandOutput(command.c_str(), &status, lines, error) == 0) return 0;
  // No output counts as success with flag 0.
  if (lines.count() == 0) return 1;
  // The line starts with the path itself, which must not count.
  std::string_view description = lines[0];
  // file starts its line with "<argument>:"; for "-x" the line "./-x: ELF 64-bit ..." loses
  // "./-x:" first, so a path that itself contains the marker cannot set the flag.
  const std::string echoed = argument + ":";
  if (description.substr(0, echoed.size()) == echoed) description.remove_prefix(echoed.size());
  if (flag != nullptr && description.find(kElf64Marker) != std::string_view::npos) *flag = 1;
  return 1;
}

// ---------------------------------------------------------------- search paths and environment

void GetPathList(TText* list) {
  if (list == nullptr) return;
  // Cleared first, so the list holds only the entries of the current PATH.
  TText__Clear(list);
  SplitByChar(':', std::getenv("PATH"), list, 1);
}

void GetLibraryPathList(TText* list) {
  if (list == nullptr) return;
  TText__Clear(list);
  SplitByChar(':', std::getenv("LD_LIBRARY_PATH"), list, 1);
}

int FindInPath(const char* name, const TText* directories, std::string* path, ExtError* error) {
  ClearExtError(error);
  if (path != nullptr) path->clear();
  if (name == nullptr || *name == '\0') {
    SetExtError(ENOENT, name == nullptr ? "NULL" : name, error);
    return 0;
  }
  std::string found;
  // A name with a slash is tested as given, relative to the working directory, and the directories
  // are ignored.
  if (std::strchr(name, '/') != nullptr) {
    if (IsRegularFile(name)) found = name;
  } else if (directories != nullptr) {
    // The search stops at the first directory that holds a regular file of that name, so earlier
    // directories win.
    for (int64_t i = 0; i < directories->count && found.empty(); ++i) {
      const std::string candidate = JoinPath(directories->line(i), name);
      if (IsRegularFile(candidate.c_str())) found = candidate;
    }
  }
  if (found.empty()) {
    SetExtError(ENOENT, name, error);
    return 0;
  }
  if (path != nullptr) *path = found;
  return 1;
}

void GetEnvironment(TStrings& list) {
  TStrings__Clear(list);
  // Each environment entry is copied in order as one "NAME=value" item; a null environ gives an
  // empty list.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) TStrings__Add(list, *entry);
}
