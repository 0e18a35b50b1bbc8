// The upgrade command file: input recognition, parsing, the check pass and
// the journalled processing pass.
#include "installer/upgrade.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "installer/InstallerState.h"

extern const char kSccsUpgrade[] = "@(#)upgrade\t2.7 07/03/12";

namespace {

// Command words end at these; fields are split at the last two only.
constexpr std::string_view kWordEnd = " \t:;";
constexpr std::string_view kFieldSeparators = ":;";
// Names of the installer and its control program in a kit: the running
// installer replaces them, so they are never looked for in the installation.
constexpr std::string_view kSelfPrefixes[] = {"installer-v", "kr_ctl-v"};

constexpr UpgradeCommandSpec kCommands[] = {
    {"RENAME", 2, UpgradeCommandId::kRename},   {"REPLACE", 2, UpgradeCommandId::kReplace},
    {"NEW", 3, UpgradeCommandId::kNew},         {"REMOVE", 1, UpgradeCommandId::kRemove},
    {"MODE", 2, UpgradeCommandId::kMode},       {"COMPILE", 0, UpgradeCommandId::kCompile},
    {"MOVE", 2, UpgradeCommandId::kMove},       {"RESTORE", 2, UpgradeCommandId::kRestore},
    {"UNDO", 1, UpgradeCommandId::kUndo},       {"COMMIT", 1, UpgradeCommandId::kCommit},
    {"SCRIPT", 3, UpgradeCommandId::kScript},
};

// Returns "" when s holds only blanks, tabs, CRs and LFs, so callers can test emptiness after
// trimming.
std::string Trim(std::string_view s) {
  const std::size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return "";
  const std::size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

bool EndsWith(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// Splits at LF and drops one CR before it, so CRLF files parse like LF ones; "a\n\nb\n" gives "a",
// "" and "b" (no empty line after the final LF), and an empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t nl = text.find('\n', at);
    std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return lines;
}

enum class Presence { kAbsent, kEmpty, kPresent };

// What is at path, without following a final link: a regular file that is
// not empty counts as present; anything else there counts as empty.
Presence Examine(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return Presence::kAbsent;
  return S_ISREG(st.st_mode) && st.st_size > 0 ? Presence::kPresent : Presence::kEmpty;
}

// Uses lstat, so a dangling symbolic link still counts as existing.
bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// Only the last component is compared: "bin/installer-v3" matches, "installer-v3/x" does not.
bool NamesInstallerItself(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view base = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  for (std::string_view prefix : kSelfPrefixes) {
    if (base.starts_with(prefix)) return true;
  }
  return false;
}

// True when no directory on the way to path (the last component aside) is a
// symbolic link: the upgrade never writes through a link.
bool DirectoriesAreReal(const std::string& path) {
  // Each prefix that ends before a slash is tested: for "a/b/c" these are "a" and "a/b"; a leading
  // slash yields no empty prefix to test.
  for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    if (slash == 0) continue;
    struct stat st {};
    if (lstat(path.substr(0, slash).c_str(), &st) != 0) return true;  // missing: created later, as a directory
    if (S_ISLNK(st.st_mode)) return false;
  }
  return true;
}

// At most five octal digits are accepted before conversion, so stoul cannot overflow; "10000"
// converts but is refused as above 07777.
std::optional<mode_t> ParseMode(const std::string& text) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("01234567") != std::string::npos) return std::nullopt;
  const unsigned long value = std::stoul(text, nullptr, 8);
  if (value > 07777) return std::nullopt;
  return static_cast<mode_t>(value);
}

}  // namespace

UpgradeInputType DetectUpgradeInput(std::string_view bytes) {
  // A leading 0x1F byte always decides the type, even when the data is too short for a second
  // byte.
  if (!bytes.empty() && static_cast<unsigned char>(bytes[0]) == 0x1F) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[1]) == 0x8B) return UpgradeInputType::kGzip;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[1]) == 0x9D) return UpgradeInputType::kCompress;
    return UpgradeInputType::kUnsupportedCompression;
  }
  // 262 bytes are needed to hold the five bytes of the POSIX tar "ustar" magic at offset 257.
  if (bytes.size() >= 262 && bytes.substr(257, 5) == "ustar") return UpgradeInputType::kPlainTar;
  return UpgradeInputType::kUnsupported;
}

