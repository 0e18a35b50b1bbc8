// The VSE query tool runs: the row reader, the judgement of a finished run,
// the environment and search path the tool gets, the query operations over
// the fixture query tool, and the process state after every outcome.
#include <gtest/gtest.h>
#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "containers/TText.h"
#include "ext/ExtErrors.h"
#include "ext/ExtGuards.h"
#include "ext/ExtReadOnce.h"
#include "ext/ExtStrings.h"
#include "ext/ExtSupportVORN.h"
#include "tests/support/FakeVse.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::FakeVse;
using testsupport::TempDir;

// Copies the lines of a TText into strings so results compare directly against vector literals; a
// null text gives an empty vector.
std::vector<std::string> Lines(const TText* text) {
  std::vector<std::string> lines;
  for (int64_t i = 0; text != nullptr && i < text->count; ++i) lines.push_back(text->str(i));
  return lines;
}

// Builds a TText holding the given lines in order; a failed TText__Create is flagged as a test
// failure, and the pointer is returned either way.
TTextPtr Text(const std::vector<std::string>& lines = {}) {
  TTextPtr text;
  EXPECT_EQ(TText__Create(&text), 1);
  for (const auto& line : lines) TText__Append(text.get(), line.c_str());
  return text;
}

// Lists a directory's names without "." and "..", sorted so two listings of the same contents
// compare equal whatever order readdir returns them in; a directory that cannot be opened gives an
// empty list.
std::vector<std::string> DirectoryEntries(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// ---------------------------------------------------------------- rows

TEST(ParseVSEQueryRow, QuotesKeepBlanksInsideOneField) {
  // Each case pairs a raw row with the fields ParseVSEQueryRowFields must give. A quoted field
  // loses its enclosing quotes and keeps the blanks inside it, but a tab still splits even inside
  // quotes, which leaves each half with an unmatched quote that is kept.
  const struct {
    const char* line;
    std::vector<std::string> fields;
  } cases[] = {
      {"b61   000  'Main company'", {"b61", "000", "Main company"}},
      {"  \tb61\t'Vorn 6.1 ' ", {"b61", "Vorn 6.1"}},
      {"'' x", {"", "x"}},                       // an empty quoted field stays a field
      {"''''", {""}},                            // quotes removed while they enclose
      {"'a", {"'a"}},                            // unterminated: the quote stays
      {"'a b", {"'a b"}},                        // unterminated: the blank does not cut
      {"it's here", {"it's here"}},              // an odd quote joins the rest
      {"x'y z'w", {"x'y z'w"}},                  // quotes inside a word are kept
      {"'a\tb'", {"'a", "b'"}},                  // only blanks are protected
      {"", {}},
      {"   ", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseVSEQueryRowFields(c.line), c.fields) << c.line;
    // ParseVSEQueryRow gives the same fields joined into one string, and splitting that string
    // again must give the fields back, except in the one ambiguous case named below.
    const std::string row = ParseVSEQueryRow(c.line);
    // A row of one empty field cannot be told from a row without fields.
    if (c.fields.size() != 1 || !c.fields[0].empty()) {
      EXPECT_EQ(SplitVSEQueryRow(row), c.fields) << c.line;
    }
  }
  // Fields are joined with \x01. The literal is cut after the second \x01 because "\x017" would be
  // read as a single hex escape that swallows the 7.
  EXPECT_EQ(ParseVSEQueryRow("b61 'Main company' 7"), "b61\x01Main company\x01" "7");
}

TEST(EvaluateVSEQueryOutput, RowsOnStandardErrorOutputOnStandardOutputFails) {
  // Each case gives the exit code, standard output, standard error, and the expected result, rows
  // and message. With exit 0 and no standard output, the lines on standard error become rows, and
  // "No rows selected" is dropped only when it is the sole line. Any standard output line, even an
  // empty one, fails with the output lines joined by ';'. A non-zero exit fails with standard
  // output when there is any, and otherwise with standard error.
  const struct {
    int exitCode;
    std::vector<std::string> out;
    std::vector<std::string> err;
    int result;
    std::vector<std::string> rows;
    const char* message;
  } cases[] = {
      {0, {}, {"No rows selected"}, 1, {}, ""},
      {0, {}, {}, 1, {}, ""},
      {0, {}, {"a 'b c'", "No rows selected"}, 1, {"a\x01" "b c", "No\x01rows\x01selected"}, ""},
      {0, {"Table ttaad100 not found", "giving up"}, {"x"}, 0, {}, "Table ttaad100 not found;giving up"},
      {0, {""}, {}, 0, {}, ""},
      {3, {}, {"cannot connect", "retry"}, 0, {}, "cannot connect;retry"},
      {3, {"out"}, {"err"}, 0, {}, "out"},
  };
  for (const auto& c : cases) {
    auto out = Text(c.out);
    auto err = Text(c.err);
    // The stale line shows that every case replaces the rows instead of appending to them, and
    // that a failure leaves them empty.
    auto rows = Text({"stale"});
    ExtError error;
    EXPECT_EQ(EvaluateVSEQueryOutput("the command", c.exitCode, out.get(), err.get(), rows.get(), &error), c.result);
    EXPECT_EQ(Lines(rows.get()), c.rows);
    EXPECT_STREQ(error.message, c.message);
    // A failure reports code -1, with the command string passed as the first argument as its
    // context.
    if (c.result == 0) {
      EXPECT_EQ(error.code, -1);
      EXPECT_STREQ(error.context, "the command");
    }
  }
}

TEST(VSEQueryText, CommandLineAndSqlLiterals) {
  // The tool path and the SQL text are each wrapped in double quotes, with ", $ and ` escaped by a
  // backslash so a shell takes them literally: /v"$`x becomes /v\"\$\`x, and a"b becomes a\"b.
  EXPECT_EQ(VSEQueryCommandLine("/usr/vse1/bin/kvquery6.2", 0, kVSELanguagesQuery),
            std::string("\"/usr/vse1/bin/kvquery6.2\" -c 0 -q \"") + kVSELanguagesQuery + "\"");
  EXPECT_EQ(VSEQueryCommandLine("/v\"$`x/bin/kvquery6.2", 7, "a\"b"), "\"/v\\\"\\$\\`x/bin/kvquery6.2\" -c 7 -q \"a\\\"b\"");
  // FormatVSEQuery fills the template's parameters in order and doubles single quotes inside them,
  // so o'neil becomes the SQL literal 'o''neil'.
  EXPECT_EQ(FormatVSEQuery(kVSEUsersQuery, {"o'neil"}),
            "select ttaad200.user,ttaad200.name from ttaad200 where ttaad200.uusr='o''neil'");
  EXPECT_EQ(FormatVSEQuery(kVSERemoteUsersQuery, {"jo", "far"}),
            "select ttaad200.user,ttaad200.name from ttaad200,ttaad201 where ttaad200.user=ttaad201.user and "
            "ttaad200.uusr='jo' and ttaad201.host='far'");
}

// ---------------------------------------------------------------- runs

/// The process-wide state a query run changes and must put back: the
/// variables it sets, the standard handles, the SIGCHLD disposition, the
/// open descriptors and the files of the current directory.
struct ProcessState {
  // One entry per name in Now's list, in that order; nullopt for an unset variable keeps unset
  // apart from set-to-empty.
  std::vector<std::optional<std::string>> variables;
  // Device and inode of descriptors 0 to 2, so a standard handle left pointing elsewhere shows up
  // even though the descriptor numbers stay the same.
  std::vector<std::pair<dev_t, ino_t>> handles;
  void (*sigchld)(int) = nullptr;
  // Entry count of /proc/self/fd, which grows if a run leaves a descriptor open; the directory
  // stream that is open during the listing adds the same one entry to every snapshot.
  std::size_t descriptors = 0;
  // Names in the current directory, which is the work directory during these tests, so any
  // temporary file a run leaves behind changes the snapshot.
  std::vector<std::string> files;

  static ProcessState Now() {
    ProcessState state;
    for (const char* name : {"VSE", "VSE_REM", "PATH", "VDB_DEBUG", "VORN_SQL_TRACE", "TT_SQL_TRACE", "BLAT"}) {
      const char* value = std::getenv(name);
      state.variables.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    for (int fd = 0; fd <= 2; ++fd) {
      struct stat st {};
      fstat(fd, &st);
      state.handles.emplace_back(st.st_dev, st.st_ino);
    }
    struct sigaction action {};
    // A null new action only reads the current SIGCHLD disposition without changing it.
    sigaction(SIGCHLD, nullptr, &action);
    state.sigchld = action.sa_handler;
    state.descriptors = DirectoryEntries("/proc/self/fd").size();
    state.files = DirectoryEntries(".");
    return state;
  }
  // The defaulted comparison checks every field memberwise, so a single assertion covers the whole
  // snapshot.
  bool operator==(const ProcessState&) const = default;
};

/// Query runs in a temporary current directory, where the runner puts its
/// temporary files, against a VSE with the fixture query tool that logs
/// each run.
class VSEQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The work directory becomes the current directory, where the runner creates its temporary
    // files. The log sits one level up, so writing it never changes the file list that
    // ProcessState takes.
    ASSERT_TRUE(cwd_.valid());
    std::filesystem::create_directories(dir_ / "work");
    ASSERT_EQ(cwd_.Change((dir_ / "work").c_str(), &error_), 1);
    // KVQUERY_LOG tells the fixture tool where to log each run, and VSE_REM starts unset in every
    // test.
    ASSERT_EQ(log_.Set((dir_ / "kvquery.log").c_str(), &error_), 1);
    ASSERT_EQ(remote_.Unset(&error_), 1);
  }
  /// The runs the tool logged since the last call.
  std::vector<std::string> Runs() {
    // The log is read and then emptied, so each call returns only the runs since the previous
    // call; a log that does not exist reads as empty.
    auto text = testsupport::ReadFile(dir_ / "kvquery.log").value_or("");
    testsupport::WriteFile(dir_ / "kvquery.log", "");
    std::vector<std::string> lines;
    // Each newline-terminated line of the log is one run.
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find('\n', start);
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }
  FakeVse Vse(const std::string& name) {
    FakeVse vse(dir_ / name);
    vse.porting("6.2").queryTool();
    return vse;
  }
  // The login of the real user id, lowercased. It is empty when the user has no password entry,
  // which the test that uses it rejects.
  std::string RealLogin() {
    const passwd* entry = getpwuid(getuid());
    std::string login = entry != nullptr ? entry->pw_name : "";
    ToLower(login);
    return login;
  }

  // Declared first so it is destroyed last, after the guards that moved the current directory into
  // it and set the log variable to a path inside it.
  TempDir dir_;
  CurrentDirectoryGuard cwd_;
  EnvironmentVariableGuard log_{"KVQUERY_LOG"};
  EnvironmentVariableGuard remote_{"VSE_REM"};
  // Receives the error of every guard call and query run in a test.
  ExtError error_{};
};

