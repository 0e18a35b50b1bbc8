// The kit's own tar archiver (ustar layout).
//
// Writing goes through one I/O window of several 20-block records: headers
// and file data are queued into it and a full window leaves with one write().
// Reading fills the same window and takes headers and member data from it.
// Neither path allocates per member: the window, the header block and the
// name caches are module-level, and the few strings kept (stored name, output
// path, pending directories) reuse their capacity.
//
// Extraction stays below its target: member paths that are absolute or climb
// with ".." are refused, and every directory on a member's path is opened
// relative to its parent without following symbolic links.
#include "util/kr_tar.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// ---- Header layout: offsets and lengths of the ustar fields ----
constexpr size_t kOffName = 0;
constexpr size_t kOffMode = 100, kLenMode = 8;
constexpr size_t kOffUid = 108, kLenUid = 8;
constexpr size_t kOffGid = 116, kLenGid = 8;
constexpr size_t kOffSize = 124, kLenSize = 12;
constexpr size_t kOffMtime = 136, kLenMtime = 12;
constexpr size_t kOffChksum = 148, kLenChksum = 8;
constexpr size_t kOffType = 156;
constexpr size_t kOffMagic = 257;
constexpr size_t kOffVersion = 263;
constexpr size_t kOffUname = 265, kLenUname = 32;
constexpr size_t kOffGname = 297, kLenGname = 32;
constexpr size_t kOffDevMajor = 329, kOffDevMinor = 337, kLenDev = 8;
constexpr size_t kOffPrefix = 345;

/// Largest size an 11-digit octal field can hold.
constexpr unsigned long long kMaxMemberSize = 077777777777ULL;
/// Longest formatted message handed to a callback together with an error text.
constexpr size_t kMessageMax = 8192;
constexpr unsigned long kTypeMask = 0170000;
constexpr unsigned long kTypeDir = 040000;
constexpr unsigned long kTypeReg = 0100000;

enum class Level { kError, kWarning, kListing, kProgress };

// All state of the single archive operation in progress; owned by this
// module, reset by TarInit and by the start of every operation.
struct TarState {
  std::string program;  // message prefix, empty when none was given
  bool hasProgram = false;
  FILE* stream = nullptr;  // message and listing stream
  bool verbose = false;
  TarMessageCallback callback = nullptr;
  TarEntrySourceFn source = nullptr;
  int conversion = 0;
  char tarEnd = 0;      // first character of KR_TAREND, 0 when unset
  int lastErrno = 0;    // system error of the last failed archive write
  int fd = -1;          // the archive
  const char* archive = "";
  bool written = false;  // a member has been written to the archive
  size_t fill = 0;       // blocks queued in the I/O window
  int skipped = 0;       // entries reported and passed over
};
TarState g_tar;

// The I/O window: all archive output and all extracted data pass through it.
// It holds several 20-block records, so that reads and writes move more than
// one record at a time; what reaches the archive is still a sequence of whole
// records ended by the filled blocks of the last one (or, with KR_TAREND
// padding, a whole record), byte for byte as with one record per write.
// Sixteen records (160 KiB) keep the system-call cost per byte low while
// adding little to the resident size.
constexpr size_t kWindowRecords = 16;
constexpr size_t kWindowBlocks = kWindowRecords * kTarRecordBlocks;
constexpr size_t kWindow = kWindowBlocks * kTarBlock;
alignas(4096) unsigned char g_window[kWindow];
// The header block being built or read.
unsigned char g_header[kTarBlock];
// Scratch strings reused across members so that they allocate only when a
// longer value than ever before comes along.
std::string g_storedName;
std::string g_outPath;
// Every directory walked or queued in the current write run, so that one
// reached again through a symbolic link is walked only once: its device and
// inode, and the directory whose walk found it (kNoDir for an entry of the
// list), which gives the chain of directories leading to it.
constexpr size_t kNoDir = static_cast<size_t>(-1);
struct WalkedDir {
  dev_t dev;
  ino_t ino;
  size_t parent;
};
std::vector<WalkedDir> g_walked;
std::set<std::pair<dev_t, ino_t>> g_walkedIds;  // the same, for look-ups
// Sub-directories waiting to be written breadth-first (flag 8), each with
// its index in g_walked.
struct PendingDir {
  std::string path;
  size_t node;
};
std::vector<PendingDir> g_pending;

// ---- Messages ----

const char* ErrorString(int err) {
  static char unknown[32];
  if (strerrordesc_np(err) == nullptr) {
    snprintf(unknown, sizeof unknown, "errno is %d", err);
    return unknown;
  }
  return strerror(err);
}

bool Shown(Level level) { return level == Level::kError || g_tar.verbose; }

/// Reports one message: format with one %s for the path (the archive name
/// when path is null), and the system error text when err is not 0.
void Message(Level level, const char* format, const char* path, int err = 0) {
  if (!Shown(level)) return;
  if (path == nullptr) path = g_tar.archive;
  if (g_tar.callback != nullptr) {
    if (err != 0) {
      char text[kMessageMax];
      snprintf(text, sizeof text, format, path);
      g_tar.callback("%s [%s]", text, ErrorString(err));
    } else {
      g_tar.callback(format, path);
    }
    return;
  }
  FILE* out = g_tar.stream;
  if (out == nullptr) return;
  if (g_tar.hasProgram) fprintf(out, "%s: ", g_tar.program.c_str());
  fprintf(out, format, path);
  if (err != 0)
    fprintf(out, " [%s]\n", ErrorString(err));
  else
    fputc('\n', out);
  fflush(out);
}

