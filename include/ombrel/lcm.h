/*
 * ombrel/lcm.h - the C interface of the Ombrel LCM library (libombrel-lcm).
 *
 * The library keeps a workspace of two directory trees (a system root with
 * interfaces, templates, profiles and relations, and a data root with locks,
 * output areas, logs and temporary files), describes the installations of
 * the known types (databases, Vorn environments, the operating system), and
 * turns collector output into XML documents.
 *
 * Conventions:
 *  - A fallible operation returns 1 for success and 0 for failure.  It takes
 *    the caller's error record (LcmError or ExtError) as its last argument,
 *    clears it on entry and fills it on failure.
 *  - Texts handed out through a `char **` argument are allocated with malloc
 *    and belong to the caller, who releases them with free(); on failure the
 *    pointer is set to NULL.  Lists inside them are joined with byte 0x01
 *    (OMBREL_LCM_LIST_SEPARATOR).
 *  - Paths, names and keys handed out through a `char *` argument need a
 *    buffer of at least OMBREL_LCM_PATH_SIZE bytes.  A result that does not
 *    fit fails the call (ENAMETOOLONG in the OS part) instead of being cut.
 *  - Records a caller hands in are created and released with the
 *    <Type>__Create / <Type>__Free pair (TStrings: __Init / __Free on a
 *    caller-held pair).
 *  - The library is single-threaded: the workspace roots, the open output
 *    area and some scratch buffers are process-wide.
 */
#ifndef OMBREL_LCM_H
#define OMBREL_LCM_H

#include <stdint.h>
#include <stdio.h>
#include <time.h>

#ifndef OMBREL_LCM_API
#define OMBREL_LCM_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------ sizes */

/** Buffer size of paths, names and keys handed out (255 bytes and the NUL). */
#define OMBREL_LCM_PATH_SIZE 256
/** Buffer size of FormatEventTime ("YYYY-MM-DD;HH:MM:SS.mmm" and the NUL). */
#define OMBREL_LCM_EVENT_TIME_SIZE 32
/** Separator of the items of a list handed back as text. */
#define OMBREL_LCM_LIST_SEPARATOR '\x01'
/** Separator of the three fields of a template or profile line. */
#define OMBREL_LCM_FIELD_SEPARATOR '\x02'
/** The profile name that stands for every profile. */
#define OMBREL_LCM_ALL_PROFILES "_ALL_"

/* ---------------------------------------------------------------- records */

/** The error record of the file and workspace services. */
typedef struct ExtError {
  int32_t code;         /* 0: no error; else a system error number or a module code */
  char context[2048];   /* the path, name or operation concerned */
  char message[8192];   /* the text of the code */
} ExtError;

/** Severity values of an LcmError. */
#define OMBREL_LCM_INFO 0
#define OMBREL_LCM_WARNING 1
#define OMBREL_LCM_CRITICAL 2
#define OMBREL_LCM_FATAL 3

/**
 * The layered error record of the LCM operations: the failing operation's
 * name and four parts, each with code, context and text.  An OS code of 0,
 * a DB code of "" or "0" and an empty APP code mean "no such part".
 */
typedef struct LcmError {
  char function[8192];
  int32_t osCode;
  char osContext[2048];
  char osText[8192];
  char dbCode[1024];
  char dbContext[2048];
  char dbText[8192];
  char appCode[1024];
  char appContext[2048];
  char appText[8192];
  int32_t severity;
  int32_t lcmCode;
  char lcmContext[2048];
  char lcmText[8192];
} LcmError;

/** A string list: an item array and a count, owned by the caller's pair. */
typedef struct TStrings {
  char **items;   /* NULL when empty */
  int64_t count;
} TStrings;

/** One line of a text buffer: its text and the bytes allocated for it. */
typedef struct TextCell {
  char *text;
  int64_t size;
} TextCell;

/** A text buffer: lines 0 .. count-1 in cells[i]->text. */
typedef struct TText {
  TextCell **cells;
  int64_t count;
  int64_t capacity;
  int64_t totalLength;  /* sum of the line lengths */
  int32_t sorted;
} TText;

