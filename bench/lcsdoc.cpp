// Command-line driver of the conversion of collector output into its
// validated output document, for the side-by-side comparison with xmllint
// (bench/convert_compare.sh).
//
//   lcsdoc <system root> <data root> <header> <data> <log> <output dir> <code>
//
// Writes the output and log documents (the collector files are kept) and
// prints the path of the output document.  Exit 0 when both are valid.
#include <cstdio>
#include <cstdlib>

#include "containers/TStrings.h"
#include "lcm/LCM_Convert.h"
#include "lcm/LCM_Errors.h"
#include "lcm/LCM_FileFunc.h"

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: lcsdoc <system root> <data root> <header> <data> <log> <output dir> <code>\n");
    return 2;
  }
  TStrings directories;
  ListWorkspaceDirectories(argv[1], argv[2], directories);
  setenv(kKeepAsciiFilesVariable, "1", 1);
  LcsRunDescription run;
  run.questionNumber = "1";
  run.questionVersion = "1";
  run.headerFile = argv[3];
  run.dataFile = argv[4];
  run.logFile = argv[5];
  run.outputDirectory = argv[6];
  run.outputEncoding = std::atoi(argv[7]);
  run.defaultEncodingName = "ISO-8859-1";
  run.defaultEncodingList = "LX_ENCODING\x03ISO-8859-1";
  LcsConversionResult result;
  LcmError error;
  if (!ConvertLCSOutputIntoXMLOutput(&run, &result, &error)) {
    PrintLcmError(stderr, &error);
    return 1;
  }
  std::printf("%s\n", result.outputDocument.c_str());
  return 0;
}
