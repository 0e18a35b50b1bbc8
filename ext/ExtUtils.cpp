// Splitting strings into lists and joining lists into strings.  The cutting
// is done once over std::string_view; small adapters put the fields into the
// three list containers.

#include "ext/ExtUtils.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>

#include "ext/ExtErrors.h"
#include "ext/ExtStrings.h"

namespace {

// The three targets of a split: empty them, add one field.
struct StringsTarget {
  TStrings& list;
  bool Ready() const { return true; }
  void Clear() { TStrings__Clear(list); }
  bool Add(const std::string& field) {
    TStrings__Add(list, field.c_str());
    return true;
  }
};
struct TextTarget {
  // A null text makes Ready false, so the split returns 0 before clearing anything; Add fails when
  // TText__Add returns 0, and that stops the split.
  TText* text;
  bool Ready() const { return text != nullptr; }
  void Clear() { TText__Clear(text); }
  bool Add(const std::string& field) { return TText__Add(text, field.c_str()) != 0; }
};
struct BlockTarget {
  TBlockArray* array;
  bool Ready() const { return array != nullptr; }
  void Clear() { TBlockArray__Clear(array); }
  bool Add(const std::string& field) { return TBlockArray__Append(array, field.c_str()) != 0; }
};

// The cast to unsigned char keeps bytes above 127 from reaching std::isspace as negative values,
// which the C library does not accept.
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string_view TrimView(std::string_view field) {
  while (!field.empty() && IsSpace(field.front())) field.remove_prefix(1);
  while (!field.empty() && IsSpace(field.back())) field.remove_suffix(1);
  return field;
}

// Every separator ends a field, so empty fields survive: "a,,b" gives "a", "", "b", and "a," gives
// "a" then "", because the last pass takes the empty rest before find reports npos. A null or
// empty text leaves the target empty and returns 1.
template <class Target>
int ByChar(char separator, const char* text, Target target, int trim) {
  if (!target.Ready()) return 0;
  target.Clear();
  if (text == nullptr || *text == '\0') return 1;
  std::string_view rest(text);
  std::string field;  // the current field's scratch buffer
  while (true) {
    auto cut = rest.find(separator);
    std::string_view piece = rest.substr(0, cut);
    // Only a trim of exactly 1 trims; both ends lose whitespace, and inner whitespace stays.
    field.assign(trim == 1 ? TrimView(piece) : piece);
    // A failed Add returns 0 and leaves the fields added so far in the target.
    if (!target.Add(field)) return 0;
    if (cut == std::string_view::npos) return 1;
    rest.remove_prefix(cut + 1);
  }
}

// Whitespace runs only separate words, so leading, trailing or repeated blanks give no empty
// words: "  a \t b " gives "a", "b". An empty text gives an empty list.
template <class Target>
int Words(const char* text, Target target) {
  if (!target.Ready()) return 0;
  target.Clear();
  if (text == nullptr) return 1;
  std::string field;
  for (const char* p = text; *p != '\0';) {
    while (*p != '\0' && IsSpace(*p)) ++p;
    const char* start = p;
    while (*p != '\0' && !IsSpace(*p)) ++p;
    // After trailing whitespace the inner scan finds nothing, and this test keeps that empty word
    // out.
    if (p > start) {
      field.assign(start, p);
      if (!target.Add(field)) return 0;
    }
  }
  return 1;
}

template <class Target>
int Lines(const char* text, Target target) {
  if (!target.Ready()) return 0;
  target.Clear();
  if (text == nullptr) return 1;
  // Unlike ByChar, an empty text gives one empty line here, while a null text gives none; "a\n"
  // gives "a" and a final empty line.
  if (*text == '\0') return target.Add(std::string()) ? 1 : 0;
  return ByChar('\n', text, target, 0);
}

// One delimiter of SplitByDelimiters: a literal, or a run of the characters
// of a keyword.
struct Delimiter {
  std::string literal;
  const char* runOf = nullptr;  // the run's characters, or nullptr for a literal
};

// The keywords SPACETAB, SPACES and TABS become runs, so "a \t b" split by SPACETAB cuts once at
// the whole blank run and gives "a", "b". Any other entry, even one holding blanks, is matched as
// written. The run characters are string literals and every literal is copied, so the delimiters
// do not depend on the list they came from.
std::vector<Delimiter> MakeDelimiters(std::vector<std::string_view> entries) {
  std::vector<Delimiter> out;
  for (std::string_view entry : entries) {
    // An empty literal would match everywhere without advancing.
    if (entry.empty()) continue;
    if (entry == "SPACETAB")
      out.push_back({{}, " \t"});
    else if (entry == "SPACES")
      out.push_back({{}, " "});
    else if (entry == "TABS")
      out.push_back({{}, "\t"});
    else
      out.push_back({std::string(entry), nullptr});
  }
  return out;
}

// Each pass takes the earliest match of any delimiter, and at equal positions the longer one: with
// "=" and "==", "a==b" gives "a", "b" rather than "a", "", "b". With no delimiters the whole text
// is one field, and a delimiter at the end leaves a final empty field.
template <class Target>
int ByDelimiters(const char* text, const std::vector<Delimiter>& delimiters, Target target) {
  if (!target.Ready()) return 0;
  target.Clear();
  if (text == nullptr || *text == '\0') return 1;
  std::string_view rest(text);
  std::string field;
  while (true) {
    std::size_t best = std::string_view::npos;
    std::size_t bestLength = 0;
    for (const Delimiter& d : delimiters) {
      std::size_t at, length;
      if (d.runOf != nullptr) {
        at = rest.find_first_of(d.runOf);
        if (at == std::string_view::npos) continue;
        auto end = rest.find_first_not_of(d.runOf, at);
        // A run that reaches the end of the text is as long as the rest.
        length = (end == std::string_view::npos ? rest.size() : end) - at;
      } else {
        at = rest.find(d.literal);
        if (at == std::string_view::npos) continue;
        length = d.literal.size();
      }
      if (at < best || (at == best && length > bestLength)) {
        best = at;
        bestLength = length;
      }
    }
    // When nothing matched, best is npos, so substr takes the whole rest as the last field.
    field.assign(rest.substr(0, best));
    if (!target.Add(field)) return 0;
    if (best == std::string_view::npos) return 1;
    rest.remove_prefix(best + bestLength);
  }
}

// The views point into the list's strings and live only for the call; MakeDelimiters copies every
// literal it keeps.
std::vector<std::string_view> Entries(const TStrings& list) {
  return {list.items.begin(), list.items.end()};
}
std::vector<std::string_view> Entries(const TText* text) {
  std::vector<std::string_view> out;
  if (text != nullptr)
    for (int64_t i = 0; i < text->count; ++i) out.emplace_back(text->str(i));
  return out;
}

// Joins count items given by at(i).
template <class At>
std::string Join(char separator, bool quote, int64_t count, At at) {
  std::size_t total = 0;
  // The reserve counts one separator per item, plus two quotes when quoting, which is one
  // character more than the result needs: quoted "ab" and "c" reserve 9 for the 8 characters of
  // "ab","c".
  for (int64_t i = 0; i < count; ++i) total += at(i).size() + (quote ? 3 : 1);
  std::string out;
  out.reserve(total);
  for (int64_t i = 0; i < count; ++i) {
    if (i > 0) out += separator;
    if (quote) out += '"';
    out += at(i);
    if (quote) out += '"';
  }
  return out;
}

// A null out returns 0 once the error has been cleared. An empty list sets no string and returns
// 1, while one empty item gives an empty string, so callers can tell the two apart. Running out of
// memory leaves no string and sets ENOMEM.
template <class At>
int JoinLinesOf(int64_t count, At at, std::optional<std::string>* out, ExtError* error) {
  if (error != nullptr) ClearExtError(error);
  if (out == nullptr) return 0;
  out->reset();
  if (count <= 0) return 1;
  try {
    *out = Join('\n', false, count, at);
  } catch (const std::bad_alloc&) {
    out->reset();
    if (error != nullptr) SetExtError(ENOMEM, "AllocMemory", error);
    return 0;
  }
  return 1;
}

// The finished field of ConvertSeparators.
void ConvertField(char source, char target, std::string field, std::string& out) {
  if (source == ';') StripQuotes(field);
  if (target == ';') Quote(field);
  out += field;
}

}  // namespace