/** What a question run hands to ConvertLCSOutputIntoXMLOutput. */
typedef struct LcsRunDescription {
  const char *questionNumber;
  const char *questionVersion;
  int32_t outputEncoding;  /* declared code of the output's encoding, 0: none */
  int32_t logEncoding;     /* declared code of the log's encoding, 0: none */
  const char *headerFile;
  const char *dataFile;
  const char *logFile;
  const char *outputDirectory;
  const char *defaultEncodingName;
  const char *defaultEncodingList;
} LcsRunDescription;

/** What ConvertLCSOutputIntoXMLOutput produced.  A document path set
 *  before the call is used as it is instead of a new unique name. */
typedef struct LcsConversionResult {
  char encodingName[OMBREL_LCM_PATH_SIZE];
  char outputDocument[OMBREL_LCM_PATH_SIZE];
  char logDocument[OMBREL_LCM_PATH_SIZE];
} LcsConversionResult;

/* ------------------------------------------------- creating and releasing */

/** A cleared record in *error; 0 when memory runs out. */
OMBREL_LCM_API int LcmError__Create(LcmError **error);
/** Releases the record and sets *error to NULL. */
OMBREL_LCM_API void LcmError__Free(LcmError **error);
/** Empties every part of the record. */
OMBREL_LCM_API void ClearLcmError(LcmError *error);
/** Prints the filled parts of the record, one time-stamped line each. */
OMBREL_LCM_API void PrintLcmError(FILE *stream, const LcmError *error);

OMBREL_LCM_API int ExtError__Create(ExtError **error);
OMBREL_LCM_API void ExtError__Free(ExtError **error);

/** Makes the pair empty; call it before the pair's first use. */
OMBREL_LCM_API void TStrings__Init(TStrings *list);
/** Frees every item and the array; the pair is empty again. */
OMBREL_LCM_API void TStrings__Free(TStrings *list);

/** An empty text buffer in *text; 0 when memory runs out. */
OMBREL_LCM_API int TText__Create(TText **text);
/** Releases the buffer with its lines and sets *text to NULL. */
OMBREL_LCM_API void TText__Free(TText **text);

/** A run description with every field NULL or 0. */
OMBREL_LCM_API int LcsRunDescription__Create(LcsRunDescription **run);
OMBREL_LCM_API void LcsRunDescription__Free(LcsRunDescription **run);
/** A conversion result with every field empty. */
OMBREL_LCM_API int LcsConversionResult__Create(LcsConversionResult **result);
OMBREL_LCM_API void LcsConversionResult__Free(LcsConversionResult **result);

/* ----------------------------------------------------- system information */

/** Writes one "KEY=installation" line per installation of the type into a
 *  new file in the workspace's Temp directory; its path in path. */
OMBREL_LCM_API int GetSystemInfo1(const char *type, char *path, LcmError *error);
/** Writes the property list of one installation of the type (scope 0
 *  local, 1 remote, 2 both) into a new file in Temp; its path in path. */
OMBREL_LCM_API int GetSystemInfo2(const char *type, const char *installation, int scope, char *path,
                                  LcmError *error);
/** The four keys of a question type of a template (each "" when absent). */
OMBREL_LCM_API int GetKeysFromTemplateAndType(const char *templateName, const char *questionType, char *key1,
                                              char *key2, char *key3, char *key4, LcmError *error);
/** Creates the default templates that do not exist yet; always 1. */
OMBREL_LCM_API int InstallDefaultTemplates(int withVorn, int deleteFirst);
/** Deletes the templates of all known types. */
OMBREL_LCM_API void DeleteAllTemplates(void);
/** 0 when the type name begins with "odbc_", else 1. */
OMBREL_LCM_API int IsNativeType(const char *type);

/* ------------------------------------------------ communication library */

/** OS part = the communication library's code, "CommLib" and its text. */
OMBREL_LCM_API void SetLcmCommError(int code, LcmError *error);

/* ------------------------------------------------ collector output documents */

/** Makes and validates the output and the log document of a question run. */
OMBREL_LCM_API int ConvertLCSOutputIntoXMLOutput(const LcsRunDescription *run, LcsConversionResult *result,
                                                 LcmError *error);

/* ------------------------------------------------------------- workspace */

