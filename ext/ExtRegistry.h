// The platform registry interface that the SQL Server and planner readers
// consult for installations, instances and data-source servers.  A key is a
// path below a root with backslashes between its parts
// ("SOFTWARE\Microsoft\MSSQLServer\Setup"); every lookup names a view
// (kRegistryDefaultView, then kRegistry32BitView, as the readers do).
//
// This platform keeps no registry: every value read succeeds with an empty
// value and every enumeration succeeds with an empty list, so the readers
// find nothing while the same reader logic serves a platform that has one.
#pragma once

#include <string>

#include "containers/TStrings.h"

struct ExtError;

/// Root keys.
inline constexpr int kRegistryLocalMachine = 0;
inline constexpr int kRegistryClassesRoot = 1;
inline constexpr int kRegistryCurrentUser = 2;

/// Views a lookup is made in.
inline constexpr int kRegistryDefaultView = 0;
inline constexpr int kRegistry32BitView = 2;

/// The value named valueName under key, as text.  Empty on this platform.
int ReadRegistryValue(int root, const char* key, const char* valueName, int view, std::string* value,
                      ExtError* error);
/// The names of the subkeys of key.  Empty on this platform.
int ListRegistryKeys(int root, const char* key, int view, TStrings& subkeys, ExtError* error);
/// The names of the values under key.  Empty on this platform.
int ListRegistryValues(int root, const char* key, int view, TStrings& valueNames, ExtError* error);
