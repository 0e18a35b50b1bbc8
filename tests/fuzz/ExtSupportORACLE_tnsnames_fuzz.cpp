// Feeds arbitrary bytes as tnsnames.ora to ParseOracleTnsNames: the file is
// written into a private net admin directory and read by the real loader,
// so long lines, NUL bytes and carriage returns arrive as they would from
// disk.  Aborts when an invariant of the result breaks.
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
  static TTextPtr aliases, hosts, ids;
  if (!aliases && !(TText__Create(&aliases) && TText__Create(&hosts) && TText__Create(&ids))) return 0;
  const char* directory = oraclenetfuzz::AdminDirectory("tnsnames.ora");
  const std::string path = std::string(directory) + "/tnsnames.ora";
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);

  ExtError error;
  const int result = ParseOracleTnsNames("/nonexistent", directory, aliases.get(), hosts.get(),
                                         ids.get(), &error);
  if (result == 0) {
    Check(error.code == kOracleNetSyntaxError && std::strcmp(error.context, "ParseOracleTnsNames") == 0);
  } else {
    Check(error.code == 0);
  }
  Check(aliases->count == hosts->count && hosts->count == ids->count);
  // Every entry needs a ")" back to depth 0, so there are never more
  // entries than ")" bytes.
  Check(aliases->count <= static_cast<int64_t>(std::count(data, data + size, ')')));
  for (int64_t i = 0; i < aliases->count; ++i) {
    CheckToken(aliases->str(i));
    CheckToken(hosts->str(i));
    CheckToken(ids->str(i));
  }
  return 0;
}
