// Console-free building blocks of the installer.
#include "installer/instutil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "util/ShellCommand.h"

extern const char kSccsInstutil[] = "@(#)instutil\t2.2 04/06/11";

namespace {

// Banner centres the spaced product name within kBannerWidth columns; kStarLine is the length of
// the star rules that frame it.
constexpr int kBannerWidth = 74;
constexpr int kStarLine = 84;
// Characters refused in an installation directory name.
constexpr std::string_view kUnacceptableInName = "<>~$?&|`-";

// Strips the leading and trailing characters that isspace accepts (blanks, tabs, CR, LF); a string
// made only of such characters gives "".
std::string Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// Lengths must match before the byte-by-byte comparison after tolower; two empty strings are
// equal.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The format attribute lets the compiler check arguments against the format; vsnprintf cuts a
// longer result to 511 characters and always terminates the buffer.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char buffer[512];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

// Splits at any run of whitespace, so leading, trailing or repeated blanks yield no empty words.
std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  std::istringstream in{std::string(line)};
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

}  // namespace

// Entries are tried in table order and the first match wins. "hpux", "hp11" and "HP11" all give 4,
// "all" gives 0, and "Linux" matches the name "LINUX" and gives 5.
std::optional<int> PlatformCode(std::string_view model) {
  for (const auto& p : kPlatformTable) {
    std::string_view dir = p.directory;
    // Every directory in the table ends in '/', which is dropped so that "aix" matches "aix/".
    dir.remove_suffix(1);  // the trailing slash
    if (EqualNoCase(model, p.name) || EqualNoCase(model, dir)) return p.code;
  }
  return std::nullopt;
}

std::optional<KitVersion> ParseVersionText(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::string raw;
  while (std::getline(in, raw)) {
    std::string line = Trim(raw);
    // Only a space splits a line. For example, "Kit Name 3.2.0017" gives "Kit Name" and
    // "3.2.0017"; the second dot then yields version "3.2" and build "0017". "X 3.2" has one dot
    // and is skipped.
    std::size_t blank = line.rfind(' ');
    if (blank == std::string::npos) continue;
    std::string product = Trim(std::string_view(line).substr(0, blank)).substr(0, kVersionFieldMax);
    std::string tail = line.substr(blank + 1);
    if (tail.size() > kVersionFieldMax) continue;
    std::size_t first = tail.find('.');
    std::size_t second = first == std::string::npos ? std::string::npos : tail.find('.', first + 1);
    if (second == std::string::npos) continue;
    KitVersion kit;
    kit.product = product;
    kit.version = tail.substr(0, second);
    kit.build = tail.substr(second + 1);
    return kit;
  }
  return std::nullopt;
}

