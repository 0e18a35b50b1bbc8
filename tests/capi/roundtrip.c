/*
 * A C program against the installed LCM library: a workspace round trip
 * through every operation of ombrel/lcm.h.  Usage: roundtrip <directory>,
 * where <directory>/sys already holds the shipped Dtd/ and Relations/ files;
 * the program works in <directory> and leaves the workspace there.
 * Prints "roundtrip ok" and exits 0, or names the failed check and exits 1.
 */
#define _POSIX_C_SOURCE 200809L
#include <ombrel/lcm.h>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

/* On failure it prints the source line and the condition's text, then the global error record if
   it has been created, and exits with 1. Before LcmError__Create the record is null, so only the
   condition is printed. */
#define CHECK(condition)                                                    \
  do {                                                                      \
    if (!(condition)) {                                                     \
      fprintf(stderr, "roundtrip.c:%d: check failed: %s\n", __LINE__, #condition); \
      if (error != NULL) PrintLcmError(stderr, error);                      \
      exit(1);                                                              \
    }                                                                       \
  } while (0)

/* Shared by every check and call. Each failing call overwrites the record, so a check on lcmCode
   or function sits in the same CHECK as the call that set it. */
static LcmError *error = NULL;
static ExtError *ext = NULL;

/* Creates or truncates the file; any failure ends the run through CHECK. */
static void WriteText(const char *path, const char *text) {
  FILE *f = fopen(path, "w");
  CHECK(f != NULL);
  CHECK(fputs(text, f) >= 0);
  CHECK(fclose(f) == 0);
}

/* -1 stands for a missing file, so the same helper checks both existence and size. */
static int FileSize(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 ? (int)st.st_size : -1;
}

/* The whole file at path as a malloc'd text ("" for a missing file). */
static char *ReadAll(const char *path) {
  /* Starting from a one-byte empty string makes a missing or empty file yield "" instead of NULL.
     Each chunk grows the buffer, keeping one byte for the terminator. */
  char *text = calloc(1, 1);
  size_t length = 0;
  FILE *f = fopen(path, "rb");
  CHECK(text != NULL);
  if (f == NULL) return text;
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) {
    char *grown = realloc(text, length + got + 1);
    CHECK(grown != NULL);
    text = grown;
    memcpy(text + length, chunk, got);
    length += got;
    text[length] = '\0';
  }
  CHECK(fclose(f) == 0);
  return text;
}

/* 1 when the list file holds line as one of its lines; the file is removed. */
static int ListHas(const char *listFile, const char *line) {
  /* A hit counts only when it starts the text or follows a newline, and ends at a newline or the
     end. Looking for "grp" in "grp2\ngrp\n", the hit at 0 fails on '2'; the search moves one byte
     on, and the hit at 5 passes. The list file is removed, so each list call needs its own
     ListHas. */
  char *text = ReadAll(listFile);
  size_t n = strlen(line);
  int found = 0;
  for (const char *at = text; !found && (at = strstr(at, line)) != NULL; ++at) {
    found = (at == text || at[-1] == '\n') && (at[n] == '\n' || at[n] == '\0');
  }
  free(text);
  CHECK(unlink(listFile) == 0);
  return found;
}

/* 1 when the file holds the text. */
static int FileHas(const char *path, const char *needle) {
  /* Matches a substring anywhere in the file, and unlike ListHas it keeps the file. */
  char *text = ReadAll(path);
  const int found = strstr(text, needle) != NULL;
  free(text);
  return found;
}

/* The question carries its own DTD so that it validates. Its number 4711, version 2.1, tree info,
   two templates, type, program name and binary flag Y are what Repository reads back later. */
static const char kQuestion[] =
    "<?xml version=\"1.0\"?>\n<!DOCTYPE question [\n<!ELEMENT question (q_data)>\n"
    "<!ELEMENT q_data (q_s_desc, q_l_desc, q_template*, q_type*, q_prog_name?)>\n"
    "<!ATTLIST q_data q_nr CDATA #REQUIRED q_version CDATA #REQUIRED q_tree_info CDATA #IMPLIED\n"
    "  q_prog_type CDATA #IMPLIED q_binary_output CDATA #IMPLIED>\n"
    "<!ELEMENT q_s_desc (#PCDATA)>\n<!ELEMENT q_l_desc (#PCDATA)>\n<!ELEMENT q_template (#PCDATA)>\n"
    "<!ELEMENT q_type (#PCDATA)>\n<!ELEMENT q_prog_name (#PCDATA)>\n]>\n<question>\n"
    "<q_data q_nr=\"4711\" q_version=\"2.1\" q_tree_info=\"Oracle/Size\" q_prog_type=\"1\" q_binary_output=\"Y\">\n"
    "<q_s_desc>Sizes</q_s_desc>\n<q_l_desc>All the sizes</q_l_desc>\n<q_template>oracle</q_template>\n"
    "<q_template>oracle_odbc</q_template>\n<q_type>ORA_BASE</q_type>\n<q_prog_name>sizes.sh</q_prog_name>\n"
    "</q_data>\n</question>\n";

