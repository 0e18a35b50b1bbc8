// What the envprobe end-to-end tests share: the program under test, the
// ODBC driver the test command installs, and a run of envprobe on a fake
// machine with a working directory and an ODBC configuration of its own.
#pragma once

#include <string>
#include <vector>

#include "tests/support/FakeMachine.h"

namespace testsupport {

/// The built envprobe.
inline const std::string kEnvprobe = OMBREL_ENVPROBE;
/// The MariaDB ODBC driver the test command installs: data sources count
/// only when their driver file exists.
inline constexpr const char* kInstalledOdbcDriver = "/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so";
inline const std::string kOdbcDriver = kInstalledOdbcDriver;

/// Runs envprobe with args on the machine, in the directory work (also its
/// HOME, so no real ~/.odbc.ini is read) with ODBCINI set to odbcIni.
inline RunResult RunEnvprobe(const FakeMachine& machine, const std::string& work, const std::string& odbcIni,
                             const std::vector<std::string>& args) {
  RunOptions options;
  options.cwd = work;
  options.env["ODBCINI"] = odbcIni;
  options.env["HOME"] = work;
  return machine.Run(kEnvprobe, args, options);
}

}  // namespace testsupport
