// The installations of this machine as one JSON document.
#include "envprobe/Facts.h"

#include <cerrno>
#include <utility>

#include "containers/TText.h"
#include "envprobe/Report.h"
#include "ext/ExtErrors.h"
#include "lcm/LCM_SysInfo.h"

// Returns the nesting level that an entry's first character marks. That is the index, from 1 to
// kPropertyMaxLevel, of the matching character in kPropertyLevelPrefixes. It is 0 for an empty
// entry or for a first character that matches none, and callers strip the marker only when the
// level is above 0.
int PropertyEntryLevel(std::string_view entry) {
  if (entry.empty()) return 0;
  const char first = entry.front();
  // The printed report indents this legacy marker as level 4 as well.
  if (first == '\x04') return 4;
  for (int level = 1; level <= kPropertyMaxLevel; ++level) {
    if (first == kPropertyLevelPrefixes[static_cast<std::size_t>(level)]) return level;
  }
  return 0;
}

namespace {

// Splits one entry, already stripped of its level marker. Everything after the first
// kPropertyCommentSeparator becomes the comment; the rest splits at its first '=' into key and
// value. Without an '=' the whole rest is the key and the value stays empty.
PropertyNode ParseEntry(std::string_view text) {
  PropertyNode node;
  const std::size_t separator = text.find(kPropertyCommentSeparator);
  if (separator != std::string_view::npos) {
    node.comment = std::string(text.substr(separator + 1));
    text = text.substr(0, separator);
  }
  const std::size_t equals = text.find('=');
  node.key = std::string(text.substr(0, equals));
  if (equals != std::string_view::npos) node.value = std::string(text.substr(equals + 1));
  // An entry with the error key carries an error fact with no code, the comment as its context
  // (empty when there is none) and the value as its message.
  if (node.key == kErrorPropertyKey) node.error = ErrorFact{std::nullopt, node.comment.value_or(""), node.value};
  return node;
}

}  // namespace

// Turns a flat list of level-marked entries into a tree: each entry becomes a child of the nearest
// earlier entry with a lower level. Levels 1, 2, 2, 1 give one top node with two children, then a
// second top node. A jump such as 1 then 3 still makes the 3 a child of the 1.
std::vector<PropertyNode> BuildPropertyTree(const TText& list) {
  std::vector<PropertyNode> top;
  // The chain from a top node down to the entry added last, with levels.
  // Only the last node of each vector on the chain ever gets children, so a
  // vector that grows never moves a node the chain still points to.
  std::vector<std::pair<int, PropertyNode*>> chain;
  for (int64_t i = 0; i < list.count; ++i) {
    std::string_view entry = list.str(i);
    // Empty entries are skipped and leave the chain as it was.
    if (entry.empty()) continue;
    const int level = PropertyEntryLevel(entry);
    if (level > 0) entry.remove_prefix(1);
    while (!chain.empty() && chain.back().first >= level) chain.pop_back();
    std::vector<PropertyNode>& siblings = chain.empty() ? top : chain.back().second->children;
    siblings.push_back(ParseEntry(entry));
    chain.emplace_back(level, &siblings.back());
  }
  return top;
}

namespace {

/// Length of the well-formed UTF-8 sequence at the start of bytes, or 0.
std::size_t Utf8SequenceLength(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const auto continuation = [&](std::size_t i, unsigned char low, unsigned char high) {
    return i < bytes.size() && byte(i) >= low && byte(i) <= high;
  };
  // Callers pass a non-empty view, so byte 0 exists; continuation checks the bounds of the later
  // bytes.
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  // Leads C0 and C1 would only encode overlong two-byte forms, and leads 80 to BF or F5 and above
  // fall through to 0.
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1, 0x80, 0xBF) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    // No overlong forms (E0) and no surrogates (ED).
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
    return continuation(1, low, high) && continuation(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    // No overlong forms (F0) and nothing beyond U+10FFFF (F4).
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
    return continuation(1, low, high) && continuation(2, 0x80, 0xBF) && continuation(3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

constexpr char kReplacementCharacter[] = "\xEF\xBF\xBD";

}  // namespace

std::string JsonString(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() + 2);
  out += '"';
  while (!bytes.empty()) {
    const std::size_t length = Utf8SequenceLength(bytes);
    if (length == 0) {
      out += kReplacementCharacter;
      bytes.remove_prefix(1);
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(bytes.front());
    if (length > 1) {
      out.append(bytes.substr(0, length));
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\b') {
      out += "\\b";
    } else if (c == '\f') {
      out += "\\f";
    } else if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    } else {
      out += static_cast<char>(c);
    }
    bytes.remove_prefix(length);
  }
  out += '"';
  return out;
}

namespace {

/// Builds indented JSON text.  Members are written one per line; an object
/// or array opened with Open is closed with Close at the same depth.
class JsonText {
 public:
  std::string text;

  /// Starts a member ("name": ) or, with an empty name, an array element.
  void Member(std::string_view name) {
    if (!first_) text += ',';
    first_ = false;
    NewLine();
    if (!name.empty()) {
      text += JsonString(name);
      text += ": ";
    }
  }
  void String(std::string_view name, std::string_view value) {
    Member(name);
    text += JsonString(value);
  }
  void Number(std::string_view name, long long value) {
    Member(name);
    text += std::to_string(value);
  }
  // The outermost opener, at depth 0 with no text yet, gets no member prefix, so the document
  // starts with its bracket and no newline.
  void Open(std::string_view name, char bracket) {
    if (depth_ > 0 || !text.empty()) Member(name);
    text += bracket;
    ++depth_;
    first_ = true;
  }
  // Depth drops before NewLine so the closing bracket lines up with its opener. Setting first_
  // makes the next member at the outer depth get its comma, e.g. Open("", '{'), Number("format",
  // 1), Close('}') gives {, a line "  \"format\": 1", then }.
  void Close(char bracket) {
    --depth_;
    // An empty object or array stays on one line: [] or {}.
    if (!first_) NewLine();
    text += bracket;
    first_ = false;
  }

