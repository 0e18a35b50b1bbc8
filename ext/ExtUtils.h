// Splitting strings into lists and joining lists into strings.  Product
// readers cut tool output and configuration lines into fields; the property
// and repository code packs a list into one string with a separator byte
// (often 0x01 or 0x02, which cannot occur in the data) and unpacks it again.
//
// Every splitting operation exists for the three list containers (TStrings,
// TText, TBlockArray) and empties its target first.  The TText forms add with
// TText__Add, so a sorted text stays sorted.  Splitting returns 1, or 0 when
// a TText or TBlockArray cannot take a field.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "containers/TBlockArray.h"
#include "containers/TStrings.h"
#include "containers/TText.h"

struct ExtError;

/// Byte separators used across the system.
inline constexpr char kFieldSeparator = '\x01';
inline constexpr char kLevelSeparator = '\x02';
/// Most strings a packed list holds (one count byte).
inline constexpr int64_t kPackedMaxStrings = 255;

/// Cuts at every separator; empty fields and the field after the last
/// separator are kept.  trim 1: each field loses surrounding whitespace.
/// NULL or empty text: nothing.
int SplitByChar(char separator, const char* text, TStrings& target, int trim);
int SplitByChar(char separator, const char* text, TText* target, int trim);
int SplitByChar(char separator, const char* text, TBlockArray* target, int trim);

/// Every maximal run of non-whitespace characters.
int SplitWords(const char* text, TStrings& target);
int SplitWords(const char* text, TText* target);
int SplitWords(const char* text, TBlockArray* target);

/// NULL: nothing; empty: one empty item; else SplitByChar('\n', no trim).
int SplitLines(const char* text, TStrings& target);
int SplitLines(const char* text, TText* target);
int SplitLines(const char* text, TBlockArray* target);

/// Cuts at the earliest delimiter of the list (the longest at equal
/// positions).  Entries are literal strings or the keywords "SPACETAB",
/// "SPACES", "TABS" (a run of spaces and tabs, spaces, tabs).  The text after
/// the last delimiter is the last field.  NULL or empty text: nothing.
int SplitByDelimiters(const char* text, const TStrings& delimiters, TStrings& target);
int SplitByDelimiters(const char* text, const TStrings& delimiters, TText* target);
int SplitByDelimiters(const char* text, const TStrings& delimiters, TBlockArray* target);
int SplitByDelimiters(const char* text, const TText* delimiters, TStrings& target);
int SplitByDelimiters(const char* text, const TText* delimiters, TText* target);
int SplitByDelimiters(const char* text, const TText* delimiters, TBlockArray* target);

/// The items with the separator between them; quote 1 encloses every item in
/// double quotes (no escaping inside).  The TText form has no quoting.
std::string JoinWithChar(char separator, int quote, const TStrings& list);
std::string JoinWithChar(char separator, const TText* list);
std::string JoinWithChar(char separator, int quote, const TBlockArray* list);

/// Items joined with single line feeds.  An empty list gives none and
/// success; 0 with ENOMEM "AllocMemory" when memory runs out.
int JoinLines(const TStrings& list, std::optional<std::string>* out, ExtError* error);
int JoinLines(const TText* list, std::optional<std::string>* out, ExtError* error);
int JoinLines(const TBlockArray* list, std::optional<std::string>* out, ExtError* error);

/// 1 when token is one of the separator-cut fields of text.
int ContainsToken(char separator, const char* token, const char* text);

/// Rewrites a separated line with another separator.  With source ";", double
/// quotes protect separators and are stripped from each field; with target
/// ";", every field is enclosed in double quotes.  NULL text: success, none.
int ConvertSeparators(char source, char target, const char* text, std::optional<std::string>* out,
                      ExtError* error);

/// Packed list: a count byte, then every string with its NUL.  buffer
/// receives the packed bytes, length = 1 + the sum of (length + 1).  A list
/// of more than 255 strings cannot be counted in one byte: 0, buffer empty.
int PackStrings(const TStrings& list, std::string* buffer, int64_t* length);
/// Reads the packed form (the count byte unsigned).  When fewer strings than
/// counted lie within length, reads the buffer from offset 0 as plain
/// NUL-terminated strings instead.  Never reads past length.
void UnpackStrings(const char* buffer, int64_t length, TStrings& target);

/// count + 1 pointers to the list's own strings (not copies), NULL last; for
/// C interfaces such as execv.  Valid while the list is unchanged.
void ToPointerArray(TStrings& list, std::vector<char*>* array);
/// Releases the array only (the strings belong to the list).
void FreePointerArray(std::vector<char*>* array);