UpgradeInputFile FindUpgradeInput(const std::string& name) {
  // For "kit" the candidates are "kit", "kit.gz", "kit.Z" and "kit.z", tried in that order; the
  // first that exists and is no directory wins.
  const bool given = EndsWith(name, ".z") || EndsWith(name, ".Z") || EndsWith(name, ".gz");
  std::vector<std::string> candidates = {name};
  if (!given) {
    for (const char* suffix : {".gz", ".Z", ".z"}) candidates.push_back(name + suffix);
  }
  for (const std::string& candidate : candidates) {
    struct stat st {};
    // stat follows links, and anything that is not a directory and not an empty regular file is
    // accepted without further checks.
    if (stat(candidate.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    if (S_ISREG(st.st_mode) && st.st_size == 0) return {candidate, "Specified input file " + candidate + " is empty\n"};
    return {candidate, ""};
  }
  if (given) return {name, "Specified input file " + name + " doesn't exist\n"};
  return {name, "Specified input file " + name + " not found\n"};
}

// Example: "RENAME : * ; a ; b" gives the word "RENAME" and the fields "*", "a" and "b"; "VERSION
// 2.7 123" gives a kVersion line with version "2.7" and build "123".
CommandLine ParseCommandLine(std::string_view line) {
  CommandLine parsed;
  const std::string trimmed = Trim(line);
  if (trimmed.empty()) return parsed;
  const std::size_t end = trimmed.find_first_of(kWordEnd);
  // A bare VERSION line has no separator to end its word, so it is caught here with empty version
  // and build.
  if (trimmed == "VERSION") {
    parsed.kind = CommandLine::kVersion;
    parsed.word = trimmed;
    return parsed;
  }
  // No separator, or nothing before it: the line has no command word.
  if (end == std::string::npos || end == 0) {
    parsed.kind = CommandLine::kNoSeparator;
    parsed.word = trimmed;
    return parsed;
  }
  parsed.word = trimmed.substr(0, end);
  std::size_t rest = end;
  // When blanks end the word, one ':' or ';' right after them is skipped as well, so "MODE : x"
  // and "MODE x" give the same fields.
  if (trimmed[rest] == ' ' || trimmed[rest] == '\t') {
    rest = trimmed.find_first_not_of(" \t", rest);
    if (rest != std::string::npos && kFieldSeparators.find(trimmed[rest]) != std::string_view::npos) ++rest;
  } else {
    ++rest;
  }
  const std::string tail = rest == std::string::npos || rest > trimmed.size() ? "" : trimmed.substr(rest);
  if (parsed.word == "VERSION") {
    parsed.kind = CommandLine::kVersion;
    std::vector<std::string> tokens;
    std::size_t at = 0;
    // Version tokens are split at blanks, tabs, ':' and ';'; tokens after the second are ignored.
    while ((at = tail.find_first_not_of(kWordEnd, at)) != std::string::npos) {
      const std::size_t stop = tail.find_first_of(kWordEnd, at);
      tokens.push_back(tail.substr(at, stop == std::string::npos ? std::string::npos : stop - at));
      at = stop;
    }
    if (!tokens.empty()) parsed.version = tokens[0];
    if (tokens.size() > 1) parsed.build = tokens[1];
    return parsed;
  }
  parsed.kind = CommandLine::kCommand;
  // A command without fields keeps an empty field list, which the passes report as a missing
  // argument.
  if (Trim(tail).empty()) return parsed;
  std::size_t at = 0;
  for (;;) {
    const std::size_t stop = tail.find_first_of(kFieldSeparators, at);
    // Every separator adds a field, so a trailing ';' gives an empty last field and "a;;b" gives
    // "a", "" and "b".
    parsed.fields.push_back(Trim(std::string_view(tail).substr(at, stop == std::string::npos ? std::string::npos : stop - at)));
    if (stop == std::string::npos) break;
    at = stop + 1;
  }
  return parsed;
}

const UpgradeCommandSpec* FindUpgradeCommand(std::string_view word) {
  for (const UpgradeCommandSpec& entry : kCommands) {
    if (word == entry.word) return &entry;
  }
  return nullptr;
}

// Examples: "lib/x" passes; "/x", "" and "a/../b" fail; a component such as "..." or an empty one
// from "a//b" passes.
bool IsInstallationRelativePath(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  std::size_t at = 0;
  for (;;) {
    const std::size_t slash = path.find('/', at);
    if (path.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at) == "..") return false;
    if (slash == std::string_view::npos) return true;
    at = slash + 1;
  }
}

VersionVerdict CheckUpgradeVersion(const KitVersion& installed, const std::string& kitVersion,
                                   const std::string& kitBuild) {
  VersionVerdict verdict;
  if (kitVersion.empty()) {
    verdict.exitCode = 1;
    verdict.message = "Could not determine upgrade version\n";
    return verdict;
  }
  if (kitBuild.empty()) {
    verdict.exitCode = 1;
    verdict.message = "Cannot determine version number\n";
    return verdict;
  }
  const std::string& product = installed.product;
  // Versions are compared as byte strings, so for example "2.10" sorts before "2.9".
  if (kitVersion != installed.version) {
    verdict.logLine = product + " version " + installed.version + " installed [using " + product + " " + kitVersion +
                      " upgrade kit].\n";
    // A kit newer than the installation asks for a kit of the installed version (3); an older kit
    // cannot be used (4).
    if (kitVersion.compare(installed.version) > 0) {
      verdict.exitCode = 3;
      verdict.message = "Please download " + product + " version " + installed.version + ".\n";
    } else {
      verdict.exitCode = 4;
      verdict.message = product + " version " + kitVersion + " upgrade package cannot be used in this environment.\n";
    }
    return verdict;
  }
  // Builds are compared only when the versions are equal; only a higher kit build lets the upgrade
  // go on and sets newBuild.
  const int kit = BuildNumber(kitBuild), current = BuildNumber(installed.build);
  if (kit == current) {
    verdict.exitCode = 1;
    verdict.message = "Upgrade version " + kitVersion + "." + kitBuild + " already installed (upgrade aborted)\n";
  } else if (kit < current) {
    verdict.exitCode = 1;
    verdict.message =
        "Current version " + installed.version + "." + installed.build + " higher than upgrade (upgrade aborted)\n";
  } else {
    verdict.newBuild = kitBuild;
  }
  return verdict;
}

UpgradeSession::UpgradeSession(Settings settings) : settings_(std::move(settings)) {}

UpgradeSession::~UpgradeSession() = default;

void UpgradeSession::Log(const char* format, ...) {
  // Without a log stream nothing is written; the flush after each call puts every line into the
  // log at once.
  if (settings_.log == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(settings_.log, format, args);
  va_end(args);
  std::fflush(settings_.log);
}

void UpgradeSession::Report(const char* format, ...) {
  // When the log and the message stream are the same stream it is left out the second time, so the
  // text appears once.
  FILE* streams[] = {settings_.messages, settings_.log == settings_.messages ? nullptr : settings_.log};
  for (FILE* out : streams) {
    if (out == nullptr) continue;
    va_list args;
    va_start(args, format);
    std::vfprintf(out, format, args);
    va_end(args);
    std::fflush(out);
  }
}

std::string UpgradeSession::InputPath(const std::string& name) const {
  return settings_.inputDirectory + "/" + name;
}

// Stops at the first path that is absolute, empty or contains a ".." component, reporting only
// that one.
bool UpgradeSession::PathsAcceptable(const std::vector<std::string>& args, UpgradeCommandId id) {
  // The fields that name files: every one but a mode and the script values.
  if (id == UpgradeCommandId::kScript || id == UpgradeCommandId::kCompile) return true;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (id == UpgradeCommandId::kMode && i == 0) continue;
    if (!IsInstallationRelativePath(args[i])) {
      Report("File name '%s' leaves the installation directory\n", args[i].c_str());
      return false;
    }
  }
  return true;
}

UpgradeSession::CheckResult UpgradeSession::Check(const std::string& path, const VersionCheck& versionCheck) {
  CheckResult result;
  std::optional<std::string> text = ReadSmallRegularFile(path, kCommandFileLimit);
  // An unreadable or oversized file gives a result with opened still false, and nothing is
  // reported here.
  if (!text) return result;
  result.opened = true;
  Log("Checking upgrade commands from %s\n", path.c_str());
  const char* prog = InstallerProgramName();
  bool previousWasNew = false;
  // Each error is counted and the pass goes on, so one pass reports every problem of the file;
  // only a refused version stops it at once.
  for (const std::string& line : SplitLines(*text)) {
    CommandLine parsed = ParseCommandLine(line);
    if (parsed.kind == CommandLine::kBlank) continue;
    Log("Command %s\n", line.c_str());
    if (parsed.kind == CommandLine::kNoSeparator) {
      Report("Missing separator in command line %s\n", line.c_str());
      ++result.fatal;
      continue;
    }
    if (parsed.kind == CommandLine::kVersion) {
      if (result.versionSeen) {
        Report("Version definition repeated in upgrade file\n");
        ++result.fatal;
        continue;
      }
      result.versionSeen = true;
      // Only the first VERSION line reaches the callback; repeats are counted as fatal above.
      if (!versionCheck(parsed.version, parsed.build)) {
        result.stopped = true;
        return result;
      }
      continue;
    }
    const UpgradeCommandSpec* entry = FindUpgradeCommand(parsed.word);
    if (entry == nullptr) {
      Report("%s: command %s not known\n", prog, parsed.word.c_str());
      ++result.fatal;
      continue;
    }
    InstallerTrace("++ Cmd: %s ", parsed.word.c_str());
    for (const std::string& field : parsed.fields) InstallerTrace("; %s", field.c_str());
    InstallerTrace("\n");
    if (parsed.fields.empty()) {
      Report("%s: argument missing in %s command\n", prog, parsed.word.c_str());
      ++result.fatal;
      continue;
    }
    // "*" applies to every platform; a line for another platform is logged and skipped without
    // checking its arguments, and it leaves previousWasNew as it was.
    if (parsed.fields[0] != "*" && parsed.fields[0] != settings_.platform) {
      Log("Command skipped: %s\n", line.c_str());
      continue;
    }
    const std::vector<std::string> args(parsed.fields.begin() + 1, parsed.fields.end());
    // The command needs exactly the table's field count after the platform field; fewer and more
    // are both fatal.
    if (static_cast<int>(args.size()) < entry->fields) {
      Report("%s: argument missing in %s command\n", prog, parsed.word.c_str());
      ++result.fatal;
      continue;
    }
    if (static_cast<int>(args.size()) > entry->fields) {
      Report("%s: more arguments than expected in %s command\n", prog, parsed.word.c_str());
      ++result.fatal;
      continue;
    }
    if (!PathsAcceptable(args, entry->id)) {
      ++result.fatal;
      continue;
    }
    auto mustBeInInput = [&](const std::string& name) {
      InstallerTrace("++ CheckFile (%s, %d)\n", InputPath(name).c_str(), 1);
      if (Examine(InputPath(name)) != Presence::kPresent) {
        Report("File %s not present in input\n", name.c_str());
        ++result.fatal;
      }
    };
    // A missing source is fatal only for RENAME; elsewhere it is a warning, and the installer's
    // own files are not looked for there.
    auto shouldExist = [&](const std::string& name, bool fatal) {
      if (!fatal && NamesInstallerItself(name)) return;
      InstallerTrace("++ CheckFile (%s, %d)\n", name.c_str(), 1);
      if (Examine(name) != Presence::kPresent) {
        Report("File %s expected but not present\n", name.c_str());
        ++(fatal ? result.fatal : result.warnings);
      }
    };
    auto shouldNotExist = [&](const std::string& name) {
      if (NamesInstallerItself(name)) return;
      InstallerTrace("++ CheckFile (%s, %d)\n", name.c_str(), 0);
      if (Examine(name) == Presence::kPresent) {
        Report("File %s not expected but present\n", name.c_str());
        ++result.warnings;
      }
    };
    // An UNDO or COMMIT file must be a non-empty regular file of the kit; a later command of the
    // same kind replaces the name kept earlier.
    auto controlFile = [&](const std::string& name, std::string* slot) {
      if (Examine(InputPath(name)) != Presence::kPresent) {
        Report("File %s/%s doesn't exist\n", settings_.inputDirectory.c_str(), name.c_str());
        ++result.fatal;
      } else {
        *slot = name;
      }
    };
    switch (entry->id) {
      case UpgradeCommandId::kRename:
        shouldExist(args[0], true);
        shouldNotExist(args[1]);
        break;
      case UpgradeCommandId::kReplace:
      case UpgradeCommandId::kMove:
        mustBeInInput(args[0]);
        shouldExist(args[1], false);
        break;
      case UpgradeCommandId::kNew:
        mustBeInInput(args[0]);
        shouldNotExist(args[1]);
        break;
      case UpgradeCommandId::kRemove:
        shouldExist(args[0], false);
        break;
      case UpgradeCommandId::kMode:
        if (!ParseMode(args[0])) {
          Report("%s: mode %s in %s command is no octal mode\n", prog, args[0].c_str(), parsed.word.c_str());
          ++result.fatal;
        }
        // A MODE right after a NEW may name the file that NEW brings in, which does not exist yet
        // during the check.
        if (!previousWasNew) shouldExist(args[1], false);
        break;
      case UpgradeCommandId::kCompile:
      case UpgradeCommandId::kScript:
        break;
      case UpgradeCommandId::kRestore:
        // RESTORE is refused in the command file itself and is only run by Process.
        Report("Unexpected command (%s) in file %s\n", parsed.word.c_str(), kCommandFileName);
        ++result.fatal;
        break;
      case UpgradeCommandId::kUndo:
        controlFile(args[0], &result.undoFile);
        break;
      case UpgradeCommandId::kCommit:
        controlFile(args[0], &result.commitFile);
        break;
    }
    // Errors and skipped lines leave this flag unchanged, because they continue before reaching
    // it.
    previousWasNew = entry->id == UpgradeCommandId::kNew;
  }
  if (!result.versionSeen) {
    Report("Version definition missing in upgrade file\n");
    ++result.fatal;
  }
  if (result.warnings > 0) Log("Upgrade commands checked; %d warning(s) issued\n", result.warnings);
  return result;
}

// Unlike Check, this pass stops at the first failing command; only a failed REMOVE is counted as a
// warning and passed over.
bool UpgradeSession::Process(const std::string& path) {
  std::optional<std::string> text = ReadSmallRegularFile(path, kCommandFileLimit);
  if (!text) {
    Report("File %s cannot be opened\n", path.c_str());
    return false;
  }
  Log("\nProcessing upgrade commands from %s\n", path.c_str());
  const char* prog = InstallerProgramName();
  int warnings = 0;
  for (const std::string& line : SplitLines(*text)) {
    CommandLine parsed = ParseCommandLine(line);
    // VERSION lines were judged by the check pass and are ignored here.
    if (parsed.kind == CommandLine::kBlank || parsed.kind == CommandLine::kVersion) continue;
    Log("Command %s\n", line.c_str());
    if (parsed.kind == CommandLine::kNoSeparator) {
      Report("Missing separator in command line %s\n", line.c_str());
      return false;
    }
    const UpgradeCommandSpec* entry = FindUpgradeCommand(parsed.word);
    if (entry == nullptr) {
      Report("%s: command %s not known\n", prog, parsed.word.c_str());
      return false;
    }
    InstallerTrace("++ Cmd: %s ", parsed.word.c_str());
    for (const std::string& field : parsed.fields) InstallerTrace("; %s", field.c_str());
    InstallerTrace("\n");
    if (parsed.fields.empty()) {
      Report("%s: argument missing in %s command\n", prog, parsed.word.c_str());
      return false;
    }
    if (parsed.fields[0] != "*" && parsed.fields[0] != settings_.platform) {
      Log("Command skipped: %s\n", line.c_str());
      continue;
    }
    const std::vector<std::string> args(parsed.fields.begin() + 1, parsed.fields.end());
    // The argument count must match exactly, as in Check; the message says which way it is wrong.
    if (static_cast<int>(args.size()) != entry->fields) {
      Report(static_cast<int>(args.size()) < entry->fields ? "%s: argument missing in %s command\n"
                                                          : "%s: more arguments than expected in %s command\n",
             prog, parsed.word.c_str());
      return false;
    }
    if (!PathsAcceptable(args, entry->id)) return false;
    if (entry->id == UpgradeCommandId::kRemove) {
      if (!RemoveTracked(args[0])) ++warnings;
      continue;
    }
    if (!Execute(entry->id, args)) return false;
  }
  if (warnings > 0) Log("Upgrade commands processed; %d warning(s) issued\n", warnings);
  return true;
}

bool UpgradeSession::Execute(UpgradeCommandId id, const std::vector<std::string>& args) {
  switch (id) {
    case UpgradeCommandId::kRename:
      // Whatever sits at the target is first moved into the journal, so the rename cannot
      // overwrite it and a rollback gets it back.
      return RemoveTracked(args[1]) && Rename(args[0], args[1], false);
    case UpgradeCommandId::kReplace:
    case UpgradeCommandId::kMove:
      // The new file from the kit takes the target's place; the old one is
      // kept in the journal until the upgrade stands.
      return RemoveTracked(args[1]) && Rename(InputPath(args[0]), args[1], true);
    case UpgradeCommandId::kNew:
      // An existing file at the NEW target is first moved to the third name (clearing that name
      // into the journal); the kit file then takes its place.
      if (Exists(args[1]) && !(RemoveTracked(args[2]) && Rename(args[1], args[2], false))) return false;
      return Rename(InputPath(args[0]), args[1], true);
    case UpgradeCommandId::kMode:
      return ChangeMode(args[0], args[1]);
    case UpgradeCommandId::kRestore:
      // A RESTORE whose saved name is absent does nothing; otherwise that file moves back to the
      // first name.
      if (!Exists(args[1])) return true;
      return RemoveTracked(args[0]) && Rename(args[1], args[0], false);
    case UpgradeCommandId::kScript:
      return AppendScript(args);
    case UpgradeCommandId::kRemove:
      return RemoveTracked(args[0]);
    case UpgradeCommandId::kCompile:
    case UpgradeCommandId::kUndo:
    case UpgradeCommandId::kCommit:
      return true;
  }
  return true;
}

// A missing path, or one under a non-directory, counts as removed; a directory, or a path through
// a linked directory, is refused.
bool UpgradeSession::RemoveTracked(const std::string& path) {
  InstallerTrace("++ remove: %s\n", path.c_str());
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return true;
    Report("Cannot remove file %s [%s]\n", path.c_str(), std::strerror(errno));
    return false;
  }
  if (S_ISDIR(st.st_mode) || !DirectoriesAreReal(path)) {
    Report("Cannot remove file %s [%s]\n", path.c_str(), std::strerror(S_ISDIR(st.st_mode) ? EISDIR : ELOOP));
    return false;
  }
  // Kept in the journal directory, with its contents and mode, until the
  // upgrade stands.
  const std::string kept = settings_.journalDirectory + "/" + std::to_string(++saved_);
  if (rename(path.c_str(), kept.c_str()) != 0) {
    Report("Cannot remove file %s [%s]\n", path.c_str(), std::strerror(errno));
    return false;
  }
  journal_.push_back({Change::kSaved, path, kept, 0});
  return true;
}

