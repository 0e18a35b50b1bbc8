// XML document access over the system's XML parser.  See ExtLibXml.h.
//
// Documents are untrusted input.  Every parse runs inside a ParserSession,
// which collects the parser's diagnostics through the parser's own error
// handlers (never by touching standard error) and lets external entities
// and DTDs load only from local files.  The parser's default limits against
// entity expansion stay in force: the options that substitute entities or
// lift the limits are never used.
//
// References between documents (`href` attributes) may form cycles: each
// file is parsed once per opened document, and every walk that follows
// references refuses to enter a document it is already inside, so searches,
// extractions and dumps always terminate.

#include "ext/ExtLibXml.h"

#include <libxml/parser.h>
#include <libxml/encoding.h>
#include <libxml/entities.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string_view>
#include <utility>

#include "containers/TStrings.h"
#include "ext/ExtConversion.h"
#include "ext/ExtCrypt.h"
#include "ext/ExtErrors.h"
#include "ext/ExtFiles.h"
#include "ext/ExtRegEx.h"
#include "ext/ExtStrings.h"
#include "ext/ExtUtils.h"

namespace {

/// The attribute through which one document refers to another.
constexpr std::string_view kHrefAttribute = "href";
/// The marker of a DTD violation in the parser's diagnostics.
constexpr std::string_view kValidityMarker = "validity error";
/// Longest diagnostic line kept for the validity test; the marker sits near
/// the start of a line, after the file name and line number.
constexpr std::size_t kDiagnosticLineMax = 8191;
/// Longest single diagnostic fragment formatted (longer ones are cut).
constexpr std::size_t kDiagnosticFragmentMax = 8192;
/// Entity references in attribute values are expanded whenever a value is
/// read.  A document whose attribute references would expand to more than
/// this many bytes in all (the parser's own limit for one text) is refused,
/// so that reading its values never exhausts memory.
constexpr uint64_t kMaxAttributeExpansion = 10'000'000;
/// Deepest nesting of entity references followed while measuring.
constexpr int kMaxEntityDepth = 40;
/// One indentation level of DumpXml.
constexpr const char* kDumpIndent = "   ";

struct ModuleText {
  int code;
  const char* text;
};

/// The texts of the module's error codes.
constexpr ModuleText kXmlErrorTexts[] = {
    {kXmlParseError, "error parsing file"},
    {kXmlDtdError, "dtd check error"},
    {kXmlNotOpen, "document not open"},
};
constexpr const char* kXmlUnknownErrorText = "unknown error";

void SetXmlError(int code, const char* context, ExtError* error) {
  if (error == nullptr) return;
  SetExtError(code, context, error);
  SetExtErrorMessage(XmlErrorText(code), error);
}

void SetNoMemory(const char* context, ExtError* error) {
  if (error != nullptr) SetExtError(ENOMEM, context, error);
}

// ---------------------------------------------------------------- parsing

/// Initialises the parser and gives it the tool kit's own encoding handlers.
void InitParser() {
  xmlInitParser();
  RegisterEbcdicEncoding();
}

/// Collects the parser's diagnostics for one OpenXml and restricts external
/// loads to local files while it lives; the previous handlers and loader are
/// restored on every path.  Only one session exists at a time.
class ParserSession {
 public:
  ParserSession()
      : previousGeneric_(xmlGenericError),
        previousGenericContext_(xmlGenericErrorContext),
        previousStructured_(xmlStructuredError),
        previousStructuredContext_(xmlStructuredErrorContext),
        previousLoader_(xmlGetExternalEntityLoader()) {
    active_ = this;
    xmlSetGenericErrorFunc(this, &ParserSession::Collect);
    // A structured handler would take the diagnostics away from the generic one.
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    xmlSetExternalEntityLoader(&ParserSession::LoadLocalOnly);
  }
  ~ParserSession() {
    xmlSetExternalEntityLoader(previousLoader_);
    xmlSetStructuredErrorFunc(previousStructuredContext_, previousStructured_);
    xmlSetGenericErrorFunc(previousGenericContext_, previousGeneric_);
    active_ = nullptr;
  }
  ParserSession(const ParserSession&) = delete;
  ParserSession& operator=(const ParserSession&) = delete;

  /// Adds a diagnostic of this module to the session in force.
  static void Report(std::string_view text) {
    if (active_ != nullptr) active_->Add(text);
  }
  /// Ends the last line when the output did not end with a line feed.
  void Finish() {
    if (!line_.empty()) EndLine();
  }
  bool AnyOutput() const { return anyOutput_; }
  bool SawValidityError() const { return validityError_; }
  /// The diagnostic lines joined without separators, at most 2047 bytes.
  const std::string& Joined() const { return joined_; }

 private:
  static void Collect(void* context, const char* format, ...) {
    auto* session = static_cast<ParserSession*>(context);
    char fragment[kDiagnosticFragmentMax];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(fragment, sizeof fragment, format, args);
    va_end(args);
    if (session == nullptr || n <= 0) return;
    session->Add(std::string_view(fragment, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof fragment - 1)));
  }

