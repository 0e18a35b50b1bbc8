// The service journal.  See LCM_XML_Journal.h.
#include "lcm/LCM_XML_Journal.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "containers/TStrings.h"
#include "containers/TText.h"
#include "ext/ExtErrors.h"
#include "ext/ExtFiles.h"
#include "ext/ExtLibXml.h"
#include "ext/ExtProgs.h"
#include "ext/ExtStrings.h"
#include "lcm/LCM_Errors.h"
#include "lcm/LCM_FileFunc.h"
#include "lcm/LCM_FileFunc_Output.h"
#include "lcm/LCM_ProfileFunc.h"
#include "util/GetTime.h"
#include "util/kr_tar.h"

namespace {

// Error codes passed to SetLcmError; the header lists for each public function the ones it can
// report.
constexpr int kErrNoOutputOpen = 16;
constexpr int kErrOtherOutputOpen = 20;
constexpr int kErrIllegalFileName = 22;
constexpr int kErrXmlData = 24;
constexpr int kErrTar = 25;
constexpr int kErrCopyFile = 33;
constexpr int kErrOpenFile = 52;
constexpr int kErrTouchFile = 56;
constexpr int kErrFileNotFound = 60;
constexpr int kErrSaveFile = 65;
constexpr int kErrOpenJournal = 92;
constexpr int kErrCloseJournal = 93;
constexpr int kErrWriteJournal = 95;
constexpr int kErrNoLatestJournal = 99;
constexpr int kErrOdbc = 256;

/// Largest pointer file, journal and generic XML file read.
constexpr int64_t kPointerFileMax = 4096;
// Upper bound, 256 MiB, on the bytes read from a journal or from a generic XML source before it is
// copied into the area.
constexpr int64_t kJournalMax = int64_t{256} << 20;
// Size of the buffer that formats the tar failure context; snprintf truncates longer text.
constexpr std::size_t kContextSize = 2048;

// The journal of this process: owned by this module, reset by
// OpenXMLOutput and CloseXMLOutput, extended by the entry writers.
struct Journal {
  // Full path of the current journal; empty means no journal is open, which RequireOpenJournal
  // checks.
  std::string path;
  // Numbers e_seqnr; it is incremented per event and restored when the append fails, so numbers
  // stay consecutive on disk.
  int eventSeq = 0;
  int questionSeq = 0;
  bool serviceOpen = false;
  bool serviceOutputOpen = false;
  bool connectionsOpen = false;
  // Set only after an event entry has been appended, so the placeholder connection precedes only
  // the first event.
  bool eventPlaceholderWritten = false;
  std::string hostName;
  // Each key is the profile name, a 0x01 byte and the built profile data, so the same profile with
  // changed data counts as a new connection. The index into this vector is the connection index
  // handed to callers.
  std::vector<std::string> connectionKeys;    // profile 0x01 profile data
  std::vector<std::string> connectionStamps;  // parallel to the keys
  // Each entry is a definition path, a 0x01 byte and the name of its copy in the area; only the
  // prefix up to the 0x01 is matched.
  std::vector<std::string> linkedQuestions;   // definition path 0x01 copy name
  // Base names collected by PutGenericXml while the journal is open; CloseXMLOutput writes them as
  // additional_info lines.
  std::vector<std::string> additionalFiles;
};
Journal g_journal;

// Always returns 0, so callers can write "return Fail(...)" as their failure result.
int Fail(const char* operation, int code, const std::string& context, LcmError* error) {
  SetLcmError(operation, code, context.c_str(), error);
  return 0;
}
// Copies the lower-level OS error into the LcmError first, then sets the operation, code and
// context over it.
int FailOs(const char* operation, int code, const std::string& context, const ExtError& lower, LcmError* error) {
  CopyExtErrorToOs(&lower, error);
  return Fail(operation, code, context, error);
}

std::string Text(const char* s) { return s != nullptr ? s : ""; }

/// The open area's checks every journal writer makes.
int RequireOpenJournal(const char* operation, LcmError* error) {
  // The output must be open and OpenXMLOutput must have succeeded since the last CloseXMLOutput.
  if (!IsOutputOpen() || g_journal.path.empty()) return Fail(operation, kErrNoOutputOpen, "", error);
  return 1;
}

/// Appends a whole entry to the journal with one write and closes it, so
/// the entry is in the file when the call returns.
int AppendToJournal(const std::string& text, ExtError* error) {
  ClearExtError(error);
  // There is no O_CREAT, so the file must already exist (MakeUniqueFile creates it). O_APPEND puts
  // every write at the end, and O_NOFOLLOW refuses a symbolic link as the final path component.
  const int fd = ::open(g_journal.path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    SetExtError(errno, g_journal.path.c_str(), error);
    return 0;
  }
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // An interrupted write is retried; a zero-byte write is reported as EIO so the loop cannot
    // spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      SetExtError(n < 0 ? errno : EIO, g_journal.path.c_str(), error);
      ::close(fd);
      return 0;
    }
    done += static_cast<std::size_t>(n);
  }
  // A failing close is reported too, because a write error can first appear there.
  if (::close(fd) != 0) {
    SetExtError(errno, g_journal.path.c_str(), error);
    return 0;
  }
  return 1;
}

