// Fuzz target for the readers of the repository's outside input.  The first
// byte selects what the rest becomes: even, the text of "repository.txt",
// every line of which is matched against a template and a type taken from
// the input (a match must rewrite the line with ':' at every field boundary
// and ';' in the template and type lists);
// odd, a question definition read by GetComponentInfo in a scratch group
// (it must answer 1 or 0, and clear the record on failure).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ext/ExtErrors.h"
#include "lcm/LCM_Errors.h"
#include "lcm/LCM_FileFunc.h"
#include "lcm/LCM_FileFunc_Output.h"
#include "lcm/LCM_ReposFunc.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::size_t Fields(std::string_view text, char separator) {
  std::size_t n = 1;
  for (char c : text) n += c == separator;
  return n;
}

const std::string& Workspace() {
  static const std::string root = [] {
    char name[] = "/tmp/repos_fuzz_XXXXXX";
    Check(mkdtemp(name) != nullptr);
    const std::string r = name;
    CreateWorkspace((r + "/sys").c_str(), (r + "/data").c_str());
    Check(::mkdir(GetGroupDirectory("g").c_str(), 0770) == 0 || errno == EEXIST);
    return r;
  }();
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((data[0] & 1) == 0) {
    const std::string selector = input.size() > 2 ? std::string(input.substr(0, 2)) : "_ALL_";
    const std::string templateName = selector.substr(0, 1);
    const std::string type = selector.size() > 1 ? selector.substr(1, 1) : "_ALL_";
    std::size_t start = 0;
    while (start <= input.size()) {
      std::size_t end = input.find('\n', start);
      if (end == std::string_view::npos) end = input.size();
      const std::string_view line = input.substr(start, end - start);
      std::string out;
      if (MatchRepositoryLine(line, templateName.c_str(), type.c_str(), &out)) {
        Check(Fields(line, kRepositoryFieldSeparator) > 2);
        // Every field boundary becomes a ':', and the template and type
        // lists lose their 0x02 separators; the tree field before them and
        // the fields after them are kept as they are.
        Check(Fields(out, ':') >= Fields(line, kRepositoryFieldSeparator));
        Check(out.find(kRepositoryFieldSeparator) == std::string::npos);
        // Where the fields after the type list begin (the line's end when it
        // has only three fields).
        std::size_t later = 0;
        for (int i = 0; i < 3 && later < line.size(); ++i) {
          const std::size_t at = line.find(kRepositoryFieldSeparator, later);
          later = at == std::string_view::npos ? line.size() : at + 1;
        }
        const std::string_view tree = line.substr(0, line.find(kRepositoryFieldSeparator));
        const bool keptSeparators = tree.find(kRepositoryListSeparator) != std::string_view::npos ||
                                    line.find(kRepositoryListSeparator, later) != std::string_view::npos;
        Check(keptSeparators || out.find(kRepositoryListSeparator) == std::string::npos);
      }
      start = end + 1;
    }
    return 0;
  }
  Workspace();
  const std::string path = GetGroupFile("g", "q.xml");
  ExtError e;
  Check(WriteWorkspaceFile(path.c_str(), input, WorkspaceWrite::kReplace, &e) == 1);
  ComponentInfo info;
  info.number = "stale";
  LcmError error;
  const int ok = GetComponentInfo(path.c_str(), &info, &error);
  Check(ok == 0 || ok == 1);
  if (!ok) Check(info.number.empty() && info.resultSet == -1 && error.lcmCode != 0);
  if (ok) Check(RepositoryLine(info, "q.xml", "g").find('\n') == std::string::npos);
  return 0;
}