  /// Loads DTDs and external entities from local files only; anything with
  /// a scheme other than "file" (http, ftp, ...) is refused and reported.
  static xmlParserInputPtr LoadLocalOnly(const char* url, const char* id, xmlParserCtxtPtr context) {
    if (url != nullptr && HasNetworkScheme(url)) {
      Report("I/O error : refused to load a network resource: ");
      Report(url);
      Report("\n");
      return nullptr;
    }
    if (const char* refusal = url != nullptr ? RefusedLocalFile(url) : nullptr) {
      Report("I/O error : refused to load ");
      Report(refusal);
      Report(": ");
      Report(url);
      Report("\n");
      return nullptr;
    }
    return xmlNoNetExternalEntityLoader(url, id, context);
  }

  /// A device, pipe or directory named as DTD or entity could block the
  /// parser or feed it without end, and a huge file would fill the memory:
  /// only regular files within the document limit are read.  The reason of a
  /// refusal, or nullptr.
  static const char* RefusedLocalFile(std::string_view url) {
    constexpr std::string_view kFileScheme = "file://";
    if (url.size() >= kFileScheme.size() && strncasecmp(url.data(), kFileScheme.data(), kFileScheme.size()) == 0) {
      url.remove_prefix(kFileScheme.size());
      if (url.substr(0, 9) == "localhost") url.remove_prefix(9);
    }
    struct stat info;
    if (stat(std::string(url).c_str(), &info) != 0) return nullptr;
    if (!S_ISREG(info.st_mode)) return "a file that is not a regular file";
    if (info.st_size > kMaxProductDocumentSize) return "a file larger than the limit";
    return nullptr;
  }

  static bool HasNetworkScheme(std::string_view url) {
    std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string_view scheme = url.substr(0, colon);
    for (char c : scheme) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    return !(scheme.size() == 4 && strncasecmp(scheme.data(), "file", 4) == 0);
  }

  void Add(std::string_view text) {
    anyOutput_ = anyOutput_ || !text.empty();
    for (char c : text) {
      if (c == '\n') {
        EndLine();
        continue;
      }
      if (line_.size() < kDiagnosticLineMax) line_ += c;
      if (joined_.size() < kXmlDiagnosticsMax) joined_ += c;
    }
  }
  void EndLine() {
    if (line_.find(kValidityMarker) != std::string::npos) validityError_ = true;
    line_.clear();
  }

  // The session in force, for the entity loader, which has no context of its own.
  static ParserSession* active_;

  xmlGenericErrorFunc previousGeneric_;
  void* previousGenericContext_;
  xmlStructuredErrorFunc previousStructured_;
  void* previousStructuredContext_;
  xmlExternalEntityLoader previousLoader_;
  bool anyOutput_ = false;
  bool validityError_ = false;
  std::string line_;
  std::string joined_;
};

ParserSession* ParserSession::active_ = nullptr;

struct DocumentFree {
  void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
using DocumentOwner = std::unique_ptr<xmlDoc, DocumentFree>;

/// Measures what the entity references in the attribute values of a
/// document expand to, following the same rule as reading a value does.
class ExpansionMeter {
 public:
  /// False when the total exceeds kMaxAttributeExpansion; *where then names
  /// the attribute that crossed the limit.
  bool WithinLimit(const xmlNode* element, std::string* where) {
    for (; element != nullptr; element = element->next) {
      if (element->type != XML_ELEMENT_NODE) continue;
      for (const xmlAttr* attribute = element->properties; attribute != nullptr; attribute = attribute->next) {
        for (const xmlNode* part = attribute->children; part != nullptr; part = part->next) {
          if (part->type == XML_ENTITY_REF_NODE) total_ = Add(total_, ReferenceSize(part, 0));
        }
        if (total_ > kMaxAttributeExpansion) {
          *where = std::string("attribute ") + reinterpret_cast<const char*>(attribute->name) + " of element " +
                   reinterpret_cast<const char*>(element->name);
          return false;
        }
      }
      if (!WithinLimit(element->children, where)) return false;
    }
    return true;
  }

 private:
  static uint64_t Add(uint64_t a, uint64_t b) { return std::min<uint64_t>(a + b, kMaxAttributeExpansion + 1); }

  uint64_t ListSize(const xmlNode* node, int depth) {
    uint64_t size = 0;
    for (; node != nullptr && size <= kMaxAttributeExpansion; node = node->next) {
      if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
        size = Add(size, node->content != nullptr ? std::strlen(reinterpret_cast<const char*>(node->content)) : 0);
      } else if (node->type == XML_ENTITY_REF_NODE) {
        size = Add(size, ReferenceSize(node, depth));
      }
    }
    return size;
  }

  uint64_t ReferenceSize(const xmlNode* reference, int depth) {
    if (depth > kMaxEntityDepth) return kMaxAttributeExpansion + 1;
    xmlEntity* entity = xmlGetDocEntity(reference->doc, reference->name);
    if (entity == nullptr) {
      return reference->content != nullptr ? std::strlen(reinterpret_cast<const char*>(reference->content)) : 0;
    }
    auto known = sizes_.find(entity);
    if (known != sizes_.end()) return known->second;
    sizes_[entity] = 0;  // a reference to itself adds nothing while measuring
    uint64_t size = ListSize(entity->children, depth + 1);
    sizes_[entity] = size;
    return size;
  }

