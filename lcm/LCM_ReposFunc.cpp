// The question repository.  See LCM_ReposFunc.h.
#include "lcm/LCM_ReposFunc.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "containers/TText.h"
#include "ext/ExtErrors.h"
#include "ext/ExtFiles.h"
#include "ext/ExtLibXml.h"
#include "ext/ExtStrings.h"
#include "lcm/LCM_Convert.h"
#include "lcm/LCM_Errors.h"
#include "lcm/LCM_FileFunc.h"
#include "lcm/LCM_FileFunc_Output.h"
#include "util/kr_tar.h"

namespace {

// LCM numbers passed to SetLcmError; each failure path below picks one, and the same number can be
// used by several operations.
constexpr int kErrIllegalFileName = 22;
constexpr int kErrIllegalDirectoryName = 23;
constexpr int kErrExtractTar = 27;
constexpr int kErrCreateDirectory = 29;
constexpr int kErrDeleteDirectory = 30;
constexpr int kErrProgramType = 31;
constexpr int kErrPermissions = 32;
constexpr int kErrXmlWhere = 34;
constexpr int kErrXmlSelect = 35;
constexpr int kErrOutOfMemory = 36;
constexpr int kErrFileList = 50;
constexpr int kErrDirList = 51;
constexpr int kErrCloseFile = 53;
constexpr int kErrDeleteFile = 54;
constexpr int kErrTouchFile = 56;
constexpr int kErrFileNotFound = 60;
constexpr int kErrFileExists = 61;
constexpr int kErrLoadFile = 64;
constexpr int kErrSaveFile = 65;

// Splits a group's files into question definitions (names ending in ".xml") and programs (all
// other names); see GroupFileNames, CheckQuestion and CheckProgram.
constexpr const char* kXmlSuffix = ".xml";
/// Mode of a shell program (read, write, execute for owner and group).
constexpr mode_t kShellProgramMode = 0770;
/// Largest repository cache read back.
constexpr int64_t kRepositoryCacheMax = int64_t{64} << 20;
// Size of the context buffers; snprintf cuts a longer context short instead of overrunning.
constexpr std::size_t kContextSize = 2048;

// Always returns 0, so every failure path can end with "return Fail(...)".
int Fail(const char* operation, int code, const std::string& context, LcmError* error) {
  SetLcmError(operation, code, context.c_str(), error);
  return 0;
}
// FailOs puts the lower error's detail into the OS part and FailDb into the DB part; both then set
// the LCM number and context and return 0.
int FailOs(const char* operation, int code, const std::string& context, const ExtError& lower, LcmError* error) {
  CopyExtErrorToOs(&lower, error);
  return Fail(operation, code, context, error);
}
int FailDb(const char* operation, int code, const std::string& context, const ExtError& lower, LcmError* error) {
  CopyExtErrorToDb(&lower, error);
  return Fail(operation, code, context, error);
}
// Builds an ExtError from an errno value and the path, for system calls that report no ExtError of
// their own.
int FailErrno(const char* operation, int code, int osError, const std::string& path, LcmError* error) {
  ExtError lower;
  SetExtError(osError, path.c_str(), &lower);
  return FailOs(operation, code, path, lower, error);
}

// Maps null to an empty string, so contexts and snprintf arguments are never null.
std::string Text(const char* s) { return s != nullptr ? s : ""; }

// For example, "disk.xml" ends with ".xml", and a text shorter than the suffix never does.
bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

/// Group names: a plain name that names a directory below Groups.
int CheckGroup(const char* operation, const char* group, LcmError* error) {
  // CheckFileName reports its own failure; a name it accepts but IsWorkspaceName rejects fails
  // here with 23 and the name.
  if (!CheckFileName(group, operation, error)) return 0;
  if (IsWorkspaceName(group)) return 1;
  return Fail(operation, kErrIllegalDirectoryName, Text(group), error);
}
int CheckQuestion(const char* operation, const char* question, LcmError* error) {
  // A question name must also pass the group check, then the XML name check; a program name must
  // pass the group check and must not be an XML name.
  if (!CheckGroup(operation, question, error)) return 0;
  return CheckXmlFileName(question, operation, error);
}
int CheckProgram(const char* operation, const char* program, LcmError* error) {
  if (!CheckGroup(operation, program, error)) return 0;
  return CheckNotXmlFileName(program, operation, error);
}

/// The list of a definition: the XML access's line feeds turned into 0x02.
std::string ToList(const std::string& values) {
  // For example, two q_template values "oracle" and "odbc" become two items of one list.
  std::string out = values;
  std::replace(out.begin(), out.end(), '\n', kRepositoryListSeparator);
  return out;
}

/// A field value made safe for a line of 0x01-separated fields.
std::string LineField(const std::string& value) {
  // A line break or field separator inside a value would split the cache line or shift its fields;
  // for example, "a\nb" becomes "a b".
  std::string out = value;
  for (char& c : out) {
    if (c == '\n' || c == '\r' || c == kRepositoryFieldSeparator) c = ' ';
  }
  return out;
}

// Always yields at least one field: an empty text gives one empty field, "a,,b" gives three with
// an empty middle, and a trailing separator gives an empty last field.
std::vector<std::string> SplitFields(std::string_view text, char separator) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    fields.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return fields;
}

