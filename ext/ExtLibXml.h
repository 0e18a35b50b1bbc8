// XML document access: the one door from the rest of the tool kit to the XML
// parser.  Opens XML files (plain or scrambled, optionally validated against
// their DTD), follows references from one document to others through `href`
// attributes, finds elements by name and by a condition on an attribute, a
// text or a CDATA section below them, extracts attribute values, texts and
// CDATA sections, and renders the module's own errors.
//
// Documents opened with OpenXml live in a process-wide registry until
// CloseXml; the documents they reference are owned by the registry entry of
// the opened document.  Not reentrant: the registry and the capture of the
// parser's diagnostics are process-wide, and the tool kit is single-threaded.
//
// Callers never see the parser's own types: documents and nodes are opaque
// pointers here, and only this module includes the parser's headers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "containers/TBlockArray.h"

struct ExtError;
struct _xmlDoc;
struct _xmlNode;

/// A parsed document (opaque).
using XmlDocument = _xmlDoc;
/// One element of a parsed document (opaque).
using XmlNode = _xmlNode;

/// The module's error codes.
inline constexpr int kXmlParseError = 900;    // "error parsing file"
inline constexpr int kXmlDtdError = 901;      // "dtd check error"
inline constexpr int kXmlNotOpen = 902;       // "document not open"

/// Kinds of value a search condition or an extraction looks at.
inline constexpr int kXmlAttribute = 1;  // path "element.attribute"
inline constexpr int kXmlText = 2;       // path "element": its non-blank texts
inline constexpr int kXmlCData = 3;      // path "element": its CDATA sections

/// Most bytes of parser output that become the context of a failed open.
inline constexpr std::size_t kXmlDiagnosticsMax = 2047;

/// How a search condition compares: usePattern 1 matches with FindPattern
/// (patternFlags and patternMode as there), otherwise exact equality; kind
/// says what is compared (kXmlAttribute, kXmlText, kXmlCData).
struct XmlSearchSpec {
  int32_t usePattern;
  int32_t kind;
  int64_t patternFlags;
  int32_t patternMode;
};

/// The result of an element search: the document in which the search ran
/// and the element hits in document order.  An empty result is no list at
/// all (a null XmlNodeListPtr).  The nodes belong to their documents.
struct XmlNodeList {
  XmlDocument* document = nullptr;
  std::vector<XmlNode*> nodes;
};
using XmlNodeListPtr = std::unique_ptr<XmlNodeList>;

/// One extracted value; values of one element occurrence (one record) share
/// a group number.  Group numbers start at 1.
struct XmlValue {
  int64_t group;
  std::string value;
};
using XmlValueList = std::vector<XmlValue>;

/// Parses the file (scrambled 1: read through the scrambled-file reader),
/// resolves its `href` references into included documents and registers it.
/// validate 1 checks the document against its DTD; validityOnly 1 lets only
/// a validity failure (901) fail the open, otherwise any parser diagnostic
/// fails it (901 for a validity failure, else 900) with the diagnostics as
/// context.  A file that cannot be read fails with its errno and the name.
/// Returns the document, or NULL with nothing registered.
XmlDocument* OpenXml(const char* fileName, int validate, int validityOnly, int scrambled, ExtError* error);
/// Frees the document, its included documents and its registry entry and
/// sets *document to NULL.  A document not opened by OpenXml (or already
/// closed): 902 with an empty context, and nothing is freed.
int CloseXml(XmlDocument** document, ExtError* error);
/// OpenXml followed by CloseXml.
int ValidateXml(const char* fileName, int validate, int validityOnly, int scrambled, ExtError* error);

/// Checks a file against its DTD while reading it as a stream, without
/// building the document: memory stays bounded whatever the file's size.
/// The verdict and the codes are those of ValidateXml with validate 1 and
/// the same validityOnly flag: the parser's diagnostics decide, and become
/// the context of a failure (901 for a validity failure, else 900).  They
/// begin with the messages a tree parse gives; the streaming validator may
/// add lines of its own after them, and parsing stops at the first error
/// that ends well-formedness.  Only a regular file is read, opened
/// without blocking; another kind fails with 2 and "not a regular file".
int ValidateXmlStream(const char* fileName, int validityOnly, ExtError* error);

