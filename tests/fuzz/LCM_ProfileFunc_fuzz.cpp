// Fuzz target for the readers of the template, profile and relation files.
// The first input byte selects what the rest becomes in a scratch workspace:
// even, the relations file (queried by template, type and version, and the
// program types of the interface); odd, the scrambled data file of a profile
// (read, checked, fed back through PutProfile and rebuilt from its
// template).  Every operation must answer 1 or 0 with a filled error, and
// anything PutProfile accepted must read back exactly.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "containers/TText.h"
#include "ext/ExtErrors.h"
#include "ext/ExtUtils.h"
#include "lcm/LCM_Errors.h"
#include "lcm/LCM_FileFunc.h"
#include "lcm/LCM_ProfileFunc.h"
#include "lcm/LCM_QuestionTypes.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void Write(const std::string& path, const std::string& bytes, int scrambled) {
  ExtError e;
  if (scrambled) {
    TStrings lines;
    SplitLines(bytes.c_str(), lines);
    Check(SaveWorkspaceLines(path.c_str(), lines, 1, WorkspaceWrite::kReplace, &e) == 1 || e.code == EINVAL);
  } else {
    Check(WriteWorkspaceFile(path.c_str(), bytes, WorkspaceWrite::kReplace, &e) == 1);
  }
}

/// A scratch workspace with the interface "lcs_f", the template "f" and the
/// profile "p", removed at exit.
struct Scratch {
  std::string root;
  Scratch() {
    char name[] = "/tmp/LCM_ProfileFunc_fuzz_XXXXXX";
    Check(mkdtemp(name) != nullptr);
    root = name;
    CreateWorkspace((root + "/sys").c_str(), (root + "/data").c_str());
    Write(GetInterfaceFile("lcs_f"), "", 0);
    Write(GetRelationsFile(),
          "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ELEMENT r (tc_relation*)>"
          "<!ELEMENT tc_relation (tc_q_type*)><!ATTLIST tc_relation tc_template CDATA #REQUIRED>"
          "<!ELEMENT tc_q_type (#PCDATA)><!ATTLIST tc_q_type tc_key1 CDATA #REQUIRED>]>\n<r><tc_relation tc_template=\"f\"><tc_q_type tc_key1=\".\">T</tc_q_type>"
          "</tc_relation></r>\n",
          0);
    LcmError error;
    Check(CreateTemplate("f", "lcs_f", &error) == 1);
    const std::string lines = "m\x02" "e\x02K=\x01" "aP\x02i\x02PATH=\x01" "b\x02u\x02" "B=";
    Check(PutTemplate("f", lines.c_str(), static_cast<int64_t>(lines.size()), &error) == 1);
    Check(CreateProfile("p", "f", "T", &error) == 1);
  }
  ~Scratch() {
    if (std::system(("rm -rf '" + root + "'").c_str()) != 0) std::fputs("scratch workspace left behind\n", stderr);
  }
};

void Failed(int result, const LcmError& error) { Check(result == 1 || error.lcmCode != 0); }

void Relations(const std::string& text) {
  Write(GetRelationsFile(), text, 0);
  Write(GetIptRelationsFile(), text, 0);
  LcmError error;
  std::string out;
  Failed(ExistingTypes(&out, &error), error);
  Failed(GetSupportedTypes("f", &out, &error), error);
  Failed(GetTemplatesByType("T", &out, &error), error);
  Failed(GetSupportedProgTypes(',', "lcs_f", &out, &error), error);
  Failed(IsProgTypeSupportedByInterface("lcs_f", "1", &error), error);
  TTextPtr list;
  Check(TText__Create(&list) == 1);
  Failed(GetSupportedTypesByVersion("f", "10.2.0", list.get(), &error), error);
  ExtError ext;
  const int converted = ConvertVersionToType(0, "f", "9", list.get(), &ext);
  Check(converted == 1 || ext.code != 0);
}

void Profile(const std::string& text) {
  Write(GetProfileDataFile("p"), text, 1);
  LcmError error;
  std::string joined;
  const int read = GetProfile("p", &joined, &error);
  Failed(read, error);
  TStrings list;
  Failed(GetDataFromProfile("p", list, &error), error);
  Failed(GetAttrFromProfile("p", list, &error), error);
  Failed(CheckProfileData("Fuzz", "p", &error), error);
  if (read == 1 && PutProfile("p", joined.c_str(), static_cast<int64_t>(joined.size()), &error) == 1) {
    std::string back;
    Check(GetProfile("p", &back, &error) == 1);
    Check(back == joined.substr(0, joined.find('\0')));
  }
  Failed(UpdateOneProfile("p", &error), error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratch;
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((data[0] & 1) == 0) {
    Relations(text);
  } else {
    Profile(text);
  }
  return 0;
}