/// Markup pieces, one line each.
std::string Open(const char* element) { return std::string("<") + element + ">\n"; }
std::string Close(const char* element) { return std::string("</") + element + ">\n"; }
// Escaped content, for names and other short values.
std::string Simple(const char* element, std::string_view value) {
  return std::string("<") + element + ">" + XmlEscape(value) + "</" + element + ">\n";
}
// CDATA content, for free text and profile data that may hold markup characters.
std::string SimpleCData(const char* element, std::string_view value) {
  return std::string("<") + element + ">" + XmlCData(value) + "</" + element + ">\n";
}
std::string Attr(std::string_view value) { return XmlEscape(value); }

std::string ConnectionStamp() {
  unsigned long seconds = 0;
  unsigned long milliseconds = 0;
  GetTimeOfDay(&seconds, &milliseconds);
  char ms[8];
  // The remainder keeps three digits: 7 ms gives "007", and the stamp becomes the 14 time digits
  // followed by those 3.
  std::snprintf(ms, sizeof ms, "%03lu", milliseconds % 1000);
  return FormatTime(static_cast<time_t>(seconds), "%Y%m%d%H%M%S") + ms;
}

std::string ConnectionEntry(const std::string& code, const std::string& host, const std::string& profile,
                            const std::string& data, const std::string& interfaceName,
                            const std::string& templateName, const std::string& type) {
  // The profile data goes in a CDATA section because it holds quotes and semicolons (see
  // BuildProfileData).
  return Open("connection") + Open("conninfo") + "<conndata c_code=\"" + Attr(code) + "\">\n" +
         Simple("c_hostname", host) + Simple("c_profile_name", profile) + SimpleCData("c_profile", data) +
         Simple("c_interface", interfaceName) + Simple("c_template", templateName) + Simple("c_type", type) +
         Close("conndata") + Close("conninfo") + Close("connection");
}

std::string OrNA(const std::optional<std::string>& value) {
  // Both an absent value and an empty string become kNotAvailable.
  return value && !value->empty() ? *value : std::string(kNotAvailable);
}

std::string EventTypeLetter(const std::optional<std::string>& type) {
  // Only "i", "w" and "f" pass unchanged; an absent value or any other value, such as "x", gives
  // "c".
  if (type && (*type == "i" || *type == "w" || *type == "f")) return *type;
  return "c";
}

/// The operating-system user as "name;uid".
std::string OsUser() {
  const uid_t uid = ::getuid();
  const struct passwd* pw = ::getpwuid(uid);
  // A missing passwd entry leaves the name empty, so uid 1000 would give ";1000".
  return std::string(pw != nullptr && pw->pw_name != nullptr ? pw->pw_name : "") + ";" + std::to_string(uid);
}

/// Writes the rewritten journal lines through a new file renamed over it.
int SaveJournalLines(const std::string& path, const TText& lines, ExtError* error) {
  std::string content;
  // Each line, the last included, ends with a line feed.
  for (int64_t i = 0; i < lines.count; ++i) {
    content += lines.str(i);
    content += '\n';
  }
  return WriteWorkspaceFile(path.c_str(), content, WorkspaceWrite::kReplace, error);
}