// Reading stops at an embedded NUL. strtol returns a long, which can exceed int, hence the clamps:
// "0017" gives 17, "12ab" gives 12 and "" gives 0.
int BuildNumber(std::string_view build) {
  std::string text(build.substr(0, build.find('\0')));
  long value = std::strtol(text.c_str(), nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// Each byte is added and then mixed by a shift-add and a shift-xor, and the three final steps
// spread the last bytes over all 32 bits. uint32_t arithmetic wraps modulo 2^32.
std::uint32_t OneAtATimeHash(std::string_view bytes) {
  std::uint32_t hash = 0;
  for (unsigned char c : bytes) {
    hash += c;
    hash += hash << 10;
    hash ^= hash >> 6;
  }
  hash += hash << 3;
  hash ^= hash >> 11;
  hash += hash << 15;
  return hash;
}

// Worked example for product "P", version "3.2", build "0001" and code 5. Line one is "P 3.2.0001"
// and text is "3.2.0001 050001". The prefix "05-0001 " (8 characters) plus the 15 characters of
// text give 23, appended as "17". The hash of "05-0001 3.2.0001 05000117" ends line two as eight
// hex digits.
std::string FormatVersionFile(const KitVersion& kit, int code) {
  const int build = BuildNumber(kit.build);
  std::string line1 = Printf("%s %s.%04d", kit.product.c_str(), kit.version.c_str(), build);
  std::string text = Printf("%s.%04d %02X%04X", kit.version.c_str(), build, code, static_cast<unsigned>(build));
  std::string prefix = Printf("%02X-%04X ", code, static_cast<unsigned>(build));
  // The hashed string is never written; only its hash is.
  std::string checked = prefix + text + Printf("%02X", static_cast<unsigned>(prefix.size() + text.size()));
  return line1 + "\n" + text + Printf(" %08X", OneAtATimeHash(checked)) + "\n";
}

// Turns ReplaceFileContents' result into 1 or 0, leaving errno as that call set it.
int WriteVersionFile(const char* path, const KitVersion& kit, int platformCode) {
  return ReplaceFileContents(path, FormatVersionFile(kit, platformCode), 0440) ? 1 : 0;
}

std::optional<std::string> ReadSmallRegularFile(const std::string& path, std::size_t limit) {
  // O_NOFOLLOW makes a final symbolic link fail the open. O_NONBLOCK keeps the open of a FIFO from
  // waiting for a writer, and fstat then rejects the FIFO.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = S_ISREG(st.st_mode) ? errno : EINVAL;
    close(fd);
    // close may change errno, so the error chosen before it is restored.
    errno = error;
    return std::nullopt;
  }
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    // A read interrupted by a signal is retried.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      close(fd);
      errno = error;
      return std::nullopt;
    }
    if (n == 0) break;
    // The check runs before appending, so a file of exactly limit bytes is accepted, while one
    // byte more gives EFBIG and keeps no partial text.
    if (text.size() + static_cast<std::size_t>(n) > limit) {
      close(fd);
      errno = EFBIG;
      return std::nullopt;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return text;
}

bool WriteAll(int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that accepts zero bytes would otherwise loop for ever; it is reported as EIO.
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool ReplaceFileContents(const std::string& path, std::string_view text, mode_t mode) {
  struct stat st {};
  // A missing path passes this check and is created. An existing link, directory or device gives
  // EINVAL.
  if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return false;
  }
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // "/opt/kit/version.txt" gives "/opt/kit/.version.txt-XXXXXX". Staying in the same directory
  // keeps both names on one file system, so rename can replace path in one step.
  std::string temporary = directory + "." + base + "-XXXXXX";
  // mkostemp replaces the six X's in temporary in place and creates the file exclusively, so
  // temporary then names the file to rename or remove.
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // fsync puts the content on disk before the name points at it. fchmod on the descriptor sets the
  // mode exactly, regardless of umask.
  bool ok = WriteAll(fd, text) && fsync(fd) == 0 && fchmod(fd, mode) == 0;
  // errno is captured before close, which could change it.
  int error = ok ? 0 : errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  // The file may have become a link or a directory meanwhile: rename would
  // replace a link (never write through it) and fail on a directory.
  if (ok && rename(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    unlink(temporary.c_str());
    // EIO stands in when a failure left no error recorded.
    errno = error != 0 ? error : EIO;
  }
  return ok;
}

std::optional<int> ParsePortNumber(std::string_view text) {
  // At most nine digits keeps atoi within int, since 999999999 < INT_MAX. Signs, blanks and empty
  // text are refused here.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  // "01000" parses to 1000, which prints back as "1000" and so fails the next check.
  int port = std::atoi(std::string(text).c_str());
  // Written exactly as it prints back (no leading zeros, no sign).
  if (std::to_string(port) != text) return std::nullopt;
  // 999 and 16385 are refused; 1000 and 16384 are accepted.
  if (port < kPortMin || port > kPortMax) return std::nullopt;
  return port;
}

// "ab" gives "A  B  ", three characters per input character, trailing blanks included.
std::string SpacedUpper(std::string_view text) {
  std::string out;
  for (char c : Upper(text)) {
    out += c;
    out += "  ";
  }
  return out;
}

std::string Banner(const KitVersion& kit, std::string_view title) {
  std::string stars(kStarLine, '*');
  std::string spaced = SpacedUpper(kit.product);
  // A 10-character name spreads to 30 characters, giving an indent of (74-30)/2 = 22. Names of 24
  // or more characters get the minimum indent of 1.
  int indent = (kBannerWidth - static_cast<int>(spaced.size())) / 2;
  if (indent < 1) indent = 1;
  std::string out = "\n\n" + stars + "\n\n";
  out += std::string(static_cast<std::size_t>(indent), ' ') + spaced + kit.version + " (" + kit.build + ")" +
         "\n\n";
  out += "\t\t\t" + std::string(title) + "\n\n";
  out += stars + "\n\n\n";
  return out;
}

std::optional<std::string> ReadAnswer(FILE* in) {
  std::string line;
  int c;
  bool any = false;
  // Characters past kAnswerMax are read and dropped up to the newline, so the next call starts on
  // the next line.
  while ((c = std::fgetc(in)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (line.size() < kAnswerMax) line += static_cast<char>(c);
  }
  // A newline also sets any, so an empty line gives "". Only end of input before any character
  // gives std::nullopt, and a last line without a newline is still returned.
  if (!any) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return Trim(line);
}

DirectoryAnswer CheckDirectoryAnswer(std::string_view answer) {
  DirectoryAnswer result;
  // The double quote is checked over the whole answer first. After that, the first listed
  // character in answer order is reported, so "a-b" gives kUnacceptable with '-'.
  if (answer.find('"') != std::string_view::npos) {
    result.verdict = DirectoryAnswer::kDoubleQuote;
    return result;
  }
  for (char c : answer) {
    if (kUnacceptableInName.find(c) != std::string_view::npos) {
      result.verdict = DirectoryAnswer::kUnacceptable;
      result.character = c;
      return result;
    }
  }
  // Characters that are not printable are dropped, not refused: a tab between "a" and "b" gives
  // "ab". An answer made only of such characters is kEmpty.
  for (char c : answer) {
    if (std::isprint(static_cast<unsigned char>(c))) result.name += c;
  }
  result.verdict = result.name.empty() ? DirectoryAnswer::kEmpty : DirectoryAnswer::kAccepted;
  return result;
}

std::string StripCompressionSuffix(std::string_view archive) {
  for (std::string_view suffix : {".gz", ".z", ".Z"}) {
    // Only one ending is removed, tried in the order listed, and the name must be longer than it.
    // "pkg.tar.gz" gives "pkg.tar", ".gz" stays ".gz", and ".GZ" is kept.
    if (archive.size() > suffix.size() && archive.substr(archive.size() - suffix.size()) == suffix) {
      return std::string(archive.substr(0, archive.size() - suffix.size()));
    }
  }
  return std::string(archive);
}

ExtractionPlan ExtractionCommand(ArchiveType type, std::string_view platform, std::string_view archive) {
  enum Column { kAs400, kOther };
  if (platform.empty()) return {};
  // Only the exact lower-case "as400" selects the first column; every other non-empty platform
  // uses the second.
  Column column = platform == "as400" ? kAs400 : kOther;
  // One row per archive type, one column per kind of platform: the command
  // that decompresses to standard output ("%s" is the quoted archive name,
  // "" for none) and whether tar extracts the result.
  struct Cell {
    const char* decompress;
    bool unpack;
  };
  struct Row {
    ArchiveType type;
    Cell cell[2];
  };
  static constexpr Row kTable[] = {
      {ArchiveType::kPlainTar, {{"", false}, {"", true}}},
      {ArchiveType::kGzip, {{"gzip -cqd %s", false}, {"gzip -cqd %s", true}}},
      {ArchiveType::kCompress, {{"compress -dc %s", false}, {"zcat %s", true}}},
  };
  ExtractionPlan plan;
  // A type without a row leaves the default plan, which runs nothing.
  for (const Row& row : kTable) {
    if (row.type != type) continue;
    const Cell& cell = row.cell[column];
    std::string pattern = cell.decompress;
    std::size_t at = pattern.find("%s");
    // Only the first "%s" is replaced, with ShellQuoted's form of the name; an empty pattern stays
    // "".
    if (at != std::string::npos) pattern.replace(at, 2, ShellQuoted(archive));
    plan.decompress = pattern;
    plan.unpack = cell.unpack;
    // Only as400 cells that decompress reach here. For example, gzip with "/kits/as400/pkg.tar.gz"
    // gives output "pkg.tar", the base name without its ending.
    if (!cell.unpack && !plan.decompress.empty()) {
      std::string plain = StripCompressionSuffix(archive);
      std::size_t slash = plain.rfind('/');
      plan.output = slash == std::string::npos ? plain : plain.substr(slash + 1);
    }
  }
  return plan;
}

std::string UnpackCommand(std::string_view archive) {
  return "tar --force-local --no-same-owner --no-overwrite-dir --delay-directory-restore -xf " +
         ShellQuoted(archive);
}

std::string AboutToolRows(const ToolProbe& probe, FILE* messages) {
  std::string rows;
  for (const char* tool : kAboutTools) {
    std::optional<std::string> line = probe(tool);
    if (!line) {
      std::fprintf(messages, "cannot execute %s\n", tool);
      continue;
    }
    std::vector<std::string> words = Words(*line);
    // A version line whose first word is not the tool's name (case ignored) is skipped without a
    // message, unlike a tool that cannot run.
    if (words.empty() || !EqualNoCase(words[0], tool)) continue;
    // cell(i) is the word i places after the tool name, or "<null>" past the end. For "qmtscan 2.1
    // beta", cell(0) is "2.1", cell(1) is "beta" and cells 2 to 6 are "<null>".
    auto cell = [&](int i) -> std::string {
      std::size_t at = static_cast<std::size_t>(i) + 1;
      return at < words.size() ? words[at] : "<null>";
    };
    rows += "\n<tr><td bgcolor=lightgrey align=left><font color=red size=2>" + cell(0) + "</font></td>\n";
    // The first cell is left-aligned, the middle kAboutCells-2 are centred and the last closes the
    // row, giving kAboutCells cells per row.
    for (int i = 1; i < kAboutCells - 1; ++i) {
      rows += "<td bgcolor=lightgrey align=center><font color=red size=2>" + cell(i) + "</font></td>\n";
    }
    rows += "<td bgcolor=lightgrey align=center><font color=red size=2>" + cell(kAboutCells - 1) +
            "</font></td></tr>\n";
  }
  return rows;
}

void WriteAboutPage(FILE* in, FILE* out, const KitVersion& kit, const ToolProbe& probe, FILE* messages) {
  char* raw = nullptr;
  std::size_t capacity = 0;
  ssize_t length;
  // getline reuses and grows raw from line to line and keeps each newline, which the copy branch
  // writes as read, embedded NULs included.
  while ((length = getline(&raw, &capacity, in)) >= 0) {
    std::string_view line(raw, static_cast<std::size_t>(length));
    // Prefix tests are case-sensitive. A matching line is replaced as a whole, so any text after
    // "$T" is dropped.
    if (line.starts_with("$T")) {
      std::fprintf(out, "%s\n", Upper(kit.product).c_str());
    } else if (line.starts_with("$t")) {
      std::fprintf(out, "%s\n", kit.product.c_str());
    } else if (line.starts_with("$v")) {
      std::fprintf(out, "%s.%s\n", kit.version.c_str(), kit.build.c_str());
    } else if (line.starts_with("%")) {
      std::string rows = AboutToolRows(probe, messages);
      std::fputs(rows.c_str(), out);
    } else {
      std::fwrite(line.data(), 1, line.size(), out);
    }
  }
  // raw must be freed even when no line was read, since getline may allocate before failing.
  std::free(raw);  // allocated by getline
}