void PermissionString(unsigned long mode, char out[11]) {
  static const struct {
    unsigned long type;
    char letter;
  } kTypes[] = {{040000, 'd'}, {020000, 'c'}, {010000, 'f'}, {060000, 'b'},
                {0120000, 'l'}, {0140000, 's'}, {0100000, '-'}, {0, '-'}};
  out[0] = '?';
  for (const auto& t : kTypes)
    if ((mode & kTypeMask) == t.type) out[0] = t.letter;
  static const char kLetters[] = "rwxrwxrwx";
  for (int i = 0; i < 9; ++i) out[1 + i] = (mode & (0400u >> i)) ? kLetters[i] : '-';
  out[10] = '\0';
}

void ListingLine(const TarHeaderInfo& h) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char perm[11];
  PermissionString(h.mode, perm);
  struct tm tm {};
  time_t t = static_cast<time_t>(h.mtime);
  if (localtime_r(&t, &tm) == nullptr) tm = {};
  char date[64];
  snprintf(date, sizeof date, "%-3s %2d %02d:%02d:%02d %4d", kMonths[tm.tm_mon % 12], tm.tm_mday,
           tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_year + 1900);
  const long gid = static_cast<long>(h.gid);
  const long size = static_cast<long>(h.size);
  if (g_tar.callback != nullptr) {
    g_tar.callback("Extract: %10s %3lu/%3ld %7ld %s %2d %s", perm, h.uid, gid, size, date, 0,
                   h.path);
    return;
  }
  FILE* out = g_tar.stream != nullptr ? g_tar.stream : stdout;
  fprintf(out, "%10s %3lu/%3ld %7ld %s %2d %s\n", perm, h.uid, gid, size, date, 0, h.path);
  fflush(out);
}

// ---- Small I/O helpers ----

