// Building blocks of the installer that do not depend on the console: the
// kit's version file, the platform table, the option values, the banner, the
// answers to the prompts, the extraction commands and the about page.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

/// Identification string of this module for the version display.
extern const char kSccsInstutil[];

/// Product name, version and build of a kit or an installation.  The build
/// is the text after the version's second dot as read; it is shown as it is,
/// and only the version file writes it as a number (BuildNumber).
struct KitVersion {
  std::string product = "Ombrel Diagnostics";
  std::string version = "3.2";
  std::string build = "0001";
};

/// The number a build text starts with, as the C library reads a decimal
/// number (blanks, a sign, digits; 0 when there is none), kept within int.
int BuildNumber(std::string_view build);

/// Longest product name, and longest "version.build" text, of a version file.
inline constexpr std::size_t kVersionFieldMax = 31;
/// Name of the version file of a kit and of an installation.
inline constexpr const char kVersionFileName[] = "version.txt";
/// Name of the licence agreement of a kit.
inline constexpr const char kDisclaimerFileName[] = "disclaim.txt";

/// One row of the platform table: directory of the delivered archive,
/// platform name, platform code.
struct PlatformEntry {
  const char* directory;
  const char* name;
  int code;
};
inline constexpr PlatformEntry kPlatformTable[] = {
    {"aix/", "AIX", 1},          {"as400/", "AS400", 2},         {"compaq/", "COMPAQ", 3},
    {"hpux/", "HP11", 4},        {"hp11/", "HP11", 4},           {"linux/", "LINUX", 5},
    {"nt/", "NT", 6},            {"sun_intel/", "SUN_INTEL", 7}, {"sun_sparc/", "SUN_SPARC", 8},
    {"hpita/", "hpita", 9},      {"linuxPPC/", "linuxPPC", 10},  {"all/", "all", 0},
};
inline constexpr int kLinuxPlatformCode = 5;
inline constexpr int kUnknownPlatformCode = 127;

/// Platform code of a model, named by its platform name or its directory
/// (case ignored); std::nullopt when the model is unknown.
std::optional<int> PlatformCode(std::string_view model);

/// Reads a version file's text: every line is trimmed and split at its last
/// blank into product name (cut to kVersionFieldMax) and a text of at most
/// kVersionFieldMax characters with two dots: before the second dot the
/// version, after it the build.  The first line that splits this way wins.
/// std::nullopt when none does.
std::optional<KitVersion> ParseVersionText(std::string_view text);
/// Bob Jenkins' one-at-a-time hash over the bytes.
std::uint32_t OneAtATimeHash(std::string_view bytes);
/// The two lines of a version file for the platform code.
std::string FormatVersionFile(const KitVersion& kit, int platformCode);
/// Rewrites path with FormatVersionFile, read-only (0440), through
/// ReplaceFileContents: a failure leaves the old file as it was.  A symbolic
/// link or anything but a regular file is refused, never followed.  Returns
/// 1, or 0 with errno set when it cannot be written.
int WriteVersionFile(const char* path, const KitVersion& kit, int platformCode);

/// The content of a regular file of at most limit bytes, opened without
/// following a final link and without blocking; std::nullopt with errno set
/// (EINVAL for anything but a regular file, EFBIG when larger) otherwise.
std::optional<std::string> ReadSmallRegularFile(const std::string& path, std::size_t limit);
/// Writes all of text to fd, going on after short writes; false with errno set.
bool WriteAll(int fd, std::string_view text);
/// Replaces the regular file path with text without ever losing it: the text
/// goes to a new file in the same directory, which is flushed to disk, given
/// mode and renamed over path.  A symbolic link or anything but a regular
/// file at path is refused (EINVAL), never followed.  On failure path is left
/// as it was, the new file is removed, and errno is set; returns false.
bool ReplaceFileContents(const std::string& path, std::string_view text, mode_t mode);

/// Port numbers the kit accepts.
inline constexpr int kPortMin = 1000;
inline constexpr int kPortMax = 16384;
/// A port written exactly as it would be printed, within the range.
std::optional<int> ParsePortNumber(std::string_view text);

/// The product name in upper case with two blanks after every character.
std::string SpacedUpper(std::string_view text);
/// The banner shown before the agreement; title is a spaced word such as
/// "I  N  S  T  A  L  L  E  R".
std::string Banner(const KitVersion& kit, std::string_view title);

/// Longest answer read from the console.
inline constexpr std::size_t kAnswerMax = 250;
/// One answer from in: a line of at most kAnswerMax characters (the rest of a
/// longer line is skipped), without its trailing CR and surrounding blanks.
/// std::nullopt at end of input.
std::optional<std::string> ReadAnswer(FILE* in);

/// Outcome of checking an answer to the directory prompt.
struct DirectoryAnswer {
  enum Verdict { kAccepted, kEmpty, kDoubleQuote, kUnacceptable } verdict = kEmpty;
  char character = 0;   // the unacceptable character
  std::string name;     // the accepted name, without characters that are not printable
};
DirectoryAnswer CheckDirectoryAnswer(std::string_view answer);

/// How a delivered archive is packed.
enum class ArchiveType { kPlainTar, kGzip, kCompress };
/// What extraction runs in the installation directory.  The installer never
/// decompresses beside the delivered archive: the decompressor writes to
/// standard output, which goes to a file in the installation directory.
struct ExtractionPlan {
  /// Command that writes the decompressed archive to standard output; ""
  /// for a plain archive.
  std::string decompress;
  /// Whether tar then extracts the (decompressed) archive.
  bool unpack = false;
  /// When the archive is not unpacked (as400): the name the decompressed
  /// archive gets in the installation directory; "" when nothing is run.
  std::string output;
};
/// The extraction plan for the archive type and platform.  The decompressor
/// reads the archive by its own name, so a file beside it that is named
/// without the ".gz", ".z" or ".Z" ending is never read instead.  An empty
/// platform runs nothing.
ExtractionPlan ExtractionCommand(ArchiveType type, std::string_view platform, std::string_view archive);
/// archive without a ".gz", ".z" or ".Z" ending.
std::string StripCompressionSuffix(std::string_view archive);
/// The tar command that extracts archive into the current directory with
/// tar's protections on: no owners restored, existing directories (the
/// installation directory itself) keep their modes, directory modes are
/// set only at the end, and a name with a colon is a local file.
std::string UnpackCommand(std::string_view archive);

/// The kit's tool programs shown on the about page.
inline constexpr const char* kAboutTools[] = {"qmtscan", "qmtinfo", "qmtdisk", "qmtlist", "qmtpack", "qmtclean"};
/// Cells of one tool row of the about page.
inline constexpr int kAboutCells = 7;
/// First line printed by "tool -V", std::nullopt when the tool cannot be run.
using ToolProbe = std::function<std::optional<std::string>(const std::string& tool)>;
/// The table rows for the tools whose version line names them.
std::string AboutToolRows(const ToolProbe& probe, FILE* messages);
/// Copies the about template in to out, replacing the "$T", "$t", "$v" and
/// '%' lines.
void WriteAboutPage(FILE* in, FILE* out, const KitVersion& kit, const ToolProbe& probe, FILE* messages);