/// Registers a failure of PutGenericXml as a warning event of the journal.
void ReportGenericFailure(const LcmError& failure) {
  const time_t now = std::time(nullptr);
  LcmEvent event;
  event.program = "LCM";
  event.connectionCode = kNoConnectionCode;
  event.eventType = "w";
  event.date = FormatTime(now, "%Y-%m-%d");
  event.time = FormatTime(now, "%H:%M:%S");
  event.osUser = OsUser();
  std::string description = failure.lcmText;
  // The context is added in brackets only when it is non-empty, as in "text [context]".
  if (failure.lcmContext[0] != '\0') description += std::string(" [") + failure.lcmContext + "]";
  event.errorDescription = description;
  LcmError ignored;
  // The result is ignored. With no journal open, WriteXML_Event fails its open check and the
  // warning is simply not recorded.
  WriteXML_Event(event, &ignored);
}

}  // namespace

// ---------------------------------------------------------------- text helpers

std::string XmlEscape(std::string_view text) {
  // Apostrophes are not escaped, so every attribute built with this in the file is enclosed in
  // double quotes.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string XmlCData(std::string_view text) {
  std::string out = "<![CDATA[";
  std::size_t start = 0;
  // Each "]]>" is split after its "]]". For "a]]>b" the result is "<![CDATA[a]]]]><![CDATA[>b]]>",
  // and the parsed text is again "a]]>b".
  for (std::size_t at; (at = text.find("]]>", start)) != std::string_view::npos; start = at + 2) {
    out.append(text.substr(start, at + 2 - start));
    out += "]]><![CDATA[";
  }
  out.append(text.substr(start));
  out += "]]>";
  return out;
}

std::string ConnectionCode(long index) {
  // Any index outside the stamps recorded in this journal, -1 included, gives kNoConnectionCode.
  // After CloseXMLOutput clears the stamps, every index does.
  if (index < 0 || static_cast<std::size_t>(index) >= g_journal.connectionStamps.size()) return kNoConnectionCode;
  // For host "h" and index 2 the code is "_h_" followed by that connection's stamp, then "_2".
  return "_" + g_journal.hostName + "_" + g_journal.connectionStamps[static_cast<std::size_t>(index)] + "_" +
         std::to_string(index);
}

int ParseLatestServiceName(std::string_view bytes, std::string* name) {
  if (name != nullptr) name->clear();
  // At most one trailing line feed and then one carriage return are removed, so "a.xml\r\n" yields
  // "a.xml".
  if (!bytes.empty() && bytes.back() == '\n') bytes.remove_suffix(1);
  if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
  // An empty value, or a remaining line feed or NUL byte, means more than one line or binary
  // content, so "a\nb" is rejected.
  if (bytes.empty() || bytes.find_first_of(std::string_view("\n\0", 2)) != std::string_view::npos) return 0;
  const std::string line(bytes);
  // The name is used as a file of the area: only a plain file name.
  if (!IsWorkspaceName(line.c_str())) return 0;
  if (name != nullptr) *name = line;
  return 1;
}

// ---------------------------------------------------------------- profile data

int BuildProfileData(const char* profile, std::string* data, LcmError* error) {
  ClearLcmError(error);
  if (data != nullptr) data->clear();
  std::string templateName;
  std::string type;
  std::string interfaceName;
  // Only the interface name is used here; it decides whether the ODBC data source is read.
  if (!GetTemplateAndTypeFromProfile(profile, &templateName, &type, &interfaceName, error)) return 0;
  TStrings entries;
  TStrings attributes;
  if (!GetDataFromProfile(profile, entries, error) || !GetAttrFromProfile(profile, attributes, error)) return 0;
  std::vector<std::string> items;
  if (interfaceName == kOdbcInterface) {
    auto value = [&](const char* key) {
      for (const std::string& entry : entries.items) {
        // A prefix test: the first entry starting with the key gives the text after the key, and
        // no match gives an empty string.
        if (entry.rfind(key, 0) == 0) return entry.substr(std::strlen(key));
      }
      return std::string();
    };
    const std::string dsn = value("DSN=");
    std::string ini = value("ODBCINI=");
    // When the profile names no ODBCINI, the default ini path is used.
    if (ini.empty()) GetODBCIniPath(&ini);
    TTextPtr keys;
    TTextPtr values;
    ExtError lower;
    if (!TText__Create(&keys) || !TText__Create(&values) ||
        !GetAllKeyValuesForDSN(ini.c_str(), dsn.c_str(), keys.get(), values.get(), &lower)) {
      return FailOs("BuildProfileData", kErrOdbc, Text(profile), lower, error);
    }
    // Pairs are taken up to the shorter of the two lists.
    for (int64_t i = 0; i < keys->count && i < values->count; ++i) {
      items.push_back(keys->str(i) + "=" + values->str(i));
    }
  }
  for (std::size_t i = 0; i < entries.items.size(); ++i) {
    // An entry with no attribute at its index counts as having an empty attribute and is kept.
    const std::string attribute = i < attributes.items.size() ? attributes.items[i] : std::string();
    // Entries whose attribute string contains "p" are left out of the recorded data.
    if (attribute.find('p') == std::string::npos) items.push_back(entries.items[i]);
  }
  if (data != nullptr) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      // Items {"DSN=x", "UID=u"} give "DSN=x";"UID=u", each quoted and separated by semicolons.
      if (i > 0) *data += ';';
      *data += "\"" + items[i] + "\"";
    }
  }
  return 1;
}

