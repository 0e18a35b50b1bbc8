// Classic POSIX option parsing for envprobe.
#include "envprobe/Options.h"

#include <cstdlib>
#include <cstring>

OptionParser::OptionParser(int argc, char* const* argv, const char* optstring, FILE* diagnostics)
    : argc_(argc), argv_(argv), optstring_(optstring), diagnostics_(diagnostics) {}

// Next reads one letter per call and keeps its place in index_ (the word) and position_ (the
// letter inside it), so grouped letters work: with optstring "ab:" and words "-ab x", the first
// call gives 'a' and leaves position_ at 2, and the second gives 'b' with Argument "x" and moves
// index_ past both words.
int OptionParser::Next() {
  argument_ = nullptr;
  // The end tests run only at the start of a word; in the middle of "-ab" the next letter is read
  // without them.
  if (position_ == 1) {
    if (index_ >= argc_ || argv_[index_] == nullptr) return -1;
    const char* word = argv_[index_];
    if (word[0] != '-' || word[1] == '\0') return -1;
    if (std::strcmp(word, "--") == 0) {
      ++index_;
      return -1;
    }
  }
  const char* word = argv_[index_];
  unsigned char c = static_cast<unsigned char>(word[position_]);
  // ':' only marks arguments in optstring, so it is never taken as an option letter even though
  // strchr would find it there.
  const char* entry = c == ':' ? nullptr : std::strchr(optstring_, c);
  if (entry == nullptr) {
    std::fprintf(diagnostics_, "%s : illegal option -- %c\n", argv_[0], c);
    if (word[++position_] == '\0') {
      ++index_;
      position_ = 1;
    }
    return '?';
  }
  // An argument is either the rest of the current word ("-zx" gives "x") or the whole next word;
  // in both cases reading resumes at the start of a word.
  if (entry[1] == ':') {
    if (word[position_ + 1] != '\0') {
      argument_ = word + position_ + 1;
      ++index_;
    } else if (index_ + 1 >= argc_ || argv_[index_ + 1] == nullptr) {
      std::fprintf(diagnostics_, "%s : option requires an argument -- %c\n", argv_[0], c);
      ++index_;
      position_ = 1;
      return '?';
    } else {
      argument_ = argv_[index_ + 1];
      index_ += 2;
    }
    position_ = 1;
    return c;
  }
  if (word[++position_] == '\0') {
    ++index_;
    position_ = 1;
  }
  return c;
}

// atoi reads text that is not a number as 0, so such an argument is accepted as scope 0 and
// returns 1.
int ParseScopeOption(const char* argument, int* scope, FILE* diagnostics) {
  constexpr int kMaxScope = 2;
  *scope = std::atoi(argument);
  if (*scope >= 0 && *scope <= kMaxScope) return 1;
  std::fprintf(diagnostics, "Invalid option:%d\n", *scope);
  return 0;
}