TEST_F(VSEQueryTest, RowsComeFromStandardErrorThroughTheChecksOfTheTool) {
  FakeVse vse = Vse("vse");
  vse.table("ttaad110", "|2 English\n|3 'Deutsch (Schweiz)'\n| '' \n");
  auto rows = Text({"stale"});
  ASSERT_EQ(RunVSEQuery(vse.path().c_str(), nullptr, "6.2", 0, kVSELanguagesQuery, rows.get(), &error_), 1)
      << FormatExtError(&error_) << " " << error_.message;
  // The third table line, a single empty quoted field, yields the empty row expected last.
  EXPECT_EQ(Lines(rows.get()), (std::vector<std::string>{"2\x01" "English", "3\x01" "Deutsch (Schweiz)", ""}));
  const auto runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  // Company 0, no remote system, the VSE's bin directory last and the SQL text as given.
  EXPECT_TRUE(testsupport::MatchesRegex(runs[0], "0\\|-unset-\\|[^|]*:" + vse.path() + "/bin\\|" +
                                                     std::string(kVSELanguagesQuery)))
      << runs[0];

  // Nothing in the table: "No rows selected", success without rows.
  ASSERT_EQ(RunVSEQuery(vse.path().c_str(), nullptr, "6.2", 0, kVSECompaniesQuery, rows.get(), &error_), 1);
  EXPECT_EQ(rows->count, 0);

  // Output on standard output fails with that output; the context is the command line.
  vse.file("kvdata/ttaad120.stdout", "Table ttaad120 locked\nby another user\n");
  // With this .stdout file present, the tool writes the file's text to standard output for that
  // table.
  EXPECT_EQ(RunVSEQuery(vse.path().c_str(), nullptr, "6.2", 0, kVSEPackageCombinationsQuery, rows.get(), &error_), 0);
  EXPECT_EQ(error_.code, -1);
  EXPECT_STREQ(error_.message, "Table ttaad120 locked;by another user");
  // The context is rebuilt with VSEQueryCommandLine from the VSE's bin path, which shows that
  // porting version 6.2 selected bin/kvquery6.2.
  EXPECT_EQ(std::string(error_.context),
            VSEQueryCommandLine(vse.path() + "/bin/kvquery6.2", 0, kVSEPackageCombinationsQuery));

  // A non-zero exit status fails with what came on standard error.
  vse.file("kvdata/ttaad100", "|b61 000 x\n").file("kvdata/ttaad100.status", "4\n");
  EXPECT_EQ(RunVSEQuery(vse.path().c_str(), nullptr, "6.2", 0, kVSECompaniesQuery, rows.get(), &error_), 0);
  EXPECT_STREQ(error_.message, "b61 000 x");
  // The table line written to standard error is not taken as a row; the failing run leaves rows
  // empty.
  EXPECT_EQ(rows->count, 0);
}