// Creates the missing ancestors shallowest first ("a/b/c" gives "a" then "a/b"), so the journal's
// reverse order removes the deepest first; a non-directory on the way fails with ENOTDIR.
bool UpgradeSession::MakeParents(const std::string& path) {
  for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    if (slash == 0) continue;
    const std::string dir = path.substr(0, slash);
    struct stat st {};
    if (lstat(dir.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) continue;
      errno = ENOTDIR;
      return false;
    }
    // A mode of 0777 is still reduced by the process umask.
    if (mkdir(dir.c_str(), 0777) != 0) return false;
    journal_.push_back({Change::kCreatedDirectory, dir, "", 0});
  }
  return true;
}

bool UpgradeSession::Rename(const std::string& from, const std::string& to, bool fromInput) {
  InstallerTrace("++ rename: %s -> %s\n", from.c_str(), to.c_str());
  if (!DirectoriesAreReal(to) || (!fromInput && !DirectoriesAreReal(from))) {
    Report("rename file %s failed [%s]\n", from.c_str(), std::strerror(ELOOP));
    return false;
  }
  int result = rename(from.c_str(), to.c_str());
  // ENOENT while the source exists means a directory of the target is missing: they are created
  // and the rename tried once more.
  if (result != 0 && errno == ENOENT && Exists(from)) {
    if (!MakeParents(to)) {
      Report("Create directory for file %s failed [%s]\n", to.c_str(), std::strerror(errno));
      return false;
    }
    result = rename(from.c_str(), to.c_str());
    if (result != 0) {
      Report("rename file %s failed [%s]\n", from.c_str(), std::strerror(errno));
      return false;
    }
  } else if (result != 0 && errno == ENOENT) {
    Report("rename file %s failed [%s]\n", from.c_str(), std::strerror(errno));
    return false;
  } else if (result != 0) {
    const int error = errno;
    InstallerTrace("++ copy: %s -> %s\n", from.c_str(), to.c_str());
    Report("Copy file %s failed [%s]\n", from.c_str(), std::strerror(error));
    return false;
  }
  // A kit file is only journalled as created, so rolling back deletes it rather than returning it
  // to the input directory; a move is journalled with both names so it can be renamed back.
  if (fromInput) {
    journal_.push_back({Change::kCreatedFile, to, "", 0});
  } else {
    journal_.push_back({Change::kMoved, to, from, 0});
  }
  return true;
}