// ---------------------------------------------------------------- journal

int OpenXMLOutput(const char* outputName, LcmError* error) {
  constexpr const char* kOp = "OpenXMLOutput";
  ClearLcmError(error);
  if (!CheckAreaName(outputName, kOp, error)) return 0;
  if (!IsOutputOpen()) return Fail(kOp, kErrNoOutputOpen, outputName, error);
  if (!IsCurrentOutput(outputName)) return Fail(kOp, kErrOtherOutputOpen, outputName, error);
  // All per-journal state is reset, including counters, connections, links and pending additional
  // files.
  g_journal = Journal{};
  ExtError lower;
  // A failing or empty host name lookup falls back to "Unknown", which then appears in every
  // connection code.
  if (!GetHostName(&g_journal.hostName, &lower) || g_journal.hostName.empty()) g_journal.hostName = "Unknown";
  const std::string area = GetOutputPath(outputName);
  std::string path;
  if (!MakeUniqueFile(area.c_str(), kServiceJournalPrefix, kServiceJournalSuffix, &path, &lower)) {
    return FailOs(kOp, kErrOpenJournal, outputName, lower, error);
  }
  const std::string pointer = JoinPath(area.c_str(), kLatestServiceFile);
  // The pointer file is rewritten to name the new journal before any content is written to it.
  if (!WriteWorkspaceFile(pointer.c_str(), BaseName(path.c_str()) + "\n", WorkspaceWrite::kReplace, &lower)) {
    return FailOs(kOp, kErrOpenJournal, outputName, lower, error);
  }
  TStrings dtd;
  const std::string dtdPath = GetDtdFile(kServiceDtdName);
  // The DTD is embedded inline as the internal subset of the DOCTYPE, one line at a time.
  if (!LoadWorkspaceLines(dtdPath.c_str(), dtd, &lower)) return FailOs(kOp, kErrOpenJournal, outputName, lower, error);
  std::string opening = "<?xml version=\"1.0\"?>\n<!DOCTYPE user_service [\n";
  for (const std::string& line : dtd.items) opening += line + "\n";
  opening += "]>\n" + Open("user_service") + Open("service") + Open("service_output") + Open("connections");
  // The path is set before the first append because AppendToJournal writes to g_journal.path. It
  // is cleared again on failure so the other writers see no open journal.
  g_journal.path = path;
  if (!AppendToJournal(opening, &lower)) {
    g_journal.path.clear();
    return FailOs(kOp, kErrOpenJournal, outputName, lower, error);
  }
  // These flags tell CloseXMLOutput which elements the opening left open.
  g_journal.serviceOpen = g_journal.serviceOutputOpen = g_journal.connectionsOpen = true;
  return 1;
}

