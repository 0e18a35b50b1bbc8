// The question repository: groups of questions and programs below the
// workspace's Groups directory.  A question is an XML definition (validated
// by question.dtd) that names the collector program answering it, its
// arguments, templates and types and the encodings of its output.
//
// This module reads a definition (GetComponentInfo), lists the repository
// over all groups with its cache file "repository.txt", lists versions, and
// creates, reads, writes and deletes groups, questions and programs; a
// question is installed from a tar archive into its group.
//
// Definitions and programs are stored scrambled and read through the
// scrambled reader after a regular-file and size check.  Every operation
// takes the caller's LcmError last, clears it on entry, returns 1 or 0 and
// names itself in the error.  Lists are handed back as sorted list files in
// Temp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct LcmError;

/// The cache of the repository lines, in the current directory.
inline constexpr const char* kRepositoryCacheFile = "repository.txt";
/// The DTD (and skeleton) of a question definition.
inline constexpr const char* kQuestionDtdName = "question.dtd";
/// The argument that selects every group, question, template or type.
inline constexpr const char* kAllSelector = "_ALL_";
/// Separator of the fields of a repository line.
inline constexpr char kRepositoryFieldSeparator = '\x01';
/// Separator of the items of a template or type list.
inline constexpr char kRepositoryListSeparator = '\x02';

/// What a question definition says.  Every member is an owned string;
/// absent items are empty.
struct ComponentInfo {
  std::string number;
  std::string version;
  std::string treeInfo;
  std::string programType;
  int binaryOutput = 0;  // 1 when q_binary_output is "y" in any case
  std::string outputEncoding;
  std::string logEncoding;
  long resultSet = -1;  // -1 when absent
  std::string shortDescription;
  std::string longDescription;
  std::string templates;  // items separated by 0x02
  std::string types;      // items separated by 0x02
  std::string programName;
  std::string subProgramName;
  std::string programArguments;
  std::string questionArguments;
  std::string outputName;
  std::string errorName;
  std::string exitCode;
};

/// All strings emptied, flag 0, result set -1.
void ClearComponentInfo(ComponentInfo* info);

/// Reads a definition: 22 name without ".xml", 64 parse or validation
/// failure, 34 no q_data element, 35 an item cannot be read, 36 a list
/// cannot be converted, 53 close failure.  The record is cleared first and
/// on every failure.
int GetComponentInfo(const char* path, ComponentInfo* info, LcmError* error);

/// The repository line of a definition: tree information, templates,
/// types, definition file name, question number, "0", group, short
/// description, program type, separated by 0x01.  Line breaks and 0x01
/// inside a value become blanks, so that a value cannot break the line.
std::string RepositoryLine(const ComponentInfo& info, const std::string& fileName, const std::string& group);
/// A repository line matched against a template and a type ("_ALL_" for
/// any): 1 and the rewritten line (tree ":" templates ":" types with ";"
/// between items, then ":" before every further field), or 0.
int MatchRepositoryLine(std::string_view line, const char* templateName, const char* type, std::string* out);

/// One repository line per readable definition of every valid group: 51
/// Groups cannot be listed, 50 a group cannot.
int BuildRepository(std::vector<std::string>* lines, LcmError* error);
/// Builds the repository and saves it as "repository.txt" (65).
int CreateRepositoryCache(LcmError* error);
/// The matching lines, rewritten, from the cache (fromCache 1; 64) or
/// freshly built, as a list file.
int RetrieveRepository(const char* templateName, const char* type, int fromCache, std::string* listFile,
                       LcmError* error);
/// A file holding the question's long description.
int GetQuestionLongDescription(const char* group, const char* question, std::string* file, LcmError* error);
/// Lines question file ":" group ":" version for one question, all of one
/// group (question "_ALL_") or all groups (group "_ALL_").
int GetAllVersions(const char* group, const char* question, std::string* listFile, LcmError* error);
/// Extracts the tar archive into the group's directory (made when needed):
/// 27 with "TarError:%d [group, question, tar path]".  Members that are
/// absolute or climb out with ".." are refused by the tar module.
int Install(const char* group, const char* question, const char* tarPath, LcmError* error);
/// Removes the definition's program (when present) and the definition: 60, 54.
int UnInstall(const char* group, const char* question, LcmError* error);

int ExistingGroups(std::string* listFile, LcmError* error);
int CreateGroup(const char* group, LcmError* error);
int DeleteGroup(const char* group, LcmError* error);
int ExistingQuestions(const char* group, std::string* listFile, LcmError* error);
/// ".xml" appended unless present; made from question.dtd (61 exists).
int CreateQuestion(const char* group, const char* question, LcmError* error);
int DeleteQuestion(const char* group, const char* question, LcmError* error);
int GetQuestion(const char* group, const char* question, std::string* path, LcmError* error);
/// CheckXmlData, then written scrambled (65).
int PutQuestion(const char* group, const char* question, const char* data, int64_t length, LcmError* error);
int ExistingPrograms(const char* group, std::string* listFile, LcmError* error);
/// Type "1": ".sh" appended unless the extension is "sh", mode 0770 (32);
/// "2", "3": an empty file; others 31.  61 exists, 56 not creatable.
int CreateProgram(const char* group, const char* program, const char* programType, LcmError* error);
int DeleteProgram(const char* group, const char* program, LcmError* error);
int GetProgram(const char* group, const char* program, std::string* path, LcmError* error);
int PutProgram(const char* group, const char* program, const char* data, int64_t length, LcmError* error);
