// envprobe: finds the Vorn environments, the planner and the database
// products installed on this machine and prints each installation, with -a or
// on request with its properties, as an indented KEY=value report.
#include <cstdio>
#include <cstring>
#include <string>

#include "containers/TText.h"
#include "envprobe/Options.h"
#include "envprobe/ProductTable.h"
#include "envprobe/Report.h"
#include "ext/ExtErrors.h"
#include "ext/ExtStrings.h"
#include "ext/ExtReadOnce.h"
#include "util/showsccs.h"

namespace {

/// The identification strings of the modules that -V shows, in order.
const char* const kVersionList[] = {
    "@(#)envprobe\t1.0 06/03/16",
    "@(#)ExtErrors\t1.0 03/05/30",
    "@(#)ExtFiles\t1.0 07/11/08",
    "@(#)ExtLibXml\t1.0 06/07/08",
    "@(#)ExtProcess\t1.0 09/09/30",
    "@(#)ExtProgs\t1.0 09/10/20",
    "@(#)ExtRegEx\t1.0 06/04/06",
    "@(#)ExtStrings\t1.0 07/11/13",
    "@(#)ExtSupport\t1.0 09/010/16",
    "@(#)ExtSupportVORN\t1.0 09/09/23",
    "@(#)ExtSupportPLANNER\t1.0 09/10/29",
    "@(#)ExtSupportORACLE\t1.0 07/11/20",
    "@(#)ExtSupportINFORMIX\t1.0 09/10/16",
    "@(#)ExtSupportMSSQL\t1.0 09/10/16",
    "@(#)ExtSupportDB2\t1.0 09/10/20",
    "@(#)ExtSupportMYSQL\t1.0 09/10/16",
    "@(#)ExtSupportINGRES\t1.0 06/06/28",
    "@(#)ExtSupportORBS\t1.0 06/03/22",
    "@(#)ExtUtils\t1.0 07/03/06",
    "@(#)TStringList\t1.0 04/03/05",
    "@(#)TStrings\t1.0 06/02/11",
    "@(#)TText\t1.0 04/03/05",
    "@(#)LCM_ProfileFunc\t1.0 09/10/10",
    "@(#)LCM_SysInfo\t1.0 09/10/20",
    nullptr,
};

constexpr const char kOptions[] = "V?ab:o:i:s:d:m:z:n:p:";
/// A request is the option letter and its argument in a buffer of this size.
constexpr std::size_t kRequestSize = 8192;

void PrintUsage(const char* program) {
  std::fprintf(stderr,
               "\nusage:\n\n"
               "%s [-V?] [-z option] [-b VSE] [-o ORACLE_HOME] [-i INFORMIXDIR] [-m MSQLDIR] [-d DB2DIR] "
               "[-m MYSQLDIR] [-n II_SYSTEM] [-p HOMEDIR]\n\n"
               "-V : Show version information\n"
               "-? : Show command line options\n"
               "-a : Show details of all detected installations\n"
               "-b : Show Vorn properties of specified 'VSE'\n"
               "-o : Show Oracle properties of specified 'ORACLE_HOME'\n"
               "-i : Show Informix properties of specified 'INFORMIXDIR'\n"
               "-s : Show Sql Server properties of specified 'SQLPATH'\n"
               "-d : Show DB2 properties of specified 'DB2DIR'\n"
               "-m : Show MySql properties of specified 'MYSQLDIR'\n"
               "-n : Show Ingres properties of specified 'II_SYSTEM'\n"
               "-p : Show Planner properties of specified 'PLANNER_HOME'\n"
               "-z : option (0=local,1=remote,2=both)\n"
               "\n",
               program);
}

}  // namespace

int main(int argc, char** argv) {
  PrepareStartUp();

  std::string program = ProgramName(argv[0]);
  bool details = false;
  int scope = 0;
  int errors = 0;
  TTextPtr requests;
  if (!TText__Create(&requests)) {
    std::fputs("envprobe: out of memory\n", stderr);
    return 1;
  }

  OptionParser parser(argc, argv, kOptions, stderr);
  for (int c; (c = parser.Next()) != -1;) {
    switch (c) {
      case 'V':
        PrintVersionList(stdout, program.c_str(), kVersionList);
        return FinishReport(stdout, stderr, program.c_str(), 0, 0);
      case 'a':
        details = true;
        break;
      case 'b': case 'd': case 'i': case 'm': case 'n': case 'o': case 'p': case 's': {
        // Letter and argument in one request buffer; a longer argument is cut
        // to what the buffer holds.
        char request[kRequestSize];
        std::snprintf(request, sizeof request, "%c%s", c, parser.Argument());
        TText__Append(requests.get(), request);
        break;
      }
      case 'z':
        if (!ParseScopeOption(parser.Argument(), &scope, stderr)) return kExitInvalidScope;
        break;
      default:
        ++errors;
        break;
    }
  }
  if (errors) {
    PrintUsage(program.c_str());
    return 1;
  }

  ReportSettings settings;
  settings.details = details;
  settings.scope = scope;
  int writeError = 0;
  // The report describes the machine as it was found: every product reads
  // what others read before it from the one reading kept here.
  ReadMachineOnce readOnce;
  PrintReport(Products(), requests.get(), settings, &writeError);
  return FinishReport(stdout, stderr, program.c_str(), 0, writeError);
}