/* DTD files, relation files and copies between plain and scrambled files. */
static void DtdsAndRelations(void) {
  char path[OMBREL_LCM_PATH_SIZE], list[OMBREL_LCM_PATH_SIZE];
  static const char kValid[] = "<?xml version=\"1.0\"?>\n<!DOCTYPE a [<!ELEMENT a (#PCDATA)>]>\n<a>x</a>\n";
  static const char kInvalid[] = "<?xml version=\"1.0\"?>\n<!DOCTYPE a [<!ELEMENT a EMPTY>]>\n<a>x</a>\n";
  /* The second document declares a as EMPTY yet gives it text, so validation fails with code 24
     and the record names the operation. */
  CHECK(CheckXmlData(kValid, (int64_t)strlen(kValid), error) == 1);
  CHECK(CheckXmlData(kInvalid, (int64_t)strlen(kInvalid), error) == 0 && error->lcmCode == 24);
  CHECK(strcmp(error->function, "CheckXmlData") == 0);

  /* Names are given without an extension: a name ending in .dtd gets 61, and one with a slash gets
     22. */
  CHECK(CreateDtd("mine", error) == 1);
  CHECK(CreateDtd("mine.dtd", error) == 0 && error->lcmCode == 61);
  CHECK(CreateDtd("a/b", error) == 0 && error->lcmCode == 22);
  /* A created DTD is an empty file; PutDtd then stores the 19 bytes of its content at the same
     path. */
  CHECK(GetDtd("mine", path, error) == 1 && strstr(path, "/Dtd/mine.dtd") != NULL && FileSize(path) == 0);
  CHECK(PutDtd("mine", "<!ELEMENT a EMPTY>\n", 19, error) == 1 && FileSize(path) == 19);
  CHECK(ExistingDtds(list, error) == 1 && ListHas(list, "mine.dtd"));
  CHECK(DeleteDtd("mine", error) == 1);
  /* A failed lookup empties the path buffer and sets 60. */
  CHECK(GetDtd("mine", path, error) == 0 && path[0] == '\0' && error->lcmCode == 60);

  /* The shipped relation files, read back as plain text and written again. */
  CHECK(GetRelations(path, error) == 1 && strstr(path, "/Relations/relations.xml") != NULL);
  /* The stored relations are copied to a readable file and written back from that text; a fragment
     that is not well-formed is refused. */
  CHECK(CopyBCryptedFile(1, path, "relations.plain", error) == 1);
  char *plain = ReadAll("relations.plain");
  CHECK(strstr(plain, "<tc_relations>") != NULL);
  CHECK(PutRelations(plain, (int64_t)strlen(plain), error) == 1);
  CHECK(PutRelations("<a>", 3, error) == 0);
  /* Stored scrambled now: not the plain bytes, but the same text when copied out. */
  CHECK(!FileHas(path, "<tc_relations>"));
  /* After PutRelations the stored file lacks the plain marker, yet copying it out again gives text
     equal to the first copy. */
  CHECK(CopyBCryptedFile(0, path, "relations.again", error) == 1);
  char *again = ReadAll("relations.again");
  CHECK(strcmp(plain, again) == 0);
  free(again);
  /* The scrambled copy of the plain file is not empty and lacks the marker. */
  CHECK(CopyBCryptedFileScrambled(0, "relations.plain", "relations.scrambled", error) == 1);
  CHECK(!FileHas("relations.scrambled", "<tc_relations>") && FileSize("relations.scrambled") > 0);
  free(plain);
  CHECK(GetIptRelations(path, error) == 1 && strstr(path, "/Relations/ipt_relations.xml") != NULL);
  CHECK(CopyBCryptedFile(1, path, "ipt.plain", error) == 1);
  plain = ReadAll("ipt.plain");
  CHECK(PutIptRelations(plain, (int64_t)strlen(plain), error) == 1);
  free(plain);
  /* A missing source file gives 64. */
  CHECK(CopyBCryptedFile(0, "no such file", "x", error) == 0 && error->lcmCode == 64);
}

