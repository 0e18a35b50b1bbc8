// The ODBC configuration reader, checked against the installed driver
// manager (unixODBC) and the installed MariaDB ODBC driver.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ext/ExtErrors.h"
#include "ext/ExtFiles.h"
#include "ext/ExtGuards.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::TempDir;

// Fixture folder under the OMBREL_FIXTURES root.
const std::string kFixtures = std::string(OMBREL_FIXTURES) + "/odbc/";

// Copies the text into strings, so a failed comparison prints both lists.
std::vector<std::string> Lines(const TText* text) {
  std::vector<std::string> lines;
  for (int64_t i = 0; i < text->count; ++i) lines.push_back(text->str(i));
  return lines;
}

// Uses ADD_FAILURE rather than ASSERT, because gtest's fatal assertions only work in functions
// returning void.
TTextPtr NewText() {
  TTextPtr text;
  if (!TText__Create(&text)) ADD_FAILURE() << "TText__Create";
  return text;
}

// The driver file the odbc-mariadb package installed, as dpkg lists it.
std::string InstalledDriver() {
  // dpkg -L lists the package's installed files. The first entry ending in "/libmaodbc.so" (13
  // characters) that is a regular file is taken.
  testsupport::RunResult listing = testsupport::RunProgram("/usr/bin/dpkg", {"-L", "odbc-mariadb"});
  std::istringstream lines(listing.out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() > 13 && line.compare(line.size() - 13, 13, "/libmaodbc.so") == 0 && IsRegularFile(line.c_str())) {
      return line;
    }
  }
  // Empty when nothing matched, which SetUp turns into a failure.
  return {};
}

// A fixture with @DRIVER@ and @MISSING@ filled in, written to dir/name.
std::string Instantiate(const TempDir& dir, const std::string& fixture, const std::string& name,
                        const std::string& driver) {
  // value() throws when the fixture is missing, failing the test at once.
  std::string text = testsupport::ReadFile(kFixtures + fixture).value();
  for (auto [mark, value] : {std::pair<std::string, std::string>{"@DRIVER@", driver},
                             std::pair<std::string, std::string>{"@MISSING@", dir / "lib/gone/libmaodbc.so"}}) {
    // Replaces every occurrence of the mark.
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), value);
  }
  testsupport::WriteFile(dir / name, text);
  return dir / name;
}

class ExtFilesOdbcDriver : public ::testing::Test {
 protected:
  // Tests of this fixture need a real driver library, and SetUp fails them when none is installed.
  void SetUp() override {
    driver_ = InstalledDriver();
    ASSERT_FALSE(driver_.empty()) << "the MariaDB ODBC driver (package odbc-mariadb) must be installed";
  }
  std::string driver_;
  TempDir dir_;
};

TEST(ExtFilesOdbc, ReadIniSectionRules) {
  // The lines are read once. Each case then seeds keys and values with "stale", so a lookup must
  // clear its outputs even when the section is absent.
  TTextPtr lines = NewText(), keys = NewText(), values = NewText();
  ExtError error;
  ASSERT_EQ(ReadODBCIni((kFixtures + "sections.ini").c_str(), lines.get(), &error), 1) << error.context;

  struct Case {
    const char* section;
    int found;
    std::vector<std::string> keys;
    std::vector<std::string> values;
  } cases[] = {
      // Trimmed pairs, split at the first "="; empty values and lines without
      // "=" are dropped; a comment line inside a section is an ordinary line.
      {"alpha", 1, {"key one", "a", "tabbed", "; comment"}, {"value one", "b=c", "tab value", "kept as a pair"}},
      {"beta", 1, {}, {}},  // directly followed by another section
      // A line holding "[" and later "]" ends the section; "]" alone does not.
      {"gamma", 1, {"x", "trailing"}, {"1", "after ] bracket"}},
      {"delta", 0, {}, {}},  // the header has a leading blank
      {"Alpha", 1, {"k"}, {"v"}},  // exact case
      {"alph", 0, {}, {}},
      {"missing", 0, {}, {}},
  };
  for (const Case& c : cases) {
    TText__Add(keys.get(), "stale");
    TText__Add(values.get(), "stale");
    EXPECT_EQ(ReadIniSection(lines.get(), c.section, keys.get(), values.get()), c.found) << c.section;
    EXPECT_EQ(Lines(keys.get()), c.keys) << c.section;
    EXPECT_EQ(Lines(values.get()), c.values) << c.section;
  }
}

