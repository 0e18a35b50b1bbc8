// The service journal: while an output area is open, one XML document per
// opening ("lx_service_<stamp>_NNN.xml", described by lx_service.dtd)
// records the connections used, the questions answered on them with the
// output and log documents of each run, the events (errors and notices) and
// the additional XML files put into the area.  The file "latest_lx_service"
// of the area names the newest journal.
//
// The journal is written incrementally: every entry is built whole and
// appended with one write before the call returns, so the file on disk
// always holds everything written so far; the pointer file and a journal
// that gets a line inserted later are rewritten through a new file renamed
// over the old one, so a reader never sees them half-written.
//
// Not reentrant: the journal state is process-wide and belongs to the
// single thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct LcmError;

/// Prefix and suffix of journal files; the pointer file; the journal's DTD.
inline constexpr const char* kServiceJournalPrefix = "lx_service_";
inline constexpr const char* kServiceJournalSuffix = ".xml";
inline constexpr const char* kLatestServiceFile = "latest_lx_service";
inline constexpr const char* kServiceDtdName = "lx_service.dtd";
/// Code of "no connection" and of the placeholder connection of events.
inline constexpr const char* kNoConnectionCode = "NA";
inline constexpr const char* kEventConnectionCode = "event";
/// Interface whose profiles name an ODBC data source.
inline constexpr const char* kOdbcInterface = "lcs_odbc";
/// Written for an absent or empty member of an event.
inline constexpr const char* kNotAvailable = "NA";

/// An event as the caller fills it; absent or empty members read "NA".
struct LcmEvent {
  std::optional<std::string> program;
  std::optional<std::string> connectionCode;
  std::optional<std::string> profileName;
  std::optional<std::string> hostName;
  std::optional<std::string> date;
  std::optional<std::string> time;
  std::optional<std::string> osUser;
  std::optional<std::string> user;
  std::optional<std::string> question;
  std::optional<std::string> questionDescription;
  std::optional<std::string> errorDescription;
  std::optional<std::string> detailDescription;
  std::optional<std::string> eventType;   // "i", "w", "c", "f"; others read "c"
  std::optional<std::string> attachment;  // a file moved into the area
};

/// Starts a new journal in the open area (16 none open, 20 another one):
/// resets the state, writes the pointer file and the opening; 92.
int OpenXMLOutput(const char* outputName, LcmError* error);
/// The index of the connection of the profile with its current data;
/// a new connection is written once.  16, 95.
int WriteXML_ConnectionInfo(const char* profile, long* connectionIndex, LcmError* error);
/// A question entry: q_link the first time a definition is answered in
/// this journal (the definition is copied into the area), q_link_ref
/// afterwards.  binaryOutput may be null or empty.  16, 95.
int WriteXML_Question(long connectionIndex, const char* group, const char* question, const char* questionNumber,
                      const char* startTime, const char* endTime, int exitCode, const char* outputDocument,
                      const char* binaryOutput, const char* logDocument, LcmError* error);
/// An event entry; the first of a journal follows a placeholder
/// connection.  16, 95.
int WriteXML_Event(const LcmEvent& event, LcmError* error);
/// Writes the closing and clears the state.  16, 93.
int CloseXMLOutput(LcmError* error);
/// Puts an XML file into an area and lists it as additional information.
int PutGenericXml(const char* outputName, const char* fileName, const char* sourcePath, LcmError* error);
/// Adds one additional_info line to the latest journal of an area that is
/// not open (unpacking Output.tar when the journal is packed).
int AppendAdditionalXmlFile(const char* outputName, const char* fileName, LcmError* error);
/// The base name of the area's newest journal (99 unless the pointer file
/// holds exactly one line naming a file of the area); takeLock 1 holds the
/// area's lock for the read.
int GetLatestXMLServiceName(const char* outputName, std::string* name, int takeLock, LcmError* error);

/// The quoted, ";"-joined profile data recorded for a connection: the ODBC
/// data source's pairs first for an "lcs_odbc" profile, then every profile
/// entry whose attributes have no "p".  256 when the data source cannot be
/// read.
int BuildProfileData(const char* profile, std::string* data, LcmError* error);
/// "_<host>_<stamp>_<index>" for a connection of this journal, "NA" for -1.
std::string ConnectionCode(long index);
/// The journal name in the bytes of a pointer file: exactly one line (a
/// final line feed allowed), a valid file name.  0 otherwise.
int ParseLatestServiceName(std::string_view bytes, std::string* name);
/// Text for an attribute value or element content: & < > " as references.
std::string XmlEscape(std::string_view text);
/// A CDATA section holding text ("]]>" split across two sections).
std::string XmlCData(std::string_view text);
