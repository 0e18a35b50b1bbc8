// Migration of an existing installation: recognising an old installation
// directory, rewriting old domain names, packing the files of the migration
// table into a temporary archive with the kit's tar module and unpacking it
// into the new installation.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

/// Identification string of this module for the version display.
extern const char kSccsMigration[];

/// Domain names of earlier kits, and the one that replaces them.
inline constexpr const char* kOldDomainNames[2] = {"diag-ombrel.net", "ombrel-support.org"};
inline constexpr const char kCurrentDomainName[] = "ombrel.com";
/// Largest file whose domain names are rewritten.
inline constexpr std::size_t kDomainFileLimit = 4 * 1024 * 1024;

/// What CheckOldInstallation found out about a directory.
struct OldInstallation {
  std::string message;     // why it is refused
  std::string path;        // its absolute path
  bool isCurrent = false;  // it is the current directory
};
/// 2 for a previous installation, 1 for a directory with run-time files, 0
/// otherwise; -1 when the current directory cannot be saved, -2 when the
/// directory cannot be entered.  The current directory is always kept.
int CheckOldInstallation(const std::string& directory, OldInstallation* info);

/// The text with its old domain names replaced, line by line: the first
/// occurrence of the first old name (or, when there is none, of the second)
/// becomes the current name when it does not start the line and follows a
/// '.' or an '@'.  Lines end at the first CR or LF; a changed text has LF
/// line ends.  *changed tells whether any line changed.
std::string FixDomainText(std::string_view text, bool* changed);

/// Rewrites file with FixDomainText when a line changes, through a new file
/// renamed over it: a failure leaves it as it was (the message goes to
/// errors).  Returns false on failure.
bool FixDomainNames(const std::string& file, FILE* errors);

/// Name of the temporary archive: "./Upgrade-%05lu.tar" with the process id.
std::string MigrationArchiveName();

/// Operation v (validate), l (list), c (collect and pack; the archive is
/// kept) or i (import into the current directory) on directory.  target
/// names the import's directory in messages (nullptr for the current one).
/// 0 on success; -1 for an unknown operation or empty directory; 1 when the
/// directory is no old installation or collecting failed; otherwise the tar
/// module's code of the failing step.
int ProcessMigration(char operation, const std::string& directory, const char* target, FILE* out, FILE* errors);