int WriteXML_ConnectionInfo(const char* profile, long* connectionIndex, LcmError* error) {
  constexpr const char* kOp = "WriteXML_ConnectionInfo";
  ClearLcmError(error);
  // -1 is the answer on every failure; ConnectionCode turns it into kNoConnectionCode.
  if (connectionIndex != nullptr) *connectionIndex = -1;
  if (!RequireOpenJournal(kOp, error)) return 0;
  std::string templateName;
  std::string type;
  std::string interfaceName;
  std::string data;
  if (!GetTemplateAndTypeFromProfile(profile, &templateName, &type, &interfaceName, error) ||
      !BuildProfileData(profile, &data, error)) {
    return Fail(kOp, kErrWriteJournal, "", error);
  }
  const std::string key = Text(profile) + '\x01' + data;
  // A connection already written in this journal is not written again; its existing index is
  // returned.
  for (std::size_t i = 0; i < g_journal.connectionKeys.size(); ++i) {
    if (g_journal.connectionKeys[i] == key) {
      if (connectionIndex != nullptr) *connectionIndex = static_cast<long>(i);
      return 1;
    }
  }
  // The key and stamp are pushed before the append so that ConnectionCode(index) can find the
  // stamp. Both are popped on failure so a later call retries the write.
  g_journal.connectionKeys.push_back(key);
  g_journal.connectionStamps.push_back(ConnectionStamp());
  const long index = static_cast<long>(g_journal.connectionKeys.size()) - 1;
  ExtError lower;
  if (!AppendToJournal(ConnectionEntry(ConnectionCode(index), g_journal.hostName, Text(profile), data,
                                       BaseName(interfaceName.c_str()), templateName, type),
                       &lower)) {
    g_journal.connectionKeys.pop_back();
    g_journal.connectionStamps.pop_back();
    return FailOs(kOp, kErrWriteJournal, "", lower, error);
  }
  if (connectionIndex != nullptr) *connectionIndex = index;
  return 1;
}

int WriteXML_Question(long connectionIndex, const char* group, const char* question, const char* questionNumber,
                      const char* startTime, const char* endTime, int exitCode, const char* outputDocument,
                      const char* binaryOutput, const char* logDocument, LcmError* error) {
  constexpr const char* kOp = "WriteXML_Question";
  ClearLcmError(error);
  if (!RequireOpenJournal(kOp, error)) return 0;
  ++g_journal.questionSeq;
  const std::string definition = GetGroupFile(Text(group).c_str(), Text(question).c_str());
  const std::string prefix = definition + '\x01';
  std::string link;
  bool linked = false;
  for (const std::string& entry : g_journal.linkedQuestions) {
    // The prefix includes the 0x01 byte, so definition "a/b" does not match an entry for "a/bc".
    if (entry.rfind(prefix, 0) == 0) linked = true;
  }
  const std::string number = XmlEscape(Text(questionNumber));
  ExtError lower;
  if (!linked) {
    std::string area;
    GetCurrentOutputPath(&area);
    std::string copy;
    // The definition copy gets a unique name with the journal suffix in the current output area.
    if (!MakeUniqueFile(area.c_str(), "", kServiceJournalSuffix, &copy, &lower)) {
      return FailOs(kOp, kErrWriteJournal, definition, lower, error);
    }
    LcmError copyError;
    if (!CopyBCryptedFile(1, definition.c_str(), copy.c_str(), &copyError)) {
      ::unlink(copy.c_str());
      CopyLcmError(&copyError, error);
      return Fail(kOp, kErrWriteJournal, definition, error);
    }
    const std::string copyName = BaseName(copy.c_str());
    // The link is recorded before the append, so a later answer to this definition writes
    // q_link_ref even if this entry failed to append.
    g_journal.linkedQuestions.push_back(prefix + copyName);
    link = "<q_link q_nr_id=\"Q" + number + "\" href=\"" + Attr(copyName) + "\"></q_link>\n";
  } else {
    link = "<q_link_ref q_nr_idref=\"Q" + number + "\"></q_link_ref>\n";
  }
  std::string entry = Open("connection") + Open("conninfo") + "<connref c_code=\"" +
                      Attr(ConnectionCode(connectionIndex)) + "\"></connref>\n" + Close("conninfo") +
                      Open("questions") + "<question q_seqnr=\"" + std::to_string(g_journal.questionSeq) + "\">\n" +
                      Open("q_info") + link + Close("q_info") + "<data_instance s_dt=\"" + Attr(Text(startTime)) +
                      "\" e_dt=\"" + Attr(Text(endTime)) + "\" exitcode=\"" + std::to_string(exitCode) + "\">\n" +
                      "<data_out href=\"" + Attr(BaseName(Text(outputDocument).c_str())) + "\"></data_out>\n";
  // The data_bin_out element is written only for a non-empty binary output; data_out and data_log
  // are always written.
  if (binaryOutput != nullptr && binaryOutput[0] != '\0') {
    entry += "<data_bin_out bref=\"" + Attr(BaseName(binaryOutput)) + "\"></data_bin_out>\n";
  }
  entry += "<data_log href=\"" + Attr(BaseName(Text(logDocument).c_str())) + "\"></data_log>\n" +
           Close("data_instance") + Close("question") + Close("questions") + Close("connection");
  if (!AppendToJournal(entry, &lower)) return FailOs(kOp, kErrWriteJournal, g_journal.path, lower, error);
  return 1;
}

