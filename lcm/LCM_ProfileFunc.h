// Templates, profiles and relations of the LCM workspace.
//
// A template, named after an installation type ("oracle", "odbc_db2", ...),
// lists the settings (keys) an installation of that type has, with their
// attribute letters and environment type, and names the interface (the
// collector program) that serves the type.  A profile is a filled-in copy of
// a template for one installation.  Two relation files say which question
// types belong to which template (with a version pattern and four keys per
// question type) and which program types each interface supports.
//
// Files, all in the workspace (LCM_FileFunc.h):
//   <template>.i_tmpl  one line: the interface name
//   <template>.d_tmpl  template lines: attributes 0x02 environment type 0x02 KEY=
//   <profile>.i_prof   three lines: interface, template, type
//   <profile>.d_prof   profile lines: attributes 0x02 environment type 0x02 KEY=value
//   relations.xml      tc_relation records (attribute tc_template) holding
//                      tc_q_type elements (the type as text, attributes
//                      tc_key1 .. tc_key4; tc_key1 is the version pattern)
//   ipt_relations.xml  ipt_relation records (attribute ipt_interface, lower
//                      case) holding ipt_p_type elements
// The four template and profile files are line files stored scrambled under
// their base names; every rewrite replaces a file whole (a failed write
// leaves the old file as it was).
//
// Every operation clears the caller's LcmError, returns 1 or 0 and reports a
// failure under its own name with the LCM number and the object concerned
// (template, profile, interface, type or path); a file failure's detail goes
// into the OS part, an XML failure's into the DB part.  Lists handed back as
// text are joined with 0x01 (or the separator given).
#pragma once

#include <cstdint>
#include <string>

#include "containers/TStrings.h"
#include "containers/TText.h"

struct LcmError;

/// The profile name that stands for every profile.
inline constexpr const char* kAllProfiles = "_ALL_";
/// Separates the three fields of a template or profile line.
inline constexpr char kLineFieldSeparator = '\x02';
/// Separates the items of a list handed back as text, and the lines of the
/// data given to PutTemplate and PutProfile.
inline constexpr char kListItemSeparator = '\x01';

/// Elements and attributes of the relation files.
inline constexpr const char* kRelationElement = "tc_relation";
inline constexpr const char* kRelationTemplateField = "tc_relation.tc_template";
inline constexpr const char* kQuestionTypeElement = "tc_q_type";
inline constexpr const char* kQuestionTypeKey1Field = "tc_q_type.tc_key1";
inline constexpr const char* kIptRelationElement = "ipt_relation";
inline constexpr const char* kIptInterfaceField = "ipt_relation.ipt_interface";
inline constexpr const char* kProgramTypeElement = "ipt_p_type";

/// The three fields of a template or profile line.
struct LineFields {
  std::string attributes;
  std::string environmentType;
  std::string entry;  // "KEY=" in a template, "KEY=value" in a profile
};
/// Splits a line at 0x02; true for exactly three fields.
bool SplitLineFields(const std::string& line, LineFields* fields);

// ---------------------------------------------------------------- listings

/// Names of all files in Interfaces, sorted; 50 with the directory.
int ExistingInterfaces(std::string* text, LcmError* error);
/// Template names (files *.i_tmpl without the suffix), sorted; 50.
int ExistingTemplates(std::string* text, LcmError* error);
/// Profile names (files *.i_prof without the suffix), sorted; 50.
int ExistingProfiles(std::string* text, LcmError* error);

// ---------------------------------------------------------------- templates

/// Interface must exist (62); neither template file may exist (61); writes
/// the interface file and an empty data file (103).
int CreateTemplate(const char* templateName, const char* interfaceName, LcmError* error);
/// Removes the interface file, then the data file (63).
int DeleteTemplate(const char* templateName, LcmError* error);
/// The data file's lines joined with 0x01; 66, 64.
int GetTemplate(const char* templateName, std::string* text, LcmError* error);
/// Replaces the data file with the lines of data (length bytes, lines
/// separated by 0x01; length 0 or less: an empty file).  Every line must
/// have three fields with the environment type "e", "i" or "u" (96, nothing
/// written); 66, 36, 65.
int PutTemplate(const char* templateName, const char* data, int64_t length, LcmError* error);
/// The three fields of every template line, in step; 66, 64, 96.
int GetDataAttrEnvTypeFromTemplate(const char* templateName, TStrings& keys, TStrings& attributes,
                                   TStrings& environmentTypes, LcmError* error);