// The lstat before the change supplies the old mode for the journal; the first failure among
// parse, lstat, link test and chmod gives the error reported.
bool UpgradeSession::ChangeMode(const std::string& text, const std::string& path) {
  std::optional<mode_t> mode = ParseMode(text);
  struct stat st {};
  int error = 0;
  if (!mode) {
    error = EINVAL;
  } else if (lstat(path.c_str(), &st) != 0) {
    error = errno;
  } else if (S_ISLNK(st.st_mode) || !DirectoriesAreReal(path)) {
    error = ELOOP;
  } else if (chmod(path.c_str(), *mode & 01777) != 0) {
    // Set-id bits are never given: the files' owners are not the kit's.
    error = errno;
  }
  if (error != 0) {
    Report("Failed to set mode on %s [%s]\n", path.c_str(), std::strerror(error));
    return false;
  }
  journal_.push_back({Change::kMode, path, "", static_cast<mode_t>(st.st_mode & 07777)});
  return true;
}

bool UpgradeSession::AppendScript(const std::vector<std::string>& values) {
  // Any empty value turns the SCRIPT command into a no-op that still succeeds.
  for (const std::string& value : values) {
    if (value.empty()) return true;
  }
  const bool existed = Exists(kPostUpdatesFile);
  // O_NOFOLLOW refuses a link at the file name, and O_NONBLOCK keeps the open from waiting on a
  // FIFO.
  const int fd = open(kPostUpdatesFile, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) {
    Report("Cannot write file %s [%s]\n", kPostUpdatesFile, std::strerror(errno));
    return false;
  }
  // Only the creation of the file is journalled, so rolling back removes a file this session
  // created.
  if (!existed) journal_.push_back({Change::kCreatedFile, kPostUpdatesFile, "", 0});
  const std::string line = values[0] + ";" + values[1] + ";" + values[2] + "\n";
  const bool written = WriteAll(fd, line);
  // errno is saved before close can change it; the report uses the write error when the write
  // failed, otherwise the close error.
  const int error = errno;
  if (close(fd) != 0 || !written) {
    Report("Cannot write file %s [%s]\n", kPostUpdatesFile, std::strerror(written ? errno : error));
    return false;
  }
  return true;
}