TEST_F(ExtFilesOdbcDriver, ValidDataSourcesAreThoseWhoseDriverExists) {
  const std::string ini = Instantiate(dir_, "odbc.ini", "odbc.ini", driver_);
  TTextPtr names = NewText(), descriptions = NewText();
  ExtError error;
  ASSERT_EQ(GetAllValidDSNs(ini.c_str(), names.get(), descriptions.get(), &error), 1) << error.context;
  // Only the source whose Driver file exists is listed, with its description from the source list.
  EXPECT_EQ(Lines(names.get()), std::vector<std::string>{"mariadb_ok"});
  EXPECT_EQ(Lines(descriptions.get()), std::vector<std::string>{"MariaDB through the installed driver"});

  // The driver manager agrees: it loads the driver of the valid source (and
  // then fails to connect, the port being closed) and cannot open the other.
  for (const char* dsn : {"mariadb_ok", "mariadb_gone"}) {
    testsupport::RunOptions options;
    options.env = {{"ODBCINI", ini}, {"ODBCSYSINI", dir_.path()}};
    options.timeoutSeconds = 60;
    testsupport::RunResult run = testsupport::RunProgram("/usr/bin/isql", {"-v", dsn}, options);
    const bool driverLoaded = (run.out + run.err).find("Can't open lib") == std::string::npos;
    EXPECT_EQ(driverLoaded, TText__IndexOf(names.get(), dsn) >= 0) << dsn << ": " << run.out << run.err;
  }

  // The key/value pairs of a source are those the driver manager reads.
  TTextPtr keys = NewText(), values = NewText();
  ASSERT_EQ(GetAllKeyValuesForDSN(ini.c_str(), "mariadb_ok", keys.get(), values.get(), &error), 1);
  std::vector<std::string> ours;
  // Pairs in file order, as key=value, to compare with the tool's output.
  for (int64_t i = 0; i < keys->count; ++i) ours.push_back(keys->str(i) + "=" + values->str(i));
  testsupport::RunOptions options;
  options.env = {{"ODBCINI", ini}, {"ODBCSYSINI", dir_.path()}};
  // odbcinst -q -s -n prints the source's section. Its header line, starting with '[', is skipped,
  // leaving one line per pair.
  testsupport::RunResult query = testsupport::RunProgram("/usr/bin/odbcinst", {"-q", "-s", "-n", "mariadb_ok"}, options);
  ASSERT_EQ(query.status, 0) << query.err;
  std::vector<std::string> theirs;
  std::istringstream out(query.out);
  for (std::string line; std::getline(out, line);) {
    if (!line.empty() && line[0] != '[') theirs.push_back(line);
  }
  EXPECT_EQ(ours, theirs);
  EXPECT_EQ(ours.size(), 5u);

  // An unknown source returns 0, sets ENOENT with the function's name as context and clears the
  // outputs.
  EXPECT_EQ(GetAllKeyValuesForDSN(ini.c_str(), "no_section", keys.get(), values.get(), &error), 0);
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_STREQ(error.context, "GetAllKeyValuesForDSN");
  EXPECT_EQ(keys->count, 0);
}

TEST_F(ExtFilesOdbcDriver, ThirtyTwoBitListUsesDriver32) {
  const std::string ini = Instantiate(dir_, "odbc32.ini", "odbc32.ini", driver_);
  TTextPtr names = NewText(), descriptions = NewText();
  ExtError error;
  ASSERT_EQ(GetAllValidDSNs(ini.c_str(), names.get(), descriptions.get(), &error), 1) << error.context;
  EXPECT_EQ(Lines(names.get()), std::vector<std::string>{"legacy32"});
  EXPECT_EQ(Lines(descriptions.get()), std::vector<std::string>{"Legacy 32 bit source"});

  // The 64-bit list wins whenever it exists, even when it is empty.
  testsupport::WriteFile(dir_ / "both.ini", "[ODBC Data Sources]\n" + testsupport::ReadFile(ini).value());
  ASSERT_EQ(GetAllValidDSNs((dir_ / "both.ini").c_str(), names.get(), descriptions.get(), &error), 1);
  EXPECT_EQ(names->count, 0);

  // No source list of either kind is an error, and the stale entry must be cleared.
  testsupport::WriteFile(dir_ / "none.ini", "[legacy32]\nDriver32 = " + driver_ + "\n");
  TText__Add(names.get(), "stale");
  EXPECT_EQ(GetAllValidDSNs((dir_ / "none.ini").c_str(), names.get(), descriptions.get(), &error), 0);
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_STREQ(error.context, "GetAllValidDSNs");
  EXPECT_EQ(names->count, 0);
}