// Exact matches only; a null item matches nothing, while an empty list is one empty item, so an
// empty item matches it.
bool ListHas(const std::string& list, const char* item) {
  if (item == nullptr) return false;
  for (const std::string& entry : SplitFields(list, kRepositoryListSeparator)) {
    if (entry == item) return true;
  }
  return false;
}

/// Reads the definitions of one group into lines; unreadable ones skipped.
int GroupDefinitions(const std::string& group, std::vector<std::pair<std::string, ComponentInfo>>* out,
                     ExtError* error) {
  // Only *.xml files, sorted by path so the lines come in a stable order; a definition
  // GetComponentInfo rejects is left out and its error dropped. Returns 0 only when the listing
  // itself fails.
  TStrings files;
  const std::string pattern = std::string("*") + kXmlSuffix;
  if (!ListFiles(GetGroupDirectory(group.c_str()).c_str(), pattern.c_str(), 1, files, error)) return 0;
  std::sort(files.items.begin(), files.items.end());
  for (const std::string& path : files.items) {
    ComponentInfo info;
    LcmError ignored;
    if (GetComponentInfo(path.c_str(), &info, &ignored)) out->emplace_back(BaseName(path.c_str()), std::move(info));
  }
  return 1;
}

/// The valid group names below Groups.
int GroupNames(std::vector<std::string>* groups, ExtError* error) {
  // Subdirectories of Groups whose base names pass IsWorkspaceName, sorted by name; other
  // directories are skipped without an error.
  TStrings list;
  if (!ListSubdirectories(GetGroupsDirectory().c_str(), "*", 1, list, error)) return 0;
  for (const std::string& path : list.items) {
    std::string name = BaseName(path.c_str());
    if (IsWorkspaceName(name.c_str())) groups->push_back(std::move(name));
  }
  std::sort(groups->begin(), groups->end());
  return 1;
}

/// Writes text into a new file of Temp.
int WriteTextFile(const char* operation, const std::string& text, std::string* file, LcmError* error) {
  ExtError lower;
  std::string path;
  // A failure to create the file is reported with the Temp directory as context (56), since no
  // path exists yet.
  if (!MakeTempFile("", "", &path, &lower)) return FailOs(operation, kErrTouchFile, GetTempDirectory(), lower, error);
  // The guard handles the new file if the write below fails; Release keeps it on success, since
  // the caller receives its path.
  TempFileGuard guard(path);
  if (!WriteWorkspaceFile(path.c_str(), text, WorkspaceWrite::kReplace, &lower)) {
    return FailOs(operation, kErrSaveFile, path, lower, error);
  }
  guard.Release();
  *file = path;
  return 1;
}

// A null data pointer or a length of 0 or less writes an empty file; the length is cast to size_t
// only when positive.
int WriteGroupFileScrambled(const char* operation, const std::string& path, const char* data, int64_t length,
                            LcmError* error) {
  ExtError lower;
  const std::string_view bytes(data != nullptr ? data : "",
                               data != nullptr && length > 0 ? static_cast<std::size_t>(length) : 0);
  if (!WriteScrambledWorkspaceFile(path.c_str(), bytes, &lower)) return FailOs(operation, kErrSaveFile, path, lower, error);
  return 1;
}

int RemoveGroupFile(const char* operation, const std::string& path, LcmError* error) {
  // Any unlink failure, a missing file included, is reported as 54 with errno and the path.
  if (::unlink(path.c_str()) != 0) return FailErrno(operation, kErrDeleteFile, errno, path, error);
  return 1;
}