/* A group with a question and its program; the repository over it. */
static void Repository(void) {
  char path[OMBREL_LCM_PATH_SIZE], list[OMBREL_LCM_PATH_SIZE];
  /* A second group of the same name is refused with 29. */
  CHECK(CreateGroup("grp", error) == 1);
  CHECK(CreateGroup("grp", error) == 0 && error->lcmCode == 29);
  CHECK(ExistingGroups(list, error) == 1 && ListHas(list, "grp"));
  CHECK(CreateQuestion("grp", "q1", error) == 1);
  CHECK(GetQuestion("grp", "q1.xml", path, error) == 1 && strstr(path, "/grp/q1.xml") != NULL);
  /* A bare question element is refused, while the full question is accepted. */
  CHECK(PutQuestion("grp", "q1.xml", "<question/>", 11, error) == 0);
  CHECK(PutQuestion("grp", "q1.xml", kQuestion, (int64_t)strlen(kQuestion), error) == 1);
  CHECK(ExistingQuestions("grp", list, error) == 1 && ListHas(list, "q1.xml"));

  ComponentInfo *info = NULL;
  /* A fresh record has empty texts and resultSet -1. After reading, binaryOutput 1 comes from the
     Y attribute. */
  CHECK(ComponentInfo__Create(&info) == 1 && strcmp(info->number, "") == 0 && info->resultSet == -1);
  CHECK(GetComponentInfo(path, info, error) == 1);
  CHECK(strcmp(info->number, "4711") == 0 && strcmp(info->version, "2.1") == 0 && info->binaryOutput == 1);
  /* Repeated q_template elements are joined with \x02. An absent element, such as the sub-program
     name, reads as "". */
  CHECK(strcmp(info->templates, "oracle\x02oracle_odbc") == 0 && strcmp(info->programName, "sizes.sh") == 0);
  CHECK(strcmp(info->longDescription, "All the sizes") == 0 && strcmp(info->subProgramName, "") == 0);
  /* Clearing gives empty texts and binaryOutput 0 again, in the same record. */
  ClearComponentInfo(info);
  CHECK(strcmp(info->number, "") == 0 && info->binaryOutput == 0);
  /* A path ending in .txt is refused with 22. */
  CHECK(GetComponentInfo("q1.txt", info, error) == 0 && error->lcmCode == 22);
  ComponentInfo__Free(&info);
  CHECK(info == NULL);

  /* Type "1" matches q_prog_type, and the program is then found as sizes.sh. A second program in
     the group is refused with 31. */
  CHECK(CreateProgram("grp", "sizes", "1", error) == 1);
  CHECK(CreateProgram("grp", "other", "4", error) == 0 && error->lcmCode == 31);
  CHECK(GetProgram("grp", "sizes.sh", path, error) == 1);
  struct stat st;
  /* The new program file has mode 0770; PutProgram then writes the 10 bytes of "#!/bin/sh\n". */
  CHECK(stat(path, &st) == 0 && (st.st_mode & 0777) == 0770);
  CHECK(PutProgram("grp", "sizes.sh", "#!/bin/sh\n", 10, error) == 1 && FileSize(path) == 10);
  CHECK(ExistingPrograms("grp", list, error) == 1 && ListHas(list, "sizes.sh"));

  TStrings lines;
  TStrings__Init(&lines);
  /* The single repository line holds \x01-separated fields: tree info, the \x02-joined templates,
     type, file, number, 0, group, short description and program type. The literal breaks after
     each \x01 that comes before a hex digit, because a C hex escape takes every hex digit that
     follows: "\x014711" would be one escape. */
  CHECK(BuildRepository(&lines, error) == 1);
  CHECK(lines.count == 1);
  CHECK(strcmp(lines.items[0], "Oracle/Size\x01oracle\x02oracle_odbc\x01ORA_BASE\x01q1.xml\x01" "4711\x01" "0\x01grp"
                               "\x01Sizes\x01" "1") == 0);
  TStrings__Free(&lines);
  /* The cache lands as repository.txt in the working directory. */
  CHECK(CreateRepositoryCache(error) == 1 && FileSize("repository.txt") > 0);
  CHECK(RetrieveRepository("oracle_odbc", "ORA_BASE", 1, list, error) == 1);
  /* Retrieved lines use ':' and ';' where the built line uses \x01 and \x02. */
  CHECK(ListHas(list, "Oracle/Size:oracle;oracle_odbc:ORA_BASE:q1.xml:4711:0:grp:Sizes:1"));
  /* No match gives an empty list file, which is removed directly because ListHas is not used. */
  CHECK(RetrieveRepository("mysql", "_ALL_", 0, list, error) == 1 && FileSize(list) == 0 && unlink(list) == 0);
  CHECK(GetQuestionLongDescription("grp", "q1.xml", path, error) == 1);
  CHECK(FileHas(path, "All the sizes") && unlink(path) == 0);
  /* Versions are listed as file:group:version. */
  CHECK(GetAllVersions("_ALL_", "_ALL_", list, error) == 1 && ListHas(list, "q1.xml:grp:2.1"));
}

/* Takes the question out of the repository and installs it again from an archive. */
static void RepositoryInstall(void) {
  char path[OMBREL_LCM_PATH_SIZE];
  /* The question and its program share one directory; cutting path at its last slash gives that
     directory for tar. */
  CHECK(GetQuestion("grp", "q1.xml", path, error) == 1);
  *strrchr(path, '/') = '\0';
  char command[OMBREL_LCM_PATH_SIZE * 2];
  snprintf(command, sizeof command, "tar -cf q1.tar -C '%s' q1.xml sizes.sh", path);
  CHECK(system(command) == 0);
  /* Uninstalling removes both the question and the program, so each lookup then gives 60. */
  CHECK(UnInstall("grp", "q1.xml", error) == 1);
  CHECK(GetQuestion("grp", "q1.xml", path, error) == 0 && error->lcmCode == 60);
  CHECK(GetProgram("grp", "sizes.sh", path, error) == 0 && error->lcmCode == 60);
  /* Installing from the archive brings back the 10-byte program, and a missing archive gives 27. */
  CHECK(Install("grp", "q1.xml", "q1.tar", error) == 1);
  CHECK(Install("grp", "q1.xml", "missing.tar", error) == 0 && error->lcmCode == 27);
  CHECK(GetProgram("grp", "sizes.sh", path, error) == 1 && FileSize(path) == 10);
  CHECK(DeleteProgram("grp", "sizes.sh", error) == 1 && FileSize(path) == -1);
  CHECK(GetQuestion("grp", "q1.xml", path, error) == 1);
  CHECK(DeleteQuestion("grp", "q1.xml", error) == 1 && FileSize(path) == -1);
  CHECK(DeleteGroup("grp", error) == 1);
  /* Deleting the group a second time gives 30. */
  CHECK(DeleteGroup("grp", error) == 0 && error->lcmCode == 30);
}