// Reverse order undoes later changes first: for a REPLACE the new file is deleted before the saved
// original is renamed back, and created directories are emptied before they are removed.
bool UpgradeSession::Rollback() {
  bool restored = true;
  for (auto change = journal_.rbegin(); change != journal_.rend(); ++change) {
    const char* path = change->path.c_str();
    bool ok = true;
    switch (change->kind) {
      case Change::kCreatedFile:
        InstallerTrace("++ undo: remove %s\n", path);
        ok = unlink(path) == 0 || errno == ENOENT;
        break;
      case Change::kCreatedDirectory:
        InstallerTrace("++ undo: remove directory %s\n", path);
        ok = rmdir(path) == 0 || errno == ENOENT;
        break;
      case Change::kSaved: {
        InstallerTrace("++ undo: restore %s\n", path);
        struct stat st {};
        // Whatever now sits at the path is removed first, unless it is a directory, before the
        // journal copy is renamed back.
        if (lstat(path, &st) == 0 && !S_ISDIR(st.st_mode)) unlink(path);
        ok = rename(change->other.c_str(), path) == 0;
        break;
      }
      case Change::kMoved:
        InstallerTrace("++ undo: rename %s -> %s\n", path, change->other.c_str());
        ok = rename(path, change->other.c_str()) == 0;
        break;
      case Change::kMode:
        InstallerTrace("++ undo: mode %o on %s\n", static_cast<unsigned>(change->mode), path);
        ok = chmod(path, change->mode) == 0;
        break;
    }
    // A failure is logged and the rollback continues with the older changes.
    if (!ok) {
      Log("Cannot undo the change of %s [%s]\n", path, std::strerror(errno));
      restored = false;
    }
  }
  // The journal is emptied even after failures, so a second call does nothing.
  journal_.clear();
  return restored;
}