TEST_F(VSEQueryTest, RemoteSystemReachesTheToolOnlyWhenVSE_REMWasSet) {
  FakeVse vse = Vse("vse");
  // The second table line, tagged with the system name, is what the tool answers when the run
  // passes far as the remote system.
  vse.table("ttaad110", "|1 local\n").table("ttaad110", "|9 remote\n", "far");
  auto rows = Text();
  // VSE_REM unset: the remote argument is not passed on.
  ASSERT_EQ(RunVSEQuery(vse.path().c_str(), "far", "6.2", 0, kVSELanguagesQuery, rows.get(), &error_), 1);
  EXPECT_EQ(Lines(rows.get()), std::vector<std::string>{"1\x01local"});
  // The run leaves VSE_REM unset behind it.
  EXPECT_EQ(std::getenv("VSE_REM"), nullptr);
  // VSE_REM set (even empty): the tool gets the remote system, and the old value comes back.
  ASSERT_EQ(remote_.Set("", &error_), 1);
  ASSERT_EQ(RunVSEQuery(vse.path().c_str(), "far", "6.2", 0, kVSELanguagesQuery, rows.get(), &error_), 1);
  EXPECT_EQ(Lines(rows.get()), std::vector<std::string>{"9\x01remote"});
  ASSERT_NE(std::getenv("VSE_REM"), nullptr);
  EXPECT_STREQ(std::getenv("VSE_REM"), "");
  // No remote argument: VSE_REM is left as the user set it.
  ASSERT_EQ(RunVSEQuery(vse.path().c_str(), "", "6.2", 0, kVSELanguagesQuery, rows.get(), &error_), 1);
  EXPECT_EQ(Lines(rows.get()), std::vector<std::string>{"1\x01local"});
  const auto runs = Runs();
  ASSERT_EQ(runs.size(), 3u);
  // The log's second field is the VSE_REM the tool saw: -unset- when it was absent, far when the
  // remote argument was passed on, and empty when the user's empty value was inherited.
  EXPECT_EQ(runs[0].substr(0, 10), "0|-unset-|");
  EXPECT_EQ(runs[1].substr(0, 6), "0|far|");
  EXPECT_EQ(runs[2].substr(0, 3), "0||");
}