/* An output area with a journal: opened, written, closed, measured, packed. */
static void AreaAndJournal(const char *data) {
  /* path is three buffer sizes wide so that it holds the area path plus the journal name. */
  char path[OMBREL_LCM_PATH_SIZE * 3], list[OMBREL_LCM_PATH_SIZE], name[OMBREL_LCM_PATH_SIZE];
  char area[OMBREL_LCM_PATH_SIZE + 16];
  snprintf(area, sizeof area, "%s/Output/jarea", data);

  CHECK(CreateOutput("jarea", error) == 1);
  /* While jarea is open, creating another area is refused with 15. */
  CHECK(CreateOutput("jarea2", error) == 0 && error->lcmCode == 15);
  /* A failing call: the record names the operation and the area. */
  CHECK(CloseOutput("other", error) == 0);
  CHECK(strcmp(error->function, "CloseOutput") == 0 && error->lcmCode == 20);
  CHECK(strcmp(error->lcmContext, "other") == 0 && IsOutputOpen() == 1);

  CHECK(OpenXMLOutput("jarea", error) == 1);
  /* Templates are installed again because main deleted them all before this function runs, and
     CreateProfile needs oracle. */
  CHECK(InstallDefaultTemplates(0, 0) == 1);
  CHECK(CreateProfile("jp", "oracle", "ORA_BASE", error) == 1);
  /* 18 bytes: m, \x02, e, \x02 and the 14 characters of USERNAME=scott. */
  CHECK(PutProfile("jp", "m\x02" "e\x02USERNAME=scott", 18, error) == 1);
  long first = -1, again = -1;
  /* Writing the same profile twice returns 0 both times, and first is then the connection given to
     each question. */
  CHECK(WriteXML_ConnectionInfo("jp", &first, error) == 1 && first == 0);
  CHECK(WriteXML_ConnectionInfo("jp", &again, error) == 1 && again == 0);
  WriteText("run.out.xml", "<a/>\n");
  /* The output href is given with a directory but appears in the journal as run.out.xml. The ninth
     argument is NULL in one call and empty in the other, and both are accepted. Exit code 3 shows
     up as exitcode="3". */
  CHECK(WriteXML_Question(first, "grp", "q1.xml", "4711", "2026-01-01;10:00:00", "2026-01-01;10:00:01", 0,
                          "/x/run.out.xml", NULL, "/x/run.log.xml", error) == 1);
  CHECK(WriteXML_Question(first, "grp", "q1.xml", "4711", "s", "e", 3, "o2.xml", "", "l2.xml", error) == 1);
  LcmEvent *event = NULL;
  /* The new event is zeroed, and its members then point at literals kept here. */
  CHECK(LcmEvent__Create(&event) == 1 && event->program == NULL);
  event->program = "roundtrip";
  event->eventType = "w";
  event->errorDescription = "disk <full>";
  CHECK(WriteXML_Event(event, error) == 1);
  LcmEvent__Free(&event);
  CHECK(event == NULL);
  CHECK(CloseXMLOutput(error) == 1);
  /* Closing the XML output a second time fails with 16. */
  CHECK(CloseXMLOutput(error) == 0 && error->lcmCode == 16 && strcmp(error->function, "CloseXMLOutput") == 0);
  CHECK(CloseOutput("jarea", error) == 1 && IsOutputOpen() == 0);
  CHECK(DeleteProfile("jp", error) == 1);

  /* The journal name starts with lx_service_, and the area is unlocked after closing. */
  CHECK(GetLatestXMLServiceName("jarea", name, 1, error) == 1 && strncmp(name, "lx_service_", 11) == 0);
  CHECK(IsOutputLocked("jarea") == 0);
  snprintf(path, sizeof path, "%s/%s", area, name);
  CHECK(FileHas(path, "<c_profile><![CDATA[\"USERNAME=scott\"]]></c_profile>"));
  CHECK(FileHas(path, "<q_link q_nr_id=\"Q4711\"") && FileHas(path, "<q_link_ref q_nr_idref=\"Q4711\">"));
  CHECK(FileHas(path, "<data_out href=\"run.out.xml\">") && FileHas(path, "exitcode=\"3\""));
  CHECK(FileHas(path, "e_program=\"roundtrip\" e_c_code=\"NA\"") && FileHas(path, "e_type=\"w\""));
  /* The error description appears with its angle brackets as written. */
  CHECK(FileHas(path, "disk <full>") && FileHas(path, "</user_service>"));

  char size[OMBREL_LCM_PATH_SIZE];
  /* The size comes back as text, read with atol, and exceeds the journal's own size. */
  CHECK(GetSizeOutput("jarea", size, error) == 1);
  const long files = atol(size);
  CHECK(files > FileSize(path));
  CHECK(GetStatusOutput("jarea", list, error) == 1);
  CHECK(FileHas(list, name) && unlink(list) == 0);
  char *line = NULL;
  /* The library allocates the latest file line, and it is freed here; it holds \x01-separated
     fields. */
  CHECK(GetStatusLatestFile("jarea", &line, error) == 1 && strchr(line, '\x01') != NULL);
  free(line);
  CHECK(ExistingOutput(list, error) == 1 && ListHas(list, "jarea"));

  /* Packed: only the archive stays; an XML file put in later is listed in
   * the packed journal. */
  CHECK(PackOutput(0, "jarea", error) == 1);
  /* After packing only Output.tar stays, and the journal path reads as missing. */
  CHECK(FileSize(path) == -1);
  CHECK(GetStatusOutput("jarea", list, error) == 1);
  CHECK(FileHas(list, "Output.tar") && unlink(list) == 0);
  WriteText("extra.src", "<extra/>\n");
  /* Putting a file after packing consumes extra.src and brings back a journal at the same path
     that lists extra.xml. A missing source still returns 1. */
  CHECK(PutGenericXml("jarea", "extra", "extra.src", error) == 1);
  CHECK(FileSize("extra.src") == -1 && FileHas(path, "<additional_info href=\"extra.xml\">"));
  CHECK(PutGenericXml("jarea", "none", "missing.src", error) == 1);
  CHECK(AppendAdditionalXmlFile("jarea", "more.xml", error) == 1);
  CHECK(FileHas(path, "<additional_info href=\"more.xml\">"));
  char tarPath[OMBREL_LCM_PATH_SIZE];
  /* Packing again gives the archive path and removes the journal once more. Deleting the area
     removes its directory, and its size then gives 50. */
  CHECK(PackOutputWithPath(0, "jarea", tarPath, error) == 1);
  CHECK(strstr(tarPath, "/jarea/Output.tar") != NULL && FileSize(tarPath) > 0 && FileSize(path) == -1);
  CHECK(DeleteOutput("jarea", error) == 1 && FileSize(area) == -1);
  CHECK(GetSizeOutput("jarea", size, error) == 0 && error->lcmCode == 50);

  /* A unique area name starts with Out_, and the area is not left open. */
  CHECK(CreateUniqueOutput(name, error) == 1 && strncmp(name, "Out_", 4) == 0 && IsOutputOpen() == 0);
  CHECK(OpenOutput(name, error) == 1 && IsCurrentOutput(name) == 1);
  CHECK(CloseOutput(name, error) == 1);
  /* Opening an area that was never created fails with 13 and leaves no lock. */
  CHECK(OpenOutput("never made", error) == 0 && error->lcmCode == 13 && IsOutputLocked("never made") == 0);
  CHECK(DeleteOutput(name, error) == 1);
}

