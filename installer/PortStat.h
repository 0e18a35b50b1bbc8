// Ports and workstations of the kit's services: the port lines of
// config.txt, and enabled.txt, the list of networks whose workstations the
// services accept, built from host names looked up on this machine.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

/// Identification string of this module for the version display.
extern const char kSccsPortStat[];

inline constexpr const char kConfigFile[] = "config.txt";
inline constexpr const char kConfigTemporary[] = "config.tmp";
inline constexpr const char kEnabledFile[] = "enabled.txt";
/// Largest config.txt read.
inline constexpr std::size_t kConfigFileLimit = 1024 * 1024;

/// The services' port lines: key and offset from the base port.
struct PortKey {
  const char* key;
  int offset;
};
inline constexpr PortKey kPortKeys[] = {
    {"SRV_PortNr", 0}, {"LDF_PortNr", 1}, {"LCM_PortNr", 2}, {"LCS_PortNr", 3}};

/// The config text with its port lines set from base.  A line that is not a
/// comment and holds a key (the first of the table that it holds) is
/// rewritten as "KEY = port" when its first word is that key and its second
/// "="; a line of blanks becomes empty; every other line stays.  *changed
/// tells whether any port line was rewritten.
std::string AdjustPortText(std::string_view text, int base, bool* changed);

/// Rewrites the port lines of file through temporary (in the same
/// directory): the new text is flushed to disk and renamed over file, so a
/// failure leaves file as it was.  When no port line is found the file is
/// not touched.  nullptr on success, else "can't open input file", "can't
/// create temp file" or "failed to rename input file".
const char* AdjustPorts(int base, const char* file, const char* temporary);

/// One network of the host table and the host name that first gave it.
struct HostNetwork {
  std::string network;
  std::string host;
};
/// Most pairs the host table holds.
inline constexpr std::size_t kHostTableMax = 50;

/// The host table (module state, filled by LookupNetwork and AddHosts).
const std::vector<HostNetwork>& HostTable();
void ClearHostTable();

/// Resolves host to its IPv4 address and adds (network, host) to the table,
/// the network being the address with its last number replaced by 0.
/// nullptr on success, else "no IP address available", "unrecoverable
/// error", "temporary error", "name not found", "unexpected IP address
/// format", "internal administration exceeded" or "memory allocation".
const char* LookupNetwork(const char* host);

/// Looks up the local host, then every name of list (separated by blanks,
/// tabs, ',', ':' and ';') not yet in the table (case ignored).  Progress
/// lines from level 1, the local host's failure from level 2.
void AddHosts(const char* list, FILE* errors, FILE* progress, int level);

/// The text of enabled.txt for the table: one line per network, the first
/// host that gave it named.
std::string EnabledFileText(const std::vector<HostNetwork>& table);
/// Writes enabled.txt (path) from the host table: 0 when the table is empty
/// (nothing written), 1 when written, -1 with errno set when it cannot be.
int WriteEnabledFile(const char* path = kEnabledFile);

/// Lowest alternative port accepted at the port prompt.
inline constexpr int kAlternativePortMin = 1001;
/// An answer to the port prompt: a decimal number written exactly as it
/// prints, from kAlternativePortMin to kPortMax.
enum class PortAnswer { kEmpty, kAccepted, kIllegal, kOutOfRange };
PortAnswer CheckAlternativePort(std::string_view answer, int* port);
