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
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define CHECK(condition)                                                    \
  do {                                                                      \
    if (!(condition)) {                                                     \
      fprintf(stderr, "roundtrip.c:%d: check failed: %s\n", __LINE__, #condition); \
      if (error != NULL) PrintLcmError(stderr, error);                      \
      exit(1);                                                              \
    }                                                                       \
  } while (0)

static LcmError *error = NULL;

static void WriteText(const char *path, const char *text) {
  FILE *f = fopen(path, "w");
  CHECK(f != NULL);
  CHECK(fputs(text, f) >= 0);
  CHECK(fclose(f) == 0);
}

static int FileSize(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 ? (int)st.st_size : -1;
}

static int Contains(const TStrings *list, const char *item) {
  for (int64_t i = 0; i < list->count; ++i) {
    if (strcmp(list->items[i], item) == 0) return 1;
  }
  return 0;
}

int main(int argc, char **argv) {
  if (argc != 2 || chdir(argv[1]) != 0) {
    fprintf(stderr, "usage: roundtrip <directory>\n");
    return 2;
  }
  char root[OMBREL_LCM_PATH_SIZE];
  CHECK(getcwd(root, sizeof root) != NULL);
  char sys[OMBREL_LCM_PATH_SIZE + 8], data[OMBREL_LCM_PATH_SIZE + 8], path[OMBREL_LCM_PATH_SIZE * 2];
  snprintf(sys, sizeof sys, "%s/sys", root);
  snprintf(data, sizeof data, "%s/data", root);

  CHECK(LcmError__Create(&error) == 1);
  ExtError *ext = NULL;
  CHECK(ExtError__Create(&ext) == 1);
  char *text = NULL;

  /* The workspace. */
  CreateWorkspace(sys, data);
  TStrings directories;
  TStrings__Init(&directories);
  ListWorkspaceDirectories(sys, data, &directories);
  CHECK(directories.count == 15);
  CHECK(strcmp(directories.items[0], sys) == 0);
  snprintf(path, sizeof path, "%s/Temp", data);
  CHECK(strcmp(directories.items[14], path) == 0);
  TStrings__Free(&directories);
  CHECK(directories.count == 0 && directories.items == NULL);
  CHECK(CheckWorkspace(stderr, sys, data) == 1);
  CHECK(TestDirectoryAccess(data, ext) == 1);
  CHECK(TestDirectoryAccess("/nonexistent/dir", ext) == 0 && ext->code == ENOENT);

  /* The interfaces of two default templates, then the defaults. */
  snprintf(path, sizeof path, "%s/Interfaces/lcs_oracle", sys);
  WriteText(path, "");
  snprintf(path, sizeof path, "%s/Interfaces/lcs_os", sys);
  WriteText(path, "");
  CHECK(ExistingInterfaces(&text, error) == 1);
  CHECK(strcmp(text, "lcs_oracle\x01lcs_os") == 0);
  free(text);
  CHECK(InstallDefaultTemplates(0, 0) == 1);
  CHECK(ExistingTemplates(&text, error) == 1);
  CHECK(strcmp(text, "oracle\x01os_linux") == 0);
  free(text);

  /* Put a template and read it back. */
  static const char kContent[] = "mD\x02" "e\x02ORACLE_HOME=\x01" "d\x02" "e\x02ORACLE_SID=\x01mb\x02i\x02SECURE=";
  CHECK(CreateTemplate("mine", "lcs_oracle", error) == 1);
  CHECK(PutTemplate("mine", kContent, (int64_t)strlen(kContent), error) == 1);
  CHECK(GetTemplate("mine", &text, error) == 1);
  CHECK(strcmp(text, kContent) == 0);
  free(text);
  TStrings keys, attributes, environmentTypes;
  TStrings__Init(&keys);
  TStrings__Init(&attributes);
  TStrings__Init(&environmentTypes);
  CHECK(GetDataAttrEnvTypeFromTemplate("mine", &keys, &attributes, &environmentTypes, error) == 1);
  CHECK(keys.count == 3 && strcmp(keys.items[2], "SECURE=") == 0);
  CHECK(strcmp(attributes.items[2], "mb") == 0 && strcmp(environmentTypes.items[2], "i") == 0);
  TStrings__Free(&keys);
  TStrings__Free(&attributes);
  TStrings__Free(&environmentTypes);
  CHECK(PutTemplate("mine", "m\x02x\x02K=", 7, error) == 0 && error->lcmCode == 96);
  CHECK(DeleteTemplate("mine", error) == 1);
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
  CHECK(types->count == 2 && strcmp(types->cells[0]->text, "ORA_BASE") == 0);
  CHECK(strcmp(types->cells[1]->text, "ORA_12_PLUS") == 0);
  TText__Free(&types);
  CHECK(types == NULL);
  char programTypes[OMBREL_LCM_PATH_SIZE];
  CHECK(GetSupportedProgTypes(',', "lcs_oracle", &text, error) == 1);
  snprintf(programTypes, sizeof programTypes, "%s", text);
  free(text);
  if (strchr(programTypes, ',') != NULL) *strchr(programTypes, ',') = '\0';
  CHECK(IsProgTypeSupportedByInterface("lcs_oracle", programTypes, error) == 1);
  CHECK(IsProgTypeSupportedByInterface("lcs_oracle", "no such", error) == 0 && error->lcmCode == 102);
  char key1[OMBREL_LCM_PATH_SIZE], key2[OMBREL_LCM_PATH_SIZE], key3[OMBREL_LCM_PATH_SIZE],
      key4[OMBREL_LCM_PATH_SIZE];
  CHECK(GetKeysFromTemplateAndType("oracle", "ORA_BASE", key1, key2, key3, key4, error) == 1);
  CHECK(strcmp(key1, "^[0-9]") == 0 && key4[0] == '\0');

  /* Profiles. */
  CHECK(CreateProfile("p1", "oracle", "ORA_BASE", error) == 1);
  CHECK(ExistingProfiles(&text, error) == 1);
  CHECK(strcmp(text, "p1") == 0);
  free(text);
  char profileData[1024];
  snprintf(profileData, sizeof profileData, "mD\x02" "e\x02ORACLE_HOME=%s\x01m\x02i\x02USERNAME=scott", root);
  CHECK(PutProfile("p1", profileData, (int64_t)strlen(profileData), error) == 1);
  CHECK(GetProfile("p1", &text, error) == 1);
  CHECK(strcmp(text, profileData) == 0);
  free(text);
  CHECK(CheckProfileData("Check", "p1", error) == 1);
  TStrings entries;
  TStrings__Init(&entries);
  CHECK(GetDataFromProfile("p1", &entries, error) == 1);
  CHECK(entries.count == 2 && strcmp(entries.items[1], "USERNAME=scott") == 0);
  CHECK(GetAttrFromProfile("p1", &entries, error) == 1);
  CHECK(entries.count == 2 && strcmp(entries.items[0], "mD") == 0);
  CHECK(GetEnvTypeFromProfile("p1", &entries, error) == 1);
  CHECK(Contains(&entries, "i") && Contains(&entries, "e"));
  TStrings__Free(&entries);
  char templateName[OMBREL_LCM_PATH_SIZE], type[OMBREL_LCM_PATH_SIZE], interfaceName[OMBREL_LCM_PATH_SIZE];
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
  CHECK(GetSystemInfo1("os_linux", path, error) == 1);
  CHECK(FileSize(path) == 0 && unlink(path) == 0);
  CHECK(GetSystemInfo2("os_linux", "linux", 2, path, error) == 1);
  CHECK(FileSize(path) == 0 && unlink(path) == 0);

  /* A failing call and its error record. */
  strcpy(path, "stale");
  CHECK(GetSystemInfo2("os_linux", "linux", 3, path, error) == 0);
  CHECK(path[0] == '\0');
  CHECK(strcmp(error->function, "GetSystemInfo2") == 0);
  CHECK(error->lcmCode == 44 && strcmp(error->lcmContext, "3") == 0);
  CHECK(strcmp(error->lcmText, "Invalid option") == 0 && error->osCode == 0);
  SetLcmCommError(256 + ENOENT, error);
  CHECK(error->osCode == 256 + ENOENT && strcmp(error->osContext, "CommLib") == 0);
  CHECK(strcmp(error->osText, strerror(ENOENT)) == 0 && error->lcmCode == 44);
  FILE *rendering = tmpfile();
  CHECK(rendering != NULL);
  PrintLcmError(rendering, error);
  CHECK(ftell(rendering) > 0 && fclose(rendering) == 0);
  ClearLcmError(error);
  CHECK(error->lcmCode == 0 && error->function[0] == '\0');
  CHECK(GetKeysFromTemplateAndType("oracle", "", key1, key2, key3, key4, error) == 0);
  CHECK(error->lcmCode == 89 && strcmp(error->lcmContext, "oracle,") == 0);
  DeleteAllTemplates();
  CHECK(ExistingTemplates(&text, error) == 1 && text[0] == '\0');
  free(text);

  /* Resource, log and temporary files. */
  CHECK(CreateResourceFile("lcs_resource.txt", ext) == 1);
  TText *settings = NULL;
  CHECK(TText__Create(&settings) == 1);
  WriteText("extra.txt", "# c\nA = 1\nB=1=2\n");
  CHECK(ReadResourceFile("extra.txt", settings, ext) == 1);
  CHECK(settings->count == 1 && strcmp(settings->cells[0]->text, "A=1") == 0 && settings->totalLength == 3);
  CHECK(ReadResourceFile("lcs_resource.txt", settings, ext) == 1 && settings->count == 0);
  TText__Free(&settings);
  CHECK(WriteStartEnvironment(ext) == 1 && FileSize("StartupEnvironment") > 0);
  CHECK(MakeLogFileName("run", path, ext) == 1);
  CHECK(strstr(path, "/Log/run") != NULL && strcmp(path + strlen(path) - 4, ".log") == 0);
  FILE *log = NULL;
  CHECK(OpenLogFile("run", &log, ext) == 1 && log != NULL);
  CHECK(fputs("logged\n", log) >= 0 && fclose(log) == 0);
  CHECK(MakeTempFile("t_", ".txt", path, ext) == 1 && FileSize(path) == 0 && unlink(path) == 0);
  char stamp[OMBREL_LCM_EVENT_TIME_SIZE];
  FormatEventTime(0, 7, stamp);
  CHECK(strlen(stamp) == 23 && strcmp(stamp + 19, ".007") == 0);

  /* Output areas: locks and the open area. */
  CHECK(CheckOutputName("area 1", "Op", error) == 1);
  CHECK(CheckOutputName("a/b", "Op", error) == 0 && error->lcmCode == 19);
  CHECK(LockOutput("area1", "Op", error) == 1 && IsOutputLocked("area1") == 1);
  CHECK(LockOutput("area1", "Op", error) == 0 && error->lcmCode == 17);
  CHECK(UnlockOutput("area1", "Op", error) == 1 && IsOutputLocked("area1") == 0);
  CHECK(IsOutputOpen() == 0 && UnlockCurrentOutput() == 0 && IsCurrentOutput("area1") == 0);
  CHECK(GetCurrentOutputName(path) == 0 && GetCurrentOutputPath(path) == 0);
#ifdef OMBREL_LCM_HAS_OUTPUT_AREAS
  CHECK(CreateOutput("area1", error) == 1);
  CHECK(IsOutputOpen() == 1 && IsCurrentOutput("area1") == 1);
  CHECK(GetCurrentOutputName(path) == 1 && strcmp(path, "area1") == 0);
  CHECK(GetCurrentOutputPath(path) == 1 && strstr(path, "/Output/area1") != NULL);
  CHECK(CloseOutput("area1", error) == 1);
  CHECK(IsOutputOpen() == 0 && IsOutputLocked("area1") == 0);
  printf("output area opened and closed\n");
#endif

  /* Collector output into the two documents. */
  snprintf(path, sizeof path, "%s/Output/run", data);
  CHECK(mkdir(path, 0700) == 0);
  WriteText("out.hdr", "COL_NAME_1=first\nCOL_NAME_2=second\n");
  WriteText("out.dat", "a\x02" "b\x01" "c\x02" "d\x01");
  WriteText("out.log", "collected\n");
  CHECK(setenv("DISABLE_UTF8_CONVERSION", "1", 1) == 0);
  LcsRunDescription *run = NULL;
  LcsConversionResult *result = NULL;
  CHECK(LcsRunDescription__Create(&run) == 1 && LcsConversionResult__Create(&result) == 1);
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
  CHECK(FileSize("out.dat") == -1); /* the collector files are consumed */
  LcsRunDescription__Free(&run);
  LcsConversionResult__Free(&result);
  CHECK(run == NULL && result == NULL);

  ExtError__Free(&ext);
  LcmError__Free(&error);
  CHECK(ext == NULL);
  printf("roundtrip ok\n");
  return 0;
}