/* Old files of Log, Temp and Locks go; recent ones stay. */
static void Housekeeping(const char *data) {
  static const char *const kOld[] = {"Log/old.log", "Temp/old.tmp", "Locks/old.lock"};
  char path[OMBREL_LCM_PATH_SIZE * 2];
  /* Each old file gets its times set to a fixed point long before the run, so it is older than the
     3600-second limit. The log made below is new and stays. */
  for (int i = 0; i < 3; ++i) {
    snprintf(path, sizeof path, "%s/%s", data, kOld[i]);
    WriteText(path, "");
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    CHECK(utimensat(AT_FDCWD, path, times, 0) == 0);
  }
  CHECK(MakeLogFileName("keep", path, ext) == 1);
  WriteText(path, "");
  CHECK(DeleteLogFiles(3600, error) == 1 && DeleteTempFiles(3600, error) == 1 && DeleteLockFiles(3600, error) == 1);
  CHECK(FileSize(path) == 0);
  for (int i = 0; i < 3; ++i) {
    snprintf(path, sizeof path, "%s/%s", data, kOld[i]);
    CHECK(FileSize(path) == -1);
  }
}

/* Compares each item for an exact match. */
static int Contains(const TStrings *list, const char *item) {
  for (int64_t i = 0; i < list->count; ++i) {
    if (strcmp(list->items[i], item) == 0) return 1;
  }
  return 0;
}