// A non-empty ODBCINI names the file. Unset or empty, it falls back to .odbc.ini in HOME. A null
// or empty path given to ReadODBCIni follows the same lookup.
TEST(ExtFilesOdbc, FileLocationFromEnvironment) {
  TempDir dir;
  testsupport::WriteFile(dir / ".odbc.ini", "[home]\n");
  testsupport::WriteFile(dir / "explicit.ini", "[explicit]\n");
  EnvironmentVariableGuard odbcini(kOdbcIniVariable);
  EnvironmentVariableGuard home("HOME");
  ExtError error;
  TTextPtr lines = NewText();

  struct Case {
    std::optional<std::string> odbcini;  // none: unset
    std::string home;
    std::string path;
    const char* firstLine;
  } cases[] = {
      {dir / "explicit.ini", dir.path(), dir / "explicit.ini", "[explicit]"},
      {std::nullopt, dir.path(), dir / ".odbc.ini", "[home]"},
      {"", dir.path(), dir / ".odbc.ini", "[home]"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.odbcini ? odbcini.Set(c.odbcini->c_str(), &error) : odbcini.Unset(&error), 1);
    ASSERT_EQ(home.Set(c.home.c_str(), &error), 1);
    std::string path;
    ASSERT_EQ(GetODBCIniPath(&path), 1);
    EXPECT_EQ(path, c.path);
    for (const char* given : {static_cast<const char*>(nullptr), ""}) {
      ASSERT_EQ(ReadODBCIni(given, lines.get(), &error), 1) << error.context;
      EXPECT_EQ(Lines(lines.get()), std::vector<std::string>{c.firstLine});
    }
  }

  // Without HOME the real user's password entry names the home directory.
  ASSERT_EQ(odbcini.Unset(&error), 1);
  ASSERT_EQ(home.Unset(&error), 1);
  // With HOME unset, the expected path comes from the password entry of the real user id.
  const struct passwd* user = ::getpwuid(::getuid());
  ASSERT_NE(user, nullptr);
  std::string path;
  ASSERT_EQ(GetODBCIniPath(&path), 1);
  EXPECT_EQ(path, std::string(user->pw_dir) + "/.odbc.ini");

  ASSERT_EQ(odbcini.Set((dir / "missing.ini").c_str(), &error), 1);
  // A missing file returns 0 with ENOENT and the file's path as context, and GetAllValidDSNs
  // reports the same path.
  EXPECT_EQ(ReadODBCIni(nullptr, lines.get(), &error), 0);
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_EQ(std::string(error.context), dir / "missing.ini");
  TTextPtr names = NewText(), descriptions = NewText();
  EXPECT_EQ(GetAllValidDSNs(nullptr, names.get(), descriptions.get(), &error), 0);
  EXPECT_EQ(std::string(error.context), dir / "missing.ini");
}

}  // namespace

namespace {

// The index answers what ReadIniSection and the valid-source selection
// answer over the same lines, and judges each driver file once.
TEST(OdbcIndex, AnswersLikeTheLineReaders) {
  // "[one] trailing text" still opens section one. [two] holds a lower-case "driver" before
  // "Driver". "[a]b]" names a section containing ']'. A second [one] follows the rest.
  const std::string text =
      "[ODBC Data Sources]\n"
      "one = First source\n"
      "two = Second source\n"
      "gone = Driver missing\n"
      "nodriver = No driver key\n"
      "absent = No section\n"
      "[one] trailing text\n"
      "Driver = /drivers/ok.so\n"
      "DB = ORCL\n"
      "db = second key, same name\n"
      "[two]\n"
      "driver = /drivers/lower-case-key.so\n"
      "Driver = /drivers/ok.so\n"
      "[gone]\nDriver = /drivers/missing.so\n"
      "[nodriver]\nDB = X\n"
      "[a]b]\nk = in a]b\n"
      "[one]\nDriver = /drivers/missing.so\n";  // a second [one]: the first wins
  TTextPtr lines = NewText();
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    TText__Add(lines.get(), text.substr(start, end - start).c_str());
  }
  std::vector<std::string> asked;
  // Records each path it is asked about and accepts only two of them, so the test sees exactly
  // which drivers were judged.
  auto exists = [&asked](const char* driver) {
    asked.emplace_back(driver);
    return std::string(driver) == "/drivers/ok.so" || std::string(driver) == "/drivers/lower-case-key.so";
  };
  const OdbcIndex index(lines.get(), exists);
  ASSERT_TRUE(index.hasSourceList());
  std::vector<std::string> valid;
  for (const OdbcDataSource& s : index.validSources()) valid.push_back(s.name + "|" + s.description + "|" + s.driver);
  EXPECT_EQ(valid, (std::vector<std::string>{"one|First source|/drivers/ok.so", "two|Second source|/drivers/ok.so"}));
  // /drivers/ok.so is asked about once although two sources use it. The lower-case key's path is
  // never asked, because source selection takes only the "Driver" spelling.
  EXPECT_EQ(asked, (std::vector<std::string>{"/drivers/ok.so", "/drivers/missing.so"}));

