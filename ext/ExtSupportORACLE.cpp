// Oracle installations: the homes of the machine, the Oracle Net files of a
// home and their parenthesis parser, the inventory readers that give the
// version, the instances and aliases a home serves, the ODBC data sources
// that reach them, and the home record for the property collector.  The
// parsing is done by functions over lines; the operations below them only
// find and read files and hand the lines over.
#include "ext/ExtSupportORACLE.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "containers/TStrings.h"
#include "ext/ExtErrors.h"
#include "ext/ExtFiles.h"
#include "ext/ExtLibXml.h"
#include "ext/ExtReadOnce.h"
#include "ext/ExtProgs.h"
#include "ext/ExtRegEx.h"
#include "ext/ExtStrings.h"
#include "ext/ExtSupportCommon.h"
#include "ext/ExtSupportVORN.h"
#include "ext/ExtUtils.h"

namespace {

std::string Trimmed(std::string_view text) {
  std::string s(text);
  Trim(s);
  return s;
}

// strcasecmp ignores letter case, so the Oracle Net keywords match in any spelling such as "host"
// or "Host".
bool EqualNoCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

/// Removes one trailing "/".
std::string WithoutTrailingSlash(std::string text) {
  // Only one slash is removed: "/opt/ora/" becomes "/opt/ora", "/opt/ora//" becomes "/opt/ora/",
  // and "/" becomes empty.
  if (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

/// The lines of a product file into text (bounded, regular files only); 0
/// with the read's error.
int LoadLines(const std::string& path, TText* text, ExtError* error) {
  return ReadProductLines(path.c_str(), text, error);
}

/// The lines of a file, or none when it cannot be read.
TTextPtr LoadLinesOrNone(const std::string& path) {
  TTextPtr text = MakeText();
  ExtError error;
  // The read's error is dropped; a missing, unreadable or non-regular file and a failed allocation
  // all give none.
  if (!text || !LoadLines(path, text.get(), &error)) return nullptr;
  return text;
}

/// 1 when both paths name the same file (device and inode).
bool IsSameFile(const char* a, const char* b) {
  // Null or empty paths never match, and a failing SameFile counts as different; two spellings of
  // one directory match through device and inode.
  if (a == nullptr || b == nullptr || *a == '\0' || *b == '\0') return false;
  int same = 0;
  ExtError error;
  return SameFile(a, b, &same, &error) != 0 && same != 0;
}

// The look-up ignores letter case, so "orcl" is found in a list holding "ORCL".
bool Contains(const TText* list, const std::string& value) { return TText__IndexOfNoCase(list, value.c_str()) >= 0; }

// ---------------------------------------------------------------- the parenthesis parser

/// Walks Oracle Net lines: a depth counter and one keyword slot per depth,
/// kept across lines, and a token collected within a line.  onName receives
/// every depth-0 entry name (at its "="); onClose receives, at every ")",
/// the parent keyword, the child keyword, the trimmed value and the depth
/// after the ")".  Malformed nesting fails with code 12 and parserName;
/// the callbacks have then seen everything before it.
template <class OnName, class OnClose>
int WalkOracleNetLines(const TText* lines, const char* parserName, OnName onName, OnClose onClose,
                       ExtError* error) {
  if (lines == nullptr) return 1;
  // slots[d] holds the keyword last named at depth d; slots and depth survive line ends, so an
  // entry may span several lines, while the token restarts on each line.
  std::array<std::string, kOracleNetKeywordSlots> slots;
  std::size_t depth = 0;
  std::string token;
  for (int64_t i = 0; i < lines->count; ++i) {
    const std::string& line = lines->str(i);
    // Only lines starting with '#' are skipped; a '#' later in a line becomes part of a token.
    if (StartsWithChar('#', line.c_str())) continue;
    token.clear();
    for (char c : line) {
      switch (c) {
        // Blanks and tabs are dropped rather than ending a token, so "MY HOST" is read as
        // "MYHOST".
        case ' ':
        case '\t':
          break;
        case '(':
          // A '(' at depth kOracleNetMaxDepth or deeper fails with kOracleNetSyntaxError and
          // parserName as context.
          if (depth >= static_cast<std::size_t>(kOracleNetMaxDepth)) {
            SetExtError(kOracleNetSyntaxError, parserName, error);
            return 0;
          }
          ++depth;
          break;
        case '=':
          // The token before '=' is the keyword of the current depth; at depth 0 it is the entry
          // name, such as the alias in "SALES=(...)".
          slots[depth] = token;
          if (depth == 0) onName(Trimmed(token));
          token.clear();
          break;
        case ')':
          if (depth == 0) {
            SetExtError(kOracleNetSyntaxError, parserName, error);
            return 0;
          }
          --depth;
          // Trace of "(ADDRESS=(HOST=srv))": '(' reaches depth 1, "ADDRESS=" fills slots[1], '('
          // reaches depth 2, "HOST=" fills slots[2]; the first ')' calls onClose("ADDRESS",
          // "HOST", "srv", 1), the second calls it with depth 0 and an empty value.
          onClose(slots[depth], slots[depth + 1], Trimmed(token), depth);
          token.clear();
          break;
        default:
          token += c;
          break;
      }
    }
  }
  // Ending with depth above 0 is not reported; the entry left open never reaches a close at depth
  // 0.
  return 1;
}

// ---------------------------------------------------------------- XML helpers

/// Closes a document opened with OpenXml on every path.
class XmlDocumentGuard {
 public:
  // Takes over the document returned by OpenXml, which may be null; copying is deleted so only
  // this guard closes it.
  explicit XmlDocumentGuard(XmlDocument* document) : document_(document) {}
  ~XmlDocumentGuard() {
    ExtError error;
    if (document_ != nullptr) CloseXml(&document_, &error);
  }
  XmlDocumentGuard(const XmlDocumentGuard&) = delete;
  XmlDocumentGuard& operator=(const XmlDocumentGuard&) = delete;
  XmlDocument* get() const { return document_; }

 private:
  XmlDocument* document_;
};

XmlDocument* OpenPlainXml(const std::string& path) {
  ExtError error;
  return OpenXml(path.c_str(), 0, 0, 0, &error);
}

/// The elements named element whose attribute equals value exactly (every
/// element of that name when attribute is NULL), or only the first of them;
/// none when there is no such element.
XmlNodeListPtr SelectElements(XmlDocument* document, const char* element, const char* attribute,
                              const char* value, bool firstOnly) {
  // The spec asks for an exact comparison of an attribute value; condition names that attribute as
  // "<element>.<attribute>", for example "HOME.IDX".
  const XmlSearchSpec exact{0, kXmlAttribute, 0, kRegExPosix};
  const std::string condition = attribute != nullptr ? std::string(element) + "." + attribute : std::string();
  XmlNodeListPtr nodes;
  ExtError error;
  const char* path = attribute != nullptr ? condition.c_str() : nullptr;
  // Search errors are dropped; nodes stays null or empty when nothing matches, which callers treat
  // as none.
  if (firstOnly) {
    FindFirstElement(document, 1, element, path, value, &exact, &nodes, &error);
  } else {
    FindAllElements(document, 1, element, path, value, &exact, &nodes, &error);
  }
  return nodes;
}

/// The attribute of one element (named element), or none.
std::optional<std::string> AttributeOf(XmlDocument* document, XmlNode* node, const char* element,
                                       const char* attribute) {
  // A one-node list is built around the node so the list-based GetFirstValue can read its
  // attribute.
  XmlNodeList single;
  single.document = document;
  single.nodes.push_back(node);
  std::optional<std::string> value;
  ExtError error;
  const std::string path = std::string(element) + "." + attribute;
  if (!GetFirstValue(&single, path.c_str(), kXmlAttribute, &value, &error)) return std::nullopt;
  return value;
}

/// The attribute of the first element of a selection, or none.
std::optional<std::string> FirstAttribute(const XmlNodeListPtr& nodes, const char* element, const char* attribute) {
  if (!nodes || nodes->nodes.empty()) return std::nullopt;
  return AttributeOf(nodes->document, nodes->nodes.front(), element, attribute);
}

/// The index of the home in inventory.xml, or none.
std::optional<std::string> InventoryHomeIndex(XmlDocument* inventory, const char* home) {
  // All HOME indexes are gathered first; each is then looked up again to read REMOVED and LOC from
  // the first HOME with that index.
  XmlNodeListPtr homes = SelectElements(inventory, "HOME", nullptr, nullptr, false);
  if (!homes) return std::nullopt;
  std::vector<std::string> indexes;
  for (XmlNode* node : homes->nodes) {
    if (auto index = AttributeOf(inventory, node, "HOME", "IDX")) indexes.push_back(*index);
  }
  for (const std::string& index : indexes) {
    XmlNodeListPtr selected = SelectElements(inventory, "HOME", "IDX", index.c_str(), true);
    // A home marked REMOVED="T" is skipped; an absent REMOVED attribute gives none, which does not
    // equal "T".
    if (FirstAttribute(selected, "HOME", "REMOVED") == "T") continue;
    auto location = FirstAttribute(selected, "HOME", "LOC");
    // Location and home are compared by device and inode, so a symbolic link to the home still
    // matches; the first matching index is returned.
    if (location && IsSameFile(location->c_str(), home)) return index;
  }
  return std::nullopt;
}

/// An inventory index printed "%d" (as the component references carry it).
std::string PrintedIndex(const std::string& index) {
  // strtol reads leading digits, so "03" gives 3, printed as "3", and text without digits gives 0;
  // values beyond int are clamped before printing.
  const long value = std::strtol(index.c_str(), nullptr, 10);
  const int printed = value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
  char text[16];
  std::snprintf(text, sizeof text, "%d", printed);
  return text;
}

// ---------------------------------------------------------------- instances and aliases

/// The instances of a home: service names and SIDs in step.
struct OracleInstances {
  TTextPtr serviceNames = MakeText();
  TTextPtr sids = MakeText();
  // MakeText can fail in the member initialisers, so ok() must be checked before the lists are
  // used.
  bool ok() const { return serviceNames && sids; }
  bool Serves(const std::string& serviceId) const {
    return Contains(serviceNames.get(), serviceId) || Contains(sids.get(), serviceId);
  }
};

/// The local tnsnames entries of a home: aliases and service ids in step.
struct LocalTnsEntries {
  TTextPtr aliases = MakeText();
  TTextPtr serviceIds = MakeText();
  bool ok() const { return aliases && serviceIds; }
};

/// The service id of the first local entry of the alias when the home
/// serves it; otherwise code -1 with the alias and the not-found message.
int SidForAlias(const char* alias, const LocalTnsEntries& entries, const OracleInstances& instances,
                std::string* sid, ExtError* error) {
  // Only the first entry whose alias key equals that of alias is examined; when the home does not
  // serve its service id, the loop ends and the alias counts as not found.
  for (int64_t i = 0; i < entries.aliases->count; ++i) {
    if (!SameOracleAlias(entries.aliases->line(i), alias)) continue;
    const std::string& serviceId = entries.serviceIds->str(i);
    if (instances.Serves(serviceId)) {
      *sid = serviceId;
      return 1;
    }
    break;
  }
  SetExtError(-1, alias, error);
  char message[kExtMessageSize];
  // The message names the tnsnames file through kAliasNotFoundFormat, while the context set just
  // before is the alias itself.
  std::snprintf(message, sizeof message, kAliasNotFoundFormat, kTnsNamesFile);
  SetExtErrorMessage(message, error);
  return 0;
}

/// An Oracle data source of the ODBC configuration and the alias it names.
struct OracleSource {
  std::string name;
  std::string description;
  std::string alias;     // empty when the source names none
};

/// The Oracle data sources of the ODBC configuration, in configuration
/// order, and for each alias key the sources naming it (ascending).  Owned
/// by OracleSources, which builds it once per ODBC index; emptied by
/// ForgetOracleFiles.
struct OracleSourceSelection {
  uint64_t generation = 0;  // of the ODBC index it was built from; 0: none
  std::vector<OracleSource> sources;
  // Maps the OracleAliasKey of each source's alias to indexes into sources; indexes are appended
  // in configuration order and so stay ascending.
  std::unordered_map<std::string, std::vector<std::size_t>> byAliasKey;
};
// Shared by every caller in the process: OracleSources rebuilds it and ForgetOracleFiles empties
// it.
OracleSourceSelection gOracleSources;

/// The Oracle data sources of the current ODBC configuration, selected and
/// looked up once per index; nullptr when there is no configuration.
const OracleSourceSelection* OracleSources() {
  ExtError error;
  const OdbcIndex* index = GetOdbcIndex(nullptr, &error);
  // Without a configuration the cached selection is discarded, so a later index is never compared
  // with a stale generation.
  if (index == nullptr) {
    gOracleSources = OracleSourceSelection{};
    return nullptr;
  }
  // The selection is rebuilt only when the index's generation differs from the one it was built
  // from.
  if (gOracleSources.generation == index->generation()) return &gOracleSources;
  OracleSourceSelection selection;
  selection.generation = index->generation();
  for (const OdbcDataSource& source : index->validSources()) {
    if (!DriverMatches(kOracleDriverPattern, source)) continue;
    const std::string* alias = index->Value(source.name, kOracleDsnAliasKey);
    // A source without the alias key still enters sources with an empty alias but gets no
    // byAliasKey entry, so it is never chosen.
    if (alias != nullptr) selection.byAliasKey[OracleAliasKey(*alias)].push_back(selection.sources.size());
    selection.sources.push_back({source.name, source.description, alias != nullptr ? *alias : std::string()});
  }
  gOracleSources = std::move(selection);
  // Callers get the shared selection, whose contents change at the next rebuild or
  // ForgetOracleFiles.
  return &gOracleSources;
}

/// The data sources chosen for a home: index into the selection and the
/// service id their alias reaches (empty for remote ones).
using ChosenSources = std::vector<std::pair<std::size_t, std::string>>;

/// Sources whose alias names a local tnsnames entry served by the home.  As
/// in GetOracleSidForAlias only the first entry of an alias counts.
ChosenSources ChooseLocalSources(const OracleSourceSelection& selection, const TText* entryAliases,
                                 const TText* entryIds, const TText* serviceNames, const TText* sids) {
  ChosenSources chosen;
  std::unordered_set<std::string> seen;
  for (int64_t i = 0; i < entryAliases->count; ++i) {
    std::string key = OracleAliasKey(entryAliases->str(i));
    // Only the first tnsnames entry of each alias key counts: with "SALES.world" followed by
    // "sales", only the first decides.
    if (!seen.insert(key).second) continue;
    const std::string& serviceId = entryIds->str(i);
    if (!Contains(serviceNames, serviceId) && !Contains(sids, serviceId)) continue;
    auto sources = selection.byAliasKey.find(key);
    if (sources == selection.byAliasKey.end()) continue;
    for (std::size_t source : sources->second) chosen.emplace_back(source, serviceId);
  }
  // Sorting the (index, service id) pairs restores configuration order, whatever the order of the
  // tnsnames entries.
  std::sort(chosen.begin(), chosen.end());
  return chosen;
}

/// Sources whose alias is one of the remote aliases.
ChosenSources ChooseRemoteSources(const OracleSourceSelection& selection, const TText* remoteAliases) {
  ChosenSources chosen;
  std::unordered_set<std::string> seen;
  for (int64_t i = 0; i < remoteAliases->count; ++i) {
    std::string key = OracleAliasKey(remoteAliases->str(i));
    if (!seen.insert(key).second) continue;
    auto sources = selection.byAliasKey.find(key);
    if (sources == selection.byAliasKey.end()) continue;
    // Remote sources carry an empty service id, so their pairs sort by source index alone.
    for (std::size_t source : sources->second) chosen.emplace_back(source, std::string());
  }
  std::sort(chosen.begin(), chosen.end());
  return chosen;
}

/// Appends the chosen sources to the record's lists (aliases and service
/// ids may be NULL).
void AddChosenSources(const OracleSourceSelection& selection, const ChosenSources& chosen, TText* dsns,
                      TText* descriptions, TText* aliases, TText* serviceIds) {
  // One line per chosen source is added to each given list, keeping names, descriptions, aliases
  // and service ids in step.
  for (const auto& [index, serviceId] : chosen) {
    const OracleSource& source = selection.sources[index];
    TText__Add(dsns, source.name.c_str());
    TText__Add(descriptions, source.description.c_str());
    if (aliases != nullptr) TText__Add(aliases, source.alias.c_str());
    if (serviceIds != nullptr) TText__Add(serviceIds, serviceId.c_str());
  }
}

/// The local data sources of a home whose instances are known.
void FillLocalDSNs(const char* home, const char* netAdminDirectory, const TText* serviceNames, const TText* sids,
                   TText* dsns, TText* descriptions, TText* aliases, TText* serviceIds) {
  const OracleSourceSelection* selection = OracleSources();
  // Without Oracle sources the tnsnames file is not read at all.
  if (selection == nullptr || selection->sources.empty()) return;
  LocalTnsEntries entries;
  ExtError error;
  // Allocation and tnsnames failures add nothing, leaving the lists as both callers left them
  // after emptying.
  if (!entries.ok() ||
      !GetLocalTnsAliases(home, netAdminDirectory, entries.aliases.get(), entries.serviceIds.get(), &error)) {
    return;
  }
  AddChosenSources(*selection,
                   ChooseLocalSources(*selection, entries.aliases.get(), entries.serviceIds.get(), serviceNames, sids),
                   dsns, descriptions, aliases, serviceIds);
}

/// The remote data sources of a home.
void FillRemoteDSNs(const char* home, const char* netAdminDirectory, TText* dsns, TText* descriptions,
                    TText* aliases) {
  TTextPtr remote = MakeText();
  ExtError error;
  // The tnsnames file is read before the selection is looked up; either failing adds nothing.
  if (!remote || !GetRemoteTnsAliases(home, netAdminDirectory, remote.get(), &error)) return;
  const OracleSourceSelection* selection = OracleSources();
  if (selection == nullptr) return;
  AddChosenSources(*selection, ChooseRemoteSources(*selection, remote.get()), dsns, descriptions, aliases, nullptr);
}

bool ScopeHasLocal(int scope) { return scope == kScopeLocal || scope == kScopeBoth; }
bool ScopeHasRemote(int scope) { return scope == kScopeRemote || scope == kScopeBoth; }

const char* OrNull(const std::optional<std::string>& text) { return text ? text->c_str() : nullptr; }

}  // namespace

// ---------------------------------------------------------------- the home record

namespace {

/// Every list of the record, for creating, clearing and releasing them.
std::array<TTextPtr*, 11> ListsOf(OracleHomeInfo* info) {
  // All eleven lists of OracleHomeInfo; a list added to the record must be added here and to the
  // array size, or Init, Clear and Free miss it.
  return {&info->localDSNs,        &info->localDSNDescriptions,  &info->localDSNAliases,
          &info->localDSNSids,     &info->serviceNames,          &info->sids,
          &info->localAliases,     &info->remoteDSNs,            &info->remoteDSNDescriptions,
          &info->remoteDSNAliases, &info->remoteAliases};
}

void ResetStrings(OracleHomeInfo* info) {
  info->version.reset();
  info->netAdminDirectory.reset();
  info->libraryPath.reset();
  info->odbcIniPath.reset();
}

}  // namespace

int InitOracleHomeInfo(OracleHomeInfo* info) {
  if (info == nullptr) return 0;
  ResetStrings(info);
  return CreateOrClearTexts(ListsOf(info));
}

void ClearOracleHomeInfo(OracleHomeInfo* info) {
  if (info == nullptr) return;
  ResetStrings(info);
  ClearTexts(ListsOf(info));
}

void FreeOracleHomeInfo(OracleHomeInfo* info) {
  if (info == nullptr) return;
  ResetStrings(info);
  FreeTexts(ListsOf(info));
}

// ---------------------------------------------------------------- parsers

std::string OracleAliasKey(std::string_view alias) {
  // The key is the alias up to its first '.', upper-cased: "sales.example.com" and "SALES" both
  // give "SALES"; an alias without '.' is used whole.
  std::string key(alias.substr(0, alias.find('.')));
  ToUpper(key);
  return key;
}

int SameOracleAlias(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return 0;
  // A null alias never matches, not even another null.
  return OracleAliasKey(a) == OracleAliasKey(b) ? 1 : 0;
}

void ParseOratab(const TText* lines, TText* candidates) {
  ClearTextIfAny(candidates);
  if (lines == nullptr || candidates == nullptr) return;
  TStrings parts;
  for (int64_t i = 0; i < lines->count; ++i) {
    if (StartsWithChar('#', lines->line(i))) continue;
    std::string line = lines->str(i);
    // Text after a '#' inside a line is cut off before the split.
    CutAtChar('#', line);
    SplitByChar(':', line.c_str(), parts, 1);
    // Only lines with exactly three ':'-separated parts count; the second is the home, so
    // "ORCL:/opt/ora/:N" gives "/opt/ora".
    if (parts.count() == 3) TText__Add(candidates, WithoutTrailingSlash(parts.items[1]).c_str());
  }
}

void ParseOraInstLoc(const TText* lines, TText* locations) {
  ClearTextIfAny(locations);
  if (lines == nullptr || locations == nullptr) return;
  TStrings parts;
  for (int64_t i = 0; i < lines->count; ++i) {
    if (StartsWithChar('#', lines->line(i))) continue;
    SplitByChar('=', lines->line(i), parts, 1);
    // The key must equal kInventoryLocKey exactly and the line must split into exactly two parts;
    // each such line adds its value, trailing slash removed.
    if (parts.count() == 2 && parts.items[0] == kInventoryLocKey) {
      TText__Add(locations, WithoutTrailingSlash(parts.items[1]).c_str());
    }
  }
}

int ParseOracleTnsNamesLines(const TText* lines, TText* aliases, TText* hosts, TText* serviceIds, ExtError* error) {
  ClearExtError(error);
  ClearTextIfAny(aliases);
  ClearTextIfAny(hosts);
  ClearTextIfAny(serviceIds);
  std::string alias, host, serviceId;
  // alias is set at each top-level name and kept until that entry closes at depth 0.
  auto onName = [&](const std::string& name) { alias = name; };
  auto onClose = [&](const std::string& parent, const std::string& child, const std::string& value,
                     std::size_t depth) {
    if (EqualNoCase(parent, "ADDRESS") && EqualNoCase(child, "HOST")) {
      // The first address with a host wins.
      if (host.empty()) host = value;
    } else if (EqualNoCase(parent, "CONNECT_DATA") && (EqualNoCase(child, "SID") || EqualNoCase(child, "SERVICE_NAME"))) {
      // Unlike the host, the service id is overwritten, so the last SID or SERVICE_NAME of the
      // entry wins.
      serviceId = value;
    }
    // A close at depth 0 ends the entry: alias, host and service id are appended in step, empty
    // strings standing for missing values, and reset for the next entry.
    if (depth == 0) {
      TText__Add(aliases, alias.c_str());
      TText__Add(hosts, host.c_str());
      TText__Add(serviceIds, serviceId.c_str());
      alias.clear();
      host.clear();
      serviceId.clear();
    }
  };
  // On a syntax error the lists keep the entries completed before it, and the result is 0.
  return WalkOracleNetLines(lines, kParseOracleTnsNames, onName, onClose, error);
}

int ParseOracleListenerLines(const TText* lines, const std::function<bool(const char*)>& isThisHome,
                             TText* globalNames, TText* sids, ExtError* error) {
  ClearExtError(error);
  ClearTextIfAny(globalNames);
  ClearTextIfAny(sids);
  bool sidListOpen = false;
  std::string globalName, sid, home;
  // Each top-level name opens or closes the SID list; only the entry named kSidListListener
  // supplies SIDs.
  auto onName = [&](const std::string& name) { sidListOpen = EqualNoCase(name, kSidListListener); };
  auto onClose = [&](const std::string& parent, const std::string& child, const std::string& value,
                     std::size_t depth) {
    if (EqualNoCase(parent, "SID_DESC")) {
      if (EqualNoCase(child, "GLOBAL_DBNAME")) {
        globalName = value;
      } else if (EqualNoCase(child, "SID_NAME")) {
        sid = value;
      } else if (EqualNoCase(child, "ORACLE_HOME")) {
        home = value;
      }
    }
    // In "X=(SID_LIST=(SID_DESC=(SID_NAME=s)(ORACLE_HOME=h)))" the ')' ending SID_DESC leaves
    // depth 1, so each SID_DESC is judged at its own close, and its fields then reset.
    if (depth == 1) {
      // A SID_DESC without ORACLE_HOME belongs to every home; otherwise isThisHome decides, and
      // with no isThisHome such an entry is skipped.
      if (sidListOpen && (home.empty() || (isThisHome && isThisHome(home.c_str())))) {
        TText__Add(globalNames, globalName.c_str());
        TText__Add(sids, sid.c_str());
      }
      globalName.clear();
      sid.clear();
      home.clear();
    } else if (depth == 0) {
      // Closing a top-level entry ends the SID list, so the next entry starts closed until its own
      // name is seen.
      sidListOpen = false;
    }
  };
  return WalkOracleNetLines(lines, kParseOracleListener, onName, onClose, error);
}

std::optional<std::string> OracleSidFromDbsName(std::string_view name) {
  // The names "^init.*[.]ora$" and "^spfile.*[.]ora$" match, long enough to
  // leave a SID between prefix and suffix.
  constexpr std::string_view kSuffix = ".ora";
  // For "initORCL.ora" the prefix "init" and suffix ".ora" leave "ORCL"; "init.ora" is too short
  // to leave a SID and gives none.
  for (std::string_view prefix : {std::string_view("init"), std::string_view("spfile")}) {
    if (name.size() > prefix.size() + kSuffix.size() && name.substr(0, prefix.size()) == prefix &&
        name.substr(name.size() - kSuffix.size()) == kSuffix) {
      return std::string(name.substr(prefix.size(), name.size() - prefix.size() - kSuffix.size()));
    }
  }
  return std::nullopt;
}

namespace {

/// The word at index of the first line with more than minWords words whose
/// word at keyIndex contains "rdbms", quotes removed; none when no line
/// qualifies or the value is empty.
std::optional<std::string> UnixRgsVersion(const TText* lines, int64_t minWords, int64_t keyIndex, int64_t index) {
  if (lines == nullptr) return std::nullopt;
  TStrings words;
  for (int64_t i = 0; i < lines->count; ++i) {
    SplitWords(lines->line(i), words);
    // A line qualifies only with more than minWords words and "rdbms" inside the word at keyIndex,
    // matched case-sensitively.
    if (words.count() <= minWords || std::string_view(words[keyIndex]).find("rdbms") == std::string_view::npos) {
      continue;
    }
    std::string version = words.items[static_cast<std::size_t>(index)];
    StripQuotes(version);
    // The first qualifying line decides: an empty version after quote removal ends the search with
    // none.
    if (version.empty()) return std::nullopt;
    return version;
  }
  return std::nullopt;
}

}  // namespace

// Lines of more than four words whose word at index 3 contains "rdbms"; the word at index 4 is the
// version.
std::optional<std::string> ParseOrainstUnixRgs(const TText* lines) { return UnixRgsVersion(lines, 4, 3, 4); }

// Lines of at least two words whose first word contains "rdbms"; the second word is the version.
std::optional<std::string> ParseInstallUnixRgs(const TText* lines) { return UnixRgsVersion(lines, 1, 0, 1); }

// ---------------------------------------------------------------- homes

namespace {

/// What this module found in one reading of the machine (ReadMachineOnce):
/// the home list, each home's version and its instances, asked for again by
/// both passes of the report and by the data-source look-ups.
struct OracleMemory {
  // Unset until the home list has been read in this reading; a cached empty list counts as read.
  std::optional<std::vector<std::string>> homes;
  // A home whose version was not found is cached as none and not searched again in this reading.
  std::map<std::string, std::optional<std::string>> versions;  // home -> version
  std::map<std::pair<std::string, std::string>, std::pair<std::vector<std::string>, std::vector<std::string>>>
      instances;  // (home, net admin directory) -> service names, SIDs
};
// Current() gives this reading's memory or null; with null every look-up reads the files anew and
// nothing is cached.
ReadOnceMemory<OracleMemory> gOracleMemory;

void CopyLines(const std::vector<std::string>& from, TText* to) {
  for (const std::string& line : from) TText__Add(to, line.c_str());
}

std::vector<std::string> LinesOf(const TText* text) {
  std::vector<std::string> lines;
  for (int64_t i = 0; text != nullptr && i < text->count; ++i) lines.emplace_back(text->line(i));
  return lines;
}

}  // namespace

void GetOracleHomes(TText* homes) {
  OracleMemory* memory = gOracleMemory.Current();
  // A cached list is copied into the caller's buffer, leaving the memory unchanged.
  if (memory != nullptr && memory->homes) {
    ClearTextIfAny(homes);
    if (homes != nullptr) CopyLines(*memory->homes, homes);
    return;
  }
  GetOracleHomesFromFiles(kOratabPath, kOratabAlternatePath, homes);
  if (memory != nullptr && homes != nullptr) memory->homes = LinesOf(homes);
}

void GetOracleHomesFromFiles(const char* oratabPath, const char* alternatePath, TText* homes) {
  ClearTextIfAny(homes);
  if (homes == nullptr) return;
  TTextPtr lines;
  for (const char* path : {oratabPath, alternatePath}) {
    // The first file that can be read is used; the alternate is tried only when the first path is
    // null or unreadable.
    if (path != nullptr && (lines = LoadLinesOrNone(path))) break;
  }
  if (!lines) return;
  TTextPtr candidates = MakeText();
  TTextPtr vseHomes = MakeText();
  if (!candidates || !vseHomes) return;
  ParseOratab(lines.get(), candidates.get());
  // Values of the home variable are appended after the oratab candidates, so oratab homes come
  // first.
  GetAllVSEVariableValues(kOracleHomeVariable, vseHomes.get());
  for (int64_t i = 0; i < vseHomes->count; ++i) TText__Add(candidates.get(), vseHomes->line(i));
  SelectOracleHomes(candidates.get(), homes);
}

void SelectOracleHomes(const TText* candidates, TText* homes) {
  if (candidates == nullptr || homes == nullptr) return;
  ExtError error;
  for (int64_t i = 0; i < candidates->count; ++i) {
    const char* candidate = candidates->line(i);
    // A candidate is kept when it holds the Oracle tool, is not yet listed (exact string match)
    // and is a directory; order of first appearance is kept.
    if (CheckOracleHome(candidate, &error) && TText__IndexOf(homes, candidate) < 0 && IsDirectory(candidate)) {
      TText__Add(homes, candidate);
    }
  }
}

int CheckOracleHome(const char* home, ExtError* error) {
  ClearExtError(error);
  if (home == nullptr || !IsDirectory(home)) {
    SetExtError(ENOENT, home, error);
    return 0;
  }
  const std::string tool = std::string(home) + "/" + kOracleHomeTool;
  if (!IsRegularFile(tool.c_str())) {
    SetExtError(ENOENT, tool.c_str(), error);
    return 0;
  }
  return 1;
}

int GetOracleLibraryPath(int is64Bit, const char* home, std::optional<std::string>* path) {
  if (path == nullptr) return 0;
  path->reset();
  if (home == nullptr || !IsDirectory(home)) return 0;
  const std::string base(home);
  // Only a 32-bit request with lib32 present uses lib32; otherwise lib is preferred and the home
  // alone is the last choice. Home "/opt/ora", 32-bit, lib32 present: "/opt/ora/lib32:/opt/ora".
  if (is64Bit == 0 && IsDirectory((base + "/lib32").c_str())) {
    *path = base + "/lib32:" + base;
  } else if (IsDirectory((base + "/lib").c_str())) {
    *path = base + "/lib:" + base;
  } else {
    *path = base;
  }
  return 1;
}

int GetOracleToolPath(int is64Bit, std::string* path, ExtError* error) {
  // Each home gives its library path for the requested bitness; BuildToolPath joins them and
  // reports its own errors.
  return BuildToolPath("GetOracleToolPath", ListedBy(GetOracleHomes), [is64Bit](const char* home) {
    std::optional<std::string> libraries;
    GetOracleLibraryPath(is64Bit, home, &libraries);
    return libraries;
  }, path, error);
}

// ---------------------------------------------------------------- net files

namespace {

/// The candidate net admin directories, in search order.
std::vector<std::string> NetDirectories(const char* home, const char* netAdminDirectory) {
  std::vector<std::string> directories;
  // Search order: the given net admin directory when not empty, then kOracleNetRelativeDirectory,
  // then each of kOracleNetHomeDirectories below the home; a null home yields paths starting with
  // "/".
  if (netAdminDirectory != nullptr && *netAdminDirectory != '\0') directories.emplace_back(netAdminDirectory);
  directories.emplace_back(kOracleNetRelativeDirectory);
  const std::string base = home != nullptr ? home : "";
  for (const char* below : kOracleNetHomeDirectories) directories.push_back(base + "/" + below);
  return directories;
}

/// A net file as its parser left it: the result, the error and the output
/// lists (up to three, in step).
struct ParsedNetFile {
  FileStamp stamp;
  int result = 0;
  int errorCode = 0;  // the error as the parser left it, kept compact
  std::string errorContext;
  std::string errorMessage;
  std::array<std::vector<std::string>, 3> columns;
};

/// The net files parsed in this run, by path and the home they were read
/// for (listener.ora entries depend on it).  Owned by ParseNetFile, which
/// parses a file again when its stamp changed; emptied by ForgetOracleFiles.
std::map<std::pair<std::string, std::string>, ParsedNetFile> gParsedNetFiles;

/// Finds the net file and hands its lines to parse, which fills outputs
/// (NULL entries unused).  A file parsed before with the same stamp is not
/// read again: its outputs, result and error are given back as they were.
template <class Parse>
int ParseNetFile(const char* home, const char* netAdminDirectory, const char* fileName,
                 std::array<TText*, 3> outputs, ExtError* error, Parse parse) {
  std::string path;
  if (!FindOracleNetFile(home, netAdminDirectory, fileName, &path, error)) return 0;
  // listener.ora results depend on the home that filters SID_DESC entries, so the home is part of
  // its cache key; other files are keyed by path alone.
  const bool homeMatters = std::string_view(fileName) == kListenerFile;
  const auto key = std::make_pair(path, homeMatters && home != nullptr ? std::string(home) : std::string());
  FileStamp stamp;
  const bool stamped = GetFileStamp(path.c_str(), &stamp) != 0;
  // A cached result is replayed only when the stamp could be read and equals the one from the
  // earlier parse; otherwise the stale entry is dropped and the file parsed again.
  if (auto known = gParsedNetFiles.find(key); known != gParsedNetFiles.end()) {
    if (stamped && known->second.stamp == stamp) {
      // Replay refills only the outputs the caller passed, then restores result and error as the
      // parse left them.
      for (std::size_t c = 0; c < outputs.size(); ++c) {
        if (outputs[c] == nullptr) continue;
        TText__Clear(outputs[c]);
        for (const std::string& line : known->second.columns[c]) TText__Add(outputs[c], line.c_str());
      }
      ClearExtError(error);
      if (known->second.errorCode != 0) {
        SetExtError(known->second.errorCode, known->second.errorContext.c_str(), error);
        SetExtErrorMessage(known->second.errorMessage.c_str(), error);
      }
      return known->second.result;
    }
    gParsedNetFiles.erase(known);
  }
  TTextPtr lines = MakeText();
  if (!lines) {
    SetExtError(ENOMEM, fileName, error);
    return 0;
  }
  // A read failure is not cached, so the next call tries the file again.
  if (!LoadLines(path, lines.get(), error)) return 0;
  const int result = parse(lines.get());
  // Only a complete answer is kept: every output list and the error given.
  const std::size_t used = homeMatters ? 2 : 3;
  for (std::size_t c = 0; c < used; ++c) {
    if (outputs[c] == nullptr) return result;
  }
  // Without a stamp the file cannot later be recognised as unchanged, and without an error record
  // the parse's error cannot be stored; neither case is cached.
  if (!stamped || error == nullptr) return result;
  ParsedNetFile parsed;
  parsed.stamp = stamp;
  parsed.result = result;
  parsed.errorCode = error->code;
  if (error->code != 0) {
    parsed.errorContext = error->context;
    parsed.errorMessage = error->message;
  }
  for (std::size_t c = 0; c < outputs.size(); ++c) {
    for (int64_t i = 0; outputs[c] != nullptr && i < outputs[c]->count; ++i) {
      parsed.columns[c].push_back(outputs[c]->str(i));
    }
  }
  gParsedNetFiles[key] = std::move(parsed);
  return result;
}

/// The tnsnames entries split by locality of their host.
int SplitTnsAliases(const char* home, const char* netAdminDirectory, TText* localAliases, TText* localIds,
                    TText* remoteAliases, ExtError* error) {
  ClearTextIfAny(localAliases);
  ClearTextIfAny(localIds);
  ClearTextIfAny(remoteAliases);
  TTextPtr aliases = MakeText(), hosts = MakeText(), ids = MakeText();
  if (!aliases || !hosts || !ids) {
    SetExtError(ENOMEM, kTnsNamesFile, error);
    return 0;
  }
  if (!ParseOracleTnsNames(home, netAdminDirectory, aliases.get(), hosts.get(), ids.get(), error)) return 0;
  for (int64_t i = 0; i < aliases->count; ++i) {
    // A local host puts alias and service id into the local lists; any other host puts the alias
    // into the remote list; null lists are skipped.
    if (IsLocalHost(hosts->line(i))) {
      if (localAliases != nullptr) TText__Add(localAliases, aliases->line(i));
      if (localIds != nullptr) TText__Add(localIds, ids->line(i));
    } else if (remoteAliases != nullptr) {
      TText__Add(remoteAliases, aliases->line(i));
    }
  }
  return 1;
}

}  // namespace

int FindOracleNetFile(const char* home, const char* netAdminDirectory, const char* fileName, std::string* path,
                      ExtError* error) {
  ClearExtError(error);
  if (path == nullptr) return 0;
  path->clear();
  if (fileName != nullptr) {
    for (const std::string& directory : NetDirectories(home, netAdminDirectory)) {
      std::string candidate = directory + "/" + fileName;
      // The first candidate that is a regular file wins; a null file name goes straight to ENOENT.
      if (IsRegularFile(candidate.c_str())) {
        *path = std::move(candidate);
        return 1;
      }
    }
  }
  SetExtError(ENOENT, fileName, error);
  return 0;
}

int FindTnsAdminDir(const char* home, std::optional<std::string>* directory, ExtError* error) {
  ClearExtError(error);
  if (directory == nullptr) return 0;
  directory->reset();
  // Only the home's directories are searched, no explicit directory being given; the first holding
  // any of kOracleNetFiles is returned.
  for (const std::string& candidate : NetDirectories(home, nullptr)) {
    for (const char* file : kOracleNetFiles) {
      if (IsRegularFile((candidate + "/" + file).c_str())) {
        *directory = candidate;
        return 1;
      }
    }
  }
  SetExtError(ENOENT, home, error);
  return 0;
}

int ParseOracleTnsNames(const char* home, const char* netAdminDirectory, TText* aliases, TText* hosts,
                        TText* serviceIds, ExtError* error) {
  ClearExtError(error);
  ClearTextIfAny(aliases);
  ClearTextIfAny(hosts);
  ClearTextIfAny(serviceIds);
  return ParseNetFile(home, netAdminDirectory, kTnsNamesFile, {aliases, hosts, serviceIds}, error,
                      [&](const TText* lines) {
    return ParseOracleTnsNamesLines(lines, aliases, hosts, serviceIds, error);
  });
}

int ParseOracleListener(const char* home, const char* netAdminDirectory, TText* globalNames, TText* sids,
                        ExtError* error) {
  ClearExtError(error);
  ClearTextIfAny(globalNames);
  ClearTextIfAny(sids);
  const std::string thisHome = home != nullptr ? home : "";
  // ORACLE_HOME values are compared with this home by device and inode, so differently spelled
  // paths to the same home match.
  auto isThisHome = [&thisHome](const char* other) { return IsSameFile(other, thisHome.c_str()); };
  return ParseNetFile(home, netAdminDirectory, kListenerFile, {globalNames, sids, nullptr}, error,
                      [&](const TText* lines) {
    return ParseOracleListenerLines(lines, isThisHome, globalNames, sids, error);
  });
}

int GetLocalTnsAliases(const char* home, const char* netAdminDirectory, TText* aliases, TText* serviceIds,
                       ExtError* error) {
  ClearExtError(error);
  if (SplitTnsAliases(home, netAdminDirectory, aliases, serviceIds, nullptr, error)) return 1;
  // On failure partial entries are removed, so callers never see lists from an incomplete parse.
  ClearTextIfAny(aliases);
  ClearTextIfAny(serviceIds);
  return 0;
}

int GetRemoteTnsAliases(const char* home, const char* netAdminDirectory, TText* aliases, ExtError* error) {
  ClearExtError(error);
  if (SplitTnsAliases(home, netAdminDirectory, nullptr, nullptr, aliases, error)) return 1;
  ClearTextIfAny(aliases);
  return 0;
}

// ---------------------------------------------------------------- inventory and version

int GetOracleInventoryDirs(const char* home, TText* directories, ExtError* error) {
  return GetOracleInventoryDirsFromFiles(kOraInstLocPath, kOraInstLocAlternatePath, home, directories, error);
}

int GetOracleInventoryDirsFromFiles(const char* locPath, const char* alternatePath, const char* home,
                                    TText* directories, ExtError* error) {
  ClearExtError(error);
  ClearTextIfAny(directories);
  if (directories == nullptr) return 0;
  TTextPtr lines = MakeText();
  TTextPtr locations = MakeText();
  if (!lines || !locations) {
    SetExtError(ENOMEM, "GetOracleInventoryDirs", error);
    return 0;
  }
  bool loaded = false;
  for (const char* path : {locPath, alternatePath}) {
    if (path == nullptr) continue;
    // The first file that loads wins; a failed attempt leaves its error, which a later attempt may
    // replace.
    if ((loaded = LoadLines(path, lines.get(), error) != 0)) break;
  }
  if (!loaded) {
    // When no path was given at all the error is still empty, so ENOENT with kInventoryLocKey is
    // set.
    if (error != nullptr && error->code == 0) SetExtError(ENOENT, kInventoryLocKey, error);
    return 0;
  }
  ClearExtError(error);
  ParseOraInstLoc(lines.get(), locations.get());
  for (int64_t i = 0; i < locations->count; ++i) {
    if (IsDirectory(locations->line(i))) {
      TText__Add(directories, locations->line(i));
      // Only the first inventory location that is a directory is listed.
      break;
    }
  }
  if (home != nullptr && *home != '\0') {
    const std::string own = std::string(home) + "/inventory";
    if (IsDirectory(own.c_str())) TText__Add(directories, own.c_str());
  }
  if (directories->count == 0) {
    // Neither location exists: code -1 with kInventoryLocKey as context.
    SetExtError(-1, kInventoryLocKey, error);
    return 0;
  }
  return 1;
}

std::optional<std::string> GetOracleInventoryVersion(const char* inventory, const char* home) {
  if (inventory == nullptr || home == nullptr || *home == '\0') return std::nullopt;
  const std::string base(inventory);
  // Both documents must open; the guards close them on every return path.
  XmlDocumentGuard comps(OpenPlainXml(base + "/" + kCompsXml));
  if (comps.get() == nullptr) return std::nullopt;
  XmlDocumentGuard inventoryXml(OpenPlainXml(base + "/" + kInventoryXml));
  if (inventoryXml.get() == nullptr) return std::nullopt;

  // A registered home takes its version only from the REF elements and never falls back to the
  // component search below.
  if (auto index = InventoryHomeIndex(inventoryXml.get(), home)) {
    // The home is registered: its reference to the database component.
    XmlNodeListPtr references = SelectElements(comps.get(), "REF", "NAME", kOracleRdbmsComponent, false);
    if (!references) return std::nullopt;
    const std::string printed = PrintedIndex(*index);
    XmlNodeListPtr mine;
    const XmlSearchSpec exact{0, kXmlAttribute, 0, kRegExPosix};
    ExtError error;
    // Among the REF elements naming the database component, those whose HOME_IDX equals the
    // printed index; the VER of the first is the version.
    FindElementsBelow(references.get(), 1, "REF", "REF.HOME_IDX", printed.c_str(), &exact, &mine, &error);
    return FirstAttribute(mine, "REF", "VER");
  }
  // Not registered: the database component installed below the home.
  XmlNodeListPtr components = SelectElements(comps.get(), "COMP", "NAME", kOracleRdbmsComponent, false);
  if (!components) return std::nullopt;
  std::vector<std::string> locations;
  for (XmlNode* node : components->nodes) {
    if (auto location = AttributeOf(comps.get(), node, "COMP", "INST_LOC")) locations.push_back(*location);
  }
  for (const std::string& location : locations) {
    // The part of INST_LOC before its last '/' is compared with the home: "/opt/ora/rdbms" gives
    // "/opt/ora"; locations without '/' are skipped.
    const std::size_t slash = location.rfind('/');
    if (slash == std::string::npos) continue;
    if (!IsSameFile(location.substr(0, slash).c_str(), home)) continue;
    XmlNodeListPtr selected = SelectElements(comps.get(), "COMP", "INST_LOC", location.c_str(), true);
    // The first location below the home decides, even when its element has no VER.
    return FirstAttribute(selected, "COMP", "VER");
  }
  return std::nullopt;
}

std::optional<std::string> GetOracleContextSerVersion(const char* inventory, const char* home) {
  if (inventory == nullptr || home == nullptr || *home == '\0') return std::nullopt;
  const std::string components = std::string(inventory) + "/" + kRdbmsComponents;
  if (!IsDirectory(components.c_str())) return std::nullopt;
  TStrings subdirectories;
  ExtError error;
  if (!ListSubdirectories(components.c_str(), "*", 1, subdirectories, &error)) return std::nullopt;
  const std::string_view needle(home);
  // Each subdirectory stands for a version; the first whose context file contains the home path as
  // plain text gives its base name.
  for (const std::string& subdirectory : subdirectories.items) {
    std::string bytes;
    const std::string file = subdirectory + "/" + kContextSer;
    // Context files that cannot be read within kMaxProductDocumentSize are skipped.
    if (!ReadProductFile(file.c_str(), kMaxProductDocumentSize, &bytes, &error)) continue;
    if (std::string_view(bytes).find(needle) != std::string_view::npos) return BaseName(subdirectory.c_str());
  }
  return std::nullopt;
}

std::optional<std::string> GetOracleVersionFromInventories(const char* home, const TText* inventories) {
  if (home == nullptr) return std::nullopt;
  const std::string base(home);
  // Sources are tried in fixed order, first answer wins: the home's orainst file, the XML
  // inventories, the context files, then the install file.
  if (TTextPtr lines = LoadLinesOrNone(base + "/" + kOrainstUnixRgs)) {
    if (auto version = ParseOrainstUnixRgs(lines.get())) return version;
  }
  if (inventories != nullptr) {
    for (int64_t i = 0; i < inventories->count; ++i) {
      if (auto version = GetOracleInventoryVersion(inventories->line(i), home)) return version;
    }
    // Every inventory is searched by XML before any is searched by context file.
    for (int64_t i = 0; i < inventories->count; ++i) {
      if (auto version = GetOracleContextSerVersion(inventories->line(i), home)) return version;
    }
  }
  if (TTextPtr lines = LoadLinesOrNone(base + "/" + kInstallUnixRgs)) {
    if (auto version = ParseInstallUnixRgs(lines.get())) return version;
  }
  return std::nullopt;
}

void GetOracleVersion(const char* home, OracleHomeInfo* info) {
  if (info == nullptr) return;
  OracleMemory* memory = gOracleMemory.Current();
  const std::string key = home != nullptr ? home : "";
  if (memory != nullptr) {
    if (auto known = memory->versions.find(key); known != memory->versions.end()) {
      // A cached version, including a cached none, is returned without reading files.
      info->version = known->second;
      return;
    }
  }
  TTextPtr inventories = MakeText();
  ExtError error;
  // Inventory directories that cannot be found leave the list empty; the home's own files are
  // still searched.
  if (inventories && !GetOracleInventoryDirs(home, inventories.get(), &error)) TText__Clear(inventories.get());
  info->version = GetOracleVersionFromInventories(home, inventories.get());
  if (memory != nullptr) memory->versions.emplace(key, info->version);
}

// ---------------------------------------------------------------- instances and aliases

namespace {

/// The SIDs of <home>/dbs and their service names (GetOracleInstances).
void FindOracleInstances(const char* home, const char* netAdminDirectory, TText* serviceNames, TText* sids) {
  TTextPtr found = MakeText(), globalNames = MakeText(), listenerSids = MakeText();
  if (!found || !globalNames || !listenerSids) return;
  TStrings files;
  ExtError error;
  // home is never null here: GetOracleInstances returns earlier for a null home.
  const std::string dbs = std::string(home) + "/dbs";
  // Only files directly in <home>/dbs are listed; each init*.ora or spfile*.ora name gives a SID,
  // kept once regardless of letter case.
  if (ListFiles(dbs.c_str(), "*", 0, files, &error)) {
    for (const std::string& file : files.items) {
      auto sid = OracleSidFromDbsName(BaseName(file.c_str()));
      if (sid && TText__IndexOfNoCase(found.get(), sid->c_str()) < 0) TText__Add(found.get(), sid->c_str());
    }
  }
  // Without a readable listener.ora every SID is its own service name.
  if (!ParseOracleListener(home, netAdminDirectory, globalNames.get(), listenerSids.get(), &error)) {
    TText__Clear(globalNames.get());
    TText__Clear(listenerSids.get());
  }
  for (int64_t i = 0; i < found->count; ++i) {
    const char* sid = found->line(i);
    const char* serviceName = sid;
    for (int64_t j = 0; j < listenerSids->count; ++j) {
      // The first listener entry with the same SID, case ignored, decides; SID "ORCL" with
      // GLOBAL_DBNAME "orcl.example" gives service name "orcl.example", an empty GLOBAL_DBNAME
      // keeps "ORCL".
      if (strcasecmp(listenerSids->line(j), sid) != 0) continue;
      if (*globalNames->line(j) != '\0') serviceName = globalNames->line(j);
      break;
    }
    TText__Add(serviceNames, serviceName);
    TText__Add(sids, sid);
  }
}

}  // namespace

void GetOracleInstances(const char* home, const char* netAdminDirectory, TText* serviceNames, TText* sids) {
  ClearTextIfAny(serviceNames);
  ClearTextIfAny(sids);
  if (home == nullptr || serviceNames == nullptr || sids == nullptr) return;
  OracleMemory* memory = gOracleMemory.Current();
  // Cached per home and net admin directory, since the directory decides which listener.ora is
  // read.
  const auto key = std::make_pair(std::string(home), std::string(netAdminDirectory != nullptr ? netAdminDirectory : ""));
  if (memory != nullptr) {
    if (auto known = memory->instances.find(key); known != memory->instances.end()) {
      CopyLines(known->second.first, serviceNames);
      CopyLines(known->second.second, sids);
      return;
    }
  }
  FindOracleInstances(home, netAdminDirectory, serviceNames, sids);
  if (memory != nullptr) memory->instances.emplace(key, std::make_pair(LinesOf(serviceNames), LinesOf(sids)));
}

void GetOracleLocalAliases(const char* home, const char* netAdminDirectory, const TText* serviceNames,
                           const TText* sids, TText* aliases) {
  ClearTextIfAny(aliases);
  if (aliases == nullptr) return;
  LocalTnsEntries entries;
  ExtError error;
  if (!entries.ok() || !GetLocalTnsAliases(home, netAdminDirectory, entries.aliases.get(),
                                           entries.serviceIds.get(), &error)) {
    return;
  }
  for (int64_t i = 0; i < entries.aliases->count; ++i) {
    const char* serviceId = entries.serviceIds->line(i);
    // Entries without a service id are skipped; one is kept when its id is among the service names
    // or SIDs, case ignored, so several entries may add the same alias.
    if (*serviceId == '\0') continue;
    if ((serviceNames != nullptr && TText__IndexOfNoCase(serviceNames, serviceId) >= 0) ||
        (sids != nullptr && TText__IndexOfNoCase(sids, serviceId) >= 0)) {
      TText__Add(aliases, entries.aliases->line(i));
    }
  }
}

// ---------------------------------------------------------------- ODBC data sources

int GetOracleAliasViaDSN(const char* dsn, std::string* alias, ExtError* error) {
  return GetDSNValue(kGetOracleAliasViaDSN, dsn, kOracleDsnAliasKey, kDbNotFound, alias, error);
}

int GetOracleSidForAlias(const char* home, const char* netAdminDirectory, const char* alias, std::string* sid,
                         ExtError* error) {
  ClearExtError(error);
  if (sid == nullptr) return 0;
  sid->clear();
  OracleInstances instances;
  LocalTnsEntries entries;
  if (!instances.ok() || !entries.ok()) {
    SetExtError(ENOMEM, "GetOracleSidForAlias", error);
    return 0;
  }
  // Instances come first because SidForAlias needs them; only the tnsnames error reaches the
  // caller.
  GetOracleInstances(home, netAdminDirectory, instances.serviceNames.get(), instances.sids.get());
  if (!GetLocalTnsAliases(home, netAdminDirectory, entries.aliases.get(), entries.serviceIds.get(), error)) return 0;
  return SidForAlias(alias != nullptr ? alias : "", entries, instances, sid, error);
}

void SelectDSNsByDriver(const char* pattern1, const char* pattern2, const char* pattern3, TText* dsns,
                        TText* descriptions) {
  ClearTextIfAny(dsns);
  ClearTextIfAny(descriptions);
  if (dsns == nullptr || descriptions == nullptr) return;
  ExtError error;
  const OdbcIndex* index = GetOdbcIndex(nullptr, &error);
  if (index == nullptr) return;
  for (const OdbcDataSource& source : index->validSources()) {
    // A source is added once, at the first pattern its driver matches, so several matching
    // patterns never duplicate it.
    for (const char* pattern : {pattern1, pattern2, pattern3}) {
      if (!DriverMatches(pattern, source)) continue;
      TText__Add(dsns, source.name.c_str());
      TText__Add(descriptions, source.description.c_str());
      break;
    }
  }
}

void GetOracleLocalDSNs(const char* home, const char* netAdminDirectory, TText* dsns, TText* descriptions) {
  ClearTextIfAny(dsns);
  ClearTextIfAny(descriptions);
  if (dsns == nullptr || descriptions == nullptr) return;
  OracleInstances instances;
  if (!instances.ok()) return;
  GetOracleInstances(home, netAdminDirectory, instances.serviceNames.get(), instances.sids.get());
  FillLocalDSNs(home, netAdminDirectory, instances.serviceNames.get(), instances.sids.get(), dsns, descriptions,
                nullptr, nullptr);
}

void GetOracleRemoteDSNs(const char* home, const char* netAdminDirectory, TText* dsns, TText* descriptions) {
  ClearTextIfAny(dsns);
  ClearTextIfAny(descriptions);
  if (dsns == nullptr || descriptions == nullptr) return;
  FillRemoteDSNs(home, netAdminDirectory, dsns, descriptions, nullptr);
}

// ---------------------------------------------------------------- the whole home

int GetOracleHomeInfo(int is64Bit, const char* home, int scope, OracleHomeInfo* info, ExtError* error) {
  return GetOracleHomeInfoParts(is64Bit, home, scope, kOracleInfoDataSources, info, error);
}

int GetOracleHomeInfoParts(int is64Bit, const char* home, int scope, int parts, OracleHomeInfo* info,
                           ExtError* error) {
  ClearExtError(error);
  if (info == nullptr) return 0;
  if (!InitOracleHomeInfo(info)) {
    SetExtError(ENOMEM, "GetOracleHomeInfo", error);
    return 0;
  }
  if (!CheckOracleHome(home, error)) return 0;
  const bool dataSources = (parts & kOracleInfoDataSources) != 0;
  // The library path is filled even without a lib directory: the home itself is then used.
  GetOracleLibraryPath(is64Bit, home, &info->libraryPath);
  // A home without net files still has a record; the error stays for the caller.
  FindTnsAdminDir(home, &info->netAdminDirectory, error);
  const char* netAdmin = OrNull(info->netAdminDirectory);
  if (dataSources) {
    std::string path;
    if (GetODBCIniPath(&path) && IsRegularFile(path.c_str())) info->odbcIniPath = path;
  }
  // Local parts in order: version, instances, then local data sources and aliases, which both need
  // the instances just found.
  if (ScopeHasLocal(scope)) {
    GetOracleVersion(home, info);
    GetOracleInstances(home, netAdmin, info->serviceNames.get(), info->sids.get());
    if (dataSources) {
      FillLocalDSNs(home, netAdmin, info->serviceNames.get(), info->sids.get(), info->localDSNs.get(),
                    info->localDSNDescriptions.get(), info->localDSNAliases.get(), info->localDSNSids.get());
    }
    GetOracleLocalAliases(home, netAdmin, info->serviceNames.get(), info->sids.get(), info->localAliases.get());
  }
  if (ScopeHasRemote(scope)) {
    // Errors of the remote look-ups are dropped, so an error left by FindTnsAdminDir is what
    // reaches the caller.
    ExtError ignored;
    if (dataSources) {
      FillRemoteDSNs(home, netAdmin, info->remoteDSNs.get(), info->remoteDSNDescriptions.get(),
                     info->remoteDSNAliases.get());
    }
    GetRemoteTnsAliases(home, netAdmin, info->remoteAliases.get(), &ignored);
  }
  return 1;
}

// Empties the parsed net files and the data-source selection; the per-reading memory of homes,
// versions and instances is not touched.
void ForgetOracleFiles() {
  gParsedNetFiles.clear();
  gOracleSources = OracleSourceSelection{};
}