TEST_F(VSEQueryTest, HostileVSEPathRunsNothingElse) {
  // The directory name holds a double quote, $(...), $HOME and backticks; had a shell interpreted
  // any of them, pwned1 or pwned2 would have been created.
  FakeVse vse = Vse("v \"$(touch pwned1)\"$HOME`touch pwned2`'x'");
  vse.table("ttaad110", "|2 English\n");
  auto rows = Text();
  ASSERT_EQ(RunVSEQuery(vse.path().c_str(), nullptr, "6.2", 0, kVSELanguagesQuery, rows.get(), &error_), 1)
      << error_.context << " " << error_.message;
  EXPECT_EQ(Lines(rows.get()), std::vector<std::string>{"2\x01" "English"});
  // SQL text with shell characters reaches the tool unchanged.
  const std::string sql = "select \"$HOME\" `touch pwned3` from ttaad110";
  ASSERT_EQ(RunVSEQuery(vse.path().c_str(), nullptr, "6.2", 0, sql.c_str(), rows.get(), &error_), 1);
  const auto runs = Runs();
  ASSERT_EQ(runs.size(), 2u);
  // The SQL is the last '|'-separated field of the log line; the SQL holds no '|' itself, so rfind
  // lands on the separator.
  EXPECT_EQ(runs[1].substr(runs[1].rfind('|') + 1), sql);
  for (const char* name : {"pwned1", "pwned2", "pwned3"}) {
    // Each marker file is looked for in both the work directory and the root.
    EXPECT_FALSE(testsupport::ReadFile(dir_ / ("work/" + std::string(name))).has_value()) << name;
    EXPECT_FALSE(testsupport::ReadFile(std::string("/") + name).has_value()) << name;
  }
}