// Hands back the path, not the contents; anything that is not a regular file (missing, a
// directory) is reported as 60 with ENOENT.
int GetExistingFile(const char* operation, const std::string& path, std::string* out, LcmError* error) {
  if (out != nullptr) out->clear();
  if (!IsRegularFile(path.c_str())) return FailErrno(operation, kErrFileNotFound, ENOENT, path, error);
  if (out != nullptr) *out = path;
  return 1;
}

/// The group's file names, those ending in ".xml" (wantXml) or the others.
int GroupFileNames(const char* operation, const char* group, bool wantXml, std::string* listFile, LcmError* error) {
  // Lists every file of the group, keeps the base names whose ".xml" ending equals wantXml, and
  // lets WriteLcmListFile produce the list file under the caller's operation name.
  ClearLcmError(error);
  if (listFile != nullptr) listFile->clear();
  if (!CheckGroup(operation, group, error)) return 0;
  ExtError lower;
  TStrings files;
  const std::string directory = GetGroupDirectory(group);
  if (!ListFiles(directory.c_str(), "*", 1, files, &lower)) return FailOs(operation, kErrDirList, directory, lower, error);
  std::vector<std::string> names;
  for (const std::string& path : files.items) {
    std::string name = BaseName(path.c_str());
    if (EndsWith(name, kXmlSuffix) == wantXml) names.push_back(std::move(name));
  }
  return WriteLcmListFile(operation, std::move(names), listFile, error);
}

}  // namespace

void ClearComponentInfo(ComponentInfo* info) {
  // A null info is ignored; otherwise every field returns to its default.
  if (info != nullptr) *info = ComponentInfo{};
}

// The result is built in a local and moved into info only at the end, so a caller sees a cleared
// info after any failure.
int GetComponentInfo(const char* path, ComponentInfo* info, LcmError* error) {
  constexpr const char* kOp = "GetComponentInfo";
  ClearLcmError(error);
  ComponentInfo result;
  ClearComponentInfo(info);
  // A null path or a name not ending in ".xml" is rejected with 22 before any file access.
  if (path == nullptr || !EndsWith(BaseName(path), kXmlSuffix)) return Fail(kOp, kErrIllegalFileName, Text(path), error);
  ExtError lower;
  // The parser reads the whole file: only a regular file of bounded size.
  if (!CheckWorkspaceFile(path, &lower)) return FailOs(kOp, kErrLoadFile, path, lower, error);
  XmlDocument* document = OpenXml(path, 1, 0, 1, &lower);
  // Parser failures go into the DB part, unlike the file check above, which goes into the OS part.
  if (document == nullptr) return FailDb(kOp, kErrLoadFile, path, lower, error);
  XmlNodeListPtr nodes;
  int ok = 1;
  int code = 0;
  // A failed search and a search that finds no q_data element both end as 34; the lower error is
  // cleared in the second case so no stale detail is reported.
  if (!FindFirstElement(document, 1, "q_data", "", nullptr, nullptr, &nodes, &lower)) {
    ok = 0;
    code = kErrXmlWhere;
  } else if (!nodes) {
    ok = 0;
    code = kErrXmlWhere;
    ClearExtError(&lower);
  }
  // Reads one item; absent items stay empty.
  auto read = [&](const char* item, int kind, bool all, std::string* out) {
    if (!ok) return;
    std::optional<std::string> value;
    const int got = all ? GetAllValues(nodes.get(), item, kind, &value, &lower)
                        : GetFirstValue(nodes.get(), item, kind, &value, &lower);
    if (!got) {
      ok = 0;
      code = kErrXmlSelect;
      return;
    }
    if (value) *out = *value;
  };
  std::string binary;
  std::string resultSet;
  // Items named "q_data.<attribute>" are attributes of the q_data element; the other names are
  // read as element text through the same node list.
  read("q_data.q_nr", kXmlAttribute, false, &result.number);
  read("q_data.q_version", kXmlAttribute, false, &result.version);
  read("q_data.q_tree_info", kXmlAttribute, false, &result.treeInfo);
  read("q_data.q_prog_type", kXmlAttribute, false, &result.programType);
  read("q_data.q_binary_output", kXmlAttribute, false, &binary);
  read("q_data.q_out_utf_conv_ux", kXmlAttribute, false, &result.outputEncoding);
  // The "_ux" attribute is preferred; the plain one is read only when "_ux" is absent or empty.
  if (result.outputEncoding.empty()) read("q_data.q_out_utf_conv", kXmlAttribute, false, &result.outputEncoding);
  read("q_data.q_log_utf_conv_ux", kXmlAttribute, false, &result.logEncoding);
  if (result.logEncoding.empty()) read("q_data.q_log_utf_conv", kXmlAttribute, false, &result.logEncoding);
  read("q_data.q_result_set", kXmlAttribute, false, &resultSet);
  read("q_s_desc", kXmlText, false, &result.shortDescription);
  read("q_l_desc", kXmlText, false, &result.longDescription);
  std::string templates;
  std::string types;
  read("q_template", kXmlText, true, &templates);
  read("q_type", kXmlText, true, &types);
  read("q_prog_name", kXmlText, false, &result.programName);
  read("q_sub_prog_name", kXmlText, true, &result.subProgramName);
  read("q_prog_arg", kXmlText, false, &result.programArguments);
  read("q_quest_arg", kXmlText, false, &result.questionArguments);
  read("q_out_name", kXmlText, false, &result.outputName);
  read("q_err_name", kXmlText, false, &result.errorName);
  read("q_exit_code", kXmlText, false, &result.exitCode);
  // The node list is freed before the conversions and the close, on success and failure alike.
  FreeNodeList(&nodes);
  if (ok) {
    // Only a value of exactly "y" or "Y" sets binaryOutput ("yes" gives 0). An empty result set
    // gives -1; otherwise strtol in base 10, so "3" gives 3 and "x" gives 0.
    result.binaryOutput = binary.size() == 1 && (binary[0] == 'y' || binary[0] == 'Y') ? 1 : 0;
    result.resultSet = resultSet.empty() ? -1 : std::strtol(resultSet.c_str(), nullptr, 10);
    // ToList allocates; running out of memory becomes 36 instead of an exception leaving this
    // function.
    try {
      result.templates = ToList(templates);
      result.types = ToList(types);
    } catch (const std::bad_alloc&) {
      ok = 0;
      code = kErrOutOfMemory;
    }
  }
  ExtError closeError;
  // The document is closed on every path after a successful open; a read failure outranks a close
  // failure, and 53 is reported only when every read succeeded.
  const int closed = CloseXml(&document, &closeError);
  if (!ok) return FailDb(kOp, code, path, lower, error);
  if (!closed) return FailDb(kOp, kErrCloseFile, path, closeError, error);
  if (info != nullptr) *info = std::move(result);
  return 1;
}