int SplitByChar(char separator, const char* text, TStrings& target, int trim) {
  return ByChar(separator, text, StringsTarget{target}, trim);
}
int SplitByChar(char separator, const char* text, TText* target, int trim) {
  return ByChar(separator, text, TextTarget{target}, trim);
}
int SplitByChar(char separator, const char* text, TBlockArray* target, int trim) {
  return ByChar(separator, text, BlockTarget{target}, trim);
}

int SplitWords(const char* text, TStrings& target) { return Words(text, StringsTarget{target}); }
int SplitWords(const char* text, TText* target) { return Words(text, TextTarget{target}); }
int SplitWords(const char* text, TBlockArray* target) { return Words(text, BlockTarget{target}); }

int SplitLines(const char* text, TStrings& target) { return Lines(text, StringsTarget{target}); }
int SplitLines(const char* text, TText* target) { return Lines(text, TextTarget{target}); }
int SplitLines(const char* text, TBlockArray* target) { return Lines(text, BlockTarget{target}); }

int SplitByDelimiters(const char* text, const TStrings& delimiters, TStrings& target) {
  return ByDelimiters(text, MakeDelimiters(Entries(delimiters)), StringsTarget{target});
}
int SplitByDelimiters(const char* text, const TStrings& delimiters, TText* target) {
  return ByDelimiters(text, MakeDelimiters(Entries(delimiters)), TextTarget{target});
}
int SplitByDelimiters(const char* text, const TStrings& delimiters, TBlockArray* target) {
  return ByDelimiters(text, MakeDelimiters(Entries(delimiters)), BlockTarget{target});
}
int SplitByDelimiters(const char* text, const TText* delimiters, TStrings& target) {
  return ByDelimiters(text, MakeDelimiters(Entries(delimiters)), StringsTarget{target});
}
int SplitByDelimiters(const char* text, const TText* delimiters, TText* target) {
  return ByDelimiters(text, MakeDelimiters(Entries(delimiters)), TextTarget{target});
}
int SplitByDelimiters(const char* text, const TText* delimiters, TBlockArray* target) {
  return ByDelimiters(text, MakeDelimiters(Entries(delimiters)), BlockTarget{target});
}

