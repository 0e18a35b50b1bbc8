// Matching and rewriting text with regular expressions of the system library
// in one of four modes, for the product readers (file names, driver names,
// server names in connection strings).
//
// Not reentrant: one process-wide compiled pattern per engine, replaced at
// every compilation.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

struct ExtError;

/// Regular-expression modes.
inline constexpr int kRegExPosix = 0;  // regcomp / regexec; flags are the regcomp flags
inline constexpr int kRegExBsd = 1;    // re_comp / re_exec; flags are the syntax bits
inline constexpr int kRegExGnu = 2;    // re_compile_pattern / re_search; flags are the syntax bits
inline constexpr int kRegExPlain = 3;  // plain substring, no regular expression

/// The module's own error codes.
inline constexpr int kRegExNullPattern = 800;
inline constexpr int kRegExNullText = 801;
inline constexpr int kRegExUnknownMode = 802;
inline constexpr int kRegExUnexpected = 803;

/// The text of one of the module's codes; "unknown error" for any other.
const char* RegExErrorText(int code);

/// Compiles pattern into the engine of the mode.  Mode 3: nothing to do.
int CompilePattern(int flags, int mode, const char* pattern, ExtError* error);
/// found = 1 when pattern matches somewhere in text, else 0.  An empty
/// pattern is found only in an empty text.
int FindPattern(int flags, int mode, const char* pattern, const char* text, int* found, ExtError* error);
/// Every match of pattern in text replaced literally by replacement (modes
/// 0, 2 and 3).  A NULL pattern, replacement or text, or an empty text, give
/// a copy of the text (none for a NULL text).  An empty match at the current
/// position ends the replacement; the rest is copied unchanged.  On failure
/// out is none.
int ReplacePattern(int flags, int mode, const char* pattern, const char* replacement, const char* text,
                   std::optional<std::string>* out, ExtError* error);

/// "RegEx Error: <code> -> <message> [<context>]".
std::string FormatRegExError(const ExtError* error);
/// When the code is not 0: FormatRegExError's text as one time-stamped line.
void PrintRegExError(FILE* stream, const ExtError* error);
/// When the code is not 0: appends that line to the file.  Returns the code.
int AppendRegExError(const char* path, const ExtError* error);