/// A character-encoding function in the parser's shape: converts from
/// *inLength bytes of in into at most *outLength bytes of out, sets both to
/// the bytes consumed and written; returns the bytes written, -1 when out of
/// room before anything was done, -2 for input that cannot be converted.
using XmlEncodingFunction = int (*)(unsigned char* out, int* outLength, const unsigned char* in, int* inLength);
/// Makes an encoding known to the parser under name: input converts from the
/// encoding into UTF-8, output from UTF-8 into it (either may be null).
/// Documents declaring encoding="<name>" are then read with it.  1, or 0
/// when the parser refused the handler.
int RegisterXmlEncodingHandler(const char* name, XmlEncodingFunction input, XmlEncodingFunction output);

/// Element search over the whole document, depth first in document order.
/// An element named elementName is a hit; when conditionPath is non-empty
/// and pattern is given, only if its subtree holds a condition match
/// (XmlSearchSpec).  Unless noFollow is 1, documents referenced by `href`
/// attributes are searched where the reference stands.  FindFirstElement
/// stops at the first hit.  No hit: *nodes is null, result 1.
int FindFirstElement(XmlDocument* document, int noFollow, const char* elementName, const char* conditionPath,
                     const char* pattern, const XmlSearchSpec* searchSpec, XmlNodeListPtr* nodes, ExtError* error);
int FindAllElements(XmlDocument* document, int noFollow, const char* elementName, const char* conditionPath,
                    const char* pattern, const XmlSearchSpec* searchSpec, XmlNodeListPtr* nodes, ExtError* error);
/// The same search rooted at every node of list (the node included); the
/// hits are concatenated.
int FindElementsBelow(const XmlNodeList* list, int noFollow, const char* elementName, const char* conditionPath,
                      const char* pattern, const XmlSearchSpec* searchSpec, XmlNodeListPtr* nodes, ExtError* error);
/// Releases a node list (not the nodes).
void FreeNodeList(XmlNodeListPtr* nodes);

/// Value extraction from the subtrees of the nodes of list, depth first.
/// kXmlAttribute ("element.attribute"): every such attribute is a value and
/// a group of its own, and `href` references lead into the documents they
/// name.  kXmlText / kXmlCData ("element"): every non-blank text (CDATA
/// section) directly below such an element; the elements of one record share
/// a group, which the record's last element (no next sibling) closes.
/// GetFirstValue / GetAllValues: the first value, or all values joined with
/// single line feeds.  No value: *value is none, result 1.
int GetFirstValue(const XmlNodeList* list, const char* path, int kind, std::optional<std::string>* value,
                  ExtError* error);
int GetAllValues(const XmlNodeList* list, const char* path, int kind, std::optional<std::string>* value,
                 ExtError* error);
/// All values with their group numbers, in document order.
int GetValueList(const XmlNodeList* list, const char* path, int kind, XmlValueList* values, ExtError* error);
/// All values; consecutive values of one group form one row, joined with
/// separator (quote 1: every value in double quotes) and appended to
/// *blocks, which is created or emptied first.  Running out of memory: code
/// ENOMEM with context "SelectIntoBlocks" and an empty block array.
int SelectIntoBlocks(const XmlNodeList* list, const char* path, int kind, char separator, int quote,
                     TBlockArrayPtr* blocks, ExtError* error);

/// Debug listing of a document: elements, attributes ("href" replaced by the
/// referenced document when follow is 1), texts and CDATA sections when
/// their flags are 1, indented three spaces per level.
void DumpXml(FILE* stream, XmlDocument* document, int follow, int text, int cdata);
/// Lists the open-document registry: every opened file and, below it, the
/// references of its included documents.
void DumpXmlRegistry(FILE* stream);

/// The text of one of the module's codes; "unknown error" for any other.
const char* XmlErrorText(int code);
/// "XML Error: <code> -> <message> [<context>]".  The module's own codes
/// carry XmlErrorText as message, system errors their strerror text.
std::string FormatXmlError(const ExtError* error);
/// When the code is not 0: FormatXmlError's text as one time-stamped line.
void PrintXmlError(FILE* stream, const ExtError* error);
/// When the code is not 0: appends that line to the file.  Returns the code.
int AppendXmlError(const char* path, const ExtError* error);
