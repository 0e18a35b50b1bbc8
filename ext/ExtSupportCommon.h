// Helpers shared by the product discovery modules: the text lists of their
// records, the tool search path built from a product's homes, the error a
// failed tool run leaves, and the ODBC data sources of a product's driver.
// Each module keeps its own public operations and calls these for the part
// that is the same in all of them.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>

#include "containers/TText.h"

struct ExtError;
struct OdbcDataSource;

/// A fresh text buffer, or none when memory runs out.
TTextPtr MakeText();
/// Empties a text that may be absent.
void ClearTextIfAny(TText* text);

/// The lists of a discovery record.  CreateOrClearTexts creates each empty
/// one and clears each existing one; when memory runs out it releases them
/// all and returns 0.  ClearTexts empties those that exist, FreeTexts
/// releases them all.
int CreateOrClearTexts(std::span<TTextPtr* const> texts);
void ClearTexts(std::span<TTextPtr* const> texts);
void FreeTexts(std::span<TTextPtr* const> texts);

/// The tool search path of a product: listHomes fills the product's homes
/// (0 when memory runs out); for each home in turn the directory derive
/// gives (none: the home is skipped) is put in front of the text built so
/// far with JoinSearchPath.  Fails with JoinSearchPath's "Path too long"
/// (path then empty), or with ENOMEM and operation as context.
int BuildToolPath(const char* operation, const std::function<int(TText*)>& listHomes,
                  const std::function<std::optional<std::string>(const char*)>& derive, std::string* path,
                  ExtError* error);

/// A listHomes for BuildToolPath from a product's void homes reader.
inline std::function<int(TText*)> ListedBy(void (*getHomes)(TText*)) {
  return [getHomes](TText* homes) {
    getHomes(homes);
    return 1;
  };
}

/// What a failed tool said: its standard-error lines when it wrote any,
/// else its standard output, joined with ";".
std::string ToolComplaint(const TText* output, const TText* errors);
/// Records a failed tool run: code -1, the command line as context and
/// ToolComplaint as message.
void FailWithToolComplaint(const char* commandLine, const TText* output, const TText* errors, ExtError* error);

/// The value of key (case ignored) in the section of the data source dsn.
/// A missing key fails with code -1, operation as context and
/// notFoundMessage; other failures are those of GetAllKeyValuesForDSN, or
/// ENOMEM with operation as context.
int GetDSNValue(const char* operation, const char* dsn, const char* key, const char* notFoundMessage,
                std::string* value, ExtError* error);

/// 1 when the driver description of a data source matches the POSIX pattern.
int DriverMatches(const char* pattern, const OdbcDataSource& source);
