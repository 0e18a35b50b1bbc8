// Fuzz target for the readers of collector output and the documents made
// from it.  The input is "<code byte><flag byte>header|||data|||log": the
// first byte is the declared output code, bit 0 of the second disables the
// conversion into UTF-8; the rest become the three collector files of a run
// in a scratch workspace with the shipped DTDs.  Whatever they hold, the
// conversion must either refuse them or leave two documents that a tree
// parse accepts as well-formed and valid; the header reader alone must
// answer 1 or 0 with a filled error.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "containers/TStrings.h"
#include "containers/TText.h"
#include "ext/ExtErrors.h"
#include "ext/ExtFiles.h"
#include "ext/ExtLibXml.h"
#include "lcm/LCM_Convert.h"
#include "lcm/LCM_Errors.h"
#include "lcm/LCM_FileFunc.h"
#include "lcm/LCM_XML.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

/// The shipped DTDs of the source tree.
std::string ShippedDtd(const char* name) { return std::string(OMBREL_SOURCE_DIR) + "/lcm/data/Dtd/" + name; }

struct Scratch {
  std::string root;
  Scratch() {
    char directory[] = "/tmp/lcm_xml_fuzz.XXXXXX";
    Check(mkdtemp(directory) != nullptr);
    root = directory;
    CreateWorkspace((root + "/system").c_str(), (root + "/data").c_str());
    for (const char* dtd : {kOutputDtdName, kLogDtdName}) {
      ExtError e;
      Check(CopyFile(ShippedDtd(dtd).c_str(), GetDtdFile(dtd).c_str(), &e) == 1);
    }
    ExtError e;
    Check(MakeDirectory((root + "/out").c_str(), &e) == 1);
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
};

void Write(const std::string& path, std::string_view bytes) {
  ExtError e;
  Check(WriteFile(path.c_str(), bytes.data(), static_cast<int64_t>(bytes.size()), &e) == 1);
}

std::string_view Next(std::string_view* rest) {
  std::size_t at = rest->find("|||");
  std::string_view part = rest->substr(0, at);
  rest->remove_prefix(at == std::string_view::npos ? rest->size() : at + 3);
  return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratch;
  if (size < 2) return 0;
  std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
  std::string_view header = Next(&input);
  std::string_view records = Next(&input);
  std::string_view log = input;

  // The header reader on its own.
  TTextPtr lines;
  Check(TText__Create(&lines) == 1);
  ExtError e;
  Check(SplitProductLines(header, lines.get()) == 1);
  CollectorHeader parsed;
  LcmError error;
  if (!ParseCollectorHeader(*lines, &parsed, &error)) Check(error.lcmCode != 0);

  LcsRunDescription run;
  run.questionNumber = "1";
  run.questionVersion = "1";
  run.outputEncoding = data[0] % (kLastEncodingCode + 1);
  run.headerFile = scratch.root + "/lcs.hdr";
  run.dataFile = scratch.root + "/lcs.dat";
  run.logFile = scratch.root + "/lcs.log";
  run.outputDirectory = scratch.root + "/out";
  run.defaultEncodingName = "ISO-8859-1";
  run.defaultEncodingList = "LX_ENCODING\x03ISO-8859-1";
  Write(run.headerFile, header);
  Write(run.dataFile, records);
  Write(run.logFile, log);
  if (data[1] & 1) {
    setenv(kDisableUtf8ConversionVariable, "1", 1);
  } else {
    unsetenv(kDisableUtf8ConversionVariable);
  }
  LcsConversionResult result;
  int ok = ConvertLCSOutputIntoXMLOutput(&run, &result, &error);
  if (ok) {
    Check(ValidateXml(result.outputDocument.c_str(), 1, 0, 0, &e) == 1);
    Check(ValidateXml(result.logDocument.c_str(), 1, 0, 0, &e) == 1);
  } else {
    Check(error.lcmCode != 0);
  }
  // The collector files are gone; the documents are removed for the next run.
  Check(access(run.dataFile.c_str(), F_OK) != 0);
  if (!result.outputDocument.empty()) unlink(result.outputDocument.c_str());
  if (!result.logDocument.empty()) unlink(result.logDocument.c_str());
  return 0;
}
