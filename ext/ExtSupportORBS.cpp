// ORBS environments: the registered environments, the environment check and
// the reader of the administration database.  The parser works on the bytes
// alone; ReadORBSDatabase only reads the file (bounded) and hands them over.
#include "ext/ExtSupportORBS.h"

#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "containers/TStrings.h"
#include "ext/ExtErrors.h"
#include "ext/ExtFiles.h"
#include "ext/ExtRegistry.h"
#include "ext/ExtSupportINFORMIX.h"

namespace {

/// The fewest bytes a record of each section takes in the file: a count
/// that would need more than the rest of the file is refused at once.
constexpr std::size_t kMinRecordSize[] = {0, 4 + 5 * 4, 3 * 4, 5 * 4 + 2 * 4, 2 * 4};

/// Walks the bytes of the file, section by section, and stops at the first
/// thing that does not fit.  Every length is compared with what is left of
/// the file before anything is copied.
class ORBSParser {
 public:
  // The parser keeps only a view of the bytes, so the caller's buffer must outlive it; recordLimit
  // bounds the bytes of all records that Add produces over the whole parse.
  ORBSParser(std::string_view bytes, char separator, std::size_t recordLimit)
      : bytes_(bytes), separator_(separator), recordLimit_(recordLimit) {}

  /// The failure as text, once a read failed.
  const std::string& failure() const { return failure_; }
  // Fail always writes a message that starts with "section", so a non-empty failure text is the
  // sign that a read failed.
  bool failed() const { return !failure_.empty(); }
  bool outOfMemory() const { return outOfMemory_; }

  /// Starts a section: reads and checks its record count.
  bool Count(int section, uint32_t* count) {
    // Section and record are set before the count is read, so a count that fails reports only
    // "section N", with no record.
    section_ = section;
    record_ = 0;
    if (!Integer(count)) return false;
    const std::size_t left = bytes_.size() - position_;
    // Dividing what is left by the smallest record size avoids multiplying and so cannot overflow.
    // For example, with 100 bytes left in section 2 (12 bytes at least per record), at most 8
    // records fit, so a count of 9 fails. The section must be 1 to 4.
    if (*count > left / kMinRecordSize[section]) {
      return Fail("record count " + std::to_string(*count) + " runs past the end of the file");
    }
    return true;
  }
  void Record(uint32_t record) { record_ = record; }

  bool Integer(uint32_t* value) {
    // position_ only moves after a check like this one, so it never passes the end and the
    // subtraction cannot wrap.
    if (bytes_.size() - position_ < 4) return Fail("an integer runs past the end of the file");
    // The value is little-endian: the bytes 01 02 00 00 give 0x0201, that is 513.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes_.data() + position_);
    *value = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
             static_cast<uint32_t>(p[3]) << 24;
    position_ += 4;
    return true;
  }

  bool String(std::string_view* value) {
    uint32_t length = 0;
    if (!Integer(&length)) return false;
    // The length is checked against the rest of the file before the view is taken. A claimed
    // length of 0xFFFFFFFF fails without allocating, and the value stays a view into bytes_ with
    // no copy.
    if (bytes_.size() - position_ < length) {
      return Fail("a string of " + std::to_string(length) + " bytes runs past the end of the file");
    }
    *value = bytes_.substr(position_, length);
    position_ += length;
    return true;
  }

  /// Entry index (counted from 1) of a table.
  bool Entry(const std::vector<std::string_view>& table, int tableNumber, uint32_t index, std::string_view* value) {
    // Indexes count from 1, so 0 fails too. A table of 3 entries accepts 1 to 3, and index 4 gives
    // "index 4 is outside table 1 (1 to 3)".
    if (index < 1 || index > table.size()) {
      return Fail("index " + std::to_string(index) + " is outside table " + std::to_string(tableNumber) + " (1 to " +
                  std::to_string(table.size()) + ")");
    }
    *value = table[index - 1];
    return true;
  }