  std::map<const xmlEntity*, uint64_t> sizes_;
  uint64_t total_ = 0;
};

/// Parser options of every open: blank text nodes dropped, no network, and
/// with validation the DTD loaded and checked.
int ParserOptions(int validate) {
  int options = XML_PARSE_NOBLANKS | XML_PARSE_NONET;
  if (validate) options |= XML_PARSE_DTDVALID;
  return options;
}

/// Reads and parses one file.  Returns 0 with an error recorded when the
/// file cannot be read; a document the parser rejects gives 1 and a null
/// document, its reasons being in the session's diagnostics.  Only a regular
/// file of at most kMaxProductDocumentSize bytes is read (a pipe or device
/// could block or never end), without blocking on the open.  A scrambled
/// file is unscrambled after the read and then ends at its first NUL byte,
/// which ends the stored text.
int ParseFile(const std::string& path, int options, int scrambled, DocumentOwner* document, ExtError* error) {
  document->reset();
  std::string bytes;
  if (!ReadProductFile(path.c_str(), kMaxProductDocumentSize, &bytes, error)) return 0;
  if (scrambled && !bytes.empty()) {
    std::string plain;
    int64_t plainLength = 0;
    if (!UnscrambleBuffer(path.c_str(), bytes.data(), static_cast<int64_t>(bytes.size()), &plain, &plainLength,
                          error)) {
      return 0;
    }
    plain.resize(static_cast<std::size_t>(plainLength));
    bytes = std::move(plain);
  }
  std::size_t size = bytes.size();
  if (scrambled) size = strnlen(bytes.data(), size);
  if (size > static_cast<std::size_t>(INT_MAX)) {
    SetExtError(EFBIG, path.c_str(), error);
    return 0;
  }
  // The file name names the document in the diagnostics and is the base
  // against which a relative DTD is found, for plain and scrambled files alike.
  document->reset(xmlReadMemory(bytes.data(), static_cast<int>(size), path.c_str(), nullptr, options));
  std::string where;
  if (*document != nullptr && !ExpansionMeter().WithinLimit(xmlDocGetRootElement(document->get()), &where)) {
    ParserSession::Report(path + ": entity references in " + where + " expand beyond the limit of " +
                          std::to_string(kMaxAttributeExpansion) + " bytes\n");
    document->reset();
  }
  return 1;
}

/// The name under which a file is recognised as already parsed.
std::string FileIdentity(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) != nullptr) return resolved;
  return path;
}

/// The directory against which the references of a document are resolved.
std::string DirectoryOf(const char* fileName) {
  std::string directory = DirName(fileName);
  if (directory.empty() && fileName[0] == '/') directory = "/";
  return directory;
}

// ---------------------------------------------------------------- registry

/// One document reached through a reference, under the reference text.
struct IncludedDocument {
  std::string reference;
  xmlDoc* document;
};

/// An opened document with everything it references, at any depth.
struct OpenDocument {
  std::string fileName;
  DocumentOwner document;
  std::vector<DocumentOwner> owned;          // every included document, one per file
  std::vector<IncludedDocument> included;    // reference text -> document, in resolution order
  std::vector<std::pair<std::string, xmlDoc*>> files;  // file identity -> document, the opened one included
};

// The open-document registry: owned by this module; OpenXml adds an entry
// on success and CloseXml removes it with every document it owns.
std::vector<std::unique_ptr<OpenDocument>> openDocuments;

/// The registry entry owning a document, as opened or as included.
const OpenDocument* EntryOf(const xmlDoc* document) {
  if (document == nullptr) return nullptr;
  for (const auto& entry : openDocuments) {
    if (entry->document.get() == document) return entry.get();
    for (const auto& owned : entry->owned) {
      if (owned.get() == document) return entry.get();
    }
  }
  return nullptr;
}

/// The document an `href` value refers to within one opened document.
xmlDoc* Referenced(const OpenDocument* entry, const char* reference) {
  if (entry == nullptr || reference == nullptr || *reference == '\0') return nullptr;
  for (const auto& included : entry->included) {
    if (included.reference == reference) return included.document;
  }
  return nullptr;
}

bool IsNamed(const xmlNode* node, std::string_view name) {
  return node->name != nullptr && std::string_view(reinterpret_cast<const char*>(node->name)) == name;
}

/// The value of an attribute node (entity references resolved).
std::string AttributeValue(const xmlAttr* attribute) {
  xmlChar* value = xmlNodeListGetString(attribute->doc, attribute->children, 1);
  std::string result = value != nullptr ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return result;
}

/// Calls f with the value of every non-empty `href` attribute of an element.
template <class F>
void ForEachReference(const xmlNode* element, F f) {
  for (const xmlAttr* attribute = element->properties; attribute != nullptr; attribute = attribute->next) {
    if (!IsNamed(reinterpret_cast<const xmlNode*>(attribute), kHrefAttribute)) continue;
    std::string value = AttributeValue(attribute);
    if (!value.empty()) f(value);
  }
}