/** Sets both roots and fills list with the 15 workspace directories. */
OMBREL_LCM_API void ListWorkspaceDirectories(const char *systemRoot, const char *dataRoot, TStrings *list);
/** Sets both roots and creates every workspace directory. */
OMBREL_LCM_API void CreateWorkspace(const char *systemRoot, const char *dataRoot);
/** Sets both roots; 1 when every directory can be written, failures printed on stream. */
OMBREL_LCM_API int CheckWorkspace(FILE *stream, const char *systemRoot, const char *dataRoot);
OMBREL_LCM_API int TestDirectoryAccess(const char *directory, ExtError *error);
OMBREL_LCM_API int WriteStartEnvironment(ExtError *error);
OMBREL_LCM_API int CreateResourceFile(const char *fileName, ExtError *error);
OMBREL_LCM_API int ReadResourceFile(const char *fileName, TText *list, ExtError *error);
OMBREL_LCM_API int MakeLogFileName(const char *prefix, char *path, ExtError *error);
/** MakeLogFileName, then the file opened for writing; the caller closes it. */
OMBREL_LCM_API int OpenLogFile(const char *prefix, FILE **stream, ExtError *error);
OMBREL_LCM_API int MakeTempFile(const char *prefix, const char *suffix, char *path, ExtError *error);
OMBREL_LCM_API int IsOutputLocked(const char *area);
OMBREL_LCM_API int LockOutput(const char *area, const char *operation, LcmError *error);
OMBREL_LCM_API int UnlockOutput(const char *area, const char *operation, LcmError *error);
OMBREL_LCM_API int UnlockCurrentOutput(void);
OMBREL_LCM_API int IsOutputOpen(void);
OMBREL_LCM_API int GetCurrentOutputName(char *name);
OMBREL_LCM_API int GetCurrentOutputPath(char *path);
OMBREL_LCM_API int IsCurrentOutput(const char *area);
OMBREL_LCM_API int CheckOutputName(const char *area, const char *operation, LcmError *error);
/** Local time "%Y-%m-%d;%H:%M:%S" and ".%03d" milliseconds into text
 *  (OMBREL_LCM_EVENT_TIME_SIZE bytes). */
OMBREL_LCM_API void FormatEventTime(time_t seconds, int milliseconds, char *text);

/* ------------------------------------------- templates, profiles, relations */

OMBREL_LCM_API int ExistingInterfaces(char **text, LcmError *error);
OMBREL_LCM_API int ExistingTemplates(char **text, LcmError *error);
OMBREL_LCM_API int ExistingProfiles(char **text, LcmError *error);
OMBREL_LCM_API int CreateTemplate(const char *templateName, const char *interfaceName, LcmError *error);
OMBREL_LCM_API int DeleteTemplate(const char *templateName, LcmError *error);
OMBREL_LCM_API int GetTemplate(const char *templateName, char **text, LcmError *error);
/** data: length bytes of template lines separated by 0x01. */
OMBREL_LCM_API int PutTemplate(const char *templateName, const char *data, int64_t length, LcmError *error);
OMBREL_LCM_API int GetDataAttrEnvTypeFromTemplate(const char *templateName, TStrings *keys, TStrings *attributes,
                                                  TStrings *environmentTypes, LcmError *error);
OMBREL_LCM_API int ExistingTypes(char **text, LcmError *error);
OMBREL_LCM_API int GetTemplatesByType(const char *type, char **text, LcmError *error);
OMBREL_LCM_API int GetSupportedTypes(const char *templateName, char **text, LcmError *error);
OMBREL_LCM_API int GetSupportedTypesByVersion(const char *templateName, const char *version, TText *list,
                                              LcmError *error);
OMBREL_LCM_API int GetSupportedProgTypes(char separator, const char *interfaceName, char **text, LcmError *error);
OMBREL_LCM_API int IsProgTypeSupportedByInterface(const char *interfaceName, const char *programType,
                                                  LcmError *error);