// Nine fields in a fixed order: tree info, templates, types, file name, number, "0", group, short
// description, program type. MatchRepositoryLine relies on the first three positions.
std::string RepositoryLine(const ComponentInfo& info, const std::string& fileName, const std::string& group) {
  const std::string fields[] = {info.treeInfo, info.templates, info.types,           fileName,        info.number,
                                "0",           group,          info.shortDescription, info.programType};
  std::string line;
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    if (i > 0) line += kRepositoryFieldSeparator;
    line += LineField(fields[i]);
  }
  return line;
}

// Returns 1 for a match. A line of two fields or fewer never matches; kAllSelector as template
// matches every line whatever the type; otherwise the template must be in field 1 and the type
// either kAllSelector or in field 2. A null template or type matches nothing.
int MatchRepositoryLine(std::string_view line, const char* templateName, const char* type, std::string* out) {
  if (out != nullptr) out->clear();
  const std::vector<std::string> fields = SplitFields(line, kRepositoryFieldSeparator);
  if (fields.size() <= 2) return 0;
  const bool anyTemplate = templateName != nullptr && std::strcmp(templateName, kAllSelector) == 0;
  const bool anyType = type != nullptr && std::strcmp(type, kAllSelector) == 0;
  if (!anyTemplate && !(ListHas(fields[1], templateName) && (anyType || ListHas(fields[2], type)))) return 0;
  // With no output wanted the match alone is answered and nothing is built.
  if (out == nullptr) return 1;
  auto joined = [](std::string list) {
    std::replace(list.begin(), list.end(), kRepositoryListSeparator, ';');
    return list;
  };
  *out = fields[0] + ":" + joined(fields[1]) + ":" + joined(fields[2]);
  for (std::size_t i = 3; i < fields.size(); ++i) *out += ":" + fields[i];
  return 1;
}