  /// Appends a record made of the fields, joined with the separator.
  bool Add(std::initializer_list<std::string_view> fields, TText* list) {
    // The size is the separators (one fewer than the fields) plus the field lengths: "ab", "c" and
    // "" give 2 + 3 = 5 bytes.
    std::size_t size = fields.size() - 1;
    for (std::string_view field : fields) size += field.size();
    // The check is written as a subtraction because total_ never exceeds recordLimit_, so adding
    // could overflow where this cannot.
    if (size > recordLimit_ - total_) {
      return Fail("the records exceed the limit of " + std::to_string(recordLimit_) + " bytes");
    }
    total_ += size;
    // One buffer is reused for every record; the list receives a C-string copy of it.
    record_text_.clear();
    record_text_.reserve(size);
    bool first = true;
    for (std::string_view field : fields) {
      if (!first) record_text_.push_back(separator_);
      record_text_.append(field);
      first = false;
    }
    if (!TText__Append(list, record_text_.c_str())) {
      outOfMemory_ = true;
      return Fail("out of memory");
    }
    return true;
  }

 private:
  // Fail always returns false so that callers can return it. A typical message is "section 3,
  // record 2: index 5 is outside table 1 (1 to 4)".
  bool Fail(const std::string& what) {
    failure_ = "section " + std::to_string(section_);
    if (record_ > 0) failure_ += ", record " + std::to_string(record_);
    failure_ += ": " + what;
    return false;
  }

  std::string_view bytes_;
  std::size_t position_ = 0;
  char separator_;
  std::size_t recordLimit_;
  std::size_t total_ = 0;
  std::string record_text_;
  int section_ = 0;
  uint32_t record_ = 0;
  std::string failure_;
  bool outOfMemory_ = false;
};

// Sections are read in file order because section 3 looks up entries of tables 1 and 2, which hold
// views of earlier records. The first failure returns false and may leave the lists partly filled.
bool ParseSections(ORBSParser& parser, TText* section3, TText* section1, TText* section2, TText* section4) {
  std::vector<std::string_view> table1;
  std::vector<std::string_view> table2;
  uint32_t count = 0;

  if (!parser.Count(1, &count)) return false;
  for (uint32_t r = 1; r <= count; ++r) {
    parser.Record(r);
    uint32_t kind = 0;
    std::string_view a[5];
    if (!parser.Integer(&kind)) return false;
    for (auto& field : a) {
      if (!parser.String(&field)) return false;
    }
    const std::string k = std::to_string(kind);
    // The kind is written in decimal as the last field, after a1 to a5.
    if (!parser.Add({a[0], a[1], a[2], a[3], a[4], k}, section1)) return false;
    table1.push_back(a[0]);
  }

  if (!parser.Count(2, &count)) return false;
  for (uint32_t r = 1; r <= count; ++r) {
    parser.Record(r);
    std::string_view b[3];
    for (auto& field : b) {
      if (!parser.String(&field)) return false;
    }
    // b2 is moved to the front, and table 2 is keyed by it.
    if (!parser.Add({b[1], b[0], b[2]}, section2)) return false;
    table2.push_back(b[1]);
  }

  if (!parser.Count(3, &count)) return false;
  for (uint32_t r = 1; r <= count; ++r) {
    parser.Record(r);
    uint32_t n[5];
    for (auto& value : n) {
      if (!parser.Integer(&value)) return false;
    }
    std::string_view c1, c2, first, second;
    if (!parser.String(&c1) || !parser.String(&c2)) return false;
    // For example, n[0] = 2 picks a1 of the second section-1 record, and n[1] = 1 picks b2 of the
    // first section-2 record.
    if (!parser.Entry(table1, 1, n[0], &first) || !parser.Entry(table2, 2, n[1], &second)) return false;
    const std::string c = std::to_string(n[2]), d = std::to_string(n[3]), e = std::to_string(n[4]);
    if (!parser.Add({c1, first, second, c2, c, d, e}, section3)) return false;
  }

  if (!parser.Count(4, &count)) return false;
  for (uint32_t r = 1; r <= count; ++r) {
    parser.Record(r);
    std::string_view d1, d2;
    if (!parser.String(&d1) || !parser.String(&d2)) return false;
    if (!parser.Add({d1, d2}, section4)) return false;
  }
  return true;
}

// Null lists are skipped, so this can run before the arguments are checked.
void ClearAll(std::initializer_list<TText*> lists) {
  for (TText* list : lists) {
    if (list != nullptr) TText__Clear(list);
  }
}

}  // namespace