OMBREL_LCM_API int CreateProfile(const char *profile, const char *templateName, const char *type, LcmError *error);
OMBREL_LCM_API int DeleteProfile(const char *profile, LcmError *error);
OMBREL_LCM_API int GetProfile(const char *profile, char **text, LcmError *error);
OMBREL_LCM_API int PutProfile(const char *profile, const char *data, int64_t length, LcmError *error);
OMBREL_LCM_API int CheckProfileData(const char *operation, const char *profile, LcmError *error);
OMBREL_LCM_API int RenameProfile(const char *oldProfile, const char *newProfile, LcmError *error);
OMBREL_LCM_API int GetTemplateAndTypeFromProfile(const char *profile, char *templateName, char *type,
                                                 char *interfaceName, LcmError *error);
OMBREL_LCM_API int GetProfileInfo(const char *profile, char *path, LcmError *error);
OMBREL_LCM_API int GetDataFromProfile(const char *profile, TStrings *list, LcmError *error);
OMBREL_LCM_API int GetAttrFromProfile(const char *profile, TStrings *list, LcmError *error);
OMBREL_LCM_API int GetEnvTypeFromProfile(const char *profile, TStrings *list, LcmError *error);
OMBREL_LCM_API int UpdateOneProfile(const char *profile, LcmError *error);
OMBREL_LCM_API int UpdateProfiles(const char *profile, LcmError *error);

/* ==== BEGIN output areas, question repository, service journal ====
 * The operations on output areas, the question repository and the service
 * journal are declared in this section.  Every declaration marked
 * OMBREL_LCM_API in this header is exported by the library: the build reads
 * the export list from here, so nothing else needs to name them.  Once the
 * output-area operations are declared here, this section also defines
 * OMBREL_LCM_HAS_OUTPUT_AREAS, by which callers (and the library's own C
 * test) know that they can open and close an output area.
 */

/** Output areas (directories below Output) can be created, opened and closed. */
#define OMBREL_LCM_HAS_OUTPUT_AREAS 1

/** What a question definition says.  Every text is allocated with malloc
 *  and owned by the record; absent items are "" (NULL when memory ran
 *  out).  Released with
 *  ComponentInfo__Free. */
typedef struct ComponentInfo {
  char *number;
  char *version;
  char *treeInfo;
  char *programType;
  int32_t binaryOutput;  /* 1 when q_binary_output is "y" in any case */
  char *outputEncoding;
  char *logEncoding;
  long resultSet;        /* -1 when absent */
  char *shortDescription;
  char *longDescription;
  char *templates;       /* items separated by 0x02 */
  char *types;           /* items separated by 0x02 */
  char *programName;
  char *subProgramName;
  char *programArguments;
  char *questionArguments;
  char *outputName;
  char *errorName;
  char *exitCode;
} ComponentInfo;

/** A journal event as the caller fills it; a NULL or empty member is
 *  written as "NA".  The texts stay the caller's. */
typedef struct LcmEvent {
  const char *program;
  const char *connectionCode;
  const char *profileName;
  const char *hostName;
  const char *date;
  const char *time;
  const char *osUser;
  const char *user;
  const char *question;
  const char *questionDescription;
  const char *errorDescription;
  const char *detailDescription;
  const char *eventType;   /* "i", "w", "c", "f"; any other reads as "c" */
  const char *attachment;  /* a file moved into the open area, or NULL */
} LcmEvent;

/** A cleared record (every text "", flag 0, result set -1). */
OMBREL_LCM_API int ComponentInfo__Create(ComponentInfo **info);
/** Releases the record with its texts and sets *info to NULL. */
OMBREL_LCM_API void ComponentInfo__Free(ComponentInfo **info);
/** Every text "", flag 0, result set -1. */
OMBREL_LCM_API void ClearComponentInfo(ComponentInfo *info);
/** An event with every member NULL. */
OMBREL_LCM_API int LcmEvent__Create(LcmEvent **event);
OMBREL_LCM_API void LcmEvent__Free(LcmEvent **event);

/* Output areas.  A list is handed back as the path of a new file in Temp
 * holding it, sorted, one item per line; the caller removes the file. */

