// Port lines of config.txt and the networks of enabled.txt.
#include "installer/PortStat.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <new>

#include "installer/instutil.h"

extern const char kSccsPortStat[] = "@(#)PortStat\t1.9 06/11/20";

namespace {

// The host table; owned by this module, filled by LookupNetwork.
std::vector<HostNetwork> hostTable;

constexpr std::string_view kBlanks = " \t\r\n\f\v";
constexpr std::string_view kHostSeparators = " \t,:;";

// Gives an empty view when the text is only blanks; otherwise it cuts from the first to the last
// non-blank character, so inner blanks stay.
std::string_view Trim(std::string_view s) {
  const std::size_t b = s.find_first_not_of(kBlanks);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kBlanks) - b + 1);
}

// The first two words of a line.
std::pair<std::string_view, std::string_view> FirstWords(std::string_view line) {
  // A word that is not found stays an empty view, so a line with one word gives an empty second
  // word.
  std::string_view words[2];
  std::size_t at = 0;
  for (std::string_view& word : words) {
    at = line.find_first_not_of(kBlanks, at);
    if (at == std::string_view::npos) break;
    const std::size_t end = line.find_first_of(kBlanks, at);
    word = line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    at = end;
  }
  return {words[0], words[1]};
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The cast to unsigned char keeps tolower defined for bytes above 127.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

// Processes the text one line at a time: a blank or whitespace-only line keeps only its line feed.
// A line is rewritten only when it does not start with '#', contains the text of some port key
// (the first match in kPortKeys wins), has that key as its first word and "=" as its second. For
// example, base 7000 and offset 2 give "KEY = 7002". Every other line is copied unchanged.
std::string AdjustPortText(std::string_view text, int base, bool* changed) {
  *changed = false;
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t nl = text.find('\n', at);
    const std::string_view line = text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
    const std::string_view ending = nl == std::string_view::npos ? "" : "\n";
    at = nl == std::string_view::npos ? text.size() : nl + 1;
    if (Trim(line).empty()) {
      out += ending;
      continue;
    }
    const PortKey* found = nullptr;
    if (line.front() != '#') {
      for (const PortKey& key : kPortKeys) {
        // The key is first looked for anywhere in the line; the word check below then requires
        // spaces around "=", so "KEY=5" is left as it is.
        if (line.find(key.key) != std::string_view::npos) {
          found = &key;
          break;
        }
      }
    }
    const auto [first, second] = FirstWords(line);
    if (found != nullptr && first == found->key && second == "=") {
      out += std::string(found->key) + " = " + std::to_string(base + found->offset) + "\n";
      *changed = true;
    } else {
      out += line;
      out += ending;
    }
  }
  return out;
}

// Returns NULL on success or when nothing changed; otherwise a message. The new text goes to the
// temporary path and is renamed over the file, so readers see either the old or the whole new
// contents.
const char* AdjustPorts(int base, const char* file, const char* temporary) {
  std::optional<std::string> text = ReadSmallRegularFile(file, kConfigFileLimit);
  if (!text) return "can't open input file";
  struct stat st {};
  // The file keeps its permission bits; 0644 when stat fails.
  const mode_t mode = stat(file, &st) == 0 ? (st.st_mode & 07777) : 0644;
  // A leftover temporary file of an earlier run is replaced; a link there is
  // removed, never written through.
  struct stat old {};
  if (lstat(temporary, &old) == 0 && !S_ISDIR(old.st_mode)) unlink(temporary);
  // O_EXCL together with O_NOFOLLOW makes open fail rather than reuse or follow anything created
  // at the path after the unlink.
  const int fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return "can't create temp file";
  bool changed = false;
  const std::string adjusted = AdjustPortText(*text, base, &changed);
  // When no line matched, the file is left untouched and the empty temporary file is removed.
  if (!changed) {
    close(fd);
    unlink(temporary);
    return nullptr;
  }
  // The data is flushed with fsync and the mode is set before the rename, so the renamed file is
  // complete and has its final mode.
  bool ok = WriteAll(fd, adjusted) && fsync(fd) == 0 && fchmod(fd, mode) == 0;
  if (close(fd) != 0) ok = false;
  if (!ok) {
    unlink(temporary);
    return "can't create temp file";
  }
  if (rename(temporary, file) != 0) {
    unlink(temporary);
    return "failed to rename input file";
  }
  return nullptr;
}

const std::vector<HostNetwork>& HostTable() { return hostTable; }

void ClearHostTable() { hostTable.clear(); }

