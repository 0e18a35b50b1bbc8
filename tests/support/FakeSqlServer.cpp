// SQL Server fixtures: installation directories, the recorded tool calls,
// the ODBC configuration and the registry stand-in.
#include "tests/support/FakeSqlServer.h"

#include <sstream>

#include "tests/support/TestSupport.h"

namespace testsupport {

namespace {

// Every fixture this file reads lives under this directory, which is built from the
// OMBREL_FIXTURES macro and the mssql subdirectory.
const std::string kFixtures = std::string(OMBREL_FIXTURES) + "/mssql/";

}  // namespace

void FakeRegistry::Set(const std::string& key, const std::string& valueName, const std::string& value, int view) {
  // Key and value name are joined with "|" into one map key, and Registry() builds the same string
  // to look it up. A second Set for the same view, key and name overwrites the first value.
  values_[{view, key + "|" + valueName}] = value;
}

void FakeRegistry::AddName(const std::string& key, const std::string& name, int view) {
  // Names accumulate in call order, and adding a name twice lists it twice.
  names_[{view, key}].push_back(name);
}

SqlServerRegistry FakeRegistry::Registry() {
  SqlServerRegistry registry;
  // The lambdas capture this, so the FakeRegistry must outlive every use of the functions
  // returned, such as the ScopedSqlServerRegistry that installs them. Every call, hit or miss,
  // increments reads_. A miss returns 0 and leaves the output untouched.
  registry.read = [this](const char* key, const char* valueName, int view, std::string* value) {
    ++reads_;
    auto found = values_.find({view, std::string(key) + "|" + valueName});
    if (found == values_.end()) return 0;
    *value = found->second;
    return 1;
  };
  registry.list = [this](const char* key, int view, std::vector<std::string>* names) {
    ++reads_;
    auto found = names_.find({view, key});
    if (found == names_.end()) return 0;
    *names = found->second;
    return 1;
  };
  return registry;
}

std::string MakeSqlServerInstallation(const std::string& directory, const std::string& tool) {
  WriteFile(directory + "/binn/sqlservr", "");
  // With an empty tool only binn/sqlservr exists. Otherwise the fixture isql script is copied
  // under the given name with mode 0755, and an unreadable fixture yields an empty executable.
  if (!tool.empty()) WriteFile(directory + "/binn/" + tool, ReadFile(kFixtures + "isql").value_or(""), 0755);
  return directory;
}

std::vector<std::string> SqlServerQueryCalls(const std::string& installation) {
  std::vector<std::string> calls;
  // A missing calls.log reads as empty text, which gives no calls rather than an error.
  std::istringstream lines(ReadFile(installation + "/binn/calls.log").value_or(""));
  for (std::string line; std::getline(lines, line);) calls.push_back(line);
  return calls;
}

std::string SqlServerDatabaseCall(const std::string& server) {
  return "[-S][" + server + "][-E][-s][\x01][-r][-Q][" + kSqlServerDatabasesQuery + "]";
}

std::string WriteSqlServerOdbcIni(const std::string& path, const std::string& driver) {
  std::string text = ReadFile(kFixtures + "odbc.ini").value_or("");
  const std::string mark = "@DRIVER@";
  // Every occurrence is replaced, searching again from the start after each replacement.
  for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), driver);
  WriteFile(path, text);
  return path;
}

}  // namespace testsupport