// Lines come group by group in sorted group order, each group's definitions in sorted path order.
// With lines null the walk still runs, so listing failures are reported (51 for Groups, 50 for a
// group).
int BuildRepository(std::vector<std::string>* lines, LcmError* error) {
  constexpr const char* kOp = "BuildRepository";
  ClearLcmError(error);
  if (lines != nullptr) lines->clear();
  ExtError lower;
  std::vector<std::string> groups;
  if (!GroupNames(&groups, &lower)) return FailOs(kOp, kErrDirList, GetGroupsDirectory(), lower, error);
  for (const std::string& group : groups) {
    std::vector<std::pair<std::string, ComponentInfo>> definitions;
    if (!GroupDefinitions(group, &definitions, &lower)) {
      return FailOs(kOp, kErrFileList, GetGroupDirectory(group.c_str()), lower, error);
    }
    if (lines == nullptr) continue;
    for (const auto& [file, info] : definitions) lines->push_back(RepositoryLine(info, file, group));
  }
  return 1;
}

int CreateRepositoryCache(LcmError* error) {
  constexpr const char* kOp = "CreateRepositoryCache";
  ClearLcmError(error);
  std::vector<std::string> lines;
  // BuildRepository has already set the error under its own name, so it is passed on unchanged.
  if (!BuildRepository(&lines, error)) return 0;
  std::string content;
  // One line per definition, each ended by "\n"; an empty repository gives an empty cache file.
  for (const std::string& line : lines) content += line + "\n";
  ExtError lower;
  // Written beside the old cache and renamed over it: a reader never sees a
  // half-written cache.
  if (!WriteWorkspaceFile(kRepositoryCacheFile, content, WorkspaceWrite::kReplace, &lower)) {
    return FailOs(kOp, kErrSaveFile, kRepositoryCacheFile, lower, error);
  }
  return 1;
}

int RetrieveRepository(const char* templateName, const char* type, int fromCache, std::string* listFile,
                       LcmError* error) {
  constexpr const char* kOp = "RetrieveRepository";
  ClearLcmError(error);
  if (listFile != nullptr) listFile->clear();
  char context[kContextSize];
  // The context is "<template>, <type>" with a null given as empty, used for every failure
  // reported here.
  std::snprintf(context, sizeof context, "%s, %s", Text(templateName).c_str(), Text(type).c_str());
  std::vector<std::string> lines;
  // Only fromCache equal to 1 reads the cache; any other value rebuilds the lines from the groups,
  // so results can differ from a stale cache.
  if (fromCache == 1) {
    ExtError lower;
    TTextPtr cache;
    if (!TText__Create(&cache)) return Fail(kOp, kErrOutOfMemory, context, error);
    // A failed or oversized cache read is reported as 64 with the template and type as context,
    // not the cache path.
    if (!ReadProductLinesLimited(kRepositoryCacheFile, kRepositoryCacheMax, cache.get(), &lower)) {
      return FailOs(kOp, kErrLoadFile, context, lower, error);
    }
    for (int64_t i = 0; i < cache->count; ++i) lines.push_back(cache->str(i));
  } else if (!BuildRepository(&lines, error)) {
    return 0;
  }
  std::vector<std::string> matching;
  for (const std::string& line : lines) {
    std::string rewritten;
    if (MatchRepositoryLine(line, templateName, type, &rewritten)) matching.push_back(std::move(rewritten));
  }
  // The matching lines, rewritten with ":" separators, go into the list file, in the order of the
  // source lines.
  return WriteLcmListFile(kOp, std::move(matching), listFile, error);
}

int GetQuestionLongDescription(const char* group, const char* question, std::string* file, LcmError* error) {
  constexpr const char* kOp = "GetQuestionLongDescription";
  ClearLcmError(error);
  if (file != nullptr) file->clear();
  // The question name passes the group check as well as the XML name check, so it must also be a
  // plain name below the group.
  if (!CheckGroup(kOp, group, error) || !CheckQuestion(kOp, question, error)) return 0;
  const std::string path = GetGroupFile(group, question);
  if (!IsRegularFile(path.c_str())) return FailErrno(kOp, kErrFileNotFound, ENOENT, path, error);
  ComponentInfo info;
  if (!GetComponentInfo(path.c_str(), &info, error)) return 0;
  std::string out;
  // The long description goes into a new file of Temp whose path is handed back; a write failure
  // is reported under the name passed here.
  if (!WriteTextFile("GetLongQuestionDescription", info.longDescription, &out, error)) return 0;
  if (file != nullptr) *file = out;
  return 1;
}

