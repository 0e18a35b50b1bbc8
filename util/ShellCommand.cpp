// Quoting of values in shell command lines.
#include "util/ShellCommand.h"

#include <cctype>

namespace {

bool NeedsEscapeInQuotes(char c) { return c == '"' || c == '`' || c == '$' || c == '\\'; }

/// Characters that never mean anything to the shell in a bare word.
bool IsLiteralInWord(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '/' || c == '.' || c == '_' || c == '-' || c == '+' || c == ',' || c == ':' ||
         c == '@' || c == '%' || c == '=' || u >= 0x80;
}

}  // namespace

std::string ShellEscapeInQuotes(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  for (char c : value) {
    if (NeedsEscapeInQuotes(c)) out += '\\';
    out += c;
  }
  return out;
}

std::string ShellQuoted(std::string_view value) { return "\"" + ShellEscapeInQuotes(value) + "\""; }

std::string ShellWord(std::string_view value) {
  if (value.empty()) return "\"\"";
  for (char c : value) {
    if (!IsLiteralInWord(c)) return ShellQuoted(value);
  }
  return std::string(value);
}
