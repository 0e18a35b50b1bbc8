// Templates, profiles and relations of the LCM workspace.  See
// LCM_ProfileFunc.h.
#include "lcm/LCM_ProfileFunc.h"

#include <regex.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "containers/TStringList.h"
#include "ext/ExtErrors.h"
#include "ext/ExtFiles.h"
#include "ext/ExtLibXml.h"
#include "ext/ExtRegEx.h"
#include "ext/ExtStrings.h"
#include "ext/ExtUtils.h"
#include "lcm/LCM_Errors.h"
#include "lcm/LCM_FileFunc.h"

namespace {

// LCM error numbers of this module.
constexpr int kErrXmlWhere = 34;
constexpr int kErrXmlSelect = 35;
constexpr int kErrOutOfMemory = 36;
constexpr int kErrDirectoryNotFound = 38;
constexpr int kErrPathNotFound = 39;
constexpr int kErrMandatory = 40;
// The numbers here are the codes handed to SetLcmError; FailRule also looks up the code's own text
// through LcmErrorText before extending it.
constexpr int kErrFileList = 50;
constexpr int kErrCloseFile = 53;
constexpr int kErrTouchFile = 56;
constexpr int kErrFileNotFound = 60;
constexpr int kErrFileExists = 61;
constexpr int kErrInterfaceNotFound = 62;
constexpr int kErrDeleteTemplate = 63;
constexpr int kErrLoadFile = 64;
constexpr int kErrSaveFile = 65;
constexpr int kErrTemplateNotFound = 66;
constexpr int kErrDeleteProfile = 67;
constexpr int kErrProfileNotFound = 85;
constexpr int kErrTypeNotSupported = 86;
constexpr int kErrProfileInterfaceCorrupt = 90;
constexpr int kErrTemplateCorrupt = 96;
constexpr int kErrProfileCorrupt = 97;
constexpr int kErrProgTypeNotSupported = 102;
constexpr int kErrCreateTemplate = 103;
constexpr int kErrCreateProfile = 104;
constexpr int kErrNoProgTypes = 105;
constexpr int kErrVersionNotSupported = 107;
constexpr int kErrInvalidInput = 108;

/// Listing patterns.
constexpr const char* kAllFilesPattern = "*.*";
/// The values an attribute "b" accepts.
constexpr std::string_view kYes = "YES";
// Compared whole and case-sensitively against the trimmed value in ValidateProfileLines, so a
// value of "yes" or "No" is refused with kErrInvalidInput.
constexpr std::string_view kNo = "NO";
/// The environment types a template line may carry.
constexpr std::string_view kEnvironmentTypes[] = {"e", "i", "u"};
/// Lines of a profile interface file.
constexpr int64_t kProfileInterfaceLines = 3;

// Records the LCM part of the error and returns 0, so that every failure path can end in a single
// return Fail(...).
int Fail(const char* operation, int code, const char* context, LcmError* error) {
  SetLcmError(operation, code, context, error);
  return 0;
}
int Fail(const char* operation, int code, const std::string& context, LcmError* error) {
  return Fail(operation, code, context.c_str(), error);
}
/// A lower layer's file failure in the OS part, then the LCM part.
int FailOs(const char* operation, int code, const std::string& context, const ExtError& lower, LcmError* error) {
  // The lower layer's detail is copied into the OS part first, then the LCM code and context are
  // set; the result is 0 like Fail.
  CopyExtErrorToOs(&lower, error);
  return Fail(operation, code, context, error);
}
/// A lower layer's XML failure in the DB part, then the LCM part.
int FailDb(const char* operation, int code, const std::string& context, const ExtError& lower, LcmError* error) {
  CopyExtErrorToDb(&lower, error);
  return Fail(operation, code, context, error);
}

// Turns a null name into an empty string, so that error contexts such as "type, template" can be
// built without constructing a std::string from null.
std::string Text(const char* s) { return s != nullptr ? s : ""; }

/// A template, profile or interface name can only name a file of its
/// directory: a name with a slash, or "." or "..", names none.
bool IsFileName(const char* name) {
  // For example "a/b", "", "." and ".." are refused and "x.y" is accepted; a null name is refused
  // before any string call touches it.
  if (name == nullptr || name[0] == '\0' || std::strchr(name, '/') != nullptr) return false;
  return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

/// Adds to a sorted list unless present.
void AddUnique(TStringList& list, const std::string& value) {
  int64_t index = 0;
  // Find reports only whether the value is present; the index it writes is not needed, so a
  // repeated value is added just once.
  if (!TStringList__Find(list, value.c_str(), &index)) TStringList__Add(list, value.c_str());
}

/// The lines of data given as length bytes separated by 0x01, read as a C
/// string (an embedded NUL ends it).  0 when memory runs out.
int SplitData(const char* data, int64_t length, TStrings& lines) {
  // The list is cleared first, so a length of zero or less yields an empty list and success
  // without reading data at all.
  TStrings__Clear(lines);
  if (length <= 0) return 1;
  try {
    // strnlen stops at the first NUL within length bytes: with length 10 and a NUL at offset 4,
    // only 4 bytes are kept. The copy gives SplitByChar a terminated string.
    std::string copy(data, strnlen(data, static_cast<std::size_t>(length)));
    SplitByChar(kListItemSeparator, copy.c_str(), lines, 0);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

/// A line feed or carriage return inside a line would split it, or vanish,
/// when the line file is read back: such a line cannot be stored.
bool HasLineBreak(const std::string& line) { return line.find_first_of("\r\n") != std::string::npos; }

// ---------------------------------------------------------------- checks

int CheckInterfaceExists(const char* operation, const char* interfaceName, LcmError* error) {
  // The name is checked as a plain file name before it is turned into a path, so a name with a
  // slash or "." / ".." fails with 62 instead of reaching outside the interfaces directory.
  if (IsFileName(interfaceName) && IsRegularFile(GetInterfaceFile(interfaceName).c_str())) return 1;
  return Fail(operation, kErrInterfaceNotFound, Text(interfaceName), error);
}

bool TemplateExists(const char* templateName) {
  // Both files must be regular files; a template with only its interface file or only its data
  // file counts as absent.
  return IsFileName(templateName) && IsRegularFile(GetTemplateInterfaceFile(templateName).c_str()) &&
         IsRegularFile(GetTemplateDataFile(templateName).c_str());
}

int CheckTemplateExists(const char* operation, const char* templateName, LcmError* error) {
  if (TemplateExists(templateName)) return 1;
  return Fail(operation, kErrTemplateNotFound, Text(templateName), error);
}

bool ProfileExists(const char* profile) {
  // As for templates, a profile exists only when both its interface file and its data file are
  // regular files.
  return IsFileName(profile) && IsRegularFile(GetProfileInterfaceFile(profile).c_str()) &&
         IsRegularFile(GetProfileDataFile(profile).c_str());
}

int CheckProfileExists(const char* operation, const char* profile, LcmError* error) {
  if (ProfileExists(profile)) return 1;
  return Fail(operation, kErrProfileNotFound, Text(profile), error);
}

/// Loads a line file; a failure gives the LCM code with the object named.
int LoadLines(const char* operation, const std::string& path, int code, const std::string& object, TStrings& lines,
              LcmError* error) {
  ExtError lower;
  // The lower layer's detail goes into the OS part, and the LCM part carries the caller's code
  // with the template or profile name as context.
  if (LoadWorkspaceLines(path.c_str(), lines, &lower)) return 1;
  return FailOs(operation, code, object, lower, error);
}

/// Saves a line file scrambled; a failure gives the LCM code with the object.
int SaveLines(const char* operation, const std::string& path, const TStrings& lines, WorkspaceWrite mode, int code,
              const std::string& object, LcmError* error) {
  ExtError lower;
  // The flag 1 selects the scrambled form; GetProfileInfo passes 0 when it writes its plain list
  // file into Temp.
  if (SaveWorkspaceLines(path.c_str(), lines, 1, mode, &lower)) return 1;
  return FailOs(operation, code, object, lower, error);
}

/// Names of the files of a directory matching "*<suffix>", without the
/// suffix (the whole name for kAllFilesPattern), sorted and unique.
int ListNames(const char* operation, const std::string& directory, const char* pattern, std::size_t suffixLength,
              std::string* text, LcmError* error) {
  TStrings files;
  ExtError lower;
  if (!ListFiles(directory.c_str(), pattern, 1, files, &lower)) {
    // A listing failure is reported as 50 with the directory as context.
    return FailOs(operation, kErrFileList, directory, lower, error);
  }
  TStringList names;
  for (const std::string& file : files.items) {
    std::string name = BaseName(file.c_str());
    // Strips the suffix by length: with a two-character suffix "abc.x" becomes "abc". The min
    // keeps a name shorter than the suffix from underflowing the size; a suffix length of 0 keeps
    // the whole name.
    name.resize(name.size() - std::min(suffixLength, name.size()));
    AddUnique(names, name);
  }
  // With a null text only the listing itself is checked.
  if (text != nullptr) *text = JoinWithChar(kListItemSeparator, 0, names);
  return 1;
}

// ---------------------------------------------------------------- relation files

/// One relation file opened for queries, closed on every path.  Each step
/// reports its failure under the operation's name with the file's path:
/// 64 when it cannot be loaded, 34 when a selection fails, 35 when reading
/// values fails, 53 when it cannot be closed; the XML detail goes into the
/// DB part.
class RelationFile {
 public:
  // Only the pointers to the operation name and the error are kept, so both must outlive the
  // object; every failure is written into that error.
  RelationFile(const char* operation, std::string path, LcmError* error)
      : operation_(operation), path_(std::move(path)), error_(error) {}
  ~RelationFile() {
    // Closes a document that is still open, ignoring any error, so every early return after Open
    // releases the document without an explicit Close.
    ExtError ignored;
    if (document_ != nullptr) CloseXml(&document_, &ignored);
  }
  RelationFile(const RelationFile&) = delete;
  RelationFile& operator=(const RelationFile&) = delete;

  int Open() {
    ExtError lower;
    // OpenXml itself reads only regular files of bounded size; the check
    // first gives the workspace's own error for a missing or odd file.
    if (!CheckWorkspaceFile(path_.c_str(), &lower)) return FailDb(operation_, kErrLoadFile, path_, lower, error_);
    document_ = OpenXml(path_.c_str(), 1, 0, 1, &lower);
    if (document_ == nullptr) return FailDb(operation_, kErrLoadFile, path_, lower, error_);
    return 1;
  }

  /// The elements named element; with a condition, those whose subtree has
  /// the condition field (kind: attribute or text) equal to value.
  int Select(const char* element, const char* condition, const std::string* value, int kind, XmlNodeListPtr* nodes) {
    ExtError lower;
    // The kind chosen by the caller decides whether the condition field is matched as an attribute
    // or as element text.
    const XmlSearchSpec search{0, kind, 0, 0};
    // A null value pointer passes no condition value, so every element of that name is selected,
    // as ExistingTypes does.
    if (FindAllElements(document_, 0, element, condition, value != nullptr ? value->c_str() : nullptr, &search, nodes,
                        &lower)) {
      return 1;
    }
    return FailDb(operation_, kErrXmlWhere, path_, lower, error_);
  }
  /// Elements named element below the nodes of list, in document order.
  int SelectBelow(const XmlNodeList* list, const char* element, XmlNodeListPtr* nodes) {
    ExtError lower;
    const XmlSearchSpec search{0, kXmlText, 0, 0};
    if (FindElementsBelow(list, 0, element, nullptr, nullptr, &search, nodes, &lower)) return 1;
    return FailDb(operation_, kErrXmlWhere, path_, lower, error_);
  }
  /// Every value of the field below the nodes, in document order.
  int Values(const XmlNodeList* list, const char* field, int kind, XmlValueList* values) {
    // Values are cleared first; a null list means nothing was selected and gives an empty result
    // with success.
    values->clear();
    if (list == nullptr) return 1;
    ExtError lower;
    if (GetValueList(list, field, kind, values, &lower)) return 1;
    return FailDb(operation_, kErrXmlSelect, path_, lower, error_);
  }
  /// The first value of the field below one node ("" when none).
  int FirstValue(XmlDocument* document, XmlNode* node, const char* field, int kind, std::string* value) {
    // Wraps the single node with its document into a one-element list so that the list-based
    // GetFirstValue can be used on it.
    XmlNodeList one;
    one.document = document;
    one.nodes.push_back(node);
    std::optional<std::string> found;
    ExtError lower;
    if (!GetFirstValue(&one, field, kind, &found, &lower)) {
      return FailDb(operation_, kErrXmlSelect, path_, lower, error_);
    }
    *value = found.value_or("");
    return 1;
  }
  int Close() {
    ExtError lower;
    if (CloseXml(&document_, &lower)) return 1;
    // After a failed close the pointer is dropped, so the destructor does not try to close the
    // document a second time.
    document_ = nullptr;
    return FailDb(operation_, kErrCloseFile, path_, lower, error_);
  }
  const std::string& path() const { return path_; }

 private:
  const char* operation_;
  std::string path_;
  LcmError* error_;
  XmlDocument* document_ = nullptr;
};

/// The question types of the template's relation records: all of them in
/// document order (with each record node in *entries), or added to sorted.
int TemplateTypes(const char* operation, const char* templateName, TStringList* sorted, LcmError* error) {
  // Selects the relation records whose template attribute equals the name, then reads the question
  // type text below them; the types are added to sorted without duplicates.
  RelationFile relations(operation, GetRelationsFile(), error);
  if (!relations.Open()) return 0;
  const std::string name = Text(templateName);
  XmlNodeListPtr records;
  XmlValueList types;
  if (!relations.Select(kRelationElement, kRelationTemplateField, &name, kXmlAttribute, &records) ||
      !relations.Values(records.get(), kQuestionTypeElement, kXmlText, &types)) {
    // A failure here leaves the file open; the destructor closes it, and the error already holds
    // 34 or 35.
    return 0;
  }
  for (const XmlValue& type : types) AddUnique(*sorted, type.value);
  // The result of closing becomes the result, so a close failure (53) fails the whole lookup.
  return relations.Close();
}

int IsTypeSupportedByTemplate(const char* operation, const char* type, const char* templateName, LcmError* error) {
  TStringList types;
  if (!TemplateTypes(operation, templateName, &types, error)) return 0;
  int64_t index = 0;
  // A null type never matches. On a miss the context is "type, template", for example "A, T" for
  // type A and template T.
  if (type != nullptr && TStringList__Find(types, type, &index)) return 1;
  return Fail(operation, kErrTypeNotSupported, Text(type) + ", " + Text(templateName), error);
}

int SupportedProgTypes(const char* operation, char separator, const char* interfaceName, std::string* text,
                       LcmError* error) {
  if (!CheckInterfaceExists(operation, interfaceName, error)) return 0;
  RelationFile relations(operation, GetIptRelationsFile(), error);
  if (!relations.Open()) return 0;
  // Records are keyed by the lowercased base name of the interface's file: a base name "Abc.Def"
  // is looked up as "abc.def".
  const std::string key = ToLowerCopy(BaseName(GetInterfaceFile(interfaceName).c_str()).c_str());
  XmlNodeListPtr records;
  XmlValueList types;
  if (!relations.Select(kIptRelationElement, kIptInterfaceField, &key, kXmlAttribute, &records) ||
      !relations.Values(records.get(), kProgramTypeElement, kXmlText, &types) || !relations.Close()) {
    return 0;
  }
  TStringList sorted;
  for (const XmlValue& type : types) AddUnique(sorted, type.value);
  // An interface without any program type in the relation file fails with 105 rather than
  // returning an empty list.
  if (sorted.items.empty()) return Fail(operation, kErrNoProgTypes, Text(interfaceName), error);
  *text = JoinWithChar(separator, 0, sorted);
  return 1;
}

// ---------------------------------------------------------------- template and profile files

int TemplateFields(const char* operation, const char* templateName, TStrings& keys, TStrings& attributes,
                   TStrings& environmentTypes, LcmError* error) {
  // The three output lists are cleared on entry and are filled in step, so index i of each belongs
  // to the same template line.
  TStrings__Clear(keys);
  TStrings__Clear(attributes);
  TStrings__Clear(environmentTypes);
  if (!CheckTemplateExists(operation, templateName, error)) return 0;
  TStrings lines;
  if (!LoadLines(operation, GetTemplateDataFile(templateName), kErrLoadFile, templateName, lines, error)) return 0;
  for (const std::string& line : lines.items) {
    LineFields fields;
    if (!SplitLineFields(line, &fields)) {
      // A malformed line empties all three lists before failing with 96, so the caller never sees
      // partial, misaligned lists.
      TStrings__Clear(keys);
      TStrings__Clear(attributes);
      TStrings__Clear(environmentTypes);
      return Fail(operation, kErrTemplateCorrupt, templateName, error);
    }
    TStrings__Add(keys, fields.entry.c_str());
    TStrings__Add(attributes, fields.attributes.c_str());
    TStrings__Add(environmentTypes, fields.environmentType.c_str());
  }
  return 1;
}

int ProfileInterface(const char* operation, const char* profile, std::string* templateName, std::string* type,
                     std::string* interfaceName, LcmError* error) {
  // Every output that was given is cleared first, so on failure none of them keeps a stale value.
  for (std::string* out : {templateName, type, interfaceName}) {
    if (out != nullptr) out->clear();
  }
  if (!CheckProfileExists(operation, profile, error)) return 0;
  TStrings lines;
  if (!LoadLines(operation, GetProfileInterfaceFile(profile), kErrLoadFile, profile, lines, error)) return 0;
  // The file must hold exactly three lines. CreateProfile writes them as the template's interface
  // line (the interface name), then the template name, then the type, which is the order read
  // below.
  if (lines.count() != kProfileInterfaceLines) return Fail(operation, kErrProfileInterfaceCorrupt, profile, error);
  if (interfaceName != nullptr) *interfaceName = lines.items[0];
  if (templateName != nullptr) *templateName = lines.items[1];
  if (type != nullptr) *type = lines.items[2];
  return 1;
}

/// Which field of the profile lines ProfileField collects.
enum class Field { kAttributes, kEnvironmentType, kEntry };

// Reads the profile's data file and collects one field of each line; a line that does not split
// into three fields empties the list and fails with 97.
int ProfileField(const char* operation, const char* profile, Field which, TStrings& list, LcmError* error) {
  TStrings__Clear(list);
  if (!CheckProfileExists(operation, profile, error)) return 0;
  TStrings lines;
  if (!LoadLines(operation, GetProfileDataFile(profile), kErrLoadFile, profile, lines, error)) return 0;
  for (const std::string& line : lines.items) {
    LineFields fields;
    if (!SplitLineFields(line, &fields)) {
      TStrings__Clear(list);
      return Fail(operation, kErrProfileCorrupt, profile, error);
    }
    const std::string& value = which == Field::kAttributes        ? fields.attributes
                               : which == Field::kEnvironmentType ? fields.environmentType
                                                                  : fields.entry;
    TStrings__Add(list, value.c_str());
  }
  return 1;
}

int DeleteProfileFiles(const char* operation, const char* profile, LcmError* error) {
  ExtError lower;
  // An invalid name fails with 67 before any path is built from it.
  if (!IsFileName(profile)) return Fail(operation, kErrDeleteProfile, Text(profile), error);
  // The interface file is removed first; the || stops at the first removal that fails, and its
  // detail is what lower carries.
  if (!RemoveFile(GetProfileInterfaceFile(profile).c_str(), &lower) ||
      !RemoveFile(GetProfileDataFile(profile).c_str(), &lower)) {
    return FailOs(operation, kErrDeleteProfile, profile, lower, error);
  }
  return 1;
}

/// Fails a profile rule: the LCM error with its context, and the text
/// extended to "<text> [<key>:<detail>]".
int FailRule(const char* operation, int code, const std::string& context, const std::string& key,
             const std::string& detail, LcmError* error) {
  // Fail sets the code and the context; the text it produced is then replaced. For code 40, key
  // "DIR" and an empty value the text becomes "<text of 40> [DIR:]".
  Fail(operation, code, context, error);
  const std::string text = std::string(LcmErrorText(code)) + " [" + key + ":" + detail + "]";
  SetLcmErrorText(text.c_str(), error);
  return 0;
}

// Rebuilds the profile's data from its template's current lines: each template line gives one
// profile line, keeping the profile's value for a key of the same name. Profile entries whose key
// the template no longer has are dropped.
int UpdateProfile(const char* operation, const char* profile, LcmError* error) {
  std::string templateName;
  if (!ProfileInterface(operation, profile, &templateName, nullptr, nullptr, error)) return 0;
  TStrings keys;
  TStrings attributes;
  TStrings environmentTypes;
  TStrings entries;
  if (!TemplateFields(operation, templateName.c_str(), keys, attributes, environmentTypes, error) ||
      !ProfileField(operation, profile, Field::kEntry, entries, error)) {
    return 0;
  }
  TStrings lines;
  for (int64_t i = 0; i < keys.count(); ++i) {
    const std::string& key = keys.items[static_cast<std::size_t>(i)];
    // A line is attributes, environment type and the template's key text, joined by
    // kLineFieldSeparator, with the profile's value appended after it.
    std::string line = attributes.items[static_cast<std::size_t>(i)] + kLineFieldSeparator +
                       environmentTypes.items[static_cast<std::size_t>(i)] + kLineFieldSeparator + key;
    // The value of the profile entry with the same key name: the name is
    // compared whole, so that a key never takes the value of a longer key
    // that merely begins with it.
    const std::string_view name = std::string_view(key).substr(0, key.find('='));
    for (const std::string& entry : entries.items) {
      const std::size_t equals = entry.find('=');
      if (equals == std::string::npos || std::string_view(entry).substr(0, equals) != name) continue;
      line += entry.substr(equals + 1);
      // Only the first matching entry is used; a key with no matching entry keeps the template's
      // text unchanged.
      break;
    }
    TStrings__Add(lines, line.c_str());
  }
  // The whole data file is replaced, scrambled; a save failure is reported as 65.
  return SaveLines(operation, GetProfileDataFile(profile), lines, WorkspaceWrite::kReplace, kErrSaveFile, profile,
                   error);
}

}  // namespace

bool SplitLineFields(const std::string& line, LineFields* fields) {
  // A valid line has exactly two separators: writing S for the separator, "mD S e S DIR=/tmp"
  // gives attributes "mD ", type " e " and entry " DIR=/tmp" without trimming.
  const std::size_t first = line.find(kLineFieldSeparator);
  if (first == std::string::npos) return false;
  const std::size_t second = line.find(kLineFieldSeparator, first + 1);
  // A third separator makes the line invalid, so an entry can never itself contain the separator.
  if (second == std::string::npos || line.find(kLineFieldSeparator, second + 1) != std::string::npos) return false;
  // A null fields pointer only checks the shape of the line.
  if (fields != nullptr) {
    fields->attributes = line.substr(0, first);
    fields->environmentType = line.substr(first + 1, second - first - 1);
    fields->entry = line.substr(second + 1);
  }
  return true;
}

// ---------------------------------------------------------------- listings

int ExistingInterfaces(std::string* text, LcmError* error) {
  ClearLcmError(error);
  if (text != nullptr) text->clear();
  // Suffix length 0: interface names are listed whole, as the file names matching the pattern.
  return ListNames("ExistingInterfaces", GetInterfacesDirectory(), kAllFilesPattern, 0, text, error);
}

int ExistingTemplates(std::string* text, LcmError* error) {
  ClearLcmError(error);
  if (text != nullptr) text->clear();
  // Templates are listed through their interface files, named without the suffix; a template whose
  // interface file is listed but whose data file is missing still appears here.
  const std::string pattern = std::string("*") + kTemplateInterfaceSuffix;
  return ListNames("ExistingTemplates", GetTemplatesDirectory(), pattern.c_str(),
                   std::strlen(kTemplateInterfaceSuffix), text, error);
}

int ExistingProfiles(std::string* text, LcmError* error) {
  ClearLcmError(error);
  if (text != nullptr) text->clear();
  const std::string pattern = std::string("*") + kProfileInterfaceSuffix;
  return ListNames("ExistingProfiles", GetProfilesDirectory(), pattern.c_str(), std::strlen(kProfileInterfaceSuffix),
                   text, error);
}

// ---------------------------------------------------------------- templates

int CreateTemplate(const char* templateName, const char* interfaceName, LcmError* error) {
  constexpr const char* kOp = "CreateTemplate";
  ClearLcmError(error);
  // The interface is checked before the template name, so a missing interface gives 62 even when
  // the name is also invalid.
  if (!CheckInterfaceExists(kOp, interfaceName, error)) return 0;
  if (!IsFileName(templateName)) return Fail(kOp, kErrCreateTemplate, Text(templateName), error);
  const std::string interfaceFile = GetTemplateInterfaceFile(templateName);
  const std::string dataFile = GetTemplateDataFile(templateName);
  struct stat st;
  // lstat also succeeds on a symbolic link, even a dangling one, so any existing directory entry
  // with either name counts as taken and gives 61.
  if (::lstat(interfaceFile.c_str(), &st) == 0 || ::lstat(dataFile.c_str(), &st) == 0) {
    return Fail(kOp, kErrFileExists, templateName, error);
  }
  TStrings interfaceLines;
  // The template's interface file holds one line, the interface name; CreateProfile later copies
  // it as the first line of a profile's interface file.
  TStrings__Add(interfaceLines, interfaceName);
  if (!SaveLines(kOp, interfaceFile, interfaceLines, WorkspaceWrite::kCreateNew, kErrCreateTemplate, templateName,
                 error)) {
    return 0;
  }
  // The data file starts empty; PutTemplate fills it.
  if (!SaveLines(kOp, dataFile, TStrings{}, WorkspaceWrite::kCreateNew, kErrCreateTemplate, templateName, error)) {
    ExtError ignored;
    // Without this removal a lone interface file would remain, which TemplateExists would still
    // report as no template but which would block a later CreateTemplate with 61.
    RemoveFile(interfaceFile.c_str(), &ignored);
    return 0;
  }
  return 1;
}

int DeleteTemplate(const char* templateName, LcmError* error) {
  constexpr const char* kOp = "DeleteTemplate";
  ClearLcmError(error);
  // There is no existence check; a missing file shows up as a removal failure, reported as 63 with
  // the OS detail.
  if (!IsFileName(templateName)) return Fail(kOp, kErrDeleteTemplate, Text(templateName), error);
  ExtError lower;
  if (!RemoveFile(GetTemplateInterfaceFile(templateName).c_str(), &lower) ||
      !RemoveFile(GetTemplateDataFile(templateName).c_str(), &lower)) {
    return FailOs(kOp, kErrDeleteTemplate, templateName, lower, error);
  }
  return 1;
}

int GetTemplate(const char* templateName, std::string* text, LcmError* error) {
  constexpr const char* kOp = "GetTemplate";
  ClearLcmError(error);
  if (text != nullptr) text->clear();
  if (!CheckTemplateExists(kOp, templateName, error)) return 0;
  TStrings lines;
  if (!LoadLines(kOp, GetTemplateDataFile(templateName), kErrLoadFile, templateName, lines, error)) return 0;
  // The stored lines are joined with kListItemSeparator, the same form PutTemplate accepts.
  if (text != nullptr) *text = JoinWithChar(kListItemSeparator, 0, lines);
  return 1;
}

int PutTemplate(const char* templateName, const char* data, int64_t length, LcmError* error) {
  constexpr const char* kOp = "PutTemplate";
  ClearLcmError(error);
  if (!CheckTemplateExists(kOp, templateName, error)) return 0;
  // Null data with a positive length is refused as corrupt; null data with length 0 passes, and
  // SplitData returns an empty list without reading it.
  if (data == nullptr && length > 0) return Fail(kOp, kErrTemplateCorrupt, templateName, error);
  TStrings lines;
  if (!SplitData(data, length, lines)) return Fail(kOp, kErrOutOfMemory, templateName, error);
  for (const std::string& line : lines.items) {
    LineFields fields;
    bool typeKnown = false;
    // Every line must split into exactly three fields and carry one of the types "e", "i" or "u",
    // compared exactly, with no CR or LF inside.
    if (SplitLineFields(line, &fields)) {
      for (std::string_view type : kEnvironmentTypes) typeKnown = typeKnown || fields.environmentType == type;
    }
    // The whole data is checked before anything is written, so a single bad line leaves the stored
    // template unchanged.
    if (!typeKnown || HasLineBreak(line)) return Fail(kOp, kErrTemplateCorrupt, templateName, error);
  }
  return SaveLines(kOp, GetTemplateDataFile(templateName), lines, WorkspaceWrite::kReplace, kErrSaveFile,
                   templateName, error);
}

int GetDataAttrEnvTypeFromTemplate(const char* templateName, TStrings& keys, TStrings& attributes,
                                   TStrings& environmentTypes, LcmError* error) {
  ClearLcmError(error);
  return TemplateFields("GetDataAttrEnvTypeFromTemplate", templateName, keys, attributes, environmentTypes, error);
}

// ---------------------------------------------------------------- relations

int ExistingTypes(std::string* text, LcmError* error) {
  constexpr const char* kOp = "ExistingTypes";
  ClearLcmError(error);
  if (text != nullptr) text->clear();
  RelationFile relations(kOp, GetRelationsFile(), error);
  if (!relations.Open()) return 0;
  XmlNodeListPtr records;
  XmlValueList templates;
  // First pass: every relation record, reading only the template attribute of each.
  if (!relations.Select(kRelationElement, nullptr, nullptr, kXmlAttribute, &records) ||
      !relations.Values(records.get(), kRelationTemplateField, kXmlAttribute, &templates)) {
    return 0;
  }
  TStringList seen;
  TStringList types;
  for (const XmlValue& name : templates) {
    int64_t index = 0;
    // Each template name is queried once even when it has many records.
    if (TStringList__Find(seen, name.value.c_str(), &index)) continue;
    TStringList__Add(seen, name.value.c_str());
    // Names without both template files are skipped, so types of deleted templates are not listed.
    if (!TemplateExists(name.value.c_str())) continue;
    XmlNodeListPtr own;
    XmlValueList values;
    // Second pass for this template: its own records and their question types, merged into one
    // sorted list without duplicates.
    if (!relations.Select(kRelationElement, kRelationTemplateField, &name.value, kXmlAttribute, &own) ||
        !relations.Values(own.get(), kQuestionTypeElement, kXmlText, &values)) {
      return 0;
    }
    for (const XmlValue& type : values) AddUnique(types, type.value);
  }
  if (!relations.Close()) return 0;
  if (text != nullptr) *text = JoinWithChar(kListItemSeparator, 0, types);
  return 1;
}

int GetTemplatesByType(const char* type, std::string* text, LcmError* error) {
  constexpr const char* kOp = "GetTemplatesByType";
  ClearLcmError(error);
  if (text != nullptr) text->clear();
  RelationFile relations(kOp, GetRelationsFile(), error);
  if (!relations.Open()) return 0;
  const std::string wanted = Text(type);
  XmlNodeListPtr records;
  XmlValueList templates;
  // The condition is matched against question type text, so the records carrying that type are
  // selected; their template attributes are read next.
  if (!relations.Select(kRelationElement, kQuestionTypeElement, &wanted, kXmlText, &records) ||
      !relations.Values(records.get(), kRelationTemplateField, kXmlAttribute, &templates) || !relations.Close()) {
    return 0;
  }
  TStringList names;
  for (const XmlValue& name : templates) {
    // Only templates that still have both files are returned, sorted and without duplicates.
    if (TemplateExists(name.value.c_str())) AddUnique(names, name.value);
  }
  if (text != nullptr) *text = JoinWithChar(kListItemSeparator, 0, names);
  return 1;
}

int GetSupportedTypes(const char* templateName, std::string* text, LcmError* error) {
  constexpr const char* kOp = "GetSupportedTypes";
  ClearLcmError(error);
  if (text != nullptr) text->clear();
  // Checks the template's files first, so a deleted template gives 66 even if the relation file
  // still names it.
  if (!CheckTemplateExists(kOp, templateName, error)) return 0;
  TStringList types;
  if (!TemplateTypes(kOp, templateName, &types, error)) return 0;
  if (text != nullptr) *text = JoinWithChar(kListItemSeparator, 0, types);
  return 1;
}

int GetSupportedTypesByVersion(const char* templateName, const char* version, TText* list, LcmError* error) {
  constexpr const char* kOp = "GetSupportedTypesByVersion";
  ClearLcmError(error);
  if (list != nullptr) TText__Clear(list);
  if (!CheckTemplateExists(kOp, templateName, error)) return 0;
  // A null version is refused with 107 and an empty context before the relation file is opened.
  if (version == nullptr) return Fail(kOp, kErrVersionNotSupported, "", error);
  RelationFile relations(kOp, GetRelationsFile(), error);
  if (!relations.Open()) return 0;
  const std::string name = templateName;
  XmlNodeListPtr records;
  if (!relations.Select(kRelationElement, kRelationTemplateField, &name, kXmlAttribute, &records)) return 0;
  // Each type's pattern is read from the type's own entry inside the
  // template's records, so that another template's entry of the same name
  // never lends it its pattern.
  XmlNodeListPtr entries;
  if (records != nullptr && !relations.SelectBelow(records.get(), kQuestionTypeElement, &entries)) return 0;
  // Each question type element below this template's records is handled on its own: its text gives
  // the type and its key attribute gives the pattern.
  for (std::size_t i = 0; entries != nullptr && i < entries->nodes.size(); ++i) {
    std::string type;
    std::string pattern;
    if (!relations.FirstValue(entries->document, entries->nodes[i], kQuestionTypeElement, kXmlText, &type) ||
        !relations.FirstValue(entries->document, entries->nodes[i], kQuestionTypeKey1Field, kXmlAttribute,
                              &pattern)) {
      return 0;
    }
    // An entry lacking either its type or its pattern is skipped without error.
    if (type.empty() || pattern.empty()) continue;
    int found = 0;
    ExtError lower;
    // The pattern is compiled as a POSIX extended expression and tested against the version; a
    // nonzero found adds the type.
    if (!FindPattern(REG_EXTENDED, kRegExPosix, pattern.c_str(), version, &found, &lower)) {
      // A pattern failure empties the list and is reported as 35 with the relation file's path and
      // the OS detail.
      if (list != nullptr) TText__Clear(list);
      return FailOs(kOp, kErrXmlSelect, relations.path(), lower, error);
    }
    // A type already in the list is not added again, so the list keeps first-match order; a failed
    // append empties the list and fails with 36.
    if (found && list != nullptr && TText__IndexOf(list, type.c_str()) < 0 && !TText__Append(list, type.c_str())) {
      TText__Clear(list);
      return Fail(kOp, kErrOutOfMemory, name, error);
    }
  }
  return relations.Close();
}

int GetSupportedProgTypes(char separator, const char* interfaceName, std::string* text, LcmError* error) {
  ClearLcmError(error);
  std::string types;
  const int result = SupportedProgTypes("GetSupportedProgTypes", separator, interfaceName, &types, error);
  // Text is set only on success, so a failure leaves the caller an empty string.
  if (text != nullptr) *text = result ? types : std::string();
  return result;
}

int IsProgTypeSupportedByInterface(const char* interfaceName, const char* programType, LcmError* error) {
  constexpr const char* kOp = "IsProgTypeSupportedByInterface";
  ClearLcmError(error);
  std::string types;
  if (!SupportedProgTypes(kOp, kListItemSeparator, interfaceName, &types, error)) return 0;
  // The program type is looked up as one token of the list joined with kListItemSeparator, so it
  // must match a whole entry.
  if (programType != nullptr && ContainsToken(kListItemSeparator, programType, types.c_str())) return 1;
  return Fail(kOp, kErrProgTypeNotSupported, Text(programType) + ", " + Text(interfaceName), error);
}

// ---------------------------------------------------------------- profiles

int CreateProfile(const char* profile, const char* templateName, const char* type, LcmError* error) {
  constexpr const char* kOp = "CreateProfile";
  ClearLcmError(error);
  // The type must appear among the template's question types in the relation file; otherwise 86
  // with "type, template".
  if (!CheckTemplateExists(kOp, templateName, error) || !IsTypeSupportedByTemplate(kOp, type, templateName, error)) {
    return 0;
  }
  if (!IsFileName(profile)) return Fail(kOp, kErrCreateProfile, Text(profile), error);
  const std::string interfaceFile = GetProfileInterfaceFile(profile);
  const std::string dataFile = GetProfileDataFile(profile);
  struct stat st;
  if (::lstat(interfaceFile.c_str(), &st) == 0 || ::lstat(dataFile.c_str(), &st) == 0) {
    return Fail(kOp, kErrFileExists, profile, error);
  }
  TStrings interfaceLines;
  TStrings dataLines;
  // A template file that cannot be loaded here is reported as 66, not as 64.
  if (!LoadLines(kOp, GetTemplateInterfaceFile(templateName), kErrTemplateNotFound, templateName, interfaceLines,
                 error) ||
      !LoadLines(kOp, GetTemplateDataFile(templateName), kErrTemplateNotFound, templateName, dataLines, error)) {
    return 0;
  }
  // The template's single interface line is followed by the template name and the type, giving the
  // three lines ProfileInterface requires.
  TStrings__Add(interfaceLines, templateName);
  TStrings__Add(interfaceLines, type);
  if (!SaveLines(kOp, interfaceFile, interfaceLines, WorkspaceWrite::kCreateNew, kErrCreateProfile, profile, error)) {
    return 0;
  }
  // The profile's data starts as a copy of the template's lines; if it cannot be written, the new
  // interface file is removed again.
  if (!SaveLines(kOp, dataFile, dataLines, WorkspaceWrite::kCreateNew, kErrCreateProfile, profile, error)) {
    ExtError ignored;
    RemoveFile(interfaceFile.c_str(), &ignored);
    return 0;
  }
  return 1;
}

int DeleteProfile(const char* profile, LcmError* error) {
  ClearLcmError(error);
  return DeleteProfileFiles("DeleteProfile", profile, error);
}

int GetProfile(const char* profile, std::string* text, LcmError* error) {
  constexpr const char* kOp = "GetProfile";
  ClearLcmError(error);
  if (text != nullptr) text->clear();
  if (!CheckProfileExists(kOp, profile, error)) return 0;
  TStrings lines;
  if (!LoadLines(kOp, GetProfileDataFile(profile), kErrLoadFile, profile, lines, error)) return 0;
  if (text != nullptr) *text = JoinWithChar(kListItemSeparator, 0, lines);
  return 1;
}

// Checks each line's shape, then the rules its attribute letters set on the trimmed value; the
// first broken rule ends the check.
int ValidateProfileLines(const char* operation, const char* profile, const TStrings& lines, LcmError* error) {
  for (const std::string& line : lines.items) {
    LineFields fields;
    // A line must split into three fields, its entry must contain '=', and it must carry no CR or
    // LF.
    if (!SplitLineFields(line, &fields) || fields.entry.find('=') == std::string::npos || HasLineBreak(line)) {
      return Fail(operation, kErrProfileCorrupt, Text(profile), error);
    }
    const std::size_t equals = fields.entry.find('=');
    const std::string key = fields.entry.substr(0, equals);
    std::string value = fields.entry.substr(equals + 1);
    Trim(value);
    const std::string& letters = fields.attributes;
    auto has = [&letters](char letter) { return letters.find(letter) != std::string::npos; };
    // 'm' requires a value: "  " trims to empty and fails with 40 and the key as context. The
    // other letters ignore an empty value.
    if (has('m') && value.empty()) return FailRule(operation, kErrMandatory, key, key, value, error);
    // 'D' needs an existing directory and 'F' a regular file; the value itself is the context.
    if (has('D') && !value.empty() && !IsDirectory(value.c_str())) {
      return FailRule(operation, kErrDirectoryNotFound, value, key, value, error);
    }
    if (has('F') && !value.empty() && !IsRegularFile(value.c_str())) {
      return FailRule(operation, kErrFileNotFound, value, key, value, error);
    }
    if (has('P') && !value.empty()) {
      TStrings parts;
      // 'P' is a colon-separated list; every non-empty part must be a directory, and the first
      // missing one becomes both context and detail.
      SplitByChar(':', value.c_str(), parts, 1);
      for (const std::string& part : parts.items) {
        if (!part.empty() && !IsDirectory(part.c_str())) {
          return FailRule(operation, kErrPathNotFound, part, key, part, error);
        }
      }
    }
    // 'b' accepts only YES or NO.
    if (has('b') && !value.empty() && value != kYes && value != kNo) {
      return FailRule(operation, kErrInvalidInput, key, key, value, error);
    }
  }
  return 1;
}

int PutProfile(const char* profile, const char* data, int64_t length, LcmError* error) {
  constexpr const char* kOp = "PutProfile";
  ClearLcmError(error);
  if (!CheckProfileExists(kOp, profile, error)) return 0;
  if (data == nullptr && length > 0) return Fail(kOp, kErrProfileCorrupt, profile, error);
  TStrings lines;
  // As in PutTemplate, all lines are validated before the data file is replaced, so a refused
  // profile leaves the stored one untouched.
  if (!SplitData(data, length, lines)) return Fail(kOp, kErrOutOfMemory, profile, error);
  if (!ValidateProfileLines(kOp, profile, lines, error)) return 0;
  return SaveLines(kOp, GetProfileDataFile(profile), lines, WorkspaceWrite::kReplace, kErrSaveFile, profile, error);
}

int CheckProfileData(const char* operation, const char* profile, LcmError* error) {
  ClearLcmError(error);
  if (!CheckProfileExists("GetDataFromProfile", profile, error)) return 0;
  TStrings lines;
  // Validates the data already stored, with the same rules PutProfile applies to new data.
  if (!LoadLines(operation, GetProfileDataFile(profile), kErrLoadFile, profile, lines, error)) return 0;
  return ValidateProfileLines(operation, profile, lines, error);
}

int RenameProfile(const char* oldProfile, const char* newProfile, LcmError* error) {
  constexpr const char* kOp = "RenameProfile";
  ClearLcmError(error);
  if (!CheckProfileExists(kOp, oldProfile, error)) return 0;
  // An invalid new name is reported as 65.
  if (!IsFileName(newProfile)) return Fail(kOp, kErrSaveFile, Text(newProfile), error);
  const std::string newInterface = GetProfileInterfaceFile(newProfile);
  const std::string newData = GetProfileDataFile(newProfile);
  struct stat st;
  // The new name must be free: any existing entry, link included, for either file gives 61.
  if (::lstat(newInterface.c_str(), &st) == 0 || ::lstat(newData.c_str(), &st) == 0) {
    return Fail(kOp, kErrFileExists, newProfile, error);
  }
  TStrings lines;
  // The old interface file is copied first, then the data file, each written as a new file; the
  // old files stay until both copies exist.
  if (!LoadLines(kOp, GetProfileInterfaceFile(oldProfile), kErrLoadFile, oldProfile, lines, error) ||
      !SaveLines(kOp, newInterface, lines, WorkspaceWrite::kCreateNew, kErrSaveFile, newProfile, error)) {
    return 0;
  }
  if (!LoadLines(kOp, GetProfileDataFile(oldProfile), kErrLoadFile, oldProfile, lines, error) ||
      !SaveLines(kOp, newData, lines, WorkspaceWrite::kCreateNew, kErrSaveFile, newProfile, error)) {
    ExtError ignored;
    // If the data copy fails, the new interface file is removed so the new name is not left half
    // made.
    RemoveFile(newInterface.c_str(), &ignored);
    return 0;
  }
  // The old profile is removed only after both new files are written.
  return DeleteProfileFiles("DeleteProfile", oldProfile, error);
}

int GetTemplateAndTypeFromProfile(const char* profile, std::string* templateName, std::string* type,
                                  std::string* interfaceName, LcmError* error) {
  ClearLcmError(error);
  return ProfileInterface("GetTemplateAndTypeFromProfile", profile, templateName, type, interfaceName, error);
}

int GetProfileInfo(const char* profile, std::string* path, LcmError* error) {
  constexpr const char* kOp = "GetProfileInfo";
  ClearLcmError(error);
  if (path != nullptr) path->clear();
  // The name kAllProfiles asks for a line per listed profile; any other name asks for that profile
  // alone.
  const bool all = profile != nullptr && std::strcmp(profile, kAllProfiles) == 0;
  TStrings names;
  if (all) {
    std::string joined;
    if (!ListNames(kOp, GetProfilesDirectory(), (std::string("*") + kProfileInterfaceSuffix).c_str(),
                   std::strlen(kProfileInterfaceSuffix), &joined, error)) {
      return 0;
    }
    SplitByChar(kListItemSeparator, joined.c_str(), names, 0);
  } else {
    TStrings__Add(names, Text(profile).c_str());
  }
  TStrings lines;
  for (const std::string& name : names.items) {
    std::string templateName;
    std::string type;
    std::string interfaceName;
    std::string programTypes;
    // Each profile is looked up with its own error, so in the all case a profile that fails is
    // skipped without touching the caller's error.
    LcmError lookup;
    ClearLcmError(&lookup);
    if (ProfileInterface(kOp, name.c_str(), &templateName, &type, &interfaceName, &lookup) &&
        SupportedProgTypes(kOp, kLineFieldSeparator, interfaceName.c_str(), &programTypes, &lookup)) {
      // Each line is name, template, type and program types joined by kListItemSeparator; the
      // program types inside are joined by kLineFieldSeparator so they stay one field.
      TStrings__Add(lines, (name + kListItemSeparator + templateName + kListItemSeparator + type +
                            kListItemSeparator + programTypes)
                               .c_str());
    } else if (!all) {
      // For a single profile, the lookup's error becomes the caller's and no file is made.
      CopyLcmError(&lookup, error);
      return 0;
    }
  }
  const std::string object = Text(profile);
  std::string file;
  ExtError lower;
  // The lines go into a new temporary file; failing to make it gives 56 with the requested name as
  // context.
  if (!MakeTempFile("", "", &file, &lower)) return FailOs(kOp, kErrTouchFile, object, lower, error);
  // The list is written plain (flag 0); on a write failure the file is removed and 65 is returned.
  if (!SaveWorkspaceLines(file.c_str(), lines, 0, WorkspaceWrite::kReplace, &lower)) {
    ExtError ignored;
    RemoveFile(file.c_str(), &ignored);
    return FailOs(kOp, kErrSaveFile, object, lower, error);
  }
  if (path != nullptr) *path = file;
  return 1;
}

int GetDataFromProfile(const char* profile, TStrings& list, LcmError* error) {
  ClearLcmError(error);
  return ProfileField("GetDataFromProfile", profile, Field::kEntry, list, error);
}

int GetAttrFromProfile(const char* profile, TStrings& list, LcmError* error) {
  ClearLcmError(error);
  return ProfileField("GetAttrFromProfile", profile, Field::kAttributes, list, error);
}

int GetEnvTypeFromProfile(const char* profile, TStrings& list, LcmError* error) {
  ClearLcmError(error);
  return ProfileField("GetEnvTypeFromProfile", profile, Field::kEnvironmentType, list, error);
}

int UpdateOneProfile(const char* profile, LcmError* error) {
  ClearLcmError(error);
  return UpdateProfile("UpdateOneProfile", profile, error);
}

int UpdateProfiles(const char* profile, LcmError* error) {
  constexpr const char* kOp = "UpdateProfiles";
  ClearLcmError(error);
  // Any name other than kAllProfiles updates that profile alone, under this operation's name.
  if (profile == nullptr || std::strcmp(profile, kAllProfiles) != 0) return UpdateProfile(kOp, profile, error);
  std::string joined;
  if (!ListNames(kOp, GetProfilesDirectory(), (std::string("*") + kProfileInterfaceSuffix).c_str(),
                 std::strlen(kProfileInterfaceSuffix), &joined, error)) {
    return 0;
  }
  TStrings names;
  SplitByChar(kListItemSeparator, joined.c_str(), names, 0);
  int result = 1;
  // Every profile is attempted even after a failure: with a failing b and c among a, b and c, all
  // three are tried, the result is 0 and the error is b's.
  for (const std::string& name : names.items) {
    LcmError one;
    ClearLcmError(&one);
    if (UpdateProfile(kOp, name.c_str(), &one)) continue;
    // Only the first failure is copied, so later failures never overwrite it.
    if (result) CopyLcmError(&one, error);
    result = 0;
  }
  return result;
}