int WriteXML_Event(const LcmEvent& event, LcmError* error) {
  constexpr const char* kOp = "WriteXML_Event";
  ClearLcmError(error);
  if (!RequireOpenJournal(kOp, error)) return 0;
  ExtError lower;
  std::string href;
  // Only an existing regular file is attached. It is copied under a unique name with kErefSuffix,
  // then the original is removed, so the attachment is moved into the area.
  if (event.attachment && !event.attachment->empty() && IsRegularFile(event.attachment->c_str())) {
    std::string area;
    GetCurrentOutputPath(&area);
    std::string copy;
    if (!MakeUniqueFile(area.c_str(), "", kErefSuffix, &copy, &lower) ||
        !CopyFile(event.attachment->c_str(), copy.c_str(), &lower)) {
      // A unique file created before a failed copy is removed.
      if (!copy.empty()) ::unlink(copy.c_str());
      return FailOs(kOp, kErrWriteJournal, *event.attachment, lower, error);
    }
    ::unlink(event.attachment->c_str());
    href = BaseName(copy.c_str());
  }
  std::string entry;
  if (!g_journal.eventPlaceholderWritten) {
    // Every value of the placeholder is kNotAvailable; later events point to it through
    // kEventConnectionCode.
    entry = ConnectionEntry(kEventConnectionCode, kNotAvailable, kNotAvailable, kNotAvailable, kNotAvailable,
                            kNotAvailable, kNotAvailable);
  }
  ++g_journal.eventSeq;
  entry += Open("connection") + Open("conninfo") + "<connref c_code=\"" + kEventConnectionCode + "\"></connref>\n" +
           Close("conninfo") + "<event e_program=\"" + Attr(OrNA(event.program)) + "\" e_c_code=\"" +
           Attr(OrNA(event.connectionCode)) + "\" e_c_profile_name=\"" + Attr(OrNA(event.profileName)) +
           "\" e_type=\"" + EventTypeLetter(event.eventType) + "\" e_seqnr=\"" + std::to_string(g_journal.eventSeq) +
           "\">\n" + Simple("e_hostname", OrNA(event.hostName)) + Simple("e_date", OrNA(event.date)) +
           Simple("e_time", OrNA(event.time)) + Simple("e_os_user", OrNA(event.osUser)) +
           Simple("e_user", OrNA(event.user)) + Simple("e_quest", OrNA(event.question)) +
           SimpleCData("e_qdesc", OrNA(event.questionDescription)) +
           SimpleCData("e_edesc", OrNA(event.errorDescription)) +
           SimpleCData("e_ddesc", OrNA(event.detailDescription)) +
           Simple("e_href", href.empty() ? std::string(kNotAvailable) : href) + Close("event") + Close("connection");
  if (!AppendToJournal(entry, &lower)) {
    --g_journal.eventSeq;
    return FailOs(kOp, kErrWriteJournal, g_journal.path, lower, error);
  }
  g_journal.eventPlaceholderWritten = true;
  return 1;
}