TEST_F(VSEQueryTest, PathTooLongFailsWithoutRunningTheTool) {
  FakeVse vse = Vse("vse");
  std::string vars;
  for (char c : std::string("abcde")) {
    // Five directories named by 250 repeated letters, so each path is over 250 characters and
    // together the ORACLE_HOME values exceed 1250.
    const std::string home = dir_ / (std::string(250, c));
    std::filesystem::create_directories(home);
    vars += "ORACLE_HOME=" + home + "\n";
  }
  // Each name is a value of its own line in vse_vars.
  vse.vseVars(vars);
  std::string path;
  // BuildVSEToolPath fails on its own with code -1 and "Path too long", and RunVSEQuery then
  // reports the same error.
  EXPECT_EQ(BuildVSEToolPath(vse.path().c_str(), "6.2", &path, &error_), 0);
  EXPECT_EQ(error_.code, -1);
  EXPECT_STREQ(error_.message, "Path too long");
  auto rows = Text();
  EXPECT_EQ(RunVSEQuery(vse.path().c_str(), nullptr, "6.2", 0, kVSELanguagesQuery, rows.get(), &error_), 0);
  EXPECT_STREQ(error_.message, "Path too long");
  // No run was logged, so the failure comes before the tool is started.
  EXPECT_TRUE(Runs().empty());
}