/// Parses every document the references below element name, depth first,
/// and adds it to the entry's included documents.  Each file is parsed once.
int ResolveReferences(OpenDocument& entry, const std::string& directory, const xmlNode* element, int options,
                      int scrambled, ExtError* error) {
  for (; element != nullptr; element = element->next) {
    if (element->type != XML_ELEMENT_NODE) continue;
    int ok = 1;
    ForEachReference(element, [&](const std::string& reference) {
      if (!ok || Referenced(&entry, reference.c_str()) != nullptr) return;
      std::string path = JoinPath(directory.c_str(), reference.c_str());
      std::string identity = FileIdentity(path);
      for (const auto& [file, document] : entry.files) {
        if (file == identity) {
          entry.included.push_back({reference, document});
          return;
        }
      }
      // Only regular files are documents; a device or pipe could block the read.
      if (!IsRegularFile(path.c_str())) {
        SetExtError(ENOENT, path.c_str(), error);
        ok = 0;
        return;
      }
      DocumentOwner document;
      if (!ParseFile(path, options, scrambled, &document, error) || document == nullptr) {
        ok = 0;
        return;
      }
      xmlDoc* parsed = document.get();
      entry.owned.push_back(std::move(document));
      entry.included.push_back({reference, parsed});
      entry.files.emplace_back(identity, parsed);
      ok = ResolveReferences(entry, directory, xmlDocGetRootElement(parsed), options, scrambled, error);
    });
    if (!ok) return 0;
    if (!ResolveReferences(entry, directory, element->children, options, scrambled, error)) return 0;
  }
  return 1;
}

/// The documents a walk is inside of; a reference to one of them is not
/// followed again, which ends reference cycles.
class WalkPath {
 public:
  explicit WalkPath(const xmlDoc* start) { documents_.push_back(start); }
  bool Contains(const xmlDoc* document) const {
    return std::find(documents_.begin(), documents_.end(), document) != documents_.end();
  }
  void Enter(const xmlDoc* document) { documents_.push_back(document); }
  void Leave() { documents_.pop_back(); }

 private:
  std::vector<const xmlDoc*> documents_;
};

// ---------------------------------------------------------------- paths and conditions

/// The element and attribute names of a search or extraction path.
struct ValuePath {
  std::string element;
  std::string attribute;
};

ValuePath SplitValuePath(const char* path, int kind) {
  ValuePath result;
  if (path == nullptr) return result;
  std::string_view text(path);
  if (kind == kXmlAttribute) {
    std::size_t dot = text.find('.');
    result.element = std::string(text.substr(0, dot));
    if (dot != std::string_view::npos) result.attribute = std::string(text.substr(dot + 1));
  } else if (kind == kXmlText || kind == kXmlCData) {
    result.element = std::string(text);
  }
  return result;
}

xmlElementType ContentType(int kind) { return kind == kXmlCData ? XML_CDATA_SECTION_NODE : XML_TEXT_NODE; }

enum class Walk { kGoOn, kStop, kFailed };

/// The element search of FindFirstElement, FindAllElements and
/// FindElementsBelow.
class ElementSearch {
 public:
  ElementSearch(const OpenDocument* entry, int noFollow, const char* elementName, const char* conditionPath,
                const char* pattern, const XmlSearchSpec* searchSpec, bool firstOnly, ExtError* error)
      : entry_(entry),
        follow_(noFollow != 1),
        elementName_(elementName != nullptr ? elementName : ""),
        hasCondition_(conditionPath != nullptr && *conditionPath != '\0' && pattern != nullptr),
        pattern_(pattern),
        spec_(searchSpec),
        firstOnly_(firstOnly),
        error_(error) {
    if (hasCondition_) condition_ = SplitValuePath(conditionPath, searchSpec != nullptr ? searchSpec->kind : 0);
  }

  /// Searches the subtree rooted at element; the hits are appended.
  Walk Run(const xmlNode* element) {
    WalkPath path(element->doc);
    return Search(element, path);
  }
  std::vector<xmlNode*>& Hits() { return hits_; }

 private:
  Walk Search(const xmlNode* element, WalkPath& path) {
    if (IsNamed(element, elementName_)) {
      bool hit = true;
      if (hasCondition_) {
        WalkPath conditionPath(element->doc);
        Walk found = HoldsCondition(element, conditionPath);
        if (found == Walk::kFailed) return Walk::kFailed;
        hit = found == Walk::kStop;
      }
      if (hit) {
        hits_.push_back(const_cast<xmlNode*>(element));
        if (firstOnly_) return Walk::kStop;
      }
    }
    Walk result = FollowReferences(element, path, [&](const xmlNode* root) { return Search(root, path); });
    if (result != Walk::kGoOn) return result;
    for (const xmlNode* child = element->children; child != nullptr; child = child->next) {
      if (child->type != XML_ELEMENT_NODE) continue;
      result = Search(child, path);
      if (result != Walk::kGoOn) return result;
    }
    return Walk::kGoOn;
  }

  /// kStop when the subtree of element (element included) holds a match.
  Walk HoldsCondition(const xmlNode* element, WalkPath& path) {
    if (IsNamed(element, condition_.element)) {
      Walk result = MatchesHere(element);
      if (result != Walk::kGoOn) return result;
    }
    Walk result = FollowReferences(element, path, [&](const xmlNode* root) { return HoldsCondition(root, path); });
    if (result != Walk::kGoOn) return result;
    for (const xmlNode* child = element->children; child != nullptr; child = child->next) {
      if (child->type != XML_ELEMENT_NODE) continue;
      result = HoldsCondition(child, path);
      if (result != Walk::kGoOn) return result;
    }
    return Walk::kGoOn;
  }