std::string JoinWithChar(char separator, int quote, const TStrings& list) {
  return Join(separator, quote == 1, list.count(), [&](int64_t i) -> const std::string& { return list.items[i]; });
}
// This overload never quotes, and a null list gives an empty string.
std::string JoinWithChar(char separator, const TText* list) {
  if (list == nullptr) return {};
  return Join(separator, false, list->count, [&](int64_t i) -> const std::string& { return list->str(i); });
}
std::string JoinWithChar(char separator, int quote, const TBlockArray* list) {
  if (list == nullptr) return {};
  return Join(separator, quote == 1, list->count, [&](int64_t i) -> const std::string& { return list->str(i); });
}

int JoinLines(const TStrings& list, std::optional<std::string>* out, ExtError* error) {
  return JoinLinesOf(list.count(), [&](int64_t i) -> const std::string& { return list.items[i]; }, out, error);
}
int JoinLines(const TText* list, std::optional<std::string>* out, ExtError* error) {
  // A null list counts as empty, so the accessor is never called on it.
  int64_t count = list != nullptr ? list->count : 0;
  return JoinLinesOf(count, [&](int64_t i) -> const std::string& { return list->str(i); }, out, error);
}
int JoinLines(const TBlockArray* list, std::optional<std::string>* out, ExtError* error) {
  int64_t count = list != nullptr ? list->count : 0;
  return JoinLinesOf(count, [&](int64_t i) -> const std::string& { return list->str(i); }, out, error);
}

// Fields are not trimmed, so splitting "a, b" at "," holds " b" with its blank. A null token gives
// 0 without splitting.
int ContainsToken(char separator, const char* token, const char* text) {
  if (token == nullptr) return 0;
  TStrings fields;
  TStrings__Init(fields);
  SplitByChar(separator, text, fields, 0);
  int found = TStrings__IndexOf(fields, token) >= 0 ? 1 : 0;
  TStrings__Free(fields);
  return found;
}

