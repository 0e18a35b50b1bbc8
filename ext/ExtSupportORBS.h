// ORBS environments: which environments the machine registers, whether a
// directory is one (it holds the administration database admin/ktlORBS.db),
// and the reader of that binary file, whose first section lists the
// databases (user, home directory, connect alias, description and kind) that
// the ORBS property collector reports.
//
// The administration database is four sections read in order.  Integers are
// 4-byte unsigned little-endian; a string is a 4-byte length and that many
// bytes.  Each section starts with its record count:
//   1: integer K, strings a1 .. a5   -> "a1 a2 a3 a4 a5 K"
//   2: strings b1, b2, b3            -> "b2 b1 b3"
//   3: integers i, j, c, d, e; strings c1, c2
//                                    -> "c1 table1[i] table2[j] c2 c d e"
//   4: strings d1, d2                -> "d1 d2"
// (fields joined with the caller's separator).  Table 1 holds a1 of every
// section-1 record, table 2 b2 of every section-2 record; i and j count from
// 1.  The file belongs to another user and is never trusted: a count, length
// or index that leads outside the file or the tables fails the read, and
// nothing is allocated for what the file merely claims to hold.
//
// Fallible operations clear the caller's ExtError first, fill it on failure
// and return 1 or 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "containers/TText.h"

struct ExtError;

/// The administration database below an environment's directory.
inline constexpr const char* kORBSAdminDirectory = "admin";
inline constexpr const char* kORBSDatabaseFile = "admin/ktlORBS.db";
/// The separator the property collector joins record fields with.
inline constexpr char kORBSFieldSeparator = '\x01';
/// Largest administration database read, and the most bytes the records
/// read from it may hold together (section-3 records repeat table entries,
/// so a small file could otherwise claim an unbounded amount of memory).
inline constexpr int64_t kMaxORBSDatabaseSize = int64_t{64} << 20;
inline constexpr std::size_t kMaxORBSRecordBytes = std::size_t{64} << 20;
/// Registry key whose subkeys are the registered environments, and the value
/// that names an environment's directory.
inline constexpr const char* kORBSEnvironmentsKey = "SOFTWARE\\ORBS\\Environments";
inline constexpr const char* kORBSPathValue = "Path";
/// Database kinds of section-1 records.
inline constexpr int kORBSKindInformix = 0;
inline constexpr int kORBSKindOracle = 1;

/// Parses the bytes of an administration database (see above) into the four
/// lists (each cleared first), the fields of each record joined with
/// separator.  No bytes: four empty lists and success.  A malformed file
/// fails with code -1, context as the context and a message naming the
/// section and record; the lists are then empty.  recordLimit bounds the
/// bytes of all records together.
int ParseORBSDatabase(std::string_view bytes, char separator, const char* context, std::size_t recordLimit,
                      TText* section3, TText* section1, TText* section2, TText* section4, ExtError* error);

/// The environments whose directories the registry names, once each, when
/// CheckORBSHome accepts them.  Empty where the registry is.
void GetORBSHomes(TText* homes);
/// 1 when the directory holds admin/ktlORBS.db as a regular file.  Error 2
/// naming the directory when it is none, else naming that file.
int CheckORBSHome(const char* directory, ExtError* error);
/// Reads <directory>/admin/ktlORBS.db (bounded, regular files only) and
/// parses it with ParseORBSDatabase; the file's path is the context of its
/// errors.
int ReadORBSDatabase(const char* directory, char separator, TText* section3, TText* section1, TText* section2,
                     TText* section4, ExtError* error);

/// The version of the Informix installation that an ORBS database record
/// names, for the ORBS collector's Informix records: GetInformixServerInfo
/// of the installation and scope (its failure is this one's).
int GetORBSInformixVersion(const char* informixDirectory, int scope, std::optional<std::string>* version,
                           ExtError* error);
/// Message of that failure.