TEST_F(VSEQueryTest, ProcessStateIsRestoredAfterEveryOutcome) {
  // Six VSEs, one per outcome: success, output on standard output, a non-zero status, a tool that
  // kills itself with signal 9, a directory where the tool should be, and a search path that is
  // too long.
  FakeVse fine = Vse("fine");
  fine.table("ttaad110", "|2 English\n");
  FakeVse stdoutFails = Vse("stdout");
  stdoutFails.file("kvdata/ttaad110.stdout", "broken\n");
  FakeVse status = Vse("status");
  status.file("kvdata/ttaad110.status", "3\n");
  FakeVse signal = Vse("signal");
  signal.tool("bin/kvquery6.2", "kill -9 $$\n");
  FakeVse noTool = Vse("notool");
  noTool.remove("bin/kvquery6.2").file("bin/kvquery6.2/x", "");  // a directory, not a tool
  FakeVse tooLong = Vse("long");
  std::string vars;
  for (char c : std::string("abcde")) {
    const std::string home = dir_ / (std::string(250, c));
    std::filesystem::create_directories(home);
    vars += "ORACLE_HOME=" + home + "\n";
  }
  tooLong.vseVars(vars);
  const std::vector<std::string> vses = {fine.path(), stdoutFails.path(), status.path(), signal.path(),
                                         noTool.path(), tooLong.path()};
  EnvironmentVariableGuard path("PATH"), vse("VSE"), blat("BLAT");
  // Every outcome runs once with PATH, VSE, VSE_REM and BLAT set, and once with VSE, VSE_REM and
  // BLAT unset.
  for (bool set : {true, false}) {
    if (set) {
      ASSERT_EQ(path.Set("/opt/none:/bin", &error_), 1);
      ASSERT_EQ(vse.Set("/before", &error_), 1);
      ASSERT_EQ(remote_.Set("near", &error_), 1);
      ASSERT_EQ(blat.Set("7", &error_), 1);
    } else {
      ASSERT_EQ(vse.Unset(&error_), 1);
      ASSERT_EQ(remote_.Unset(&error_), 1);
      ASSERT_EQ(blat.Unset(&error_), 1);
    }
    // SIGCHLD is set to ignored for the loop, so each run must leave that disposition as it found
    // it.
    SigchldGuard ignored(SIG_IGN);
    for (const std::string& directory : vses) {
      const ProcessState before = ProcessState::Now();
      auto rows = Text();
      // Return values are ignored; only the process state after each call is compared.
      RunVSEQuery(directory.c_str(), "far", "6.2", 0, kVSELanguagesQuery, rows.get(), &error_);
      std::string version;
      // GetVSEVersion also runs queries, so its cleanup is checked against the same snapshot.
      GetVSEVersion(directory.c_str(), nullptr, &version, &error_);
      EXPECT_TRUE(ProcessState::Now() == before) << directory << " " << set;
    }
  }
  const auto runs = Runs();
  // At least one run was logged, so the loop reached the tool and did not stop at early failures
  // only.
  EXPECT_FALSE(runs.empty());
}

// ---------------------------------------------------------------- queries