int main(int argc, char **argv) {
  /* Usage errors exit with 2, and failed checks with 1. */
  if (argc != 2 || chdir(argv[1]) != 0) {
    fprintf(stderr, "usage: roundtrip <directory>\n");
    return 2;
  }
  char root[OMBREL_LCM_PATH_SIZE];
  CHECK(getcwd(root, sizeof root) != NULL);
  /* sys and data sit under the absolute working directory, so they can be compared with the paths
     the library returns. */
  char sys[OMBREL_LCM_PATH_SIZE + 8], data[OMBREL_LCM_PATH_SIZE + 8], path[OMBREL_LCM_PATH_SIZE * 2];
  snprintf(sys, sizeof sys, "%s/sys", root);
  snprintf(data, sizeof data, "%s/data", root);

  /* The records exist before any library call, so each failing CHECK can print the error. */
  CHECK(LcmError__Create(&error) == 1);
  CHECK(ExtError__Create(&ext) == 1);
  char *text = NULL;

  /* The workspace. */
  CreateWorkspace(sys, data);
  TStrings directories;
  TStrings__Init(&directories);
  /* The workspace holds 15 directories, with sys first and data/Temp last. */
  ListWorkspaceDirectories(sys, data, &directories);
  CHECK(directories.count == 15);
  CHECK(strcmp(directories.items[0], sys) == 0);
  snprintf(path, sizeof path, "%s/Temp", data);
  CHECK(strcmp(directories.items[14], path) == 0);
  TStrings__Free(&directories);
  /* Freeing leaves the list as TStrings__Init did. */
  CHECK(directories.count == 0 && directories.items == NULL);
  CHECK(CheckWorkspace(stderr, sys, data) == 1);
  CHECK(TestDirectoryAccess(data, ext) == 1);
  /* The OS code lands in ext. */
  CHECK(TestDirectoryAccess("/nonexistent/dir", ext) == 0 && ext->code == ENOENT);

  /* The interfaces of two default templates, then the defaults. */
  snprintf(path, sizeof path, "%s/Interfaces/lcs_oracle", sys);
  /* These empty files named after two interfaces are listed back joined by \x01. */
  WriteText(path, "");
  snprintf(path, sizeof path, "%s/Interfaces/lcs_os", sys);
  WriteText(path, "");
  CHECK(ExistingInterfaces(&text, error) == 1);
  CHECK(strcmp(text, "lcs_oracle\x01lcs_os") == 0);
  free(text);
  /* Installing the defaults gives oracle and os_linux, joined by \x01. */
  CHECK(InstallDefaultTemplates(0, 0) == 1);
  CHECK(ExistingTemplates(&text, error) == 1);
  CHECK(strcmp(text, "oracle\x01os_linux") == 0);
  free(text);

  /* Put a template and read it back. */
  static const char kContent[] = "mD\x02" "e\x02ORACLE_HOME=\x01" "d\x02" "e\x02ORACLE_SID=\x01mb\x02i\x02SECURE=";
  /* Entries are separated by \x01, and each holds attribute, type and key separated by \x02. The
     literal breaks where e or d follows an escape, because those letters are hex digits and would
     join it. */
  CHECK(CreateTemplate("mine", "lcs_oracle", error) == 1);
  CHECK(PutTemplate("mine", kContent, (int64_t)strlen(kContent), error) == 1);
  CHECK(GetTemplate("mine", &text, error) == 1);
  CHECK(strcmp(text, kContent) == 0);
  free(text);
  TStrings keys, attributes, environmentTypes;
  TStrings__Init(&keys);
  TStrings__Init(&attributes);
  TStrings__Init(&environmentTypes);
  /* The three lists are parallel: index 2 holds the third entry's key SECURE=, attribute mb and
     type i. */
  CHECK(GetDataAttrEnvTypeFromTemplate("mine", &keys, &attributes, &environmentTypes, error) == 1);
  CHECK(keys.count == 3 && strcmp(keys.items[2], "SECURE=") == 0);
  CHECK(strcmp(attributes.items[2], "mb") == 0 && strcmp(environmentTypes.items[2], "i") == 0);
  TStrings__Free(&keys);
  TStrings__Free(&attributes);
  TStrings__Free(&environmentTypes);
  /* A type field of x is refused with 96. */
  CHECK(PutTemplate("mine", "m\x02x\x02K=", 7, error) == 0 && error->lcmCode == 96);
  CHECK(DeleteTemplate("mine", error) == 1);
  /* A failed GetTemplate leaves text NULL, so nothing needs freeing. */
  CHECK(GetTemplate("mine", &text, error) == 0 && text == NULL && error->lcmCode == 66);

  /* Relations. */
  CHECK(ExistingTypes(&text, error) == 1);
  CHECK(strstr(text, "ORA_BASE") != NULL && strstr(text, "OS_BASE") != NULL);
  free(text);
  CHECK(GetTemplatesByType("ORA_BASE", &text, error) == 1);
  CHECK(strcmp(text, "oracle") == 0);
  free(text);
  CHECK(GetSupportedTypes("os_linux", &text, error) == 1);
  CHECK(strcmp(text, "OS_BASE") == 0);
  free(text);
  TText *types = NULL;
  CHECK(TText__Create(&types) == 1);
  CHECK(GetSupportedTypesByVersion("oracle", "19.3.0.0.0", types, error) == 1);
  /* The version-specific types come back as two cells in this order. */
  CHECK(types->count == 2 && strcmp(types->cells[0]->text, "ORA_BASE") == 0);
  CHECK(strcmp(types->cells[1]->text, "ORA_12_PLUS") == 0);
  TText__Free(&types);
  CHECK(types == NULL);
  char programTypes[OMBREL_LCM_PATH_SIZE];
  /* Only the first type of the comma-separated list is kept for the check. */
  CHECK(GetSupportedProgTypes(',', "lcs_oracle", &text, error) == 1);
  snprintf(programTypes, sizeof programTypes, "%s", text);
  free(text);
  if (strchr(programTypes, ',') != NULL) *strchr(programTypes, ',') = '\0';
  CHECK(IsProgTypeSupportedByInterface("lcs_oracle", programTypes, error) == 1);
  CHECK(IsProgTypeSupportedByInterface("lcs_oracle", "no such", error) == 0 && error->lcmCode == 102);
  char key1[OMBREL_LCM_PATH_SIZE], key2[OMBREL_LCM_PATH_SIZE], key3[OMBREL_LCM_PATH_SIZE],
      key4[OMBREL_LCM_PATH_SIZE];
  CHECK(GetKeysFromTemplateAndType("oracle", "ORA_BASE", key1, key2, key3, key4, error) == 1);
  /* key1 holds a pattern, and an unused key comes back empty. */
  CHECK(strcmp(key1, "^[0-9]") == 0 && key4[0] == '\0');

  /* Profiles. */
  CHECK(CreateProfile("p1", "oracle", "ORA_BASE", error) == 1);
  CHECK(ExistingProfiles(&text, error) == 1);
  CHECK(strcmp(text, "p1") == 0);
  free(text);
  char profileData[1024];
  /* ORACLE_HOME points at the working directory. */
  snprintf(profileData, sizeof profileData, "mD\x02" "e\x02ORACLE_HOME=%s\x01m\x02i\x02USERNAME=scott", root);
  CHECK(PutProfile("p1", profileData, (int64_t)strlen(profileData), error) == 1);
  CHECK(GetProfile("p1", &text, error) == 1);
  CHECK(strcmp(text, profileData) == 0);
  free(text);
  CHECK(CheckProfileData("Check", "p1", error) == 1);
  TStrings entries;
  TStrings__Init(&entries);
  /* One list serves three calls, and each call replaces the previous contents. */
  CHECK(GetDataFromProfile("p1", &entries, error) == 1);
  CHECK(entries.count == 2 && strcmp(entries.items[1], "USERNAME=scott") == 0);
  CHECK(GetAttrFromProfile("p1", &entries, error) == 1);
  CHECK(entries.count == 2 && strcmp(entries.items[0], "mD") == 0);
  CHECK(GetEnvTypeFromProfile("p1", &entries, error) == 1);
  CHECK(Contains(&entries, "i") && Contains(&entries, "e"));
  TStrings__Free(&entries);
  char templateName[OMBREL_LCM_PATH_SIZE], type[OMBREL_LCM_PATH_SIZE], interfaceName[OMBREL_LCM_PATH_SIZE];
  /* The profile gives back its template, its type and that template's interface. */
  CHECK(GetTemplateAndTypeFromProfile("p1", templateName, type, interfaceName, error) == 1);
  CHECK(strcmp(templateName, "oracle") == 0 && strcmp(type, "ORA_BASE") == 0);
  CHECK(strcmp(interfaceName, "lcs_oracle") == 0);
  CHECK(GetProfileInfo("p1", path, error) == 1);
  CHECK(FileSize(path) > 0 && unlink(path) == 0);
  CHECK(UpdateOneProfile("p1", error) == 1);
  CHECK(UpdateProfiles(OMBREL_LCM_ALL_PROFILES, error) == 1);
  CHECK(RenameProfile("p1", "p2", error) == 1);
  CHECK(DeleteProfile("p2", error) == 1);
  CHECK(GetProfile("p2", &text, error) == 0 && error->lcmCode == 85);

  /* System information. */
  CHECK(IsNativeType("odbc_db2") == 0 && IsNativeType("db2") == 1);
  /* db2 counts as native and odbc_db2 does not. Both system information files are empty here and
     are removed after the check. */
  CHECK(GetSystemInfo1("os_linux", path, error) == 1);
  CHECK(FileSize(path) == 0 && unlink(path) == 0);
  CHECK(GetSystemInfo2("os_linux", "linux", 2, path, error) == 1);
  CHECK(FileSize(path) == 0 && unlink(path) == 0);

  /* A failing call and its error record. */
  strcpy(path, "stale");
  /* The stale text shows that a failing call empties the output buffer. The LCM part then holds
     code 44, the refused option 3 as context and its text, with no OS code. */
  CHECK(GetSystemInfo2("os_linux", "linux", 3, path, error) == 0);
  CHECK(path[0] == '\0');
  CHECK(strcmp(error->function, "GetSystemInfo2") == 0);
  CHECK(error->lcmCode == 44 && strcmp(error->lcmContext, "3") == 0);
  CHECK(strcmp(error->lcmText, "Invalid option") == 0 && error->osCode == 0);
  /* The comm code is stored as given, with context CommLib and the text for ENOENT, while the LCM
     part is kept. */
  SetLcmCommError(256 + ENOENT, error);
  CHECK(error->osCode == 256 + ENOENT && strcmp(error->osContext, "CommLib") == 0);
  CHECK(strcmp(error->osText, strerror(ENOENT)) == 0 && error->lcmCode == 44);
  /* Printing to a temporary file must write something. */
  FILE *rendering = tmpfile();
  CHECK(rendering != NULL);
  PrintLcmError(rendering, error);
  CHECK(ftell(rendering) > 0 && fclose(rendering) == 0);
  ClearLcmError(error);
  CHECK(error->lcmCode == 0 && error->function[0] == '\0');
  CHECK(GetKeysFromTemplateAndType("oracle", "", key1, key2, key3, key4, error) == 0);
  /* The context joins the template and the empty type with a comma. */
  CHECK(error->lcmCode == 89 && strcmp(error->lcmContext, "oracle,") == 0);
  DeleteAllTemplates();
  /* With every template deleted, the list is "". */
  CHECK(ExistingTemplates(&text, error) == 1 && text[0] == '\0');
  free(text);

  /* Resource, log and temporary files. */
  CHECK(CreateResourceFile("lcs_resource.txt", ext) == 1);
  TText *settings = NULL;
  CHECK(TText__Create(&settings) == 1);
  /* The comment line is skipped, the spaces around = are dropped to give A=1, and B=1=2 with two =
     is not kept, so one entry of 3 characters remains. */
  WriteText("extra.txt", "# c\nA = 1\nB=1=2\n");
  CHECK(ReadResourceFile("extra.txt", settings, ext) == 1);
  CHECK(settings->count == 1 && strcmp(settings->cells[0]->text, "A=1") == 0 && settings->totalLength == 3);
  /* Reading the default resource file replaces the entries and leaves none. */
  CHECK(ReadResourceFile("lcs_resource.txt", settings, ext) == 1 && settings->count == 0);
  TText__Free(&settings);
  CHECK(WriteStartEnvironment(ext) == 1 && FileSize("StartupEnvironment") > 0);
  CHECK(MakeLogFileName("run", path, ext) == 1);
  /* The log name sits under Log, starts with run and ends in .log. */
  CHECK(strstr(path, "/Log/run") != NULL && strcmp(path + strlen(path) - 4, ".log") == 0);
  FILE *log = NULL;
  CHECK(OpenLogFile("run", &log, ext) == 1 && log != NULL);
  CHECK(fputs("logged\n", log) >= 0 && fclose(log) == 0);
  CHECK(MakeTempFile("t_", ".txt", path, ext) == 1 && FileSize(path) == 0 && unlink(path) == 0);
  char stamp[OMBREL_LCM_EVENT_TIME_SIZE];
  FormatEventTime(0, 7, stamp);
  /* The second argument 7 shows as .007 after 19 characters of date and time, 23 characters in
     all. */
  CHECK(strlen(stamp) == 23 && strcmp(stamp + 19, ".007") == 0);

  /* Output areas: locks and the open area. */
  CHECK(CheckOutputName("area 1", "Op", error) == 1);
  /* A space is allowed in an area name, while a slash gives 19. */
  CHECK(CheckOutputName("a/b", "Op", error) == 0 && error->lcmCode == 19);
  /* Locks stand apart from the open area: a second lock gives 17, and unlocking clears it. */
  CHECK(LockOutput("area1", "Op", error) == 1 && IsOutputLocked("area1") == 1);
  CHECK(LockOutput("area1", "Op", error) == 0 && error->lcmCode == 17);
  CHECK(UnlockOutput("area1", "Op", error) == 1 && IsOutputLocked("area1") == 0);
  /* With no area open, these each report 0. */
  CHECK(IsOutputOpen() == 0 && UnlockCurrentOutput() == 0 && IsCurrentOutput("area1") == 0);
  CHECK(GetCurrentOutputName(path) == 0 && GetCurrentOutputPath(path) == 0);
#ifdef OMBREL_LCM_HAS_OUTPUT_AREAS
  /* These area tests run only when the header defines OMBREL_LCM_HAS_OUTPUT_AREAS. Their order
     matters, because RepositoryInstall relies on the question and program left by Repository. */
  CHECK(CreateOutput("area1", error) == 1);
  CHECK(IsOutputOpen() == 1 && IsCurrentOutput("area1") == 1);
  CHECK(GetCurrentOutputName(path) == 1 && strcmp(path, "area1") == 0);
  CHECK(GetCurrentOutputPath(path) == 1 && strstr(path, "/Output/area1") != NULL);
  CHECK(CloseOutput("area1", error) == 1);
  CHECK(IsOutputOpen() == 0 && IsOutputLocked("area1") == 0);
  printf("output area opened and closed\n");
  DtdsAndRelations();
  Repository();
  AreaAndJournal(data);
  RepositoryInstall();
  Housekeeping(data);
#endif

  /* Collector output into the two documents. */
  snprintf(path, sizeof path, "%s/Output/run", data);
  /* The run's output directory must not exist yet, since mkdir has to succeed. */
  CHECK(mkdir(path, 0700) == 0);
  WriteText("out.hdr", "COL_NAME_1=first\nCOL_NAME_2=second\n");
  /* Fields end in \x02 and rows in \x01, giving rows a,b and c,d. The literal breaks before b, c
     and d, which are hex digits. */
  WriteText("out.dat", "a\x02" "b\x01" "c\x02" "d\x01");
  WriteText("out.log", "collected\n");
  /* Set to 1 before the conversion runs. */
  CHECK(setenv("DISABLE_UTF8_CONVERSION", "1", 1) == 0);
  LcsRunDescription *run = NULL;
  LcsConversionResult *result = NULL;
  CHECK(LcsRunDescription__Create(&run) == 1 && LcsConversionResult__Create(&result) == 1);
  /* The run's members point at literals and at path, owned here, so freeing the run frees only the
     record. */
  run->questionNumber = "Q1";
  run->questionVersion = "1";
  run->headerFile = "out.hdr";
  run->dataFile = "out.dat";
  run->logFile = "out.log";
  run->outputDirectory = path;
  run->defaultEncodingName = "LX_UTF8";
  run->defaultEncodingList = "LX_ENCODING\x03LX_UTF8";
  CHECK(ConvertLCSOutputIntoXMLOutput(run, result, error) == 1);
  CHECK(FileSize(result->outputDocument) > 0 && FileSize(result->logDocument) > 0);
  /* The conversion removes the collector's data file. */
  CHECK(FileSize("out.dat") == -1); /* the collector files are consumed */
  LcsRunDescription__Free(&run);
  LcsConversionResult__Free(&result);
  CHECK(run == NULL && result == NULL);

  ExtError__Free(&ext);
  LcmError__Free(&error);
  /* Each free nulls its pointer. error is already null here, so a failure would print only the
     condition. */
  CHECK(ext == NULL);
  printf("roundtrip ok\n");
  return 0;
}
