// The registry interface on a platform without a registry: reads answer
// an empty value, enumerations an empty list, both successfully.
#include "ext/ExtRegistry.h"

#include "ext/ExtErrors.h"

int ReadRegistryValue(int /*root*/, const char* /*key*/, const char* /*valueName*/, int /*view*/,
                      std::string* value, ExtError* error) {
  ClearExtError(error);
  if (value != nullptr) value->clear();
  return 1;
}

int ListRegistryKeys(int /*root*/, const char* /*key*/, int /*view*/, TStrings& subkeys, ExtError* error) {
  ClearExtError(error);
  TStrings__Clear(subkeys);
  return 1;
}

int ListRegistryValues(int /*root*/, const char* /*key*/, int /*view*/, TStrings& valueNames, ExtError* error) {
  ClearExtError(error);
  TStrings__Clear(valueNames);
  return 1;
}
