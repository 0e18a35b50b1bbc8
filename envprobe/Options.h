// Command-line option parsing the classic POSIX way: options stand before any
// operand, parsing stops at the first word that does not begin with '-' or is
// "-" alone, and "--" ends the options and is consumed.  The parser writes
// its own two diagnostics with the full argv[0].
#pragma once

#include <cstdio>

class OptionParser {
 public:
  /// optstring: letters, each followed by ':' when it takes an argument.
  OptionParser(int argc, char* const* argv, const char* optstring, FILE* diagnostics);
  /// The next option letter; '?' for an unknown letter or a missing
  /// argument; -1 at the end of the options.
  int Next();
  /// The argument of the option just returned.
  const char* Argument() const { return argument_; }
  /// Index of the first word after the options (valid once Next gave -1).
  int Index() const { return index_; }

 private:
  int argc_;
  char* const* argv_;
  const char* optstring_;
  FILE* diagnostics_;
  int index_ = 1;         // word being read
  int position_ = 1;      // character inside that word
  const char* argument_ = nullptr;
};

/// Exit status of the report programs after an invalid scope.
inline constexpr int kExitInvalidScope = 2;

/// The scope of a -z argument (atoi, as the programs always read it): 1 and
/// the scope 0, 1 or 2, or 0 after writing "Invalid option:%d" to
/// diagnostics.
int ParseScopeOption(const char* argument, int* scope, FILE* diagnostics);
