// A Vorn software environment (VSE) written as a fixture: the directory
// layout, the files whose names carry the porting version, the configuration
// files and small fake tools.  It is built either in a plain directory (unit
// tests) or on a fake machine, where its fixture directory is shown at the
// VSE's system path inside the namespace.  Calls chain and read like a
// description of the environment:
//
//   FakeMachine machine;
//   FakeVse(machine, "/usr/vse1").porting("6.2").tabledef("*:*:oracle(ORACLE_HOME=/u/ora):\n");
//   WriteVseList(machine, "/usr/vse1\n");
#pragma once

#include <string>

#include "tests/support/FakeMachine.h"

namespace testsupport {

class FakeVse {
 public:
  /// A VSE in the directory itself (created when missing).
  explicit FakeVse(std::string directory);
  /// A VSE that the machine shows at systemPath.
  FakeVse(FakeMachine& machine, std::string systemPath);

  /// The VSE directory as the program under test sees it.
  const std::string& path() const { return path_; }
  /// The fixture path of a file of the VSE (the directory itself for "").
  std::string fixture(const std::string& relative = "") const;

  /// A valid VSE of porting version V: lib/tss<V>, lib/tabledef<V> (empty),
  /// bin/kvquery<V> and bin/vshell<V> as shell scripts that succeed.
  FakeVse& porting(const std::string& version);
  /// bin/vshell<V> becomes the header of an ELF executable of 64 or 32 bits.
  FakeVse& shellBits(int bits);
  /// lib/tabledef<V> of the porting version given before.
  FakeVse& tabledef(const std::string& text);
  FakeVse& dbResource(const std::string& text);  // lib/defaults/db_resource
  FakeVse& vseVars(const std::string& text);     // lib/vse_vars
  FakeVse& remoteUser(const std::string& user, const std::string& text);  // lib/user/r<user>
  /// bin/kvquery<V> becomes the fixture query tool (tests/fixtures/vorn/
  /// kvquery), which checks its command line and environment and answers
  /// from the tables written with table().
  FakeVse& queryTool();
  /// The rows of an ERP table as the fixture query tool reads them: lines
  /// "<filter>|<row>", the filter being the query's quoted values after
  /// "where" joined with "/" (empty for a query without a where clause).
  /// With remote, the table of that remote system (used while VSE_REM
  /// names it).
  FakeVse& table(const std::string& name, const std::string& rows, const std::string& remote = "");
  /// Any file of the VSE, relative to its directory.
  FakeVse& file(const std::string& relative, const std::string& text, int mode = 0644);
  /// A fake tool in the VSE: an executable shell script with the body.
  FakeVse& tool(const std::string& relative, const std::string& body);
  /// Removes a file or directory of the VSE.
  FakeVse& remove(const std::string& relative);

 private:
  std::string directory_;  // fixture directory
  std::string path_;       // as seen by the program under test
  std::string version_;
};

/// The machine's /usr/adm/vselist, with the given content.
void WriteVseList(FakeMachine& machine, const std::string& text);

}  // namespace testsupport
