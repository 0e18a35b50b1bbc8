// envprobe-facts: finds the same installations as envprobe, collects the
// properties of every one of them (as envprobe -a does) and prints them as
// one JSON document on standard output, for inventory tools that gather
// machine facts.  Collector failures are part of the document and are also
// written, time-stamped, on standard error; the run goes on.
#include <cerrno>
#include <cstdio>
#include <new>
#include <string>

#include "envprobe/Facts.h"
#include "envprobe/Options.h"
#include "envprobe/ProductTable.h"
#include "envprobe/Report.h"
#include "ext/ExtErrors.h"
#include "ext/ExtReadOnce.h"
#include "ext/ExtStrings.h"

namespace {

constexpr const char kOptions[] = "?az:";
/// Exit status when the document could not be built for want of memory.
constexpr int kExitNoMemory = 4;

void PrintUsage(const char* program) {
  std::fprintf(stderr,
               "\nusage:\n\n"
               "%s [-?] [-a] [-z option]\n\n"
               "-? : Show command line options\n"
               "-a : Show details of all detected installations (always on)\n"
               "-z : option (0=local,1=remote,2=both)\n"
               "\n",
               program);
}

}  // namespace

int main(int argc, char** argv) {
  PrepareStartUp();

  const std::string program = ProgramName(argv[0]);
  int scope = 0;
  int errors = 0;
  OptionParser parser(argc, argv, kOptions, stderr);
  for (int c; (c = parser.Next()) != -1;) {
    switch (c) {
      case 'a':
        // Every installation is collected anyway; accepted for scripts
        // written for envprobe.
        break;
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

  // The whole document is built before anything is written, so a run that
  // runs out of memory prints nothing on standard output.
  std::string json;
  try {
    // One reading of the machine for every product, as envprobe does.
    ReadMachineOnce readOnce;
    FactsDocument document;
    ExtError error;
    if (!GatherFacts(Products(), scope, stderr, &document, &error)) {
      PrintExtError(stderr, &error);
      return kExitNoMemory;
    }
    json = FactsJson(document);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: out of memory\n", program.c_str());
    return kExitNoMemory;
  }
  int writeError = 0;
  if (std::fwrite(json.data(), 1, json.size(), stdout) != json.size()) writeError = errno != 0 ? errno : EIO;
  return FinishReport(stdout, stderr, program.c_str(), 0, writeError);
}