// ---------------------------------------------------------------- relations

/// Every question type of every existing template, sorted and unique.
int ExistingTypes(std::string* text, LcmError* error);
/// The existing templates whose relation lists the type, sorted and unique.
int GetTemplatesByType(const char* type, std::string* text, LcmError* error);
/// The template's question types, sorted and unique; 66.
int GetSupportedTypes(const char* templateName, std::string* text, LcmError* error);
/// The template's question types, in document order, whose version pattern
/// (tc_key1, a POSIX extended regular expression searched anywhere in the
/// version) matches; a type with an empty pattern never matches.  66; a
/// null version 107; a pattern that does not compile 35 with the regular
/// expression's error in the OS part.
int GetSupportedTypesByVersion(const char* templateName, const char* version, TText* list, LcmError* error);
/// The interface's program types, sorted and unique, joined with separator;
/// 62; none: 105.
int GetSupportedProgTypes(char separator, const char* interfaceName, std::string* text, LcmError* error);
/// 1 when the interface lists the program type; else 102 with
/// "<program type>, <interface>".
int IsProgTypeSupportedByInterface(const char* interfaceName, const char* programType, LcmError* error);

// ---------------------------------------------------------------- profiles

/// A new profile from the template (which must support the type: 86 with
/// "<type>, <template>"): interface file = the template's interface line,
/// the template and the type; data file = the template's lines.  66, 61, 104.
int CreateProfile(const char* profile, const char* templateName, const char* type, LcmError* error);
/// Removes both profile files (67).
int DeleteProfile(const char* profile, LcmError* error);
/// The data file's lines joined with 0x01; 85, 64.
int GetProfile(const char* profile, std::string* text, LcmError* error);
/// Validates the lines of data (ValidateProfileLines under "PutProfile")
/// and replaces the data file with them; nothing is written on a failure.
/// 85, 36, 40, 38, 60, 39, 108, 97, 65.
int PutProfile(const char* profile, const char* data, int64_t length, LcmError* error);
/// Reads the profile's data file and validates it under the operation's
/// name; a missing profile is reported as "GetDataFromProfile" (85).
int CheckProfileData(const char* operation, const char* profile, LcmError* error);
/// Checks profile lines in order; the first failure stops.  A line must have
/// three fields and a "=" in the third (97 with the profile).  Attribute
/// rules, in the order m, D, F, P, b for the letters present: m value not
/// empty (40, context the key); D an existing directory (38, the value); F
/// an existing file (60, the value); P every non-empty ":"-separated part an
/// existing directory (39, the part); b "YES" or "NO" (108, the key).  A rule
/// failure's text becomes "<text> [<key>:<value or part>]".
int ValidateProfileLines(const char* operation, const char* profile, const TStrings& lines, LcmError* error);
/// Copies the old profile's files to the new name, then deletes the old
/// profile (reported as "DeleteProfile", 67).  85, 61, 64, 65.
int RenameProfile(const char* oldProfile, const char* newProfile, LcmError* error);
/// The profile interface file's three lines; 85, 64, 90.
int GetTemplateAndTypeFromProfile(const char* profile, std::string* templateName, std::string* type,
                                  std::string* interfaceName, LcmError* error);
/// A new plain file in Temp with one line "profile 0x01 template 0x01 type
/// 0x01 program types (0x02-separated)" for the profile, or for every profile
/// whose look-ups succeed ("_ALL_"); its path in *path.  56, 65.
int GetProfileInfo(const char* profile, std::string* path, LcmError* error);
/// One field of every profile line: KEY=value, attributes, environment
/// type.  85, 64, 97.
int GetDataFromProfile(const char* profile, TStrings& list, LcmError* error);
int GetAttrFromProfile(const char* profile, TStrings& list, LcmError* error);
int GetEnvTypeFromProfile(const char* profile, TStrings& list, LcmError* error);
/// Rebuilds the profile's lines from its template: the template's lines in
/// order, each with the value the profile holds for that key (empty when it
/// holds none); keys the template lacks are dropped.  65.
int UpdateOneProfile(const char* profile, LcmError* error);
/// UpdateOneProfile for one profile, or for every profile ("_ALL_"), all of
/// them even after failures; the first failure is reported.
int UpdateProfiles(const char* profile, LcmError* error);
