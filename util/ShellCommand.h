// The one place where values are put into shell command lines.  Product
// tools, archive commands and kit scripts run through /bin/sh, so a path or
// argument must never be able to end its word and start another command.
// Ordinary values come out exactly as the documented command lines show them.
#pragma once

#include <string>
#include <string_view>

/// For a value that stands between double quotes in a command line
/// ("\"%s\" -i"): escapes the four characters the shell still interprets
/// there (double quote, backquote, dollar and backslash) with a backslash.
std::string ShellEscapeInQuotes(std::string_view value);

/// For a value that stands as a bare word ("file %s"): returned unchanged
/// when it holds only characters the shell takes literally, otherwise
/// enclosed in double quotes with ShellEscapeInQuotes applied.
std::string ShellWord(std::string_view value);

/// "\"" + ShellEscapeInQuotes(value) + "\"".
std::string ShellQuoted(std::string_view value);