  Walk MatchesHere(const xmlNode* element) {
    if (spec_->kind == kXmlAttribute) {
      for (const xmlAttr* attribute = element->properties; attribute != nullptr; attribute = attribute->next) {
        if (!IsNamed(reinterpret_cast<const xmlNode*>(attribute), condition_.attribute)) continue;
        Walk result = Compare(AttributeValue(attribute).c_str());
        if (result != Walk::kGoOn) return result;
      }
      return Walk::kGoOn;
    }
    xmlElementType type = ContentType(spec_->kind);
    for (const xmlNode* child = element->children; child != nullptr; child = child->next) {
      if (child->type != type) continue;
      Walk result = Compare(child->content != nullptr ? reinterpret_cast<const char*>(child->content) : "");
      if (result != Walk::kGoOn) return result;
    }
    return Walk::kGoOn;
  }

  Walk Compare(const char* text) {
    if (spec_->usePattern != 1) return std::strcmp(text, pattern_) == 0 ? Walk::kStop : Walk::kGoOn;
    int found = 0;
    if (!FindPattern(static_cast<int>(spec_->patternFlags), spec_->patternMode, pattern_, text, &found, error_)) {
      return Walk::kFailed;
    }
    return found ? Walk::kStop : Walk::kGoOn;
  }

  template <class F>
  Walk FollowReferences(const xmlNode* element, WalkPath& path, F walk) {
    if (!follow_) return Walk::kGoOn;
    Walk result = Walk::kGoOn;
    ForEachReference(element, [&](const std::string& reference) {
      if (result != Walk::kGoOn) return;
      xmlDoc* document = Referenced(entry_, reference.c_str());
      if (document == nullptr || path.Contains(document)) return;
      const xmlNode* root = xmlDocGetRootElement(document);
      if (root == nullptr) return;
      path.Enter(document);
      result = walk(root);
      path.Leave();
    });
    return result;
  }

  const OpenDocument* entry_;
  bool follow_;
  std::string elementName_;
  bool hasCondition_;
  ValuePath condition_;
  const char* pattern_;
  const XmlSearchSpec* spec_;
  bool firstOnly_;
  ExtError* error_;
  std::vector<xmlNode*> hits_;
};

/// Packs the hits into the caller's node list (none for no hit).
int HandOver(xmlDoc* document, std::vector<xmlNode*>& hits, XmlNodeListPtr* nodes, ExtError* error) {
  try {
    if (!hits.empty()) {
      auto list = std::make_unique<XmlNodeList>();
      list->document = document;
      list->nodes = std::move(hits);
      *nodes = std::move(list);
    }
  } catch (const std::bad_alloc&) {
    SetNoMemory("AllocMemory", error);
    return 0;
  }
  return 1;
}

int SearchDocument(XmlDocument* document, int noFollow, const char* elementName, const char* conditionPath,
                   const char* pattern, const XmlSearchSpec* searchSpec, bool firstOnly, XmlNodeListPtr* nodes,
                   ExtError* error) {
  if (error != nullptr) ClearExtError(error);
  if (nodes == nullptr) return 0;
  nodes->reset();
  if (document == nullptr) {
    SetXmlError(kXmlNotOpen, "", error);
    return 0;
  }
  try {
    ElementSearch search(EntryOf(document), noFollow, elementName, conditionPath, pattern, searchSpec, firstOnly, error);
    const xmlNode* root = xmlDocGetRootElement(document);
    if (root != nullptr && search.Run(root) == Walk::kFailed) return 0;
    return HandOver(document, search.Hits(), nodes, error);
  } catch (const std::bad_alloc&) {
    SetNoMemory("AllocMemory", error);
    return 0;
  }
}

// ---------------------------------------------------------------- value extraction

/// The value extraction of GetFirstValue, GetAllValues, GetValueList and
/// SelectIntoBlocks.
class ValueExtraction {
 public:
  ValueExtraction(const OpenDocument* entry, const char* path, int kind, bool firstOnly, XmlValueList* values)
      : entry_(entry), kind_(kind), path_(SplitValuePath(path, kind)), firstOnly_(firstOnly), values_(values) {}

  /// Extracts from the subtree of element; false once the first value of the
  /// first-value form is in.
  bool Run(const xmlNode* element) {
    WalkPath path(element->doc);
    return Extract(element, path);
  }

 private:
  bool Extract(const xmlNode* element, WalkPath& path) {
    if (kind_ == kXmlAttribute) {
      if (!ExtractAttributes(element, path)) return false;
    } else if (kind_ == kXmlText || kind_ == kXmlCData) {
      if (!ExtractContents(element)) return false;
    }
    for (const xmlNode* child = element->children; child != nullptr; child = child->next) {
      if (child->type == XML_ELEMENT_NODE && !Extract(child, path)) return false;
    }
    return true;
  }

