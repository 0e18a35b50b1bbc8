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

const std::string kFixtures = std::string(OMBREL_FIXTURES) + "/odbc/";

std::vector<std::string> Lines(const TText* text) {
  std::vector<std::string> lines;
  for (int64_t i = 0; i < text->count; ++i) lines.push_back(text->str(i));
  return lines;
}

TTextPtr NewText() {
  TTextPtr text;
  if (!TText__Create(&text)) ADD_FAILURE() << "TText__Create";
  return text;
}

// The driver file the odbc-mariadb package installed, as dpkg lists it.
std::string InstalledDriver() {
  testsupport::RunResult listing = testsupport::RunProgram("/usr/bin/dpkg", {"-L", "odbc-mariadb"});
  std::istringstream lines(listing.out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() > 13 && line.compare(line.size() - 13, 13, "/libmaodbc.so") == 0 && IsRegularFile(line.c_str())) {
      return line;
    }
  }
  return {};
}

// A fixture with @DRIVER@ and @MISSING@ filled in, written to dir/name.
std::string Instantiate(const TempDir& dir, const std::string& fixture, const std::string& name,
                        const std::string& driver) {
  std::string text = testsupport::ReadFile(kFixtures + fixture).value();
  for (auto [mark, value] : {std::pair<std::string, std::string>{"@DRIVER@", driver},
                             std::pair<std::string, std::string>{"@MISSING@", dir / "lib/gone/libmaodbc.so"}}) {
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), value);
  }
  testsupport::WriteFile(dir / name, text);
  return dir / name;
}

class ExtFilesOdbcDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    driver_ = InstalledDriver();
    ASSERT_FALSE(driver_.empty()) << "the MariaDB ODBC driver (package odbc-mariadb) must be installed";
  }
  std::string driver_;
  TempDir dir_;
};

TEST(ExtFilesOdbc, ReadIniSectionRules) {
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
  for (int64_t i = 0; i < keys->count; ++i) ours.push_back(keys->str(i) + "=" + values->str(i));
  testsupport::RunOptions options;
  options.env = {{"ODBCINI", ini}, {"ODBCSYSINI", dir_.path()}};
  testsupport::RunResult query = testsupport::RunProgram("/usr/bin/odbcinst", {"-q", "-s", "-n", "mariadb_ok"}, options);
  ASSERT_EQ(query.status, 0) << query.err;
  std::vector<std::string> theirs;
  std::istringstream out(query.out);
  for (std::string line; std::getline(out, line);) {
    if (!line.empty() && line[0] != '[') theirs.push_back(line);
  }
  EXPECT_EQ(ours, theirs);
  EXPECT_EQ(ours.size(), 5u);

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

  testsupport::WriteFile(dir_ / "none.ini", "[legacy32]\nDriver32 = " + driver_ + "\n");
  TText__Add(names.get(), "stale");
  EXPECT_EQ(GetAllValidDSNs((dir_ / "none.ini").c_str(), names.get(), descriptions.get(), &error), 0);
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_STREQ(error.context, "GetAllValidDSNs");
  EXPECT_EQ(names->count, 0);
}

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
  const struct passwd* user = ::getpwuid(::getuid());
  ASSERT_NE(user, nullptr);
  std::string path;
  ASSERT_EQ(GetODBCIniPath(&path), 1);
  EXPECT_EQ(path, std::string(user->pw_dir) + "/.odbc.ini");

  ASSERT_EQ(odbcini.Set((dir / "missing.ini").c_str(), &error), 1);
  EXPECT_EQ(ReadODBCIni(nullptr, lines.get(), &error), 0);
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_EQ(std::string(error.context), dir / "missing.ini");
  TTextPtr names = NewText(), descriptions = NewText();
  EXPECT_EQ(GetAllValidDSNs(nullptr, names.get(), descriptions.get(), &error), 0);
  EXPECT_EQ(std::string(error.context), dir / "missing.ini");
}

}  // namespace