TEST_F(VSEQueryTest, QueryOperationsUseRowsOfTheirFieldCount) {
  FakeVse vse = Vse("vse");
  const std::string login = RealLogin();
  ASSERT_FALSE(login.empty());
  // The expected results rely on these rows. The four-field row is dropped, and company numbers
  // are padded to three digits: 0 becomes 000, 12 becomes 012, and the non-numeric x also becomes
  // 000.
  vse.table("ttaad100",
            "|b61 0 'Main company'\n"
            "|b61 100 Second\n"
            "|b61 7 'two' 'fields too many'\n"  // four fields: left out
            "|b70 12 'Other'\n"
            "|b61 x Letters\n")
        .table("ttaad120", "|b61 'Vorn 6.1'\n|b70 ''\n|lonely\n")
        .table("ttaad200", login + "|jo 'Jo Doe'\n" + "someone|ann 'Ann Other'\n" + login + "/far|rjo 'Remote Jo'\n")
        .table("ttadv002", "|short row\n|7.1 a b\n|7.2 c d\n")
        .table("ttadv111", "tt/7.1/a/b|tools7\ntt/7.2/c/d|wrong\n");

  CompanyTable companies;
  InitCompanyTable(&companies);
  ASSERT_EQ(GetVSECompanies(vse.path().c_str(), nullptr, &companies, &error_), 1);
  EXPECT_EQ(companies.packageCombinations, (std::vector<std::string>{"b61", "b61", "b70", "b61"}));
  EXPECT_EQ(companies.numbers, (std::vector<std::string>{"000", "100", "012", "000"}));
  EXPECT_EQ(companies.names, (std::vector<std::string>{"Main company", "Second", "Other", "Letters"}));
  auto numbers = Text({"stale"});
  auto names = Text();
  // Companies are selected by exact package combination, and numbers and names are replaced rather
  // than appended, as the stale first line shows.
  SelectCompaniesOfPackageComb("b61", &companies, numbers.get(), names.get());
  EXPECT_EQ(Lines(numbers.get()), (std::vector<std::string>{"000", "100", "000"}));
  EXPECT_EQ(Lines(names.get()), (std::vector<std::string>{"Main company", "Second", "Letters"}));
  // b6 is a prefix of b61, yet it selects nothing.
  SelectCompaniesOfPackageComb("b6", &companies, numbers.get(), names.get());
  EXPECT_EQ(numbers->count, 0);
  DestroyCompanyTable(&companies);

  auto codes = Text();
  auto descriptions = Text();
  ASSERT_EQ(GetVSEPackageCombinations(vse.path().c_str(), nullptr, codes.get(), descriptions.get(), &error_), 1);
  // The one-field row lonely is dropped, and the empty quoted description of b70 is kept as "".
  EXPECT_EQ(Lines(codes.get()), (std::vector<std::string>{"b61", "b70"}));
  EXPECT_EQ(Lines(descriptions.get()), (std::vector<std::string>{"Vorn 6.1", ""}));

  // Users of the real user's login, locally and on a remote system.
  ASSERT_EQ(GetVSEUsers(vse.path().c_str(), nullptr, codes.get(), descriptions.get(), &error_), 1);
  // Only the row keyed by the lowercased login is returned, not someone's row. With remote system
  // far, the row keyed login/far is used instead.
  EXPECT_EQ(Lines(codes.get()), std::vector<std::string>{"jo"});
  EXPECT_EQ(Lines(descriptions.get()), std::vector<std::string>{"Jo Doe"});
  ASSERT_EQ(GetVSEUsers(vse.path().c_str(), "far", codes.get(), descriptions.get(), &error_), 1);
  EXPECT_EQ(Lines(codes.get()), std::vector<std::string>{"rjo"});

  std::string version = "stale";
  ASSERT_EQ(GetVSEVersion(vse.path().c_str(), nullptr, &version, &error_), 1);
  // The version joins the three-field ttadv002 row 7.1 a b with the ttadv111 row keyed tt/7.1/a/b,
  // all with '_'. The two-field short row is skipped, and the 7.2 row and its tool value wrong
  // play no part.
  EXPECT_EQ(version, "7.1_a_b_tools7");

  // A failing first query fails the version; no version row leaves the parts empty.
  vse.file("kvdata/ttadv002.stdout", "no such table\n");
  EXPECT_EQ(GetVSEVersion(vse.path().c_str(), nullptr, &version, &error_), 0);
  EXPECT_STREQ(error_.message, "no such table");
  vse.remove("kvdata/ttadv002.stdout").remove("kvdata/ttadv002");
  ASSERT_EQ(GetVSEVersion(vse.path().c_str(), nullptr, &version, &error_), 1);
  // With no version row the four parts are empty, so the joined result is three underscores.
  EXPECT_EQ(version, "___");

  // Every query needs the porting version.
  vse.remove("lib/tss6.2").remove("lib/tabledef6.2");
  // Without these lib files there is no porting version, so GetVSELanguages fails.
  EXPECT_EQ(GetVSELanguages(vse.path().c_str(), nullptr, codes.get(), descriptions.get(), &error_), 0);
}

TEST_F(VSEQueryTest, AQueryAskedAgainInOneReadingRunsOnce) {
  FakeVse vse = Vse("vse");
  vse.table("ttaad110", "|2 English\n");
  auto codes = Text();
  auto descriptions = Text();
  {
    // While a ReadMachineOnce is alive, repeated identical queries reuse the first result, yet
    // each call still fills codes.
    ReadMachineOnce reading;
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(GetVSELanguages(vse.path().c_str(), nullptr, codes.get(), descriptions.get(), &error_), 1);
      EXPECT_EQ(Lines(codes.get()), std::vector<std::string>{"2"});
    }
    // Three calls, one logged run.
    EXPECT_EQ(Runs().size(), 1u);
  }
  // Outside a reading every call runs the tool.
  ASSERT_EQ(GetVSELanguages(vse.path().c_str(), nullptr, codes.get(), descriptions.get(), &error_), 1);
  ASSERT_EQ(GetVSELanguages(vse.path().c_str(), nullptr, codes.get(), descriptions.get(), &error_), 1);
  // Once the reading has ended, two calls log two runs.
  EXPECT_EQ(Runs().size(), 2u);
}

}  // namespace