  // Every attribute value is a group of its own; references lead into the
  // documents they name.
  bool ExtractAttributes(const xmlNode* element, WalkPath& path) {
    if (IsNamed(element, path_.element)) {
      for (const xmlAttr* attribute = element->properties; attribute != nullptr; attribute = attribute->next) {
        if (!IsNamed(reinterpret_cast<const xmlNode*>(attribute), path_.attribute)) continue;
        values_->push_back({group_++, AttributeValue(attribute)});
        if (firstOnly_) return false;
      }
    }
    bool goOn = true;
    ForEachReference(element, [&](const std::string& reference) {
      if (!goOn) return;
      xmlDoc* document = Referenced(entry_, reference.c_str());
      if (document == nullptr || path.Contains(document)) return;
      const xmlNode* root = xmlDocGetRootElement(document);
      if (root == nullptr) return;
      path.Enter(document);
      goOn = Extract(root, path);
      path.Leave();
    });
    return goOn;
  }

  // The texts (CDATA sections) directly below a matching element share the
  // current group; the last element of a record (no next sibling) closes the
  // group after each of its children from its first value on.
  bool ExtractContents(const xmlNode* element) {
    if (!IsNamed(element, path_.element)) return true;
    xmlElementType type = ContentType(kind_);
    bool yielded = false;
    for (const xmlNode* child = element->children; child != nullptr; child = child->next) {
      if (child->type == type && !xmlIsBlankNode(const_cast<xmlNode*>(child))) {
        values_->push_back({group_, child->content != nullptr ? reinterpret_cast<const char*>(child->content) : ""});
        yielded = true;
        if (firstOnly_) return false;
      }
      if (yielded && element->next == nullptr) ++group_;
    }
    return true;
  }

  const OpenDocument* entry_;
  int kind_;
  ValuePath path_;
  bool firstOnly_;
  XmlValueList* values_;
  int64_t group_ = 1;
};

int ExtractValues(const XmlNodeList* list, const char* path, int kind, bool firstOnly, XmlValueList* values,
                  ExtError* error) {
  values->clear();
  if (list == nullptr) return 1;
  try {
    ValueExtraction extraction(EntryOf(list->document), path, kind, firstOnly, values);
    for (const xmlNode* node : list->nodes) {
      if (node != nullptr && !extraction.Run(node)) break;
    }
  } catch (const std::bad_alloc&) {
    values->clear();
    SetNoMemory("AllocMemory", error);
    return 0;
  }
  return 1;
}

int JoinValues(const XmlNodeList* list, const char* path, int kind, bool firstOnly, std::optional<std::string>* value,
               ExtError* error) {
  if (error != nullptr) ClearExtError(error);
  if (value == nullptr) return 0;
  value->reset();
  XmlValueList values;
  if (!ExtractValues(list, path, kind, firstOnly, &values, error)) return 0;
  if (values.empty()) return 1;
  try {
    std::string joined = values.front().value;
    for (std::size_t i = 1; i < values.size(); ++i) {
      joined += '\n';
      joined += values[i].value;
    }
    *value = std::move(joined);
  } catch (const std::bad_alloc&) {
    SetNoMemory("AllocMemory", error);
    return 0;
  }
  return 1;
}

// ---------------------------------------------------------------- dump

class Dumper {
 public:
  Dumper(FILE* stream, const OpenDocument* entry, int follow, int text, int cdata)
      : stream_(stream), entry_(entry), follow_(follow == 1), text_(text == 1), cdata_(cdata == 1) {}

  void Run(const xmlDoc* document, int level) {
    const xmlNode* root = xmlDocGetRootElement(document);
    if (root == nullptr) return;
    WalkPath path(document);
    Element(root, level, path);
  }

 private:
  static std::string Indent(int level) {
    std::string indent;
    for (int i = 0; i < level; ++i) indent += kDumpIndent;
    return indent;
  }

  void Element(const xmlNode* element, int level, WalkPath& path) {
    std::string indent = Indent(level);
    std::string inner = Indent(level + 2);
    std::fprintf(stream_, "%s<ELEMENT>%s\n", indent.c_str(), reinterpret_cast<const char*>(element->name));
    for (const xmlAttr* attribute = element->properties; attribute != nullptr; attribute = attribute->next) {
      std::string value = AttributeValue(attribute);
      if (follow_ && IsNamed(reinterpret_cast<const xmlNode*>(attribute), kHrefAttribute)) {
        xmlDoc* document = Referenced(entry_, value.c_str());
        const xmlNode* root = document != nullptr ? xmlDocGetRootElement(document) : nullptr;
        if (root != nullptr && !path.Contains(document)) {
          path.Enter(document);
          Element(root, level + 2, path);
          path.Leave();
          continue;
        }
      }
      std::fprintf(stream_, "%s<ATTR>:%s=%s\n", inner.c_str(), reinterpret_cast<const char*>(attribute->name),
                   value.c_str());
    }
    for (const xmlNode* child = element->children; child != nullptr; child = child->next) {
      if (child->type == XML_ELEMENT_NODE) {
        Element(child, level + 1, path);
      } else if (child->type == XML_TEXT_NODE && text_ && !xmlIsBlankNode(const_cast<xmlNode*>(child))) {
        std::fprintf(stream_, "%s<TEXT>%s\n", inner.c_str(), reinterpret_cast<const char*>(child->content));
      } else if (child->type == XML_CDATA_SECTION_NODE && cdata_ && !xmlIsBlankNode(const_cast<xmlNode*>(child))) {
        std::fprintf(stream_, "%s<CDATA>%s\n", inner.c_str(), reinterpret_cast<const char*>(child->content));
      }
    }
  }