int CloseXMLOutput(LcmError* error) {
  constexpr const char* kOp = "CloseXMLOutput";
  ClearLcmError(error);
  if (!RequireOpenJournal(kOp, error)) return 0;
  std::string closing;
  // Elements close in reverse order of opening. The additional_info lines come after the closing
  // service tag, inside user_service.
  if (g_journal.connectionsOpen) closing += Close("connections");
  if (g_journal.serviceOutputOpen) closing += Close("service_output");
  if (g_journal.serviceOpen) closing += Close("service");
  for (const std::string& file : g_journal.additionalFiles) {
    closing += "<additional_info href=\"" + Attr(file) + "\"></additional_info>\n";
  }
  closing += Close("user_service");
  ExtError lower;
  // The state is reset even when this write fails, so the journal counts as closed either way. The
  // host name is kept across the reset.
  const int written = AppendToJournal(closing, &lower);
  const std::string path = g_journal.path;
  const std::string host = g_journal.hostName;
  g_journal = Journal{};
  g_journal.hostName = host;
  if (!written) return FailOs(kOp, kErrCloseJournal, path, lower, error);
  return 1;
}

int GetLatestXMLServiceName(const char* outputName, std::string* name, int takeLock, LcmError* error) {
  constexpr const char* kOp = "GetLatestXMLServiceName";
  constexpr const char* kLockOp = "GetLatestLXServiceName";
  ClearLcmError(error);
  if (name != nullptr) name->clear();
  if (!CheckAreaName(outputName, kOp, error)) return 0;
  // Without takeLock the caller must coordinate access itself; AppendAdditionalXmlFile reads this
  // way.
  if (takeLock && !LockOutput(outputName, kLockOp, error)) return 0;
  const std::string pointer = GetOutputFile(outputName, kLatestServiceFile);
  ExtError lower;
  std::string bytes;
  std::string found;
  const int read = ReadProductFile(pointer.c_str(), kPointerFileMax, &bytes, &lower);
  // Pointer content that is readable but invalid clears the lower error, so code 99 then carries
  // no OS error. A failed read keeps its OS error for the report.
  if (read && !ParseLatestServiceName(bytes, &found)) ClearExtError(&lower);
  if (takeLock) {
    LcmError unlockError;
    // An unlock failure takes precedence over the read result.
    if (!UnlockOutput(outputName, kLockOp, &unlockError)) {
      CopyLcmError(&unlockError, error);
      return 0;
    }
  }
  if (found.empty()) return FailOs(kOp, kErrNoLatestJournal, pointer, lower, error);
  if (name != nullptr) *name = found;
  return 1;
}

int AppendAdditionalXmlFile(const char* outputName, const char* fileName, LcmError* error) {
  constexpr const char* kOp = "AppendAdditionalXmlFile";
  ClearLcmError(error);
  std::string journalName;
  // The lock is not taken here; the journal named by the pointer file is the one that gets the
  // line.
  if (!GetLatestXMLServiceName(outputName, &journalName, 0, error)) return 0;
  const std::string area = GetOutputPath(outputName);
  const std::string journal = JoinPath(area.c_str(), journalName.c_str());
  ExtError lower;
  if (!IsRegularFile(journal.c_str())) {
    // When the journal is not present as a file, it is taken from kOutputTarName: the archive is
    // extracted into the area and then removed.
    const std::string tar = JoinPath(area.c_str(), kOutputTarName);
    if (!IsRegularFile(tar.c_str())) return Fail(kOp, kErrFileNotFound, tar, error);
    TarInit(nullptr, nullptr, 0, nullptr);
    const int code = TarRead(tar.c_str(), kTarExtract, area.c_str());
    if (code != kTarOk) {
      char context[kContextSize];
      std::snprintf(context, sizeof context, "TarError:%d [%s, %s]", code, outputName, tar.c_str());
      return Fail(kOp, kErrTar, context, error);
    }
    if (!RemoveFile(tar.c_str(), &lower)) return FailOs(kOp, 54, tar, lower, error);
  }
  TTextPtr lines;
  // The journal is read as lines, limited to kJournalMax bytes.
  if (!TText__Create(&lines) || !ReadProductLinesLimited(journal.c_str(), kJournalMax, lines.get(), &lower)) {
    return FailOs(kOp, kErrOpenFile, journal, lower, error);
  }
  const std::string line = "<additional_info href=\"" + XmlEscape(Text(fileName)) + "\"></additional_info>";
  // The position passed is the index of the last line, which CloseXMLOutput writes as the closing
  // user_service tag; an empty journal gets position 0. For 10 lines the position is 9.
  if (!TText__Insert(lines.get(), line.c_str(), lines->count > 0 ? lines->count - 1 : 0)) {
    SetExtError(ENOMEM, journal.c_str(), &lower);
    return FailOs(kOp, kErrSaveFile, journal, lower, error);
  }
  if (!SaveJournalLines(journal, *lines, &lower)) return FailOs(kOp, kErrSaveFile, journal, lower, error);
  return 1;
}

