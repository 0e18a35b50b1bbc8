// Fuzz target for the reader of the journal pointer file
// "latest_lx_service": whatever the bytes, a name it accepts is one plain
// file name of the area (no path, no line break), and the text helpers keep
// what they escape or wrap free of markup that could end an element.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lcm/LCM_XML_Journal.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string name = "stale";
  if (ParseLatestServiceName(bytes, &name)) {
    Check(!name.empty() && name != "." && name != "..");
    Check(name.find_first_of(std::string_view("/\n\r\0", 4)) == std::string::npos);
  } else {
    Check(name.empty());
  }
  const std::string escaped = XmlEscape(bytes);
  Check(escaped.find_first_of("<>\"") == std::string::npos);
  const std::string cdata = XmlCData(bytes);
  // Only the final "]]>" ends the section; every earlier one reopens it.
  std::size_t at = 0;
  while ((at = cdata.find("]]>", at)) != std::string::npos) {
    Check(at + 3 == cdata.size() || cdata.compare(at + 3, 9, "<![CDATA[") == 0);
    at += 3;
  }
  return 0;
}
