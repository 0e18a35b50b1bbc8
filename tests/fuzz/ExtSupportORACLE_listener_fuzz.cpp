// Feeds arbitrary bytes as listener.ora to ParseOracleListener: the file is
// written into a private net admin directory and read by the real loader;
// descriptions naming a home are compared with the examined home on disk.
// Aborts when an invariant of the result breaks.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "containers/TText.h"
#include "ext/ExtErrors.h"
#include "ext/ExtSupportORACLE.h"
#include "tests/fuzz/OracleNetFuzz.h"

using oraclenetfuzz::Check;
using oraclenetfuzz::CheckToken;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TTextPtr names, sids;
  if (!names && !(TText__Create(&names) && TText__Create(&sids))) return 0;
  const char* directory = oraclenetfuzz::AdminDirectory("listener.ora");
  const std::string path = std::string(directory) + "/listener.ora";
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);

  ExtError error;
  // The admin directory itself is the examined home, so an ORACLE_HOME
  // naming it (or "/tmp/..//...") takes the same-file path.
  const int result = ParseOracleListener(directory, directory, names.get(), sids.get(), &error);
  if (result == 0) {
    Check(error.code == kOracleNetSyntaxError && std::strcmp(error.context, "ParseOracleListener") == 0);
  } else {
    Check(error.code == 0);
  }
  Check(names->count == sids->count);
  // A description is taken when a ")" brings the depth to 1.
  Check(sids->count <= static_cast<int64_t>(std::count(data, data + size, ')')));
  for (int64_t i = 0; i < sids->count; ++i) {
    CheckToken(names->str(i));
    CheckToken(sids->str(i));
  }
  return 0;
}