int PutGenericXml(const char* outputName, const char* fileName, const char* sourcePath, LcmError* error) {
  constexpr const char* kOp = "PutGenericXml";
  ClearLcmError(error);
  if (!CheckAreaName(outputName, kOp, error)) return 0;
  bool tookLock = false;
  // If the area is already locked, it must be the output open in this process, and this call
  // neither takes nor releases the lock. Otherwise the call takes the lock and releases it on
  // every exit.
  if (IsOutputLocked(outputName)) {
    if (!IsOutputOpen()) return Fail(kOp, kErrNoOutputOpen, outputName, error);
    if (!IsCurrentOutput(outputName)) return Fail(kOp, kErrOtherOutputOpen, outputName, error);
  } else {
    if (!LockOutput(outputName, kOp, error)) return 0;
    tookLock = true;
  }
  // Every failure from here: the lock released, the failure journalled as a
  // warning, the source removed.
  auto fail = [&]() {
    if (tookLock) {
      LcmError ignored;
      UnlockOutput(outputName, kOp, &ignored);
    }
    // The warning is written from the LcmError already set by the failing step, so each caller
    // sets it before calling fail().
    ReportGenericFailure(*error);
    if (sourcePath != nullptr && IsRegularFile(sourcePath)) ::unlink(sourcePath);
    return 0;
  };
  auto release = [&]() {
    // An unlock failure makes the whole call fail after the work is done.
    if (tookLock && !UnlockOutput(outputName, kOp, error)) return 0;
    return 1;
  };
  std::string target;
  if (fileName != nullptr && fileName[0] != '\0') {
    // The name is checked before ".xml" is added.
    if (!IsWorkspaceName(fileName)) {
      Fail(kOp, kErrIllegalFileName, fileName, error);
      return fail();
    }
    target = fileName;
    const std::size_t dot = target.rfind('.');
    // The suffix test is case-sensitive: "data" becomes "data.xml", "a.txt" becomes "a.txt.xml",
    // "b.xml" is kept and "B.XML" becomes "B.XML.xml".
    if (dot == std::string::npos || target.compare(dot + 1, std::string::npos, "xml") != 0) target += ".xml";
    target = GetOutputFile(outputName, target.c_str());
  }
  // Nothing to put: nothing done (and no empty unique file left behind).
  if (sourcePath == nullptr || !IsRegularFile(sourcePath)) return release();
  ExtError lower;
  // The source is validated before any target file is created, so invalid XML leaves nothing in
  // the area.
  if (!ValidateXml(sourcePath, 0, 0, 0, &lower)) {
    CopyExtErrorToDb(&lower, error);
    Fail(kOp, kErrXmlData, lower.context, error);
    return fail();
  }
  if (target.empty()) {
    // Without a file name, the target is a new unique file with the journal suffix in the area.
    if (!MakeUniqueFile(GetOutputPath(outputName).c_str(), "", kServiceJournalSuffix, &target, &lower)) {
      FailOs(kOp, kErrTouchFile, GetOutputPath(outputName), lower, error);
      return fail();
    }
  }
  std::string bytes;
  // The copy is limited to kJournalMax bytes and replaces any existing file of that name.
  if (!ReadProductFile(sourcePath, kJournalMax, &bytes, &lower) ||
      !WriteWorkspaceFile(target.c_str(), bytes, WorkspaceWrite::kReplace, &lower)) {
    FailOs(kOp, kErrCopyFile, target, lower, error);
    return fail();
  }
  ::unlink(sourcePath);
  const std::string base = BaseName(target.c_str());
  // While this process has the area's journal open, the name waits for CloseXMLOutput. Otherwise
  // the line is inserted into the latest journal on disk at once.
  if (IsCurrentOutput(outputName) && !g_journal.path.empty()) {
    g_journal.additionalFiles.push_back(base);
  } else if (!AppendAdditionalXmlFile(outputName, base.c_str(), error)) {
    return fail();
  }
  return release();
}
