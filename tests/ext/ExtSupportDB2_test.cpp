// DB2 discovery: the readers of the database directory listing and of
// db2level, the instance registry, the command line processor run with its
// environment put back, and the version look-up through fixture tools.
#include "ext/ExtSupportDB2.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ext/ExtErrors.h"
#include "ext/ExtGuards.h"
#include "tests/support/FakeDB2.h"
#include "tests/support/ProcessSnapshot.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::DB2LevelLine;
using testsupport::DB2Listing;
using testsupport::FakeDB2;

// Builds a text list with one entry per newline-separated piece: a trailing newline adds no empty
// entry, an empty line in the middle does, and "" gives an empty list.
TTextPtr Text(const std::string& text) {
  TTextPtr lines;
  EXPECT_EQ(TText__Create(&lines), 1);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    TText__Append(lines.get(), text.substr(start, end - start).c_str());
    start = end + 1;
  }
  return lines;
}

// Copies a list into strings so that whole lists compare with EXPECT_EQ.
std::vector<std::string> Lines(const TText* text) {
  std::vector<std::string> lines;
  for (int64_t i = 0; i < text->count; ++i) lines.push_back(text->str(i));
  return lines;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Runs the directory parser on the output and pairs each alias with its name; the two lists must
// have the same length.
Pairs Databases(const std::string& output, int selection) {
  TTextPtr lines = Text(output);
  TTextPtr aliases = Text(""), names = Text("");
  ParseDB2DatabaseDirectory(lines.get(), selection, aliases.get(), names.get());
  Pairs result;
  EXPECT_EQ(aliases->count, names->count);
  for (int64_t i = 0; i < aliases->count; ++i) result.emplace_back(aliases->str(i), names->str(i));
  return result;
}

/// An entry header and its lines as the listing shows them.
std::string Entry(const std::string& number, const std::string& alias, const std::string& type) {
  // The alias doubles as the database name and the comment is empty, so the parsed name shows no
  // bracketed comment.
  return "Database " + number + " entry:\n\n Database alias = " + alias + "\n Database name = " + alias +
         "\n Local database directory = /d\n Database release level = 15.00\n Comment =\n"
         " Directory entry type = " + type + "\n";
}

// Selection 1 keeps the Indirect and Home entries, 0 keeps only the Remote one, and 7 keeps all
// three; a non-empty comment is appended to the name in brackets.
TEST(ParseDB2DatabaseDirectory, SelectsEntriesByType) {
  const std::string three = DB2Listing({{"SAMPLE", "SAMPLEDB", "Sample database", "Indirect"},
                                        {"FARDB", "FARDB", "", "Remote"},
                                        {"TOOLS", "TOOLSDB", "", "Home"}});
  std::vector<testsupport::DB2ListingEntry> twelve;
  Pairs twelveExpected;
  for (int i = 1; i <= 12; ++i) {
    twelve.push_back({"DB" + std::to_string(i), "N" + std::to_string(i), "", "Indirect"});
    twelveExpected.emplace_back("DB" + std::to_string(i), "N" + std::to_string(i));
  }
  const std::string head = "\n System Database Directory\n\n";
  struct Case {
    const char* name;
    std::string output;
    int selection;
    Pairs expected;
  };
  // The fourth line must carry exactly one "=" with the entry count; fewer lines, no "=", two of
  // them or a negative count give nothing. Parsing stops at the stated count or at the last entry,
  // whichever comes first, so a huge count is harmless.
  const std::vector<Case> cases = {
      {"local", three, 1, {{"SAMPLE", "SAMPLEDB [Sample database]"}, {"TOOLS", "TOOLSDB"}}},
      {"remote", three, 0, {{"FARDB", "FARDB"}}},
      {"all", three, 7, {{"SAMPLE", "SAMPLEDB [Sample database]"}, {"FARDB", "FARDB"}, {"TOOLS", "TOOLSDB"}}},
      {"twelve entries in order", DB2Listing(twelve), 1, twelveExpected},
      // Entry 11 comes first but is not entry 1; entry 2 has no header.
      {"entry 11 is not entry 1",
       head + " Number of entries in the directory = 2\n\n" + Entry("11", "ELEVEN", "Indirect") + "\n" +
           Entry("1", "ONE", "Indirect"),
       1, {{"ONE", "ONE"}}},
      {"fewer than four lines", "\n System Database Directory\n\n", 2, {}},
      {"fourth line without =", head + " Number of entries in the directory 1\n\n" + Entry("1", "A", "Home"), 2, {}},
      {"fourth line with two =", head + " Number = of entries = 1\n\n" + Entry("1", "A", "Home"), 2, {}},
      {"count above the entries", head + " Number of entries in the directory = 3\n\n" + Entry("1", "A", "Home"), 2,
       {{"A", "A"}}},
      {"count below the entries",
       head + " Number of entries in the directory = 1\n\n" + Entry("1", "A", "Home") + "\n" + Entry("2", "B", "Home"),
       2, {{"A", "A"}}},
      {"huge count", head + " Number of entries in the directory = 99999999999999\n\n" + Entry("1", "A", "Home"), 2,
       {{"A", "A"}}},
      {"negative count", head + " Number of entries in the directory = -1\n\n" + Entry("1", "A", "Home"), 2, {}},
      // A line that starts with a blank, or lacks ":", is no header.
      {"header rules",
       head + " Number of entries in the directory = 1\n\n Database 1 entry:\nDatabase 1 entry\n" +
           Entry("1", "A", "Home"),
       2, {{"A", "A"}}},
      // A truncated entry has no type: it is no known remote database.
      {"no type, local", head + " Number of entries in the directory = 1\n\nDatabase 1 entry:\n\n Database alias = T\n",
       1, {{"T", ""}}},
      {"no type, remote", head + " Number of entries in the directory = 1\n\nDatabase 1 entry:\n\n Database alias = T\n",
       0, {}},
      // The type is read at the sixth line; a line without "=" still counts.
      {"positions count every line",
       head + " Number of entries in the directory = 1\n\nDatabase 1 entry:\n\n Database alias = P\nno value here\n"
              " Local database directory = /d\n x = y\n Comment = c\n Directory entry type = Remote\n",
       0, {{"P", " [c]"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Databases(c.output, c.selection), c.expected) << c.name;
}

// Only a five-digit code yields a version, split 2-2-1 with the last digit padded to four, so
// "11054" becomes "11.05.0004"; four or six digits and lines without DB2LevelLine's form give
// nullopt.
TEST(ParseDB2LevelLine, FiveCharacterCodesOnly) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {DB2LevelLine("08025"), "08.02.0005"},
      {DB2LevelLine("11054"), "11.05.0004"},
      {DB2LevelLine("1105"), std::nullopt},
      {DB2LevelLine("110540"), std::nullopt},
      {"DB2 code release \"SQL09074", std::nullopt},
      {"DB2 code release \"V9074\"", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [line, version] : cases) EXPECT_EQ(ParseDB2LevelLine(line), version) << line;
}

// With a non-empty instance the data source name itself is the alias; an empty instance returns 0,
// clears alias and reports "DSN not found" with the name as context.
TEST(GetDB2DatabaseForDSN, TheDataSourceNamesTheAlias) {
  std::string alias = "stale";
  ExtError error;
  EXPECT_EQ(GetDB2DatabaseForDSN("/i", "db2inst1", "SAMPLE", &alias, &error), 1);
  EXPECT_EQ(alias, "SAMPLE");
  EXPECT_EQ(GetDB2DatabaseForDSN("/i", "", "SAMPLE", &alias, &error), 0);
  EXPECT_EQ(alias, "");
  EXPECT_EQ(error.code, -1);
  EXPECT_STREQ(error.context, "SAMPLE");
  EXPECT_STREQ(error.message, "DSN not found");
}

// The registry: owners found through the look-up, their sqllib/lib compared
// with the installation's lib.
TEST(DB2Registry, InstancesAndInstallations) {
  testsupport::TempDir dir;
  namespace fs = std::filesystem;
  FakeDB2 a(dir / "a"), b(dir / "b");
  const std::map<std::string, std::string> homes = {
      {"inst1", dir / "h1"}, {"inst2", dir / "h2"}, {"db2as", dir / "has"}, {"bare", dir / "hbare"},
      {"binst", dir / "hb"}};
  // Every home gets a sqllib directory; inst1, inst2 and db2as link their lib to installation a,
  // binst links to b, and bare has no lib at all.
  for (const auto& [login, home] : homes) fs::create_directories(home + "/sqllib");
  fs::create_directory_symlink(a.path() + "/lib", homes.at("inst1") + "/sqllib/lib");
  fs::create_directory_symlink(a.path() + "/lib", homes.at("inst2") + "/sqllib/lib");
  fs::create_directory_symlink(a.path() + "/lib", homes.at("db2as") + "/sqllib/lib");
  fs::create_directory_symlink(b.path() + "/lib", homes.at("binst") + "/sqllib/lib");
  // File x holds an unknown login, a blank line, a home without lib and inst2 twice.
  testsupport::WriteFile(dir / "reg/x/profiles.reg", "inst2\ndb2as\nnobody\nbare\n\ninst1\ninst2\n");
  testsupport::WriteFile(dir / "reg/w/profiles.reg", "binst\n");
  fs::create_directories(dir / "reg/empty");
  // Maps each login in homes to its home directory and any other login to nullopt.
  const DB2OwnerLookup lookup = [&homes](const char* login) -> std::optional<std::string> {
    auto found = homes.find(login);
    return found == homes.end() ? std::nullopt : std::optional<std::string>(found->second);
  };
  const std::string registry = dir / "reg";
  TTextPtr list = Text("stale");
  GetDB2InstancesFromRegistry(registry.c_str(), lookup, a.path().c_str(), list.get());
  // Instances of a keep file order and duplicates, leave out nobody, bare and db2as, and replace
  // the stale entry.
  EXPECT_EQ(Lines(list.get()), (std::vector<std::string>{"inst2", "inst1", "inst2"}));
  GetDB2InstancesFromRegistry(registry.c_str(), lookup, b.path().c_str(), list.get());
  EXPECT_EQ(Lines(list.get()), (std::vector<std::string>{"binst"}));
  // Subdirectories in name order: w before x; each installation once.
  GetDB2HomesFromRegistry(registry.c_str(), lookup, list.get());
  // Each installation appears once, in the name order of the registry subdirectories.
  EXPECT_EQ(Lines(list.get()), (std::vector<std::string>{b.path(), a.path()}));
  // Only db2as leads to a: it is an installation without instances.
  testsupport::WriteFile(dir / "reg/x/profiles.reg", "db2as\n");
  // With only db2as left in x, a is still found as a home.
  GetDB2HomesFromRegistry(registry.c_str(), lookup, list.get());
  EXPECT_EQ(Lines(list.get()), (std::vector<std::string>{b.path(), a.path()}));
  GetDB2InstancesFromRegistry(registry.c_str(), lookup, a.path().c_str(), list.get());
  EXPECT_EQ(list->count, 0);
  // No registry: nothing.
  GetDB2HomesFromRegistry((dir / "none").c_str(), lookup, list.get());
  EXPECT_EQ(list->count, 0);
}

using testsupport::DirectoryEntries;
using testsupport::ProcessSnapshot;

/// PATH and DB2INSTANCE, the files behind the standard handles, SIGCHLD, the open
/// descriptors and the files of the current directory: what a tool run must leave
/// as it found it.
ProcessSnapshot Snapshot() { return ProcessSnapshot::Now({"DB2INSTANCE"}, "."); }

/// Tool runs in a temporary current directory, where the runners put their
/// temporary files.
class DB2ToolTest : public ::testing::Test {
 protected:
  // Setup fails if the guard is not valid or the change fails, so no tool runs outside the
  // temporary directory.
  void SetUp() override {
    ASSERT_TRUE(cwd_.valid());
    ASSERT_EQ(cwd_.Change((dir_ / "").c_str(), &error_), 1);
  }
  testsupport::TempDir dir_;
  CurrentDirectoryGuard cwd_;
  ExtError error_{};
};

// Runs the command once with PATH and DB2INSTANCE set beforehand and once with DB2INSTANCE unset,
// and each run must leave the process snapshot as it was. A failing run returns 0, empties output
// and joins the error lines with ";".
TEST_F(DB2ToolTest, RunDB2CommandSetsAndRestoresTheEnvironment) {
  FakeDB2 db2(dir_ / "inst");
  // inst1 lists one database, inst2 fails with two error lines, and inst3 has text only for
  // standard output.
  db2.listing("inst1", DB2Listing({{"S", "S", "", "Indirect"}}))
      .failing("inst2", "SQL1032N  not started.\nsecond line\n")
      .file("out/db2.inst3", "only on standard output\nand more\n");
  EnvironmentVariableGuard path("PATH"), instance("DB2INSTANCE");
  for (bool set : {true, false}) {
    if (set) {
      ASSERT_EQ(path.Set("/usr/bin:/bin", &error_), 1);
      ASSERT_EQ(instance.Set("before", &error_), 1);
    } else {
      // In the second pass PATH keeps the value set in the first pass.
      ASSERT_EQ(instance.Unset(&error_), 1);
    }
    const ProcessSnapshot before = Snapshot();
    TTextPtr output = Text("stale");
    EXPECT_EQ(RunDB2Command(db2.path().c_str(), "inst1", "list database directory", output.get(), &error_), 1);
    EXPECT_EQ(Lines(output.get())[3], " Number of entries in the directory = 1");
    EXPECT_EQ(Snapshot(), before);

    EXPECT_EQ(RunDB2Command(db2.path().c_str(), "inst2", "list database directory", output.get(), &error_), 0);
    EXPECT_EQ(output->count, 0);
    EXPECT_EQ(error_.code, -1);
    EXPECT_STREQ(error_.context, "db2 list database directory");
    EXPECT_STREQ(error_.message, "SQL1032N  not started.;second line");
    EXPECT_EQ(Snapshot(), before);
    // Nothing on standard error: standard output tells what went wrong.
    db2.file("out/db2.inst3.err", "");
    EXPECT_EQ(RunDB2Command(db2.path().c_str(), "inst3", "x", output.get(), &error_), 0);
    EXPECT_STREQ(error_.message, "only on standard output;and more");
    db2.file("out/db2.inst4.err", "");
    // With no text on either stream the message falls back to the exit status.
    EXPECT_EQ(RunDB2Command(db2.path().c_str(), "inst4", "x", output.get(), &error_), 0);
    EXPECT_STREQ(error_.message, "exit status 4");
    EXPECT_EQ(Snapshot(), before);
  }
  const std::string bin = db2.path() + "/bin";
  // The call log shows that the command ran with DB2INSTANCE set to the instance and the
  // installation's bin appended to the caller's PATH.
  EXPECT_NE(db2.calls().find("|list database directory|DB2INSTANCE=inst1|PATH=/usr/bin:/bin:" + bin + "\n"),
            std::string::npos)
      << db2.calls();
}

// A colon in the installation path would split the PATH entry, so the run is refused with EINVAL
// before the tool is called and nothing in the process changes.
TEST_F(DB2ToolTest, InstallationsThatCannotBeOnTheSearchPathAreRefused) {
  FakeDB2 db2(dir_ / "a:b");
  TTextPtr output = Text("");
  const ProcessSnapshot before = Snapshot();
  EXPECT_EQ(RunDB2Command(db2.path().c_str(), "inst1", "list database directory", output.get(), &error_), 0);
  EXPECT_EQ(error_.code, EINVAL);
  EXPECT_EQ(db2.calls(), "");
  EXPECT_EQ(Snapshot(), before);
}

// Instances are tried in order until one reports a five-digit code: four and six give unusable
// codes and failing gets no level, so good answers and never is not asked.
TEST_F(DB2ToolTest, VersionFromTheFirstInstanceWithAFiveCharacterCode) {
  // A hostile installation path: it is only ever one quoted word.
  FakeDB2 db2(dir_ / "in\"st $(touch pwned) `touch pwned2` \\");
  db2.level("four", DB2LevelLine("1105")).level("six", DB2LevelLine("110540")).level("good", DB2LevelLine("09074"));
  DB2HomeInfo info;
  ASSERT_EQ(InitDB2HomeInfo(&info), 1);
  for (const char* name : {"four", "failing", "six", "good", "never"}) TText__Add(info.localInstances.get(), name);
  EnvironmentVariableGuard instance("DB2INSTANCE");
  ASSERT_EQ(instance.Set("before", &error_), 1);
  const ProcessSnapshot before = Snapshot();
  EXPECT_EQ(GetDB2Version(db2.path().c_str(), &info, &error_), 1) << error_.context << " " << error_.message;
  EXPECT_EQ(info.version, "09.07.0004");
  EXPECT_EQ(Snapshot(), before);
  // Neither command substitution in the path was executed.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "pwned"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "pwned2"));
  const std::string calls = db2.calls();
  EXPECT_NE(calls.find("DB2INSTANCE=good"), std::string::npos) << calls;
  EXPECT_EQ(calls.find("DB2INSTANCE=never"), std::string::npos) << calls;

  // No instance gives a version.
  TText__Clear(info.localInstances.get());
  TText__Add(info.localInstances.get(), "six");
  // With only six, no instance gives a usable code, so the call returns 0, resets the version to
  // nullopt and sets a fixed error.
  EXPECT_EQ(GetDB2Version(db2.path().c_str(), &info, &error_), 0);
  EXPECT_EQ(info.version, std::nullopt);
  EXPECT_EQ(error_.code, -1);
  EXPECT_STREQ(error_.context, "__GetDB2Version");
  EXPECT_STREQ(error_.message, "Unable to determine version");
  EXPECT_EQ(Snapshot(), before);
  // No tool.
  std::filesystem::remove(db2.fixture("bin/db2level"));
  EXPECT_EQ(GetDB2Version(db2.path().c_str(), &info, &error_), 0);
  EXPECT_EQ(error_.code, ENOENT);
  EXPECT_STREQ(error_.context, "db2level");
  FreeDB2HomeInfo(&info);
}

// A complete installation returns 1; a missing directory gives ENOENT, and the missing directory
// or bin/db2 is named as the context.
TEST_F(DB2ToolTest, CheckDB2HomeNamesWhatIsMissing) {
  FakeDB2 db2(dir_ / "inst");
  EXPECT_EQ(CheckDB2Home(db2.path().c_str(), &error_), 1);
  EXPECT_EQ(CheckDB2Home((dir_ / "none").c_str(), &error_), 0);
  EXPECT_EQ(error_.code, ENOENT);
  EXPECT_EQ(std::string(error_.context), dir_ / "none");
  std::filesystem::remove(db2.fixture("bin/db2"));
  EXPECT_EQ(CheckDB2Home(db2.path().c_str(), &error_), 0);
  EXPECT_EQ(std::string(error_.context), db2.path() + "/bin/db2");
}

}  // namespace
