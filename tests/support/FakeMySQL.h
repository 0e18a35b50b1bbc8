// A real MariaDB server for one test, and the MySQL client of this machine
// shown to the program under test on a fake machine.
//
// The server keeps its data directory and its socket in a directory of the
// test; it listens on no network port.  Its first start initialises the data
// directory with mariadb-install-db; the object stops the server when it goes
// out of scope, also when the test fails.  On the fake machine the server's
// socket directory is shown at the client's default socket directory and a
// copy of the real client at /usr/bin/mysql, so the client reaches the
// server with its own defaults:
//
//   MySQLServer server(dir / "db");
//   ASSERT_TRUE(server.Start(&why)) << why;
//   ConnectMySQLClient(machine, server);
#pragma once

#include <sys/types.h>

#include <string>

#include "tests/support/FakeMachine.h"
#include "tests/support/TestSupport.h"

namespace testsupport {

/// The directory of the client's default socket (its configuration names
/// <this>/mysqld.sock).
inline constexpr const char* kMySQLSocketDirectory = "/run/mysqld";
/// The socket's name inside that directory.
inline constexpr const char* kMySQLSocketName = "mysqld.sock";
/// The real programs of the packages mariadb-server and mariadb-client.
inline constexpr const char* kMariadbd = "/usr/sbin/mariadbd";
inline constexpr const char* kMariadbInstallDb = "/usr/bin/mariadb-install-db";
inline constexpr const char* kMariadbClient = "/usr/bin/mariadb";

class MySQLServer {
 public:
  /// A server whose files live in directory (created when missing).
  explicit MySQLServer(std::string directory);
  /// Stops the server if it runs.
  ~MySQLServer();
  MySQLServer(const MySQLServer&) = delete;
  MySQLServer& operator=(const MySQLServer&) = delete;

  /// Initialises the data directory (first start only), starts the server
  /// and waits until it answers.  false with the reason (and the server's
  /// log) in why.
  bool Start(std::string* why);
  /// Stops the server (SIGTERM, then SIGKILL when it does not end) and waits
  /// for it.  Nothing to do when it is not running.
  void Stop();
  bool running() const { return pid_ > 0; }

  /// Runs SQL through the real client on the server's socket, without
  /// headings ("-N -s").
  RunResult Query(const std::string& sql) const;

  const std::string& dataDirectory() const { return data_; }
  const std::string& socketDirectory() const { return run_; }
  std::string socket() const { return run_ + "/" + kMySQLSocketName; }

 private:
  std::string directory_;
  std::string data_;
  std::string run_;
  std::string tmp_;  // the server's temporary files
  pid_t pid_ = -1;
};

/// Shows the real client at /usr/bin/mysql of the machine (a copy, as the
/// machine hides the host's client) and the server's socket directory at
/// the client's default socket directory.
void ConnectMySQLClient(FakeMachine& machine, const MySQLServer& server);

/// The MariaDB ODBC driver file that the package odbc-mariadb installed, as
/// dpkg lists it; empty when it is not installed.
std::string InstalledMariaDbOdbcDriver();

}  // namespace testsupport