  // Every section as ReadIniSection finds it, including names holding "]".
  TTextPtr keys = NewText(), values = NewText();
  // Includes "a", a prefix of "a]b", as well as the source-list section and the empty name, each
  // of which must agree with ReadIniSection.
  for (const char* name : {"one", "two", "gone", "nodriver", "a]b", "a", "absent", "ODBC Data Sources", ""}) {
    const int found = ReadIniSection(lines.get(), name, keys.get(), values.get());
    const OdbcSection* section = index.Section(name);
    ASSERT_EQ(section != nullptr, found == 1) << name;
    if (section == nullptr) continue;
    std::vector<std::string> ours, theirs;
    for (const auto& [k, v] : section->pairs) ours.push_back(k + "=" + v);
    for (int64_t i = 0; i < keys->count; ++i) theirs.push_back(keys->str(i) + "=" + values->str(i));
    EXPECT_EQ(ours, theirs) << name;
  }
  // Keys are looked up without regard to case; the first one wins.
  ASSERT_NE(index.Value("one", "db"), nullptr);
  EXPECT_EQ(*index.Value("one", "db"), "ORCL");
  EXPECT_EQ(index.Value("one", "missing"), nullptr);
  EXPECT_EQ(index.Value("absent", "DB"), nullptr);
}

// The file is read again exactly when it changed; the public operations
// answer from the current contents.
TEST(OdbcIndex, RebuiltOnlyWhenTheFileChanges) {
  TempDir dir;
  const std::string ini = dir / "odbc.ini";
  const std::string driver = dir / "driver.so";
  testsupport::WriteFile(driver, "");
  auto write = [&](const std::string& db) {
    testsupport::WriteFile(ini, "[ODBC Data Sources]\nsrc = Source\n[src]\nDriver = " + driver + "\nDB = " + db + "\n");
  };
  write("FIRST");
  ExtError error;
  const OdbcIndex* index = GetOdbcIndex(ini.c_str(), &error);
  ASSERT_NE(index, nullptr) << error.context;
  // The generation tells whether a later call reused this index or rebuilt it.
  const uint64_t first = index->generation();
  EXPECT_EQ(GetOdbcIndex(ini.c_str(), &error)->generation(), first);  // unchanged: same index

  // The new value changes the file's size as well as its content.
  write("SECOND");  // another size
  TTextPtr keys = NewText(), values = NewText();
  // A public operation must see the new contents without the index being asked for first.
  ASSERT_EQ(GetAllKeyValuesForDSN(ini.c_str(), "src", keys.get(), values.get(), &error), 1);
  EXPECT_EQ(Lines(values.get()), (std::vector<std::string>{driver, "SECOND"}));
  EXPECT_NE(GetOdbcIndex(ini.c_str(), &error)->generation(), first);

  // Removed: the documented read error, and no stale answers.
  ASSERT_EQ(unlink(ini.c_str()), 0);
  // After removal, the index reports ENOENT and returns null instead of the last contents.
  EXPECT_EQ(GetOdbcIndex(ini.c_str(), &error), nullptr);
  EXPECT_EQ(error.code, ENOENT);
  TTextPtr names = NewText(), descriptions = NewText();
  EXPECT_EQ(GetAllValidDSNs(ini.c_str(), names.get(), descriptions.get(), &error), 0);
  EXPECT_EQ(names->count, 0);
  ForgetOdbcIndex();
}

}  // namespace