// Each source character outside quotes is written as the target after its field, so source "," and
// target "x" turn "a,b" into the two converted fields joined by "x". A text that ends in the
// source character gets the target but no empty last field, since an empty final field is not
// passed on. A null text gives no string and returns 1.
int ConvertSeparators(char source, char target, const char* text, std::optional<std::string>* out,
                      ExtError* error) {
  if (error != nullptr) ClearExtError(error);
  if (out == nullptr) return 0;
  out->reset();
  if (text == nullptr) return 1;
  try {
    std::string result;
    std::string field;
    bool inQuotes = false;
    for (const char* p = text; *p != '\0'; ++p) {
      // Only a ";" source honours double quotes: each quote toggles a region in which ";" does not
      // cut. The toggle comes before the separator test, and the quote characters stay in the
      // field for StripQuotes.
      if (source == ';' && *p == '"') inQuotes = !inQuotes;
      if (*p == source && !inQuotes) {
        ConvertField(source, target, std::move(field), result);
        result += target;
        field.clear();
      } else {
        field += *p;
      }
    }
    if (!field.empty()) ConvertField(source, target, std::move(field), result);
    result.shrink_to_fit();
    *out = std::move(result);
  } catch (const std::bad_alloc&) {
    out->reset();
    if (error != nullptr) SetExtError(ENOMEM, "AllocMemory", error);
    return 0;
  }
  return 1;
}

// The buffer holds one count byte and then each item with its terminating NUL: "ab" and "c" pack
// to 2, 'a', 'b', 0, 'c', 0, with length 6. A list above kPackedMaxStrings leaves the buffer empty
// and returns 0.
int PackStrings(const TStrings& list, std::string* buffer, int64_t* length) {
  if (length != nullptr) *length = 0;
  if (buffer == nullptr) return 0;
  buffer->clear();
  if (list.count() > kPackedMaxStrings) return 0;
  buffer->push_back(static_cast<char>(static_cast<unsigned char>(list.count())));
  for (const std::string& item : list.items) {
    // An item is stored up to its first NUL, like every C string.
    buffer->append(item.c_str());
    buffer->push_back('\0');
  }
  if (length != nullptr) *length = static_cast<int64_t>(buffer->size());
  return 1;
}

void UnpackStrings(const char* buffer, int64_t length, TStrings& target) {
  TStrings__Clear(target);
  if (buffer == nullptr || length <= 0) return;
  auto size = static_cast<std::size_t>(length);
  // Reads NUL-terminated strings from offset on, at most `limit` of them, as
  // long as each ends within the buffer.  Returns how many were read.
  auto readFrom = [&](std::size_t offset, int64_t limit) {
    int64_t read = 0;
    while (read < limit && offset < size) {
      // A string with no NUL before length is not taken, so reading stops at the last complete
      // string.
      const void* end = std::memchr(buffer + offset, '\0', size - offset);
      if (end == nullptr) break;
      TStrings__Add(target, buffer + offset);
      offset = static_cast<std::size_t>(static_cast<const char*>(end) - buffer) + 1;
      ++read;
    }
    return read;
  };
  int64_t counted = static_cast<unsigned char>(buffer[0]);
  // When the buffer holds fewer complete strings than its count byte says, it is read again from
  // offset 0 as strings without a count byte, up to the last NUL within length.
  if (readFrom(1, counted) < counted) {
    TStrings__Clear(target);
    readFrom(0, INT64_MAX);
  }
}

// The pointers point into the list's own strings and are followed by a null entry; they stay valid
// only while those strings are not changed, added to or removed.
void ToPointerArray(TStrings& list, std::vector<char*>* array) {
  if (array == nullptr) return;
  array->clear();
  array->reserve(list.items.size() + 1);
  for (std::string& item : list.items) array->push_back(item.data());
  array->push_back(nullptr);
}

// Only the vector's storage is released; the strings belong to the list.
void FreePointerArray(std::vector<char*>* array) {
  if (array == nullptr) return;
  array->clear();
  array->shrink_to_fit();
}