 private:
  void NewLine() {
    text += '\n';
    text.append(static_cast<std::size_t>(depth_) * 2, ' ');
  }

  int depth_ = 0;
  bool first_ = true;
};

void WriteError(JsonText& json, const ErrorFact& error) {
  json.Open("error", '{');
  if (error.code) json.Number("code", *error.code);
  json.String("context", error.context);
  json.String("message", error.message);
  json.Close('}');
}

// Writes each node as an object with key and value always present. Comment and error are written
// only when set, and children recurse into a nested array only when there are any.
void WriteNodes(JsonText& json, std::string_view name, const std::vector<PropertyNode>& nodes) {
  json.Open(name, '[');
  for (const PropertyNode& node : nodes) {
    json.Open("", '{');
    json.String("key", node.key);
    json.String("value", node.value);
    if (node.comment) json.String("comment", *node.comment);
    if (node.error) WriteError(json, *node.error);
    if (!node.children.empty()) WriteNodes(json, "children", node.children);
    json.Close('}');
  }
  json.Close(']');
}

}  // namespace

// Builds the fixed nesting root, products, passes, installations, properties; every Open here is
// paired with a Close at the same depth. The result ends with a newline.
std::string FactsJson(const FactsDocument& document) {
  JsonText json;
  json.Open("", '{');
  json.Number("format", kFactsFormat);
  json.Number("scope", document.scope);
  json.Open("products", '[');
  for (const ProductFact& product : document.products) {
    json.Open("", '{');
    json.String("product", product.product);
    json.String("key", product.key);
    if (product.error) WriteError(json, *product.error);
    json.Open("passes", '[');
    for (const PassFact& pass : product.passes) {
      json.Open("", '{');
      json.String("pass", pass.pass);
      json.String("type", pass.type);
      json.Open("installations", '[');
      for (const InstallationFact& installation : pass.installations) {
        json.Open("", '{');
        json.String("key", installation.key);
        json.String("value", installation.value);
        if (installation.error) WriteError(json, *installation.error);
        WriteNodes(json, "properties", installation.properties);
        json.Close('}');
      }
      json.Close(']');
      json.Close('}');
    }
    json.Close(']');
    json.Close('}');
  }
  json.Close(']');
  json.Close('}');
  json.text += '\n';
  return std::move(json.text);
}

namespace {

ErrorFact ToErrorFact(const ExtError& error) { return ErrorFact{error.code, error.context, error.message}; }

/// The installation key of the key line without its "=".
std::string KeyName(const char* key) {
  std::string name = key != nullptr ? key : "";
  if (!name.empty() && name.back() == '=') name.pop_back();
  return name;
}

}  // namespace

// Rebuilds the document from scratch for the given products. Each product yields up to two passes,
// native then odbc, and skips one whose type is null. Every installation line is listed in each
// pass with its own property tree. A failure to list or collect is stored on that product or
// installation, and printed when errors is given. Gathering goes on, and 0 comes back only when
// the two texts cannot be created.
int GatherFacts(std::span<const Product> products, int scope, FILE* errors, FactsDocument* document,
                ExtError* error) {
  ClearExtError(error);
  document->scope = scope;
  document->products.clear();
  TTextPtr installations;
  TTextPtr properties;
  // Both texts are created once and refilled for every product and installation, so their cell
  // buffers are reused.
  if (!TText__Create(&installations) || !TText__Create(&properties)) {
    SetExtError(ENOMEM, "TText__Create", error);
    return 0;
  }
  // One error record serves every call; each failure is copied into its fact before the next call
  // can overwrite it.
  ExtError failure;
  for (const Product& product : products) {
    ProductFact& productFact = document->products.emplace_back();
    productFact.product = product.nativeType != nullptr ? product.nativeType : "";
    productFact.key = KeyName(product.key);
    if (!ListInstallations(product, installations.get(), &failure)) {
      productFact.error = ToErrorFact(failure);
      if (errors != nullptr) PrintExtError(errors, &failure);
    }
    for (bool native : {true, false}) {
      const char* type = native ? product.nativeType : product.odbcType;
      if (type == nullptr) continue;
      PassFact& pass = productFact.passes.emplace_back();
      pass.pass = native ? "native" : "odbc";
      pass.type = type;
      for (int64_t i = 0; i < installations->count; ++i) {
        const char* installation = installations->line(i);
        InstallationFact& fact = pass.installations.emplace_back();
        fact.key = productFact.key;
        fact.value = installation;
        // Emptied before each collection, because BuildPropertyTree reads the whole text and would
        // otherwise mix in the previous installation's entries.
        TText__Clear(properties.get());
        if (CollectProperties(product, installation, scope, native, properties.get(), &failure)) {
          fact.properties = BuildPropertyTree(*properties);
        } else {
          fact.error = ToErrorFact(failure);
          if (errors != nullptr) PrintExtError(errors, &failure);
        }
      }
    }
  }
  return 1;
}