/// Reads until count bytes arrived or the input ends; -1 on error.
ssize_t ReadFull(int fd, unsigned char* buf, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = read(fd, buf + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

/// One read() as the data path uses it (restarted only on EINTR).
ssize_t ReadOnce(int fd, unsigned char* buf, size_t count) {
  ssize_t n;
  do n = read(fd, buf, count);
  while (n < 0 && errno == EINTR);
  return n;
}

bool WriteFull(int fd, const unsigned char* buf, size_t count) {
  while (count > 0) {
    ssize_t n = write(fd, buf, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    buf += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

// ---- Record buffer ----

bool FlushWindow() {
  if (g_tar.fill == 0) return true;
  if (!WriteFull(g_tar.fd, g_window, g_tar.fill * kTarBlock)) {
    g_tar.lastErrno = errno;
    Message(Level::kError, "error writing output file %s", nullptr);
    return false;
  }
  g_tar.fill = 0;
  return true;
}

/// Takes `blocks` more blocks of the window as filled; writes a full window.
bool Commit(size_t blocks) {
  g_tar.fill += blocks;
  return g_tar.fill < kWindowBlocks || FlushWindow();
}

bool QueueBlock(const unsigned char* block) {
  memcpy(g_window + g_tar.fill * kTarBlock, block, kTarBlock);
  return Commit(1);
}

bool QueueZeroBlock() {
  memset(g_window + g_tar.fill * kTarBlock, 0, kTarBlock);
  return Commit(1);
}

// ---- Header encoding ----

/// Octal number into a field: len - 1 zero-padded digits and a NUL, as
/// "%0<len-1>lo" prints a value that fits (formatted by hand: this runs
/// seven times per member).
void PutOctal(unsigned char* field, size_t len, unsigned long long value) {
  field[len - 1] = '\0';
  for (size_t i = len - 1; i-- > 0; value >>= 3) field[i] = static_cast<unsigned char>('0' + (value & 7));
}

/// Copies at most len bytes; the field stays NUL-terminated when shorter.
void PutText(unsigned char* field, size_t len, const char* text, size_t textLen) {
  memcpy(field, text, std::min(len, textLen));
}

/// User and group names, looked up once per id: the last id and its name
/// are kept (one cache for users, one for groups).
struct NameCache {
  bool valid = false;
  unsigned long id = 0;
  char name[33] = "";
};
NameCache g_userCache, g_groupCache;

const char* UserName(uid_t uid) {
  if (!g_userCache.valid || g_userCache.id != uid) {
    const passwd* pw = getpwuid(uid);
    snprintf(g_userCache.name, sizeof g_userCache.name, "%s", pw != nullptr ? pw->pw_name : "???");
    g_userCache.id = uid;
    g_userCache.valid = true;
  }
  return g_userCache.name;
}

const char* GroupName(gid_t gid) {
  if (!g_groupCache.valid || g_groupCache.id != gid) {
    const group* gr = getgrgid(gid);
    snprintf(g_groupCache.name, sizeof g_groupCache.name, "%s", gr != nullptr ? gr->gr_name : "???");
    g_groupCache.id = gid;
    g_groupCache.valid = true;
  }
  return g_groupCache.name;
}

/// Puts the checksum into a filled header. The signed sum is written; a
/// header whose signed sum would be negative (many bytes above 0x7F) gets the
/// unsigned sum, which the field can hold and every reader accepts.
void PutChecksum(unsigned char* block) {
  long sum = TarHeaderSum(block);
  if (sum < 0) sum = TarHeaderSumUnsigned(block);
  PutOctal(block + kOffChksum, kLenChksum, static_cast<unsigned long long>(sum));
}

// ---- Header decoding ----

/// Octal field: leading blanks, at least one digit, then NUL, blank or the
/// end of the field.
bool ParseOctal(const unsigned char* field, size_t len, unsigned long long* value) {
  size_t i = 0;
  while (i < len && field[i] == ' ') ++i;
  unsigned long long v = 0;
  size_t digits = 0;
  for (; i < len && field[i] >= '0' && field[i] <= '7'; ++i, ++digits) v = v * 8 + (field[i] - '0');
  if (digits == 0) return false;
  if (i < len && field[i] != '\0' && field[i] != ' ') return false;
  *value = v;
  return true;
}

/// Type bits implied by the header's type flag; 0 when the flag leaves the
/// type to the mode field (regular files and old headers).
unsigned long TypeFromFlag(unsigned char flag) {
  static const struct {
    unsigned char flag;
    unsigned long type;
  } kFlags[] = {{'2', 0120000}, {'3', 020000}, {'4', 060000}, {'5', 040000}, {'6', 010000}};
  for (const auto& f : kFlags)
    if (f.flag == flag) return f.type;
  return 0;
}

// ---- Writing ----

/// The stored name of an entry: the explicit archive name with backslashes
/// turned into '/', or the input path (its last part with flag 1).
bool StoredName(const char* input, const char* explicitName, int flags) {
  try {
    if (explicitName != nullptr && explicitName[0] != '\0') {
      g_storedName.assign(explicitName);
      std::replace(g_storedName.begin(), g_storedName.end(), '\\', '/');
    } else if (flags & kTarBaseName) {
      const char* slash = strrchr(input, '/');
      g_storedName.assign(slash != nullptr ? slash + 1 : input);
    } else {
      g_storedName.assign(input);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool IsEntrySkip(int code) {
  return code == kTarNoInput || code == kTarNameTooLong || code == kTarBadType ||
         code == kTarDirSkipped || code == kTarEmptyFile;
}

int WriteEntry(const char* input, const char* explicitName, int flags, long modeOverride,
               size_t walkNode);

/// Records a directory about to be walked or queued, found by the walk of
/// directory `parent` (kNoDir for an entry of the list). A directory met
/// before is skipped (code 8): a loop when it is one of the directories
/// leading to this one, else a repeat. Sets *node to its index.
int RecordDirectory(const char* path, const struct stat& st, size_t parent, size_t* node) {
  const auto same = [&](const WalkedDir& d) { return d.dev == st.st_dev && d.ino == st.st_ino; };
  if (g_walkedIds.count({st.st_dev, st.st_ino}) != 0) {
    bool loop = false;
    for (size_t at = parent; at != kNoDir && !loop; at = g_walked[at].parent) loop = same(g_walked[at]);
    if (loop)
      Message(Level::kError, "directory %s is a loop [skipped]", path);
    else
      Message(Level::kWarning, "directory %s was archived already [skipped]", path);
    return kTarDirSkipped;
  }
  try {
    g_walked.push_back({st.st_dev, st.st_ino, parent});
    g_walkedIds.emplace(st.st_dev, st.st_ino);
  } catch (const std::bad_alloc&) {
    Message(Level::kError, "no memory for file name %s", path);
    return kTarNoMemory;
  }
  *node = g_walked.size() - 1;
  return kTarOk;
}

/// Writes the entries of one directory (one level; flag 2 already removed);
/// `node` is its index in g_walked.
int WalkDirectory(const char* dir, int flags, size_t node) {
  DIR* d = opendir(dir);
  if (d == nullptr) {
    Message(Level::kError, "cannot open input file %s", dir);
    return kTarNoInput;
  }
  size_t dirLen = strlen(dir);
  while (dirLen > 1 && dir[dirLen - 1] == '/') --dirLen;
  char path[kTarWalkPath];
  int result = kTarOk;
  while (const dirent* e = readdir(d)) {
    const char* name = e->d_name;
    const size_t len = strlen(name);
    auto endsWith = [&](const char* suffix) {
      const size_t n = strlen(suffix);
      return len >= n && memcmp(name + len - n, suffix, n) == 0;
    };
    if (name[0] == '.' || endsWith(".Z") || endsWith(".tar")) continue;
    if (dirLen + 1 + len + 1 > kTarWalkPath) continue;
    memcpy(path, dir, dirLen);
    path[dirLen] = '/';
    memcpy(path + dirLen + 1, name, len + 1);
    const int code = WriteEntry(path, nullptr, flags, -1, node);
    if (code == kTarNameTooLong) Message(Level::kError, "%s exceeds name length [skipped]", path);
    if (IsEntrySkip(code)) {
      ++g_tar.skipped;
      continue;
    }
    if (code == kTarOk || code == kTarSkipped || code == kTarPending) continue;
    result = code;
    break;
  }
  closedir(d);
  return result;
}

/// Copies the input's data into the window: size bytes in whole
/// blocks, zero-padded, so the archive always matches the header.
int CopyData(int in, unsigned long long size, bool copyMode, const char* input) {
  unsigned long long bytesLeft = size;
  unsigned long long blocksLeft = (size + kTarBlock - 1) / kTarBlock;
  while (blocksLeft > 0) {
    const size_t blocks =
        static_cast<size_t>(std::min<unsigned long long>(kWindowBlocks - g_tar.fill, blocksLeft));
    unsigned char* space = g_window + g_tar.fill * kTarBlock;
    const size_t want = static_cast<size_t>(std::min<unsigned long long>(blocks * kTarBlock, bytesLeft));
    const ssize_t got = copyMode ? ReadFull(in, space, want) : ReadOnce(in, space, want);
    if (got <= 0) break;
    memset(space + got, 0, blocks * kTarBlock - static_cast<size_t>(got));
    blocksLeft -= blocks;
    bytesLeft -= static_cast<unsigned long long>(got);
    if (!Commit(blocks)) return kTarWriteError;
  }
  if (blocksLeft > 0 || bytesLeft > 0) {
    Message(Level::kWarning, "output file %s changed size", input);
    for (; blocksLeft > 0; --blocksLeft)
      if (!QueueZeroBlock()) return kTarWriteError;
  }
  return kTarOk;
}

/// Counts the bytes of an input by reading it to the end, then rewinds.
unsigned long long MeasureByReading(int in) {
  unsigned long long total = 0;
  // The free part of the window serves as scratch space: it always holds
  // at least one block because a full window is written at once.
  unsigned char* space = g_window + g_tar.fill * kTarBlock;
  const size_t room = (kWindowBlocks - g_tar.fill) * kTarBlock;
  for (;;) {
    const ssize_t n = ReadOnce(in, space, room);
    if (n <= 0) break;
    total += static_cast<unsigned long long>(n);
  }
  lseek(in, 0, SEEK_SET);
  return total;
}

/// Closes a descriptor when it goes out of scope.
class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  ~FdGuard() {
    if (fd_ >= 0) close(fd_);
  }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

/// Writes one entry; walkNode is the index in g_walked of the directory
/// whose walk met it, kNoDir for an entry of the list.
int WriteEntry(const char* input, const char* explicitName, int flags, long modeOverride,
               size_t walkNode) {
  if (!StoredName(input, explicitName, flags)) {
    Message(Level::kError, "no memory for file name %s", input);
    return kTarNoMemory;
  }
  struct stat st;
  if (stat(input, &st) != 0) {
    Message(Level::kError, "cannot stat input file %s", input, errno);
    return kTarNoInput;
  }
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    char format[96];
    snprintf(format, sizeof format, "File type 0%o of %%s is not supported [file skipped]",
             static_cast<unsigned>(st.st_mode & kTypeMask));
    Message(Level::kError, format, input);
    return kTarBadType;
  }
  if (S_ISDIR(st.st_mode)) {
    size_t node = kNoDir;
    if (flags & kTarDirEntries) {
      const int code = RecordDirectory(input, st, walkNode, &node);
      return code != kTarOk ? code : WalkDirectory(input, flags & ~kTarDirEntries, node);
    }
    // Breadth-first mode: a sub-directory met during a walk waits its turn.
    // A top-level directory without flag 2 has nothing to wait for and is
    // skipped like any other directory entry.
    if ((flags & kTarBreadthFirst) && walkNode != kNoDir) {
      const int code = RecordDirectory(input, st, walkNode, &node);
      if (code != kTarOk) return code;
      try {
        g_pending.push_back({input, node});
      } catch (const std::bad_alloc&) {
        Message(Level::kError, "no memory for file name %s", input);
        return kTarNoMemory;
      }
      return kTarPending;
    }
    Message(Level::kWarning, "%s is a directory [skipped]", input);
    return kTarDirSkipped;
  }
  if (st.st_size == 0) {
    Message(Level::kWarning, "input file %s is empty [not tar-ed]", input);
    return kTarEmptyFile;
  }
  FdGuard in(open(input, O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) {
    Message(Level::kError, "cannot open input file %s", input);
    return kTarNoInput;
  }
  const bool copyMode = (flags & kTarCopy) != 0;
  const unsigned long long size =
      copyMode ? MeasureByReading(in.get()) : static_cast<unsigned long long>(st.st_size);
  if (size > kMaxMemberSize) {
    Message(Level::kError, "input file %s is too large for the tar header [file skipped]", input);
    return kTarBadType;
  }

  unsigned char* h = g_header;
  memset(h, 0, kTarBlock);
  const unsigned long mode =
      modeOverride >= 0 ? ((static_cast<unsigned long>(modeOverride) | kTypeReg) & 0177777)
                        : (st.st_mode & 0177777);
  PutOctal(h + kOffMode, kLenMode, mode);
  size_t prefixLen = 0;
  const char* namePart = nullptr;
  if (!TarSplitName(g_storedName.c_str(), &prefixLen, &namePart)) {
    Message(Level::kError, "file name %s exceeds tar header", input);
    return kTarNameTooLong;
  }
  // The name goes in with its NUL: a name part of exactly 100 characters
  // puts it on the first byte of the mode field (always '0'), which readers
  // of these archives skip.
  memcpy(h + kOffName, namePart, strlen(namePart) + 1);
  PutText(h + kOffPrefix, kTarPrefixField, g_storedName.c_str(), prefixLen);
  PutOctal(h + kOffUid, kLenUid, st.st_uid);
  PutOctal(h + kOffGid, kLenGid, st.st_gid);
  PutOctal(h + kOffSize, kLenSize, size);
  PutOctal(h + kOffMtime, kLenMtime, static_cast<unsigned long long>(std::max<time_t>(st.st_mtime, 0)));
  h[kOffType] = '0';
  memcpy(h + kOffMagic, "ustar", 6);
  memcpy(h + kOffVersion, "00", 2);
  const char* uname = UserName(st.st_uid);
  const char* gname = GroupName(st.st_gid);
  PutText(h + kOffUname, kLenUname, uname, strlen(uname));
  PutText(h + kOffGname, kLenGname, gname, strlen(gname));
  PutOctal(h + kOffDevMajor, kLenDev, 0);
  PutOctal(h + kOffDevMinor, kLenDev, 0);
  g_tar.written = true;

  if (Shown(Level::kProgress)) {
    char format[64];
    snprintf(format, sizeof format, "a %%s %ldK", static_cast<long>((size + 1023) / 1024));
    Message(Level::kProgress, format, input);
  }
  PutChecksum(h);
  if (!QueueBlock(h)) return kTarWriteError;
  return CopyData(in.get(), size, copyMode, input);
}

/// Reads the next entry from the entry source, or from the path list.
struct EntryReader {
  const char* const* list;
  size_t index = 0;
  bool done = false;

  // Fills input, name, copy flag and mode; false at the end of the list.
  bool Next(const char** input, const char** name, bool* copy, long* mode) {
    *input = nullptr;
    *name = nullptr;
    *copy = false;
    *mode = -1;
    if (done) return false;
    if (g_tar.source != nullptr) {
      const char* fields[kTarEntryFields] = {};
      const int n = g_tar.source(fields);
      if (n <= 0 || fields[0] == nullptr) return !(done = true);
      *input = fields[0];
      if (n >= 2) *name = fields[1];
      const char* third = n >= 3 ? fields[2] : nullptr;
      const char* modeText = n >= 4 ? fields[3] : (n == 3 ? third : nullptr);
      if (third != nullptr && strcmp(third, "copy") == 0) {
        *copy = true;
        if (n == 3) modeText = nullptr;
      }
      if (modeText != nullptr) {
        char* end = nullptr;
        const long m = strtol(modeText, &end, 10);
        if (end != modeText && m >= 0) *mode = m;
      }
      return true;
    }
    if (list == nullptr || list[index] == nullptr) return !(done = true);
    *input = list[index++];
    return true;
  }
};

/// Writes every entry, then the pending directories breadth-first. Returns
/// the code that stopped the run, or 0.
int WriteEntries(int flags, const char* const* entries) {
  g_pending.clear();
  g_walked.clear();
  g_walkedIds.clear();
  EntryReader reader{entries};
  const char* input;
  const char* name;
  bool copy;
  long mode;
  while (reader.Next(&input, &name, &copy, &mode)) {
    const int code = WriteEntry(input, name, copy ? (flags | kTarCopy) : flags, mode, kNoDir);
    if (IsEntrySkip(code)) {
      ++g_tar.skipped;
    } else if (code != kTarOk && code != kTarSkipped) {
      return code;
    }
  }
  // The pending directories were recorded when they were queued: each is
  // walked directly (flag 2 is taken off for the entries it holds).
  int code = kTarOk;
  while (!g_pending.empty() && code == kTarOk) {
    std::vector<PendingDir> level;
    level.swap(g_pending);
    for (const PendingDir& dir : level) {
      const int walked = WalkDirectory(dir.path.c_str(), flags & ~kTarDirEntries, dir.node);
      if (IsEntrySkip(walked)) {
        ++g_tar.skipped;
      } else if (walked != kTarOk) {
        code = walked;
        break;
      }
    }
  }
  g_pending.clear();
  g_walked.clear();
  g_walkedIds.clear();
  return code;
}

/// Ends the archive as KR_TAREND asks: one or two zero blocks, or zero
/// blocks up to the end of the record; then writes what is queued.
bool EndArchive() {
  const char c = g_tar.tarEnd;
  if (!QueueZeroBlock()) return false;
  if (c != '0' && c != 'N' && c != 'n' && !QueueZeroBlock()) return false;
  if (c == '2' || c == 'B' || c == 'b')
    while (g_tar.fill % kTarRecordBlocks != 0)
      if (!QueueZeroBlock()) return false;
  return FlushWindow();
}

void CloseArchive() {
  if (g_tar.fd >= 0) close(g_tar.fd);
  g_tar.fd = -1;
}

/// Finishes a write run: ends the archive when something was written,
/// closes it and removes it when it stayed empty.
int FinishWrite(int code) {
  if (code == kTarOk && g_tar.written && !EndArchive()) code = kTarWriteError;
  if (g_tar.fd >= 0 && close(g_tar.fd) != 0 && code == kTarOk) {
    g_tar.lastErrno = errno;
    code = kTarWriteError;
  }
  g_tar.fd = -1;
  if (!g_tar.written) {
    struct stat st;
    if (stat(g_tar.archive, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
      unlink(g_tar.archive);
  }
  g_tar.fill = 0;
  if (code != kTarOk) return code;
  return g_tar.skipped > 0 ? kTarSkipped : kTarOk;
}

void StartRun(const char* archive) {
  CloseArchive();
  g_tar.archive = archive;
  g_tar.written = false;
  g_tar.fill = 0;
  g_tar.skipped = 0;
}

// ---- Reading ----

/// The archive being read, taken a window at a time: headers and member
/// data are consumed from the window, so a member costs no read of its own
/// unless it crosses the window's end.
class ArchiveInput {
 public:
  explicit ArchiveInput(int fd) : fd_(fd) {}

  /// Makes at least one block available. Returns the bytes available (less
  /// than a block when the archive ends), or -1 with errno on a read error.
  ssize_t Fill() {
    if (len_ - pos_ >= kTarBlock) return static_cast<ssize_t>(len_ - pos_);
    memmove(g_window, g_window + pos_, len_ - pos_);
    len_ -= pos_;
    pos_ = 0;
    while (len_ < kTarBlock) {
      const ssize_t n = ReadOnce(fd_, g_window + len_, kWindow - len_);
      if (n < 0) return -1;
      if (n == 0) break;
      len_ += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(len_);
  }
  const unsigned char* Data() const { return g_window + pos_; }
  void Consume(size_t bytes) { pos_ += bytes; }

  /// Moves forward over bytes (whole blocks), seeking past what is not
  /// buffered. False on a seek error.
  bool Skip(unsigned long long bytes) {
    const size_t buffered = len_ - pos_;
    if (bytes <= buffered) {
      pos_ += static_cast<size_t>(bytes);
      return true;
    }
    pos_ = len_ = 0;
    return lseek(fd_, static_cast<off_t>(bytes - buffered), SEEK_CUR) >= 0;
  }

  /// Puts the file offset where reading stopped (after the last block
  /// consumed), giving back what was buffered beyond it.
  bool Settle() {
    const size_t buffered = len_ - pos_;
    pos_ = len_ = 0;
    return buffered == 0 || lseek(fd_, -static_cast<off_t>(buffered), SEEK_CUR) >= 0;
  }

 private:
  int fd_;
  size_t pos_ = 0;  // next unread byte in the window
  size_t len_ = 0;  // bytes in the window
};

// ---- Extraction ----

/// Opens directories on a member's path one component at a time, relative
/// to the target directory and never through a symbolic link. The directory
/// of the previous member stays open, as members usually come grouped.
class Extractor {
 public:
  explicit Extractor(const char* target) : target_(target != nullptr ? target : "") {}
  ~Extractor() {
    CloseCached();
    if (root_ >= 0) close(root_);
  }
  Extractor(const Extractor&) = delete;
  Extractor& operator=(const Extractor&) = delete;

  /// Opens the directory holding `path` (creating missing ones, 0777 before
  /// the umask) and returns its descriptor; *last points into the caller's copy of
  /// the path at the final component ("" when the path names the target
  /// itself). -1 with errno set on failure.
  int OpenParent(char* path, const char** last) {
    size_t len = strlen(path);
    while (len > 0 && path[len - 1] == '/') path[--len] = '\0';
    char* slash = strrchr(path, '/');
    char* dirPart = path;
    if (slash != nullptr) {
      *slash = '\0';
      *last = slash + 1;
    } else {
      dirPart = path + len;  // empty
      *last = path;
    }
    if (cached_ >= 0 && cachedPath_ == dirPart) return cached_;
    int root = Root();
    if (root < 0) return -1;
    int cur = root;
    for (char* comp = dirPart; *comp != '\0';) {
      char* end = strchr(comp, '/');
      if (end != nullptr) *end = '\0';
      if (*comp != '\0' && strcmp(comp, ".") != 0) {
        int next = OpenDir(cur, comp);
        if (cur != root) close(cur);
        if (next < 0) {
          if (end != nullptr) *end = '/';
          return -1;
        }
        cur = next;
      }
      if (end == nullptr) break;
      *end = '/';
      comp = end + 1;
    }
    if (cur == root) {
      cur = dup(root);
      if (cur < 0) return -1;
    }
    CloseCached();
    cachedPath_.assign(dirPart);
    cached_ = cur;
    return cur;
  }

 private:
  static int OpenDir(int parent, const char* name) {
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = openat(parent, name, kFlags);
    if (fd < 0 && errno == ENOENT) {
      if (mkdirat(parent, name, 0777) != 0 && errno != EEXIST) return -1;
      fd = openat(parent, name, kFlags);
    }
    return fd;
  }

  /// The target directory (the current directory when none was given),
  /// created with its missing parents.
  int Root() {
    if (root_ >= 0) return root_;
    const char* dir = target_.empty() ? "." : target_.c_str();
    root_ = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_ < 0 && errno == ENOENT) {
      std::string partial;
      for (size_t pos = 0; pos != std::string::npos;) {
        pos = target_.find('/', pos + 1);
        partial.assign(target_, 0, pos);
        if (!partial.empty() && mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) return -1;
      }
      root_ = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    return root_;
  }

  void CloseCached() {
    if (cached_ >= 0) close(cached_);
    cached_ = -1;
  }

  std::string target_;
  int root_ = -1;
  int cached_ = -1;
  std::string cachedPath_;
};

// Owners are not restored, so an extracted file or directory belongs to
// whoever extracts it: the set-user-id and set-group-id bits are dropped
// rather than granted to that owner. The sticky bit is kept on directories
// (it protects their entries) and dropped on files, where it means nothing.
constexpr mode_t kDirModeBits = 01777;
constexpr mode_t kFileModeBits = 0777;

/// Access time now, modification time from the header.
void HeaderTimes(long long mtime, struct timespec times[2]) {
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_NOW;
  times[1].tv_sec = static_cast<time_t>(mtime);
  times[1].tv_nsec = 0;
}

int ExtractDirectory(const TarHeaderInfo& h, Extractor& ex, char* path, const char* outPath) {
  const char* last = "";
  const int dirFd = ex.OpenParent(path, &last);
  if (dirFd < 0) {
    Message(Level::kError, "failed to create directory %s", outPath);
    return kTarMkdirError;
  }
  if (*last == '\0' || strcmp(last, ".") == 0) return kTarOk;  // the target itself
  if (mkdirat(dirFd, last, static_cast<mode_t>(h.mode) & kDirModeBits) != 0) {
    const int err = errno;
    struct stat st;
    if (err != EEXIST || fstatat(dirFd, last, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) {
      Message(Level::kError, "failed to create directory %s", outPath);
      return kTarMkdirError;
    }
  }
  struct timespec times[2];
  HeaderTimes(h.mtime, times);
  utimensat(dirFd, last, times, AT_SYMLINK_NOFOLLOW);
  return kTarOk;
}

/// Creates the output file afresh. An existing file or link of that name is
/// removed first rather than written through, so that neither a symbolic
/// nor a hard link can carry the data elsewhere.
int CreateOutput(int dirFd, const char* name, mode_t mode) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = openat(dirFd, name, kFlags, mode);
  if (fd < 0 && errno == EEXIST) {
    struct stat st;
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return -1;
    }
    if (unlinkat(dirFd, name, 0) != 0) return -1;
    fd = openat(dirFd, name, kFlags, mode);
  }
  return fd;
}

int ExtractFile(ArchiveInput& in, const TarHeaderInfo& h, Extractor& ex, char* path,
                const char* outPath) {
  const char* last = "";
  const int dirFd = ex.OpenParent(path, &last);
  const int out = dirFd < 0 || *last == '\0' ? -1 : CreateOutput(dirFd, last, static_cast<mode_t>(h.mode) & kFileModeBits);
  if (out < 0) {
    Message(Level::kError, "can't open output file %s", outPath);
    return kTarNoOutput;
  }
  FdGuard guard(out);
  unsigned long long left = h.size;
  unsigned long long blocksLeft = (left + kTarBlock - 1) / kTarBlock;
  while (blocksLeft > 0) {
    const ssize_t avail = in.Fill();
    if (avail < 0) {
      Message(Level::kError, "error extracting data for file %s", outPath);
      return kTarShortData;
    }
    if (static_cast<size_t>(avail) < kTarBlock) {
      Message(Level::kError, "premature end of input file %s", outPath);
      return kTarShortData;
    }
    // Whole blocks from the buffer; only the member's own bytes are written.
    const size_t blocks =
        static_cast<size_t>(std::min<unsigned long long>(static_cast<size_t>(avail) / kTarBlock, blocksLeft));
    const size_t useful = static_cast<size_t>(std::min<unsigned long long>(left, blocks * kTarBlock));
    if (!WriteFull(out, in.Data(), useful)) {
      Message(Level::kError, "error writing output file %s", outPath);
      return kTarWriteError;
    }
    in.Consume(blocks * kTarBlock);
    blocksLeft -= blocks;
    left -= useful;
  }
  struct timespec times[2];
  HeaderTimes(h.mtime, times);
  futimens(out, times);
  return kTarOk;
}

int ExtractMember(ArchiveInput& in, const TarHeaderInfo& h, unsigned char typeFlag,
                  const char* target, Extractor& ex) {
  const unsigned long type = h.mode & kTypeMask;
  const bool plainFlag = typeFlag == '0' || typeFlag == '\0' || typeFlag == '7';
  const bool isDir = type == kTypeDir && (plainFlag || typeFlag == '5');
  const bool isReg = (type == kTypeReg || type == 0) && plainFlag;
  if (!isDir && !isReg) {
    Message(Level::kError, "unsupported file type %s", h.path);
    return kTarBadType;
  }
  if (!TarPathIsSafe(h.path)) {
    Message(Level::kError, "member %s leaves the target directory [not extracted]", h.path);
    return kTarNoOutput;
  }
  try {
    if (target != nullptr) {
      g_outPath.assign(target);
      g_outPath += '/';
      g_outPath += h.path;
    } else {
      g_outPath.assign(h.path);
    }
  } catch (const std::bad_alloc&) {
    Message(Level::kError, "no memory for file name %s", h.path);
    return kTarNoMemory;
  }
  char path[kTarMaxPath + 1];
  memcpy(path, h.path, sizeof path);
  return isDir ? ExtractDirectory(h, ex, path, g_outPath.c_str())
               : ExtractFile(in, h, ex, path, g_outPath.c_str());
}

}  // namespace

// ---- Header functions ----

long TarHeaderSum(const unsigned char* block) {
  long sum = ' ' * static_cast<long>(kLenChksum);
  for (size_t i = 0; i < kTarBlock; ++i) sum += static_cast<signed char>(block[i]);
  for (size_t i = kOffChksum; i < kOffChksum + kLenChksum; ++i) sum -= static_cast<signed char>(block[i]);
  return sum;
}

long TarHeaderSumUnsigned(const unsigned char* block) {
  long sum = ' ' * static_cast<long>(kLenChksum);
  for (size_t i = 0; i < kTarBlock; ++i) sum += block[i];
  for (size_t i = kOffChksum; i < kOffChksum + kLenChksum; ++i) sum -= block[i];
  return sum;
}

bool TarSplitName(const char* name, size_t* prefixLen, const char** namePart) {
  const size_t len = strlen(name);
  if (len < kTarNameField) {
    *prefixLen = 0;
    *namePart = name;
    return true;
  }
  const char* slash = strrchr(name, '/');
  if (slash == nullptr || slash == name) return false;
  const size_t before = static_cast<size_t>(slash - name);
  const size_t after = len - before - 1;
  if (after > kTarNameField || before > kTarPrefixField) return false;
  *prefixLen = before;
  *namePart = slash + 1;
  return true;
}

TarHeaderStatus TarParseHeader(const unsigned char* block, TarHeaderInfo* info) {
  if (block[kOffName] == '\0' && block[kOffChksum] == '\0') return TarHeaderStatus::kEnd;
  unsigned long long chk = 0, mode = 0, uid = 0, gid = 0, size = 0, mtime = 0;
  if (!ParseOctal(block + kOffChksum, kLenChksum, &chk)) return TarHeaderStatus::kBad;
  // Other archivers sum the bytes unsigned; both sums identify a sound header.
  const long long sum = TarHeaderSum(block);
  if (static_cast<long long>(chk) != sum && static_cast<long long>(chk) != TarHeaderSumUnsigned(block))
    return TarHeaderStatus::kBad;
  // A 100-character name part may have put its NUL on the mode's first byte.
  const unsigned char* modeField = block + kOffMode;
  const size_t modeLen = modeField[0] == '\0' ? kLenMode - 1 : kLenMode;
  if (modeField[0] == '\0') ++modeField;
  if (!ParseOctal(modeField, modeLen, &mode) || mode > 0177777 ||
      !ParseOctal(block + kOffUid, kLenUid, &uid) || !ParseOctal(block + kOffGid, kLenGid, &gid) ||
      !ParseOctal(block + kOffSize, kLenSize, &size) ||
      !ParseOctal(block + kOffMtime, kLenMtime, &mtime))
    return TarHeaderStatus::kBad;
  const unsigned long flagType = TypeFromFlag(block[kOffType]);
  info->mode = flagType != 0 ? (flagType | (mode & 07777)) : mode;
  info->uid = uid;
  info->gid = gid;
  info->size = size;
  info->mtime = static_cast<long long>(mtime);
  const char* prefix = reinterpret_cast<const char*>(block + kOffPrefix);
  const char* name = reinterpret_cast<const char*>(block + kOffName);
  const size_t prefixLen = strnlen(prefix, kTarPrefixField);
  const size_t nameLen = strnlen(name, kTarNameField);
  size_t at = 0;
  if (prefixLen > 0) {
    memcpy(info->path, prefix, prefixLen);
    info->path[prefixLen] = '/';
    at = prefixLen + 1;
  }
  memcpy(info->path + at, name, nameLen);
  info->path[at + nameLen] = '\0';
  return TarHeaderStatus::kMember;
}

bool TarPathIsSafe(const char* path) {
  if (path[0] == '\0' || path[0] == '/') return false;
  for (const char* p = path; *p != '\0';) {
    const char* end = strchr(p, '/');
    const size_t len = end != nullptr ? static_cast<size_t>(end - p) : strlen(p);
    if (len == 2 && p[0] == '.' && p[1] == '.') return false;
    if (end == nullptr) break;
    p = end + 1;
  }
  return true;
}

// ---- Public operations ----

void TarInit(const char* programName, FILE* stream, int verbose, TarMessageCallback callback) {
  g_tar.hasProgram = programName != nullptr;
  g_tar.program.assign(programName != nullptr ? programName : "");
  g_tar.stream = stream;
  g_tar.verbose = verbose != 0;
  g_tar.callback = callback;
  g_tar.source = nullptr;
  g_tar.conversion = 0;
  const char* end = getenv("KR_TAREND");
  g_tar.tarEnd = end != nullptr ? end[0] : '\0';
  g_tar.lastErrno = 0;
}

void TarSetEntrySource(TarEntrySourceFn source) { g_tar.source = source; }

int TarConversionFunction(int value) {
  g_tar.conversion = value;
  if (value == 0) Message(Level::kListing, "TarConversionFunction: converison disabled", nullptr);
  return g_tar.conversion;
}

const char* TarLastError() { return g_tar.lastErrno != 0 ? ErrorString(g_tar.lastErrno) : ""; }

int TarCreate(const char* archive, int flags, const char* const* entries) {
  StartRun(archive);
  g_tar.fd = open(archive, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (g_tar.fd < 0) {
    Message(Level::kError, "can't open output file %s", archive);
    return kTarNoOutput;
  }
  return FinishWrite(WriteEntries(flags, entries));
}

int TarAppend(const char* archive, const char* const* entries) {
  struct stat st;
  if (stat(archive, &st) != 0 && errno == ENOENT) return TarCreate(archive, kTarBaseName, entries);
  if (TarRead(archive, kTarScan, nullptr) != kTarOk) return kTarNoInput;
  // The scan left the archive open after its end block; take it over.
  const int fd = g_tar.fd;
  g_tar.fd = -1;
  StartRun(archive);
  g_tar.fd = fd;
  if (lseek(fd, -static_cast<off_t>(kTarBlock), SEEK_CUR) < 0) {
    Message(Level::kError, "seek error on %s", archive);
    close(fd);
    g_tar.fd = -1;
    return kTarSeekError;
  }
  return FinishWrite(WriteEntries(kTarBaseName, entries));
}

int TarRead(const char* archive, int mode, const char* targetDir) {
  StartRun(archive);
  const int fd = open(archive, (mode == kTarScan ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) {
    Message(Level::kError, "can't open file %s", archive, errno);
    return mode == kTarExtract ? kTarNoInput : kTarNoOutput;
  }
  Extractor extractor(mode == kTarExtract ? targetDir : nullptr);
  ArchiveInput in(fd);
  TarHeaderInfo info;
  int code = kTarOk;
  for (;;) {
    const ssize_t n = in.Fill();
    if (n < static_cast<ssize_t>(kTarBlock)) {
      const int err = n < 0 ? errno : 0;
      Message(Level::kError, "read error on %s", archive, err);
      code = err != 0 ? err : -1;
      break;
    }
    memcpy(g_header, in.Data(), kTarBlock);
    in.Consume(kTarBlock);
    const TarHeaderStatus status = TarParseHeader(g_header, &info);
    if (status == TarHeaderStatus::kEnd) {
      // Scan mode hands the archive on positioned right after this block.
      if (mode == kTarScan && !in.Settle()) {
        Message(Level::kError, "seek error on %s", archive);
        code = kTarSeekError;
      }
      break;
    }
    if (status == TarHeaderStatus::kBad) {
      Message(Level::kError, "checksum error on %s", archive);
      code = kTarBadHeader;
      break;
    }
    if (mode == kTarList || g_tar.verbose) ListingLine(info);
    if (mode != kTarExtract) {
      if (!in.Skip((info.size + kTarBlock - 1) / kTarBlock * kTarBlock)) {
        Message(Level::kError, "seek error on %s", archive);
        code = kTarSeekError;
        break;
      }
      continue;
    }
    code = ExtractMember(in, info, g_header[kOffType], targetDir, extractor);
    if (code != kTarOk) break;
  }
  if (mode == kTarScan && code == kTarOk)
    g_tar.fd = fd;
  else
    close(fd);
  return code;
}