  FILE* stream_;
  const OpenDocument* entry_;
  bool follow_;
  bool text_;
  bool cdata_;
};

}  // namespace

// ---------------------------------------------------------------- public operations

XmlDocument* OpenXml(const char* fileName, int validate, int validityOnly, int scrambled, ExtError* error) {
  if (error != nullptr) ClearExtError(error);
  if (fileName == nullptr || *fileName == '\0') {
    SetExtError(ENOENT, fileName, error);
    return nullptr;
  }
  InitParser();
  ExtError local;
  ExtError* record = error != nullptr ? error : &local;
  ClearExtError(record);

  std::unique_ptr<OpenDocument> entry;
  bool ok = false;
  bool anyOutput = false;
  bool validityFailure = false;
  std::string diagnostics;
  try {
    entry = std::make_unique<OpenDocument>();
    entry->fileName = fileName;
    {
      ParserSession session;
      int options = ParserOptions(validate);
      ok = ParseFile(fileName, options, scrambled, &entry->document, record) && entry->document != nullptr;
      if (ok) {
        entry->files.emplace_back(FileIdentity(fileName), entry->document.get());
        ok = ResolveReferences(*entry, DirectoryOf(fileName), xmlDocGetRootElement(entry->document.get()), options,
                               scrambled, record);
      }
      session.Finish();
      anyOutput = session.AnyOutput();
      validityFailure = validate && session.SawValidityError();
      diagnostics = session.Joined();
    }
  } catch (const std::bad_alloc&) {
    SetNoMemory("OpenXml", record);
    return nullptr;
  }

  // With validityOnly only a DTD violation fails the open; otherwise any
  // diagnostic does.  A failure already recorded (an unreadable file) stands.
  bool diagnosticsFail = validityOnly ? validityFailure : anyOutput;
  if (ok && !diagnosticsFail) {
    XmlDocument* document = entry->document.get();
    try {
      openDocuments.push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
      SetNoMemory("OpenXml", record);
      return nullptr;
    }
    return document;
  }
  if (record->code == 0) {
    int code = validityFailure ? kXmlDtdError : kXmlParseError;
    SetXmlError(code, anyOutput ? diagnostics.c_str() : fileName, record);
  }
  return nullptr;
}

int CloseXml(XmlDocument** document, ExtError* error) {
  if (error != nullptr) ClearExtError(error);
  if (document == nullptr || *document == nullptr) {
    SetXmlError(kXmlNotOpen, "", error);
    return 0;
  }
  auto found = std::find_if(openDocuments.begin(), openDocuments.end(),
                            [&](const auto& entry) { return entry->document.get() == *document; });
  if (found == openDocuments.end()) {
    SetXmlError(kXmlNotOpen, "", error);
    return 0;
  }
  openDocuments.erase(found);
  *document = nullptr;
  return 1;
}

int ValidateXml(const char* fileName, int validate, int validityOnly, int scrambled, ExtError* error) {
  XmlDocument* document = OpenXml(fileName, validate, validityOnly, scrambled, error);
  if (document == nullptr) return 0;
  return CloseXml(&document, error);
}

int ValidateXmlStream(const char* fileName, int validityOnly, ExtError* error) {
  ExtError local;
  ExtError* record = error != nullptr ? error : &local;
  ClearExtError(record);
  if (fileName == nullptr || *fileName == '\0') {
    SetExtError(ENOENT, fileName, record);
    return 0;
  }
  // The file is the caller's, but a pipe or device in its place must neither
  // block the open nor feed the reader without end.
  int fd = ::open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    SetExtError(errno, fileName, record);
    return 0;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    SetExtError(errno, fileName, record);
    ::close(fd);
    return 0;
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    SetExtError(ENOENT, fileName, record);
    SetExtErrorMessage(kNotARegularFile, record);
    return 0;
  }
  InitParser();
  bool anyOutput = false;
  bool validityFailure = false;
  bool readFailure = false;
  std::string diagnostics;
  try {
    ParserSession session;
    xmlTextReaderPtr reader = xmlReaderForFd(fd, fileName, nullptr, ParserOptions(1));
    if (reader == nullptr) {
      readFailure = true;
    } else {
      int status;
      while ((status = xmlTextReaderRead(reader)) == 1) {
      }
      if (status < 0) readFailure = true;
      xmlFreeTextReader(reader);
    }
    session.Finish();
    anyOutput = session.AnyOutput();
    validityFailure = session.SawValidityError();
    diagnostics = session.Joined();
  } catch (const std::bad_alloc&) {
    ::close(fd);
    SetNoMemory("ValidateXmlStream", record);
    return 0;
  }
  ::close(fd);
  // The same rule as OpenXml: with validityOnly only a DTD violation fails;
  // otherwise any diagnostic does.  A reader that stopped without a word
  // (it could not be created, or ran out of memory) fails too.
  bool fail = validityOnly ? validityFailure : anyOutput;
  if (!fail && !readFailure) return 1;
  int code = validityFailure ? kXmlDtdError : kXmlParseError;
  SetXmlError(code, anyOutput ? diagnostics.c_str() : fileName, record);
  return 0;
}