int ParseORBSDatabase(std::string_view bytes, char separator, const char* context, std::size_t recordLimit,
                      TText* section3, TText* section1, TText* section2, TText* section4, ExtError* error) {
  ClearExtError(error);
  // The lists are cleared before the null check, so the lists that were given are empty on every
  // failure.
  ClearAll({section3, section1, section2, section4});
  if (section3 == nullptr || section1 == nullptr || section2 == nullptr || section4 == nullptr) {
    SetExtError(EINVAL, "ParseORBSDatabase", error);
    return 0;
  }
  // Only no bytes at all succeed; one to three bytes fail while reading the section-1 count.
  if (bytes.empty()) return 1;
  ORBSParser parser(bytes, separator, recordLimit);
  if (ParseSections(parser, section3, section1, section2, section4)) return 1;
  // Clearing again here drops the records parsed before the failure, so the caller never sees a
  // partial database.
  ClearAll({section3, section1, section2, section4});
  // ENOMEM is reported only when appending a record failed; every malformed input gives -1.
  SetExtError(parser.outOfMemory() ? ENOMEM : -1, context, error);
  SetExtErrorMessage(parser.failure().c_str(), error);
  return 0;
}

void GetORBSHomes(TText* homes) {
  if (homes == nullptr) return;
  TText__Clear(homes);
  TStrings environments;
  ExtError ignored;
  // Registry errors are ignored: a missing key leaves the list empty, and an unreadable
  // environment is skipped.
  if (!ListRegistryKeys(kRegistryLocalMachine, kORBSEnvironmentsKey, kRegistryDefaultView, environments, &ignored)) {
    return;
  }
  for (const std::string& name : environments.items) {
    const std::string key = std::string(kORBSEnvironmentsKey) + "\\" + name;
    std::string path;
    if (!ReadRegistryValue(kRegistryLocalMachine, key.c_str(), kORBSPathValue, kRegistryDefaultView, &path,
                           &ignored) ||
        path.empty() || TText__IndexOf(homes, path.c_str()) >= 0) {
      continue;
    }
    if (CheckORBSHome(path.c_str(), &ignored)) TText__Append(homes, path.c_str());
  }
}

int CheckORBSHome(const char* directory, ExtError* error) {
  ClearExtError(error);
  if (directory == nullptr || !IsDirectory(directory)) {
    // The text "NULL" stands as the error context when no directory is given.
    SetExtError(ENOENT, directory != nullptr ? directory : "NULL", error);
    return 0;
  }
  const std::string file = JoinPath(directory, kORBSDatabaseFile);
  if (!IsRegularFile(file.c_str())) {
    SetExtError(ENOENT, file.c_str(), error);
    return 0;
  }
  return 1;
}

int ReadORBSDatabase(const char* directory, char separator, TText* section3, TText* section1, TText* section2,
                     TText* section4, ExtError* error) {
  ClearExtError(error);
  ClearAll({section3, section1, section2, section4});
  // A null directory is treated as an empty one when the path is joined.
  const std::string file = JoinPath(directory != nullptr ? directory : "", kORBSDatabaseFile);
  std::string bytes;
  // The read is bounded by kMaxORBSDatabaseSize, and its error is passed on unchanged.
  if (!ReadProductFile(file.c_str(), kMaxORBSDatabaseSize, &bytes, error)) return 0;
  return ParseORBSDatabase(bytes, separator, file.c_str(), kMaxORBSRecordBytes, section3, section1, section2,
                           section4, error);
}

int GetORBSInformixVersion(const char* informixDirectory, int scope, std::optional<std::string>* version,
                           ExtError* error) {
  ClearExtError(error);
  // The version is reset first, so it stays empty when the look-up fails.
  if (version != nullptr) version->reset();
  InformixServerInfo info;
  if (!InitInformixServerInfo(&info)) {
    SetExtError(ENOMEM, "InitInformixServerInfo", error);
    return 0;
  }
  const int found = GetInformixServerInfo(informixDirectory, scope, &info, error);
  // The version is read before the record is freed; the record is freed whether or not the look-up
  // succeeded, and the look-up's error and result pass through.
  if (found && version != nullptr) *version = info.version;
  FreeInformixServerInfo(&info);
  return found;
}