/** Creates the area and opens it (it keeps its lock until CloseOutput). */
OMBREL_LCM_API int CreateOutput(const char *name, LcmError *error);
/** Opens an existing area. */
OMBREL_LCM_API int OpenOutput(const char *name, LcmError *error);
/** Makes a new area "Out_<stamp>_NNN" (not opened); its name in name. */
OMBREL_LCM_API int CreateUniqueOutput(char *name, LcmError *error);
/** Closes the open area, which must be the one named. */
OMBREL_LCM_API int CloseOutput(const char *name, LcmError *error);
/** Removes every file of the area and the area, under its lock. */
OMBREL_LCM_API int DeleteOutput(const char *name, LcmError *error);
/** Packs the area's XML files and non-empty reference files into
 *  "Output.tar" of the area and removes them and the empty reference files. */
OMBREL_LCM_API int PackOutput(int verbose, const char *name, LcmError *error);
/** PackOutput, and the path of the archive in tarPath. */
OMBREL_LCM_API int PackOutputWithPath(int verbose, const char *name, char *tarPath, LcmError *error);
/** Sum of the sizes of the area's files as decimal text. */
OMBREL_LCM_API int GetSizeOutput(const char *name, char *size, LcmError *error);
/** A list file of lines "<Y-m-d;H:M:S.000>" 0x01 name 0x01 size. */
OMBREL_LCM_API int GetStatusOutput(const char *name, char *listFile, LcmError *error);
/** The last of those lines ("" for an area without files) in *line. */
OMBREL_LCM_API int GetStatusLatestFile(const char *name, char **line, LcmError *error);
/** A list file of the areas. */
OMBREL_LCM_API int ExistingOutput(char *listFile, LcmError *error);
/** Remove the "*.log" files of Log / "*.*" of Temp / "*.lock" of Locks
 *  last modified more than age seconds ago. */
OMBREL_LCM_API int DeleteLogFiles(long age, LcmError *error);
OMBREL_LCM_API int DeleteTempFiles(long age, LcmError *error);
OMBREL_LCM_API int DeleteLockFiles(long age, LcmError *error);

/* DTD and relation files. */

/** 1 when the length bytes of data parse as XML valid against their DTD. */
OMBREL_LCM_API int CheckXmlData(const char *data, int64_t length, LcmError *error);
/** Copies a (possibly scrambled) file as plain bytes; mode 1 turns CR LF
 *  into LF.  For copies into output areas. */
OMBREL_LCM_API int CopyBCryptedFile(int mode, const char *source, const char *target, LcmError *error);
/** The same, the target written scrambled.  For files of the workspace. */
OMBREL_LCM_API int CopyBCryptedFileScrambled(int mode, const char *source, const char *target,
                                             LcmError *error);
/** A list file of the DTD files. */
OMBREL_LCM_API int ExistingDtds(char *listFile, LcmError *error);
/** Names get ".dtd" appended unless their extension is "dtd". */
OMBREL_LCM_API int CreateDtd(const char *name, LcmError *error);
OMBREL_LCM_API int DeleteDtd(const char *name, LcmError *error);
OMBREL_LCM_API int GetDtd(const char *name, char *path, LcmError *error);
OMBREL_LCM_API int PutDtd(const char *name, const char *data, int64_t length, LcmError *error);
/** The path of the relations file, first made from its DTD when missing. */
OMBREL_LCM_API int GetRelations(char *path, LcmError *error);
OMBREL_LCM_API int GetIptRelations(char *path, LcmError *error);
/** CheckXmlData, then the relations file written. */
OMBREL_LCM_API int PutRelations(const char *data, int64_t length, LcmError *error);
OMBREL_LCM_API int PutIptRelations(const char *data, int64_t length, LcmError *error);

/* The question repository: groups of questions (".xml" definitions) and
 * programs below Groups.  "_ALL_" selects every group, question, template
 * or type. */

/** Reads a question definition into the record (cleared first and on failure). */
OMBREL_LCM_API int GetComponentInfo(const char *path, ComponentInfo *info, LcmError *error);
/** One repository line per readable definition of every group, into list. */
OMBREL_LCM_API int BuildRepository(TStrings *list, LcmError *error);
/** Builds the repository and saves it as "repository.txt" in the current directory. */
OMBREL_LCM_API int CreateRepositoryCache(LcmError *error);
/** A list file of the matching repository lines, rewritten with ':'
 *  between the fields, from the cache (fromCache 1) or freshly built. */