const char* LookupNetwork(const char* host) {
  struct addrinfo hints {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* found = nullptr;
  const int rc = getaddrinfo(host, nullptr, &hints, &found);
  std::string address;
  if (rc == 0) {
    char text[INET_ADDRSTRLEN] = "";
    const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr) address = text;
    freeaddrinfo(found);
  } else {
    switch (rc) {
      case EAI_NODATA:
      case EAI_ADDRFAMILY:
        return "no IP address available";
      case EAI_FAIL:
        return "unrecoverable error";
      case EAI_AGAIN:
        return "temporary error";
      case EAI_MEMORY:
        return "memory allocation";
      default: {
        // An unknown name may still be a dotted address.
        struct in_addr in {};
        char text[INET_ADDRSTRLEN] = "";
        if (inet_pton(AF_INET, host, &in) != 1 || inet_ntop(AF_INET, &in, text, sizeof text) == nullptr) {
          return "name not found";
        }
        address = text;
      }
    }
  }
  const std::size_t dot = address.rfind('.');
  if (dot == std::string::npos) return "unexpected IP address format";
  // The size limit is checked before the push, so the table never holds more than kHostTableMax
  // entries.
  if (hostTable.size() >= kHostTableMax) return "internal administration exceeded";
  try {
    hostTable.push_back({address.substr(0, dot + 1) + "0", host});
  } catch (const std::bad_alloc&) {
    return "memory allocation";
  }
  return nullptr;
}

// The local host is looked up first, and its failure is printed only at level 2 or higher. Listed
// names, separated by blanks, commas, colons or semicolons, always report a failure. A name
// already in the table (case-insensitive) is skipped.
void AddHosts(const char* list, FILE* errors, FILE* progress, int level) {
  char local[HOST_NAME_MAX + 1] = "";
  if (gethostname(local, sizeof local) == 0) {
    local[HOST_NAME_MAX] = '\0';
    if (level >= 1) std::fprintf(progress, "Requesting IP address for %s...\n", local);
    const char* failure = LookupNetwork(local);
    if (failure != nullptr && level >= 2) std::fprintf(errors, "Address range for %s skipped (%s)\n", local, failure);
  }
  const std::string_view names = list == nullptr ? "" : list;
  std::size_t at = 0;
  while ((at = names.find_first_not_of(kHostSeparators, at)) != std::string_view::npos) {
    const std::size_t end = names.find_first_of(kHostSeparators, at);
    const std::string name(names.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    at = end;
    bool known = false;
    for (const HostNetwork& entry : hostTable) known = known || EqualNoCase(entry.host, name);
    if (known) continue;
    if (level >= 1) std::fprintf(progress, "Requesting IP address for %s...\n", name.c_str());
    std::fflush(progress);
    if (const char* failure = LookupNetwork(name.c_str())) {
      std::fprintf(errors, "Address range for %s skipped (%s)\n", name.c_str(), failure);
    }
  }
  std::fflush(progress);
  std::fflush(errors);
}

// Keeps only the first entry of each network, with a /24 mask and its host name as a comment,
// between the Begin and End lines.
std::string EnabledFileText(const std::vector<HostNetwork>& table) {
  std::string text = "# Initial content generated by installer program.\nBegin: SRV, LDF, LCM, LCS\n";
  std::vector<std::string_view> written;
  for (const HostNetwork& entry : table) {
    bool seen = false;
    for (std::string_view network : written) seen = seen || network == entry.network;
    if (seen) continue;
    written.push_back(entry.network);
    text += entry.network + "\t255.255.255.0\t\t# " + entry.host + "\n";
  }
  return text + "End\n";
}

int WriteEnabledFile(const char* path) {
  // Returns 0 without writing when the table is empty, 1 when the file was replaced, and -1 when
  // replacing failed.
  if (hostTable.empty()) return 0;
  return ReplaceFileContents(path, EnabledFileText(hostTable), 0644) ? 1 : -1;
}

PortAnswer CheckAlternativePort(std::string_view answer, int* port) {
  if (answer.empty()) return PortAnswer::kEmpty;
  if (answer.find_first_not_of("0123456789") != std::string_view::npos) return PortAnswer::kIllegal;
  // Written as it prints: no leading zero (a lone "0" is a number).
  if (answer.size() > 1 && answer.front() == '0') return PortAnswer::kIllegal;
  // With at most five digits, stoi cannot overflow. For example, "123456" is out of range before
  // conversion and "08080" is illegal.
  if (answer.size() > 5) return PortAnswer::kOutOfRange;
  const int value = std::stoi(std::string(answer));
  // *port is written only for an accepted answer.
  if (value < kAlternativePortMin || value > kPortMax) return PortAnswer::kOutOfRange;
  *port = value;
  return PortAnswer::kAccepted;
}
