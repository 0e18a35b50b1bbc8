// Fixture DB2 installations and instance owners.
#include "tests/support/FakeDB2.h"

#include <filesystem>

namespace testsupport {

namespace fs = std::filesystem;

// The count goes into the heading and entries are numbered from 1 (index + 1). A "Remote" entry
// gets a node name NODE<n> and partition -1; any other type gets the local directory /db2/data and
// partition 0. For example, if the second of two entries is Remote, its block starts "Database 2
// entry:" and shows "Node name = NODE2".
std::string DB2Listing(const std::vector<DB2ListingEntry>& entries) {
  std::string out = "\n System Database Directory\n\n Number of entries in the directory = " +
                    std::to_string(entries.size()) + "\n\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const DB2ListingEntry& e = entries[i];
    const bool remote = e.type == "Remote";
    out += "Database " + std::to_string(i + 1) + " entry:\n\n";
    out += " Database alias                       = " + e.alias + "\n";
    out += " Database name                        = " + e.name + "\n";
    out += remote ? " Node name                            = NODE" + std::to_string(i + 1) + "\n"
                  : " Local database directory             = /db2/data\n";
    out += " Database release level               = 15.00\n";
    out += " Comment                              = " + e.comment + "\n";
    out += " Directory entry type                 = " + e.type + "\n";
    out += std::string(" Catalog database partition number    = ") + (remote ? "-1" : "0") + "\n";
    out += " Alternate server hostname            =\n";
    out += " Alternate server port number         =\n\n";
  }
  return out;
}

// Only the release field varies: the code follows "SQL", so "11054" gives "SQL11054". The instance
// name, level identifier and tokens are fixed.
std::string DB2LevelLine(const std::string& code) {
  return "DB21085I  This instance or install (instance name, where applicable: \"db2inst1\") uses \"64\" bits "
         "and DB2 code release \"SQL" + code + "\" with level identifier \"0605010F\".\n"
         "Informational tokens are \"DB2 v11.5.4.0\", \"s2006161200\", \"DYN2006161200AMD64\", and Fix Pack \"0\".\n";
}

// directory_ is declared before path_, so it is initialized first and copies the whole string
// before path_ moves it. The fixture directory and the seen path are then the same.
FakeDB2::FakeDB2(std::string directory) : directory_(directory), path_(std::move(directory)) { WriteTools(); }

// The fixture directory lies on the machine at "db2" + systemPath. MountOver only records the
// pair; the machine shows it at systemPath inside each run.
FakeDB2::FakeDB2(FakeMachine& machine, std::string systemPath)
    : directory_(machine.MakeDir("db2" + systemPath)), path_(std::move(systemPath)) {
  machine.MountOver(path_, directory_);
  WriteTools();
}

// create_directories also creates the fixture directory itself, which is how the plain-directory
// constructor gets it.
void FakeDB2::WriteTools() {
  fs::create_directories(fixture("lib"));
  fs::create_directories(fixture("out"));
  // The answers live in out/<tool>.<instance> (+ .err for a failure); the
  // calls are appended to out/calls.
  const std::string out = fixture("out");
  // Every call of either script appends one line to out/calls: $0, all arguments, DB2INSTANCE and
  // PATH, separated by '|'.
  const std::string record = "printf '%s|%s|DB2INSTANCE=%s|PATH=%s\\n' \"$0\" \"$*\" \"$DB2INSTANCE\" \"$PATH\" >> '" +
                             out + "/calls'\n";
  // The answer file is chosen by DB2INSTANCE at call time. If a .err file exists, the script
  // prints the listing (if any), then the error on stderr, and exits 4. Otherwise it prints the
  // listing and exits 0. With neither file, it prints SQL1013N on stdout and exits 4.
  file("bin/db2",
       "#!/bin/sh\n" + record + "f='" + out + "/db2.'\"$DB2INSTANCE\"\n"
       "if [ -f \"$f.err\" ]; then if [ -f \"$f\" ]; then cat \"$f\"; fi; cat \"$f.err\" >&2; exit 4; fi\n"
       "if [ -f \"$f\" ]; then cat \"$f\"; exit 0; fi\n"
       "echo \"SQL1013N  The database alias name or database name could not be found.\"; exit 4\n",
       0755);
  // With no out/db2level.<instance> file, the script prints DBI1303W on stderr and exits 1.
  file("bin/db2level",
       "#!/bin/sh\n" + record + "f='" + out + "/db2level.'\"$DB2INSTANCE\"\n"
       "if [ -f \"$f\" ]; then cat \"$f\"; exit 0; fi\n"
       "echo 'DBI1303W  The instance is not valid.' >&2; exit 1\n",
       0755);
}

std::string FakeDB2::fixture(const std::string& relative) const {
  return relative.empty() ? directory_ : directory_ + "/" + relative;
}

// Before any tool has run, out/calls does not exist and the result is "".
std::string FakeDB2::calls() const { return ReadFile(fixture("out/calls")).value_or(""); }

FakeDB2& FakeDB2::listing(const std::string& instance, const std::string& output) {
  return file("out/db2." + instance, output);
}

FakeDB2& FakeDB2::failing(const std::string& instance, const std::string& message) {
  // The message goes to out/db2.<instance>.err. Its presence alone makes the db2 script fail.
  return file("out/db2." + instance + ".err", message);
}

FakeDB2& FakeDB2::level(const std::string& instance, const std::string& output) {
  return file("out/db2level." + instance, output);
}

FakeDB2& FakeDB2::file(const std::string& relative, const std::string& text, int mode) {
  // Returns the fixture itself, so listing, failing and level calls can be chained.
  WriteFile(fixture(relative), text, mode);
  return *this;
}

// The password database starts with only the root line. It is written to the fixture before
// /etc/passwd is mapped onto it, and /var/db2 is shown as the empty db2var directory.
DB2Owners::DB2Owners(FakeMachine& machine) : machine_(machine), passwd_("root:x:0:0:root:/root:/bin/sh\n") {
  WritePasswd();
  machine_.MountOver("/etc/passwd", machine_.Path("db2etc/passwd"));
  machine_.MountOver("/var/db2", machine_.MakeDir("db2var"));
}

void DB2Owners::WritePasswd() { machine_.Write("db2etc/passwd", passwd_); }

// Every owner gets uid and gid 1001. sqllib/lib is a symlink to libTarget, which need not exist.
// The whole password file is rewritten after each added line.
DB2Owners& DB2Owners::add(const std::string& login, const std::string& homePath, const std::string& libTarget) {
  const std::string home = machine_.MakeDir("db2home" + homePath);
  if (!libTarget.empty()) {
    fs::create_directories(home + "/sqllib");
    fs::create_directory_symlink(libTarget, home + "/sqllib/lib");
  }
  machine_.MountOver(homePath, home);
  passwd_ += login + ":x:1001:1001::" + homePath + ":/bin/sh\n";
  WritePasswd();
  return *this;
}

DB2Owners& DB2Owners::registry(const std::string& subdirectory, const std::string& text) {
  // The file lands under db2var, which the machine shows as /var/db2.
  machine_.Write("db2var/" + subdirectory + "/profiles.reg", text);
  return *this;
}

}  // namespace testsupport