int GetAllVersions(const char* group, const char* question, std::string* listFile, LcmError* error) {
  ClearLcmError(error);
  if (listFile != nullptr) listFile->clear();
  auto line = [](const std::string& file, const std::string& groupName, const ComponentInfo& info) {
    return file + ':' + groupName + ':' + LineField(info.version);
  };
  std::vector<std::string> lines;
  ExtError lower;
  // The group selector is checked first, so it wins even when question names one definition;
  // question is then ignored.
  if (group != nullptr && std::strcmp(group, kAllSelector) == 0) {
    constexpr const char* kOp = "GetVersionInfoAllGroups";
    std::vector<std::string> groups;
    if (!GroupNames(&groups, &lower)) return FailOs(kOp, kErrDirList, GetGroupsDirectory(), lower, error);
    for (const std::string& name : groups) {
      std::vector<std::pair<std::string, ComponentInfo>> definitions;
      // A definition listing failure is reported as 51 in this mode and as 50 in the one-group
      // mode below.
      if (!GroupDefinitions(name, &definitions, &lower)) {
        return FailOs(kOp, kErrDirList, GetGroupDirectory(name.c_str()), lower, error);
      }
      for (const auto& [file, info] : definitions) lines.push_back(line(file, name, info));
    }
    return WriteLcmListFile(kOp, std::move(lines), listFile, error);
  }
  if (question != nullptr && std::strcmp(question, kAllSelector) == 0) {
    constexpr const char* kOp = "GetVersionInfoOneGroup";
    if (!CheckGroup(kOp, group, error)) return 0;
    std::vector<std::pair<std::string, ComponentInfo>> definitions;
    if (!GroupDefinitions(group, &definitions, &lower)) {
      return FailOs(kOp, kErrFileList, GetGroupDirectory(group), lower, error);
    }
    for (const auto& [file, info] : definitions) lines.push_back(line(file, group, info));
    return WriteLcmListFile(kOp, std::move(lines), listFile, error);
  }
  constexpr const char* kOp = "GetAllVersions";
  if (!CheckGroup(kOp, group, error) || !CheckQuestion(kOp, question, error)) return 0;
  const std::string path = GetGroupFile(group, question);
  if (!IsRegularFile(path.c_str())) return FailErrno(kOp, kErrFileNotFound, ENOENT, path, error);
  ComponentInfo info;
  if (!GetComponentInfo(path.c_str(), &info, error)) return 0;
  // In the one-definition mode the file field is the question name as given.
  lines.push_back(line(question, group, info));
  return WriteLcmListFile(kOp, std::move(lines), listFile, error);
}

int Install(const char* group, const char* question, const char* tarPath, LcmError* error) {
  constexpr const char* kOp = "Install";
  ClearLcmError(error);
  if (!CheckGroup(kOp, group, error) || !CheckQuestion(kOp, question, error)) return 0;
  const std::string directory = GetGroupDirectory(group);
  ExtError lower;
  // The group directory is made before extraction, so a tar can be installed into a group not yet
  // created.
  if (!MakeDirectory(directory.c_str(), &lower)) return FailOs(kOp, kErrCreateDirectory, directory, lower, error);
  // The tar module refuses members that are absolute or climb out with
  // "..", and never writes through a link: nothing lands outside the group.
  TarInit(nullptr, nullptr, 0, nullptr);
  // The archive is extracted into the group directory; the question name is only checked, not used
  // by the extraction. A null tar path is passed as an empty string.
  const int code = TarRead(Text(tarPath).c_str(), kTarExtract, directory.c_str());
  if (code != kTarOk) {
    char context[kContextSize];
    // The context carries the tar module's code together with group, question and archive path.
    std::snprintf(context, sizeof context, "TarError:%d [%s, %s, %s]", code, group, question, Text(tarPath).c_str());
    return Fail(kOp, kErrExtractTar, context, error);
  }
  return 1;
}