int RegisterXmlEncodingHandler(const char* name, XmlEncodingFunction input, XmlEncodingFunction output) {
  if (name == nullptr || *name == '\0') return 0;
  xmlInitParser();
  // The new handler is registered at once and owned by the parser from then on.
  return xmlNewCharEncodingHandler(name, input, output) != nullptr;
}

int FindFirstElement(XmlDocument* document, int noFollow, const char* elementName, const char* conditionPath,
                     const char* pattern, const XmlSearchSpec* searchSpec, XmlNodeListPtr* nodes, ExtError* error) {
  return SearchDocument(document, noFollow, elementName, conditionPath, pattern, searchSpec, true, nodes, error);
}

int FindAllElements(XmlDocument* document, int noFollow, const char* elementName, const char* conditionPath,
                    const char* pattern, const XmlSearchSpec* searchSpec, XmlNodeListPtr* nodes, ExtError* error) {
  return SearchDocument(document, noFollow, elementName, conditionPath, pattern, searchSpec, false, nodes, error);
}

int FindElementsBelow(const XmlNodeList* list, int noFollow, const char* elementName, const char* conditionPath,
                      const char* pattern, const XmlSearchSpec* searchSpec, XmlNodeListPtr* nodes, ExtError* error) {
  if (error != nullptr) ClearExtError(error);
  if (nodes == nullptr) return 0;
  nodes->reset();
  if (list == nullptr) return 1;
  try {
    ElementSearch search(EntryOf(list->document), noFollow, elementName, conditionPath, pattern, searchSpec, false, error);
    for (const xmlNode* node : list->nodes) {
      if (node != nullptr && search.Run(node) == Walk::kFailed) return 0;
    }
    return HandOver(list->document, search.Hits(), nodes, error);
  } catch (const std::bad_alloc&) {
    SetNoMemory("AllocMemory", error);
    return 0;
  }
}

void FreeNodeList(XmlNodeListPtr* nodes) {
  if (nodes != nullptr) nodes->reset();
}

int GetFirstValue(const XmlNodeList* list, const char* path, int kind, std::optional<std::string>* value,
                  ExtError* error) {
  return JoinValues(list, path, kind, true, value, error);
}

int GetAllValues(const XmlNodeList* list, const char* path, int kind, std::optional<std::string>* value,
                 ExtError* error) {
  return JoinValues(list, path, kind, false, value, error);
}

int GetValueList(const XmlNodeList* list, const char* path, int kind, XmlValueList* values, ExtError* error) {
  if (error != nullptr) ClearExtError(error);
  if (values == nullptr) return 0;
  return ExtractValues(list, path, kind, false, values, error);
}

int SelectIntoBlocks(const XmlNodeList* list, const char* path, int kind, char separator, int quote,
                     TBlockArrayPtr* blocks, ExtError* error) {
  if (error != nullptr) ClearExtError(error);
  if (blocks == nullptr || !TBlockArray__CreateOrClear(blocks)) {
    SetNoMemory("SelectIntoBlocks", error);
    return 0;
  }
  auto fail = [&]() {
    TBlockArray__Clear(blocks->get());
    SetNoMemory("SelectIntoBlocks", error);
    return 0;
  };
  XmlValueList values;
  if (!ExtractValues(list, path, kind, false, &values, error)) return fail();
  try {
    TStrings row;
    for (std::size_t i = 0; i < values.size(); ++i) {
      TStrings__Add(row, values[i].value.c_str());
      if (i + 1 == values.size() || values[i + 1].group != values[i].group) {
        if (!TBlockArray__Append(blocks->get(), JoinWithChar(separator, quote, row).c_str())) return fail();
        TStrings__Clear(row);
      }
    }
  } catch (const std::bad_alloc&) {
    return fail();
  }
  return 1;
}

void DumpXml(FILE* stream, XmlDocument* document, int follow, int text, int cdata) {
  if (stream == nullptr || document == nullptr) return;
  Dumper(stream, EntryOf(document), follow, text, cdata).Run(document, 0);
}

void DumpXmlRegistry(FILE* stream) {
  if (stream == nullptr) return;
  for (const auto& entry : openDocuments) {
    std::fprintf(stream, "   %s\n", entry->fileName.c_str());
    for (const auto& included : entry->included) {
      std::fprintf(stream, "   %s%s\n", kDumpIndent, included.reference.c_str());
    }
  }
}

const char* XmlErrorText(int code) {
  for (const auto& entry : kXmlErrorTexts) {
    if (entry.code == code) return entry.text;
  }
  return kXmlUnknownErrorText;
}

std::string FormatXmlError(const ExtError* error) { return FormatErrorRecord("XML", error); }

void PrintXmlError(FILE* stream, const ExtError* error) { PrintErrorRecord(stream, "XML", error); }

int AppendXmlError(const char* path, const ExtError* error) { return AppendErrorRecord(path, "XML", error); }
