// A real MariaDB server for one test, and the client shown on a fake machine.
#include "tests/support/FakeMySQL.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

// Passed to posix_spawn so that mariadbd inherits the test program's environment unchanged.
extern char** environ;

namespace testsupport {

namespace fs = std::filesystem;

namespace {

/// Waits for the child up to the deadline; true when it ended.
bool WaitUntil(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  // Polls with WNOHANG every 100 ms rather than blocking, so that the deadline is checked; ECHILD
  // means there is no such child left to wait for, which counts as ended instead of spinning until
  // the deadline.
  while (true) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno == ECHILD)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// Falls back to "(no log)" so that a failure message always has text after its colon.
std::string Log(const std::string& path) { return ReadFile(path).value_or("(no log)"); }

}  // namespace

// Only run_ and tmp_ are created here; data_ is left to the first Start, where the absence of
// data_/mysql decides whether mariadb-install-db runs.
MySQLServer::MySQLServer(std::string directory)
    : directory_(std::move(directory)), data_(directory_ + "/data"), run_(directory_ + "/run"),
      tmp_(directory_ + "/tmp") {
  fs::create_directories(run_);
  fs::create_directories(tmp_);
}

MySQLServer::~MySQLServer() { Stop(); }

bool MySQLServer::Start(std::string* why) {
  // A second Start on a running server succeeds at once and leaves why untouched.
  if (running()) return true;
  const std::string log = directory_ + "/server.log";
  // data_/mysql marks an initialised data directory, so a Start after Stop reuses the data of the
  // earlier run.
  if (!fs::exists(data_ + "/mysql")) {
    // A temporary directory of its own: the server names its temporary
    // tables after its process id, and servers of tests running side by
    // side must never meet in /tmp.
    RunResult install = RunProgram(kMariadbInstallDb, {"--no-defaults", "--datadir=" + data_, "--user=root",
                                                       "--auth-root-authentication-method=socket", "--skip-test-db",
                                                       "--tmpdir=" + tmp_});
    // The installer's output and errors are both kept in the reason, since either may explain the
    // failure.
    if (install.status != 0) {
      *why = "mariadb-install-db failed: " + install.out + install.err;
      return false;
    }
  }
  // The server's own output goes to its log; standard input is /dev/null.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Order matters: fd 1 is opened on the log before adddup2 copies it onto fd 2, so stdout and
  // stderr both append to server.log.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<std::string> args = {kMariadbd,
                                   "--no-defaults",
                                   "--user=root",
                                   "--datadir=" + data_,
                                   "--socket=" + socket(),
                                   "--pid-file=" + run_ + "/mysqld.pid",
                                   "--tmpdir=" + tmp_,
                                   "--skip-networking",
                                   "--skip-log-bin",
                                   "--innodb-buffer-pool-size=16M"};
  // argv points into the strings of args, which must outlive posix_spawn; the trailing nullptr
  // ends the list as exec requires.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn returns its error number instead of setting errno, hence strerror(spawned) below.
  const int spawned = posix_spawn(&pid, kMariadbd, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    *why = std::string("cannot start ") + kMariadbd + ": " + std::strerror(spawned);
    return false;
  }
  // Stored before waiting so that Stop, in the timeout path below or in the destructor, can end
  // this server.
  pid_ = pid;
  // Ready when the client gets an answer; a server that ends early failed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // A server reaped here has already ended, so pid_ is reset and no Stop is needed.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      *why = "the server ended at start: " + Log(log);
      return false;
    }
    // With -N -s a live server prints just "1\n"; while its socket is not ready the client fails
    // and the loop retries every 250 ms, about 240 tries in 60 s.
    if (Query("select 1").out == "1\n") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  *why = "the server did not answer: " + Log(log);
  // Ends the unanswering server so it does not outlive the test.
  Stop();
  return false;
}

void MySQLServer::Stop() {
  if (!running()) return;
  // SIGTERM first for an orderly shutdown; after 60 s without exit SIGKILL and another wait of up
  // to 60 s; pid_ is reset whatever that second wait returns.
  kill(pid_, SIGTERM);
  if (!WaitUntil(pid_, std::chrono::steady_clock::now() + std::chrono::seconds(60))) {
    kill(pid_, SIGKILL);
    WaitUntil(pid_, std::chrono::steady_clock::now() + std::chrono::seconds(60));
  }
  pid_ = -1;
}

RunResult MySQLServer::Query(const std::string& sql) const {
  RunOptions options;
  options.timeoutSeconds = 60;
  // Talks to the socket path directly on the host, not through the fake machine.
  return RunProgram(kMariadbClient, {"--no-defaults", "--socket=" + socket(), "-N", "-s", "-e", sql}, options);
}

void ConnectMySQLClient(FakeMachine& machine, const MySQLServer& server) {
  // The machine hides the host's client; a copy of it is shown instead.
  const std::string client = machine.Path("mysql-client/mysql");
  fs::create_directories(fs::path(client).parent_path());
  fs::copy_file(kMariadbClient, client, fs::copy_options::overwrite_existing);
  machine.MountOver("/usr/bin/mysql", client);
  // The server's run_ directory appears at /run/mysqld, so the client's default socket there is
  // the server's socket.
  machine.MountOver(kMySQLSocketDirectory, server.socketDirectory());
}

std::string InstalledMariaDbOdbcDriver() {
  // Takes the first listed path ending in "/libmaodbc.so" that is a regular file; a failing dpkg
  // or no match yields an empty string.
  RunResult listing = RunProgram("/usr/bin/dpkg", {"-L", "odbc-mariadb"});
  std::istringstream lines(listing.out);
  std::string line;
  const std::string suffix = "/libmaodbc.so";
  while (std::getline(lines, line)) {
    struct stat st {};
    if (line.size() > suffix.size() && line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0 &&
        stat(line.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      return line;
    }
  }
  return {};
}

}  // namespace testsupport
