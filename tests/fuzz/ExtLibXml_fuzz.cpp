// Fuzz target for the XML document access: the input (after one byte of
// flags) becomes a document file that OpenXml opens, plain or scrambled, with
// or without validation.  Whatever opens is searched with a condition,
// its values are extracted in every form and it is dumped; then it is closed
// and the registry must be empty again.  A companion document beside it
// refers back to the input, so references and their cycles are exercised.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "containers/TBlockArray.h"
#include "ext/ExtErrors.h"
#include "ext/ExtLibXml.h"
#include "ext/ExtRegEx.h"

namespace {

const char kCompanion[] =
    "<?xml version=\"1.0\"?>\n"
    "<part><item id=\"p\" kind=\"disk\"><name>part</name></item><link href=\"doc.xml\"/></part>\n";
const char kDtd[] =
    "<!ELEMENT records (record*)>\n<!ELEMENT record (name, size)>\n"
    "<!ATTLIST record id CDATA #REQUIRED>\n<!ELEMENT name (#PCDATA)>\n<!ELEMENT size (#PCDATA)>\n";

void WriteAll(const std::string& path, const void* data, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
}

// A private directory holding the input document, its companion and a DTD.
struct Workspace {
  std::string directory;
  std::string document;
  FILE* sink;

  Workspace() {
    char name[] = "/tmp/ExtLibXml_fuzz_XXXXXX";
    if (mkdtemp(name) == nullptr) std::abort();
    directory = name;
    document = directory + "/doc.xml";
    WriteAll(directory + "/part.xml", kCompanion, sizeof kCompanion - 1);
    WriteAll(directory + "/record.dtd", kDtd, sizeof kDtd - 1);
    sink = std::fopen("/dev/null", "w");
    if (sink == nullptr) std::abort();
  }
};

std::string RegistryListing() {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&buffer, &size);
  if (stream == nullptr) std::abort();
  DumpXmlRegistry(stream);
  std::fclose(stream);
  std::string listing(buffer, size);
  std::free(buffer);
  return listing;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Workspace workspace;
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  WriteAll(workspace.document, data + 1, size - 1);

  ExtError error;
  XmlDocument* document = OpenXml(workspace.document.c_str(), flags & 1, (flags >> 1) & 1, (flags >> 2) & 1, &error);
  if (document == nullptr) {
    if (error.code == 0 || !RegistryListing().empty()) std::abort();
    return 0;
  }

  const int noFollow = (flags >> 3) & 1;
  const int kind = 1 + (flags >> 4) % 3;
  const XmlSearchSpec searchSpec{(flags >> 6) & 1, kind, 1, kRegExPosix};
  const char* condition = kind == kXmlAttribute ? "item.kind" : "name";
  XmlNodeListPtr roots, items, below;
  FindFirstElement(document, noFollow, "part", nullptr, nullptr, nullptr, &roots, &error);
  FindAllElements(document, noFollow, "item", condition, "^d", &searchSpec, &items, &error);
  FindElementsBelow(items.get(), noFollow, "name", nullptr, nullptr, nullptr, &below, &error);

  std::optional<std::string> value;
  XmlValueList values;
  TBlockArrayPtr blocks;
  for (const XmlNodeList* list : {roots.get(), items.get(), below.get()}) {
    GetFirstValue(list, "item.id", kXmlAttribute, &value, &error);
    GetAllValues(list, "name", kXmlText, &value, &error);
    GetValueList(list, "note", kXmlCData, &values, &error);
    SelectIntoBlocks(list, "col", kXmlText, ';', 1, &blocks, &error);
  }
  DumpXml(workspace.sink, document, 1, 1, 1);
  TBlockArray__Free(&blocks);

  if (!CloseXml(&document, &error) || document != nullptr || !RegistryListing().empty()) std::abort();
  return 0;
}