OMBREL_LCM_API int RetrieveRepository(const char *templateName, const char *type, int fromCache, char *listFile,
                                      LcmError *error);
/** A new file holding the question's long description; its path in file. */
OMBREL_LCM_API int GetQuestionLongDescription(const char *group, const char *question, char *file,
                                              LcmError *error);
/** A list file of lines question ":" group ":" version. */
OMBREL_LCM_API int GetAllVersions(const char *group, const char *question, char *listFile, LcmError *error);
/** Extracts the tar archive into the group's directory (made when needed). */
OMBREL_LCM_API int Install(const char *group, const char *question, const char *tarPath, LcmError *error);
/** Removes the definition's program (when present) and the definition. */
OMBREL_LCM_API int UnInstall(const char *group, const char *question, LcmError *error);
OMBREL_LCM_API int ExistingGroups(char *listFile, LcmError *error);
OMBREL_LCM_API int CreateGroup(const char *group, LcmError *error);
OMBREL_LCM_API int DeleteGroup(const char *group, LcmError *error);
OMBREL_LCM_API int ExistingQuestions(const char *group, char *listFile, LcmError *error);
/** ".xml" appended unless present; made from question.dtd. */
OMBREL_LCM_API int CreateQuestion(const char *group, const char *question, LcmError *error);
OMBREL_LCM_API int DeleteQuestion(const char *group, const char *question, LcmError *error);
OMBREL_LCM_API int GetQuestion(const char *group, const char *question, char *path, LcmError *error);
/** CheckXmlData, then the definition written. */
OMBREL_LCM_API int PutQuestion(const char *group, const char *question, const char *data, int64_t length,
                               LcmError *error);
OMBREL_LCM_API int ExistingPrograms(const char *group, char *listFile, LcmError *error);
/** Type "1": a shell script (".sh" appended unless present, mode 0770);
 *  "2", "3": an empty file; others fail. */
OMBREL_LCM_API int CreateProgram(const char *group, const char *program, const char *programType,
                                 LcmError *error);
OMBREL_LCM_API int DeleteProgram(const char *group, const char *program, LcmError *error);
OMBREL_LCM_API int GetProgram(const char *group, const char *program, char *path, LcmError *error);
OMBREL_LCM_API int PutProgram(const char *group, const char *program, const char *data, int64_t length,
                              LcmError *error);

/* The service journal of the open output area. */

/** Starts a new journal "lx_service_<stamp>_NNN.xml" in the open area. */
OMBREL_LCM_API int OpenXMLOutput(const char *outputName, LcmError *error);
/** The index of the profile's connection in *connectionIndex; a new
 *  connection is written once. */
OMBREL_LCM_API int WriteXML_ConnectionInfo(const char *profile, long *connectionIndex, LcmError *error);
/** A question entry of a run on the connection; binaryOutput may be NULL. */
OMBREL_LCM_API int WriteXML_Question(long connectionIndex, const char *group, const char *question,
                                     const char *questionNumber, const char *startTime, const char *endTime,
                                     int exitCode, const char *outputDocument, const char *binaryOutput,
                                     const char *logDocument, LcmError *error);
/** An event entry. */
OMBREL_LCM_API int WriteXML_Event(const LcmEvent *event, LcmError *error);
/** Writes the closing of the journal. */
OMBREL_LCM_API int CloseXMLOutput(LcmError *error);
/** Puts the XML file at sourcePath into the area as fileName (".xml"
 *  appended; a new unique name when "") and lists it in the journal.  A
 *  missing source succeeds and does nothing. */
OMBREL_LCM_API int PutGenericXml(const char *outputName, const char *fileName, const char *sourcePath,
                                 LcmError *error);
/** Lists fileName in the latest journal of an area that is not open. */
OMBREL_LCM_API int AppendAdditionalXmlFile(const char *outputName, const char *fileName, LcmError *error);
/** The base name of the area's newest journal; takeLock 1 holds the area's
 *  lock for the read. */
OMBREL_LCM_API int GetLatestXMLServiceName(const char *outputName, char *name, int takeLock, LcmError *error);

/* ==== END output areas, question repository, service journal ==== */

#ifdef __cplusplus
}
#endif

#endif /* OMBREL_LCM_H */