int UnInstall(const char* group, const char* question, LcmError* error) {
  constexpr const char* kOp = "UnInstall";
  ClearLcmError(error);
  if (!CheckGroup(kOp, group, error) || !CheckQuestion(kOp, question, error)) return 0;
  const std::string path = GetGroupFile(group, question);
  if (!IsRegularFile(path.c_str())) return FailErrno(kOp, kErrFileNotFound, ENOENT, path, error);
  ComponentInfo info;
  // The definition is read first to learn its program's name.
  if (!GetComponentInfo(path.c_str(), &info, error)) return 0;
  // Only a program of the group itself: a definition naming a path
  // elsewhere removes nothing there.
  if (IsWorkspaceName(info.programName.c_str())) {
    const std::string program = GetGroupFile(group, info.programName.c_str());
    struct stat st;
    // lstat removes a link itself rather than its target; a missing program or a directory is
    // skipped without error.
    if (::lstat(program.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && !RemoveGroupFile(kOp, program, error)) return 0;
  }
  // The definition is removed last, so a failed program removal leaves it in place for another
  // attempt.
  return RemoveGroupFile(kOp, path, error);
}

int ExistingGroups(std::string* listFile, LcmError* error) {
  constexpr const char* kOp = "ExistingGroups";
  ClearLcmError(error);
  if (listFile != nullptr) listFile->clear();
  ExtError lower;
  std::vector<std::string> groups;
  // Same group rules as the repository: only names that pass IsWorkspaceName, sorted.
  if (!GroupNames(&groups, &lower)) return FailOs(kOp, kErrDirList, GetGroupsDirectory(), lower, error);
  return WriteLcmListFile(kOp, std::move(groups), listFile, error);
}

int CreateGroup(const char* group, LcmError* error) {
  constexpr const char* kOp = "CreateGroup";
  ClearLcmError(error);
  if (!CheckGroup(kOp, group, error)) return 0;
  const std::string directory = GetGroupDirectory(group);
  // A group that already exists fails here with EEXIST and 29; the 0770 mode is further reduced by
  // the process umask.
  if (::mkdir(directory.c_str(), 0770) != 0) return FailErrno(kOp, kErrCreateDirectory, errno, directory, error);
  return 1;
}

int DeleteGroup(const char* group, LcmError* error) {
  constexpr const char* kOp = "DeleteGroup";
  ClearLcmError(error);
  if (!CheckGroup(kOp, group, error)) return 0;
  const std::string directory = GetGroupDirectory(group);
  ExtError lower;
  TStrings files;
  // Files are listed with 0 as the third argument; every failure of this operation is reported as
  // 30.
  if (!ListFiles(directory.c_str(), "*", 0, files, &lower)) return FailOs(kOp, kErrDeleteDirectory, directory, lower, error);
  for (const std::string& path : files.items) {
    // A file that has already gone (ENOENT) is not an error; any other unlink failure stops the
    // deletion with part of the group removed.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return FailErrno(kOp, kErrDeleteDirectory, errno, path, error);
  }
  // rmdir fails when entries remain that the file listing did not return, such as subdirectories.
  if (::rmdir(directory.c_str()) != 0) return FailErrno(kOp, kErrDeleteDirectory, errno, directory, error);
  return 1;
}

int ExistingQuestions(const char* group, std::string* listFile, LcmError* error) {
  return GroupFileNames("ExistingQuestions", group, true, listFile, error);
}

int CreateQuestion(const char* group, const char* question, LcmError* error) {
  constexpr const char* kOp = "CreateQuestion";
  ClearLcmError(error);
  std::string name = Text(question);
  // For example, "disk" becomes "disk.xml" while "disk.xml" stays as is; the checks below run on
  // the completed name.
  if (!EndsWith(name, kXmlSuffix)) name += kXmlSuffix;
  if (!CheckGroup(kOp, group, error) || !CheckQuestion(kOp, name.c_str(), error)) return 0;
  const std::string path = GetGroupFile(group, name.c_str());
  struct stat st;
  // lstat also sees a dangling link, so any existing entry at the path refuses the creation with
  // 61.
  if (::lstat(path.c_str(), &st) == 0) return Fail(kOp, kErrFileExists, path, error);
  // The new definition starts as a copy of the question DTD file, written through
  // CopyBCryptedFileScrambled.
  if (!CopyBCryptedFileScrambled(1, GetDtdFile(kQuestionDtdName).c_str(), path.c_str(), error)) {
    // The copy reports under its own name; the caller asked for this one.
    std::snprintf(error->function, sizeof error->function, "%s", kOp);
    return 0;
  }
  return 1;
}

int DeleteQuestion(const char* group, const char* question, LcmError* error) {
  constexpr const char* kOp = "DeleteQuestion";
  ClearLcmError(error);
  if (!CheckGroup(kOp, group, error) || !CheckQuestion(kOp, question, error)) return 0;
  // No existence check first: a missing definition fails in unlink with 54.
  return RemoveGroupFile(kOp, GetGroupFile(group, question), error);
}

int GetQuestion(const char* group, const char* question, std::string* path, LcmError* error) {
  constexpr const char* kOp = "GetQuestion";
  ClearLcmError(error);
  if (path != nullptr) path->clear();
  if (!CheckGroup(kOp, group, error) || !CheckQuestion(kOp, question, error)) return 0;
  // Hands back the path of the definition, not its contents.
  return GetExistingFile(kOp, GetGroupFile(group, question), path, error);
}

int PutQuestion(const char* group, const char* question, const char* data, int64_t length, LcmError* error) {
  constexpr const char* kOp = "PutQuestion";
  ClearLcmError(error);
  if (!CheckGroup(kOp, group, error) || !CheckQuestion(kOp, question, error)) return 0;
  // The data must pass CheckXmlData first; nothing is written when it fails.
  if (!CheckXmlData(data, length, error)) return 0;
  return WriteGroupFileScrambled(kOp, GetGroupFile(group, question), data, length, error);
}

int ExistingPrograms(const char* group, std::string* listFile, LcmError* error) {
  return GroupFileNames("ExistingPrograms", group, false, listFile, error);
}

int CreateProgram(const char* group, const char* program, const char* programType, LcmError* error) {
  constexpr const char* kOp = "CreateProgram";
  ClearLcmError(error);
  if (!CheckGroup(kOp, group, error) || !CheckProgram(kOp, program, error)) return 0;
  // atoi turns null, "0", "abc" or "4" into a value outside 1 to 3, each rejected with 31.
  const int type = programType != nullptr ? std::atoi(programType) : 0;
  if (type < 1 || type > 3) return Fail(kOp, kErrProgramType, Text(programType), error);
  std::string name = program;
  // Type 1 gets ".sh" unless the text after the last dot is exactly "sh": "run" becomes "run.sh",
  // "run.sh" stays and "a.ksh" becomes "a.ksh.sh". The name check ran on the name before this
  // suffix.
  if (type == 1) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.compare(dot + 1, std::string::npos, "sh") != 0) name += ".sh";
  }
  const std::string path = GetGroupFile(group, name.c_str());
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) return Fail(kOp, kErrFileExists, path, error);
  ExtError lower;
  // A file that appears between the lstat and this creation is reported as 61 through EEXIST; any
  // other failure as 56.
  if (!CreateExclusive(path.c_str(), &lower)) {
    return FailOs(kOp, lower.code == EEXIST ? kErrFileExists : kErrTouchFile, path, lower, error);
  }
  // Only type 1 is made executable; a chmod failure returns 32 and leaves the new file behind.
  if (type == 1 && ::chmod(path.c_str(), kShellProgramMode) != 0) {
    return FailErrno(kOp, kErrPermissions, errno, path, error);
  }
  return 1;
}

int DeleteProgram(const char* group, const char* program, LcmError* error) {
  constexpr const char* kOp = "DeleteProgram";
  ClearLcmError(error);
  if (!CheckGroup(kOp, group, error) || !CheckProgram(kOp, program, error)) return 0;
  // Like DeleteQuestion, a missing program fails in unlink with 54.
  return RemoveGroupFile(kOp, GetGroupFile(group, program), error);
}

int GetProgram(const char* group, const char* program, std::string* path, LcmError* error) {
  constexpr const char* kOp = "GetProgram";
  ClearLcmError(error);
  if (path != nullptr) path->clear();
  if (!CheckGroup(kOp, group, error) || !CheckProgram(kOp, program, error)) return 0;
  return GetExistingFile(kOp, GetGroupFile(group, program), path, error);
}

int PutProgram(const char* group, const char* program, const char* data, int64_t length, LcmError* error) {
  constexpr const char* kOp = "PutProgram";
  ClearLcmError(error);
  if (!CheckGroup(kOp, group, error) || !CheckProgram(kOp, program, error)) return 0;
  // Unlike PutQuestion, the contents are not checked; any bytes, or none, replace the file.
  return WriteGroupFileScrambled(kOp, GetGroupFile(group, program), data, length, error);
}
