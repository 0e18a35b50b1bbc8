// The text buffer: cell reuse without allocation, the sorted discipline,
// searches, and the file operations with their error reports.
#include "containers/TText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ext/ExtErrors.h"
#include "tests/support/TestSupport.h"
#include "tests/support/CountingAllocator.h"


namespace {

using testsupport::gAllocations;
using testsupport::gFailFromSize;

using Lines = std::vector<std::string>;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Restores the module defaults a test changed.
class TextDefaultsGuard {
 public:
  // Saves capacity, growth and cell size on construction and restores them on destruction. Later
  // texts must not inherit a test's settings.
  TextDefaultsGuard() { TText__GetDefaults(&capacity_, &growth_, &cellSize_); }
  ~TextDefaultsGuard() { TText__SetDefaults(capacity_, growth_, cellSize_); }

 private:
  int64_t capacity_ = 0, growth_ = 0, cellSize_ = 0;
};

Lines Content(const TText* text) {
  Lines lines;
  // Reads only the count lines in use, never the spare cells beyond them.
  for (int64_t i = 0; i < text->count; ++i) lines.push_back(text->line(i));
  return lines;
}

int64_t SumOfLengths(const TText* text) {
  int64_t sum = 0;
  // Recomputes the total from the lines themselves, so totalLength can be checked against it after
  // every edit.
  for (int64_t i = 0; i < text->count; ++i) sum += static_cast<int64_t>(std::strlen(text->line(i)));
  return sum;
}

TTextPtr Make(const Lines& lines) {
  TTextPtr text;
  EXPECT_EQ(TText__Create(&text), 1);
  // Append adds at the end, so Make keeps the given order.
  for (const auto& line : lines) TText__Append(text.get(), line.c_str());
  return text;
}

// Runs fill on the text rounds times and returns the allocations of the
// last round.
template <class Fill>
long AllocationsOfLastRound(int rounds, Fill fill) {
  // Earlier rounds may still allocate while buffers grow to their final sizes. Only the last
  // round's count is returned, so the result shows the steady state.
  long last = 0;
  for (int round = 0; round < rounds; ++round) {
    const long before = gAllocations;
    fill();
    last = gAllocations - before;
  }
  return last;
}

TEST(TText, RefillingReachesZeroAllocations) {
  TTextPtr text;
  ASSERT_EQ(TText__Create(&text), 1);
  Lines lines;
  // 2500 lines of 20 to 109 characters exceed the default capacity of 1000 cells, so the cell
  // array grows twice.
  for (int i = 0; i < 2500; ++i) lines.push_back(std::string(20 + i % 90, static_cast<char>('a' + i % 26)));

  // The first fill allocates (long lines, growth past 1000 cells); that also
  // shows the counter sees this module's allocations.
  const long first = gAllocations;
  for (const auto& line : lines) ASSERT_EQ(TText__Add(text.get(), line.c_str()), 1);
  EXPECT_GT(gAllocations - first, 2500);

  struct Case {
    const char* name;
    std::function<void()> fill;
  };
  // Each case runs three rounds, and its last round must allocate nothing.
  const Case cases[] = {
      {"same lines", [&] {
         TText__Clear(text.get());
         for (const auto& line : lines) TText__Add(text.get(), line.c_str());
       }},
      {"shorter lines", [&] {
         TText__Clear(text.get());
         // Starting at the midpoint adds only the second half of each line, so every line is
         // shorter than before.
         for (const auto& line : lines) TText__Add(text.get(), line.c_str() + line.size() / 2);
       }},
      // Every cell in use holds a buffer for at least 20 characters.
      {"delete and add back", [&] {
         // The deleted index wraps with the shrinking count, so the 300 deletions are spread over
         // the text. The 300 additions then restore the count to 2500.
         for (int i = 0; i < 300; ++i) TText__Delete(text.get(), (i * 7) % text->count);
         for (int i = 0; i < 300; ++i) {
           const std::string& line = lines[static_cast<std::size_t>(i)];
           // The last 20 characters of a line always fit in a buffer already sized for at least
           // 20.
           TText__Add(text.get(), line.c_str() + line.size() - 20);
         }
       }},
      {"put, insert and delete", [&] {
         TText__Put(text.get(), 5, "short");
         TText__Insert(text.get(), "inserted", 3);
         TText__Delete(text.get(), 0);
       }},
  };
  for (const auto& c : cases) EXPECT_EQ(AllocationsOfLastRound(3, c.fill), 0) << c.name;

  EXPECT_EQ(text->count, 2500);
  // totalLength has stayed equal to the real sum of lengths through every reuse.
  EXPECT_EQ(text->totalLength, SumOfLengths(text.get()));
}

// In a sorted text a line lands in whichever cell is spare, so a cell may
// meet a longer line than it held before; but buffers only grow.  Lines of
// 16 to 31 characters make a buffer grow at most twice (to 30 characters,
// then to 31), so however often the text is refilled it allocates at most
// twice per cell in all, where a text without reuse would allocate every line.
TEST(TText, SortedRefillAllocationsAreBoundedByCells) {
  // Without reuse, 30 rounds of 400 lines would allocate 12000 times. The bound below is 800.
  constexpr int kLines = 400;
  constexpr int kRounds = 30;
  Lines lines;
  for (int i = 0; i < kLines; ++i) lines.push_back(std::string(16 + i % 16, static_cast<char>('a' + i % 26)));
  // Shuffling makes the additions arrive out of order, so sorted insertion keeps moving lines
  // between cells.
  std::shuffle(lines.begin(), lines.end(), std::mt19937(3));
  TTextPtr text;
  ASSERT_EQ(TText__Create(&text), 1);
  // Setting the flag before any addition makes every Add insert at its sorted position.
  TText__SetSorted(text.get(), 1);
  const long before = gAllocations;
  for (int round = 0; round < kRounds; ++round) {
    TText__Clear(text.get());
    for (const auto& line : lines) TText__Add(text.get(), line.c_str());
  }
  // At most two allocations per cell over all 30 rounds: 2 × 400 = 800.
  EXPECT_LE(gAllocations - before, 2 * kLines);
  EXPECT_EQ(text->sorted, 1);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(Content(text.get()), lines);
}

TEST(TText, LoadingAgainReusesEveryCell) {
  TempDir dir;
  std::string content;
  // 3000 lines of 30 to 79 characters, each ending in a line feed.
  for (int i = 0; i < 3000; ++i) content += std::string(30 + i % 50, 'x') + "\n";
  WriteFile(dir / "lines.txt", content);
  TTextPtr text;
  ASSERT_EQ(TText__Create(&text), 1);
  ExtError error;
  const std::string path = dir / "lines.txt";
  // Each load first empties the text and refills the same cells, so the count stays at 3000 rather
  // than adding up. The third load must allocate nothing.
  const long last = AllocationsOfLastRound(3, [&] { TText__LoadFromFile(text.get(), path.c_str(), &error); });
  EXPECT_EQ(last, 0);
  EXPECT_EQ(text->count, 3000);
}

TEST(TText, ClearAndDeleteKeepBuffers) {
  const std::string longLine(100, 'l');
  TTextPtr text = Make({"a", longLine, "c"});
  const char* buffer = text->line(1);
  TText__Delete(text.get(), 1);
  EXPECT_EQ(Content(text.get()), (Lines{"a", "c"}));
  // After the delete, totalLength counts only "a" and "c", 1 + 1.
  EXPECT_EQ(text->totalLength, 2);
  // The removed cell waits right behind the lines with its buffer ...
  EXPECT_EQ(text->cells[2].text.data(), buffer);
  // ... and the next line takes it.
  TText__Append(text.get(), "shorter but not short at all");
  // The 28-character line fits in the 100-character buffer, so Append takes the waiting cell
  // instead of allocating.
  EXPECT_EQ(text->line(2), buffer);

  TText__Clear(text.get());
  EXPECT_EQ(text->count, 0);
  // Clear resets the count and total but keeps every cell's buffer.
  EXPECT_EQ(text->totalLength, 0);
  TText__Add(text.get(), "x");
  TText__Add(text.get(), "y");
  TText__Add(text.get(), "shorter than before");
  // The third Add in an unsorted text lands in cell 2. Cell 2 still holds the 100-character
  // buffer, and the 19-character line fits in it.
  EXPECT_EQ(text->line(2), buffer);
}

TEST(TText, UnsortedEditsFollowAModel) {
  TTextPtr text = Make({});
  Lines model;
  std::mt19937 random(11);
  for (int step = 0; step < 4000; ++step) {
    const std::string value = "v" + std::to_string(random() % 1000) + std::string(random() % 30, '-');
    const int64_t count = static_cast<int64_t>(model.size());
    // The index runs from -1 to size+1, so Insert, Put and Delete also meet out-of-range values.
    const int64_t index = static_cast<int64_t>(random() % (model.size() + 3)) - 1;
    const bool inRange = index >= 0 && index < count;
    switch (random() % 4) {
      case 0:
        ASSERT_EQ(TText__Append(text.get(), value.c_str()), 1);
        model.push_back(value);
        break;
      case 1:
        ASSERT_EQ(TText__Insert(text.get(), value.c_str(), index), 1);
        model.insert(inRange ? model.begin() + index : model.end(), value);
        break;
      case 2:
        // Put returns 1 only for an index in range. Otherwise it returns 0 and changes nothing, as
        // the model shows.
        ASSERT_EQ(TText__Put(text.get(), index, value.c_str()), inRange ? 1 : 0);
        if (inRange) model[static_cast<std::size_t>(index)] = value;
        break;
      case 3:
        // Delete ignores an out-of-range index.
        TText__Delete(text.get(), index);
        if (inRange) model.erase(model.begin() + index);
        break;
    }
    ASSERT_EQ(text->count, static_cast<int64_t>(model.size()));
    // totalLength must track every edit, including replacements of different lengths.
    ASSERT_EQ(text->totalLength, SumOfLengths(text.get()));
  }
  EXPECT_EQ(Content(text.get()), model);
  // Growing past 1000 cells shows that the edits crossed a reallocation of the cell array.
  EXPECT_GT(text->capacity(), 1000);  // grew past the first block of cells
  EXPECT_EQ(text->sorted, 0);
}

TEST(TText, SortedTextStaysSorted) {
  TTextPtr text = Make({"pear", "apple", "fig"});
  // Sort orders the lines and sets the sorted flag.
  TText__Sort(text.get());
  ASSERT_EQ(text->sorted, 1);
  EXPECT_EQ(Content(text.get()), (Lines{"apple", "fig", "pear"}));

  std::multiset<std::string> model = {"apple", "fig", "pear"};
  std::mt19937 random(5);
  for (int step = 0; step < 3000; ++step) {
    const std::string value = "k" + std::to_string(random() % 300);
    // The index always names an existing line, so Put and Delete never take the out-of-range path.
    const int64_t index = text->count > 0 ? static_cast<int64_t>(random() % static_cast<uint64_t>(text->count)) : 0;
    switch (random() % 4) {
      case 0:
        ASSERT_EQ(TText__Add(text.get(), value.c_str()), 1);
        model.insert(value);
        break;
      case 1:  // the index of a sorted insertion is ignored
        ASSERT_EQ(TText__Insert(text.get(), value.c_str(), 0), 1);
        model.insert(value);
        break;
      case 2:
        if (text->count == 0) break;
        // The line at index is removed from the model before Put replaces it. erase on a single
        // iterator removes one copy even when duplicates exist. In a sorted text Put may move the
        // new line to keep the order.
        model.erase(model.find(text->line(index)));
        ASSERT_EQ(TText__Put(text.get(), index, value.c_str()), 1);
        model.insert(value);
        break;
      case 3:
        if (text->count == 0) break;
        model.erase(model.find(text->line(index)));
        TText__Delete(text.get(), index);
        break;
    }
    ASSERT_EQ(text->sorted, 1);
    ASSERT_EQ(text->totalLength, SumOfLengths(text.get()));
  }
  EXPECT_EQ(Content(text.get()), Lines(model.begin(), model.end()));

  // A line replaced by another line of the same text.
  TText__Put(text.get(), 0, text->line(text->count - 1));
  const Lines afterPut = Content(text.get());
  EXPECT_TRUE(std::is_sorted(afterPut.begin(), afterPut.end()));

  // Append ignores the order: it puts the line at the end and clears the sorted flag.
  TText__Append(text.get(), "0 first but appended last");
  EXPECT_EQ(text->sorted, 0);
  EXPECT_EQ(Content(text.get()).back(), "0 first but appended last");
  // SetSorted(0) leaves the lines as they are. SetSorted(1) sorts them, which moves the '0' line
  // before every line beginning with a letter.
  TText__SetSorted(text.get(), 0);
  EXPECT_EQ(text->sorted, 0);
  TText__SetSorted(text.get(), 1);
  EXPECT_EQ(Content(text.get()).front(), "0 first but appended last");
}

TEST(TText, UnsortedInsertAndPutClearTheFlag) {
  struct Case {
    const char* name;
    std::function<void(TText*)> edit;
    Lines expected;
  };
  const Case cases[] = {
      {"insert at an index", [](TText* t) { TText__Insert(t, "z", 1); }, {"a", "z", "b"}},
      {"put", [](TText* t) { TText__Put(t, 0, "zz"); }, {"zz", "b"}},
  };
  for (const auto& c : cases) {
    TTextPtr text = Make({"a", "b"});
    // Sorting and then clearing the flag makes the edits below take the unsorted path. There,
    // Insert honours its index, Put replaces in place, and the flag stays 0.
    TText__SetSorted(text.get(), 1);
    TText__SetSorted(text.get(), 0);
    c.edit(text.get());
    EXPECT_EQ(Content(text.get()), c.expected) << c.name;
    EXPECT_EQ(text->sorted, 0) << c.name;
  }
}

TEST(TText, Searches) {
  struct Case {
    Lines lines;
    bool sorted;
    const char* key;
    int found;
    int64_t index;
  };
  // A sorted text searches for a hit or an insertion point. An unsorted text searches line by line
  // and gives -1 when the key is absent. A null key gives 0 and -1.
  const Case finds[] = {
      {{"a", "c"}, true, "b", 0, 1},
      {{"a", "c"}, true, "d", 0, 2},
      {{}, true, "b", 0, 0},
      {{"a", "c"}, true, "c", 1, 1},
      {{"c", "a"}, false, "a", 1, 1},
      {{"c", "a"}, false, "b", 0, -1},
      {{"a"}, false, nullptr, 0, -1},
  };
  for (const auto& c : finds) {
    TTextPtr text = Make(c.lines);
    if (c.sorted) TText__Sort(text.get());
    int64_t index = 42;
    EXPECT_EQ(TText__Find(text.get(), c.key, &index), c.found) << (c.key ? c.key : "NULL");
    EXPECT_EQ(index, c.index) << (c.key ? c.key : "NULL");
  }

  // A sorted text gives the first line beginning with the pattern, and an unsorted text gives the
  // first such line from the front. Unlike Find, a miss sets index to -1 even when the text is
  // sorted.
  const Case prefixes[] = {
      {{"aa", "abc", "b"}, true, "ab", 1, 1},
      {{"b", "abc", "aa"}, false, "ab", 1, 1},
      {{"b", "ab", "abc"}, false, "ab", 1, 1},  // exact match
      {{"aa", "abc", "b"}, true, "c", 0, -1},
  };
  for (const auto& c : prefixes) {
    TTextPtr text = Make(c.lines);
    if (c.sorted) TText__Sort(text.get());
    int64_t index = 42;
    EXPECT_EQ(TText__FindPrefix(text.get(), c.key, &index), c.found) << c.key;
    EXPECT_EQ(index, c.index) << c.key;
  }

  // IndexOf compares case-sensitively. IndexOfNoCase matches "Alpha" at 0 for "ALPHA".
  TTextPtr text = Make({"Alpha", "beta", "alphabet"});
  EXPECT_EQ(TText__IndexOf(text.get(), "alphabet"), 2);
  EXPECT_EQ(TText__IndexOf(text.get(), "ALPHA"), -1);
  EXPECT_EQ(TText__IndexOfNoCase(text.get(), "ALPHA"), 0);
  // A null text gives -1.
  EXPECT_EQ(TText__IndexOf(nullptr, "a"), -1);
  int64_t index = 0;
  int64_t position = 0;
  // "bet" is found at offset 0 of "beta" at index 1, before "alphabet". "hab" is found at offset 3
  // of "alphabet".
  EXPECT_EQ(TText__FindSubstring(text.get(), "bet", &index, &position), 1);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(position, 0);
  EXPECT_EQ(TText__FindSubstring(text.get(), "hab", &index, &position), 1);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(position, 3);
  EXPECT_EQ(TText__FindSubstring(text.get(), "gamma", &index, &position), 0);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(position, -1);
}

TEST(TText, DefaultsShapeNewTexts) {
  TextDefaultsGuard restore;
  int64_t capacity = 0, growth = 0, cellSize = 0;
  TText__GetDefaults(&capacity, &growth, &cellSize);
  EXPECT_EQ(capacity, 1000);
  EXPECT_EQ(growth, 1000);
  EXPECT_EQ(cellSize, 0);

  TText__SetDefaults(2, 3, 64);
  // Each value is checked on its own. Capacity and growth must be positive, while a cell size of 0
  // is accepted (it is the default) but a negative one is ignored.
  TText__SetDefaults(0, -1, -1);  // not positive (cell size: negative): ignored
  TText__GetDefaults(&capacity, &growth, &cellSize);
  EXPECT_EQ(capacity, 2);
  EXPECT_EQ(growth, 3);
  EXPECT_EQ(cellSize, 64);

  TTextPtr text = Make({"a", "b"});
  EXPECT_EQ(text->capacity(), 2);
  // A cell size of 64 pre-sizes each cell's buffer. std::string capacity excludes the terminator,
  // so the check is for at least 63.
  EXPECT_GE(text->cells[0].text.capacity(), 63u);
  // A line of this text added while the cell array grows.
  TText__Add(text.get(), text->line(0));
  // The old capacity of 2 plus growth 3 gives 5.
  EXPECT_EQ(text->capacity(), 5);
  EXPECT_EQ(Content(text.get()), (Lines{"a", "b", "a"}));
  // The cells added by the growth, including the spare cell 4 beyond count, also get the pre-sized
  // buffer.
  EXPECT_GE(text->cells[4].text.capacity(), 63u);

  TTextPtr reused = Make({"old"});
  // On an existing text CreateOrClear keeps the text and empties it. On a null pointer it creates
  // one.
  EXPECT_EQ(TText__CreateOrClear(&reused), 1);
  EXPECT_EQ(reused->count, 0);
  TTextPtr none;
  EXPECT_EQ(TText__CreateOrClear(&none), 1);
  EXPECT_NE(none, nullptr);
  TText__Free(&none);
  EXPECT_EQ(none, nullptr);
  // A second Free on the null pointer must do nothing.
  TText__Free(&none);
}

TEST(TText, AllocationFailureReturnsZeroAndKeepsTheText) {
  TTextPtr text = Make({"a", "b"});
  const std::string longLine(200, 'x');
  // Room for small blocks (the error record's texts) but not for the line.
  gFailFromSize = 150;
  const int appended = TText__Append(text.get(), longLine.c_str());
  const int inserted = TText__Insert(text.get(), longLine.c_str(), 0);
  const int put = TText__Put(text.get(), 1, longLine.c_str());
  TTextPtr created;
  // Create fails under the limit too, returning 0 and leaving the pointer null.
  const int createdResult = TText__Create(&created);
  gFailFromSize = 0;
  EXPECT_EQ(appended, 0);
  EXPECT_EQ(inserted, 0);
  EXPECT_EQ(put, 0);
  EXPECT_EQ(createdResult, 0);
  EXPECT_EQ(created, nullptr);
  // None of the refused edits changed the lines or the total.
  EXPECT_EQ(Content(text.get()), (Lines{"a", "b"}));
  EXPECT_EQ(text->totalLength, 2);

  TempDir dir;
  const std::string path = dir / "long.txt";
  // The file holds "a" followed by the 200-character line, which the limit below refuses.
  WriteFile(path, "a\n" + longLine + "\n");
  ExtError error;
  gFailFromSize = 150;
  const int loaded = TText__LoadFromFile(text.get(), path.c_str(), &error);
  gFailFromSize = 0;
  EXPECT_EQ(loaded, 0);
  EXPECT_EQ(error.code, ENOMEM);
  EXPECT_EQ(std::string(error.context), path);
  // The stale "b" is gone because the load emptied the text before reading. Only "a", read before
  // the failure, remains.
  EXPECT_EQ(Content(text.get()), (Lines{"a"}));  // the lines read before the failure
}

TEST(TText, SaveAppendLoadAndPrint) {
  TempDir dir;
  const std::string path = dir / "text.txt";
  ExtError error;
  TTextPtr text = Make({"one", "", "three"});
  ASSERT_EQ(TText__SaveToFile(text.get(), path.c_str(), &error), 1);
  EXPECT_EQ(ReadFile(path), "one\n\nthree\n");
  ASSERT_EQ(TText__AppendToFile(Make({"four"}).get(), path.c_str(), &error), 1);
  EXPECT_EQ(ReadFile(path), "one\n\nthree\nfour\n");

  // Pieces of long lines, CR LF, a last line without newline; loading into
  // a sorted text sorts.
  WriteFile(path, "x\r\n" + std::string(10000, 'L') + "\nb\n\ny");
  TTextPtr loaded = Make({"stale"});
  ASSERT_EQ(TText__LoadFromFile(loaded.get(), path.c_str(), &error), 1);
  // The CR before the LF is dropped, the 10000-character line becomes pieces of 8191 and 1809, and
  // the empty line is kept. totalLength is 1 + 8191 + 1809 + 1 + 0 + 1 = 10003.
  EXPECT_EQ(Content(loaded.get()), (Lines{"x", std::string(8191, 'L'), std::string(1809, 'L'), "b", "", "y"}));
  EXPECT_EQ(loaded->totalLength, 10003);
  TText__SetSorted(loaded.get(), 1);
  ASSERT_EQ(TText__LoadFromFile(loaded.get(), path.c_str(), &error), 1);
  // Loading into a sorted text sorts bytewise. "" comes first, the 1809-character run of 'L'
  // precedes the 8191-character one because it is its prefix, and upper-case 'L' precedes the
  // lower-case lines.
  EXPECT_EQ(Content(loaded.get()), (Lines{"", std::string(1809, 'L'), std::string(8191, 'L'), "b", "x", "y"}));

  char* buffer = nullptr;
  std::size_t size = 0;
  // open_memstream collects what Print writes into a heap buffer. Closing the stream finalises
  // buffer and size, and the buffer is freed after the comparison.
  FILE* stream = open_memstream(&buffer, &size);
  TText__Print(stream, text.get());
  std::fclose(stream);
  EXPECT_EQ(std::string(buffer, size), "one\n\nthree\n");
  std::free(buffer);
}

TEST(TText, FileErrors) {
  TempDir dir;
  const std::string missing = dir / "missing.txt";
  TTextPtr text = Make({"a"});
  TTextPtr written = Make({"a"});  // the loads below empty text
  TText bare;                      // a text without cell array
  enum class Op { Save, Append, Load };
  struct Case {
    const char* name;
    Op op;
    TText* text;
    const char* file;
    int code;
    std::string context;
  };
  // Rejected arguments report ENOMEM with the function's name as context. Failures of the file
  // itself report errno with the file name as context.
  const Case cases[] = {
      {"save without text", Op::Save, nullptr, missing.c_str(), ENOMEM, "TText__SaveToFile"},
      {"save without cells", Op::Save, &bare, missing.c_str(), ENOMEM, "TText__SaveToFile"},
      {"save without name", Op::Save, text.get(), nullptr, ENOMEM, "TText__SaveToFile"},
      {"save with empty name", Op::Save, text.get(), "", ENOMEM, "TText__SaveToFile"},
      {"append with empty name", Op::Append, text.get(), "", ENOMEM, "TText__AppendToFile"},
      {"append without text", Op::Append, nullptr, missing.c_str(), ENOMEM, "TText__AppendToFile"},
      {"load with empty name", Op::Load, text.get(), "", ENOMEM, "TText__LoadFromFile"},
      {"load without cells", Op::Load, &bare, missing.c_str(), ENOMEM, "TText__LoadFromFile"},
      {"save to a directory", Op::Save, text.get(), dir.path().c_str(), EISDIR, dir.path()},
      {"append to a directory", Op::Append, text.get(), dir.path().c_str(), EISDIR, dir.path()},
      {"load a directory", Op::Load, text.get(), dir.path().c_str(), EISDIR, dir.path()},
      {"load a missing file", Op::Load, text.get(), missing.c_str(), ENOENT, missing},
      {"device full", Op::Save, written.get(), "/dev/full", ENOSPC, "/dev/full"},
  };
  for (const auto& c : cases) {
    ExtError error;
    SetExtError(-1, "previous", &error);
    // result starts at 1 so that a call which never ran would fail the check for 0.
    int result = 1;
    switch (c.op) {
      case Op::Save: result = TText__SaveToFile(c.text, c.file, &error); break;
      case Op::Append: result = TText__AppendToFile(c.text, c.file, &error); break;
      case Op::Load: result = TText__LoadFromFile(c.text, c.file, &error); break;
    }
    EXPECT_EQ(result, 0) << c.name;
    EXPECT_EQ(error.code, c.code) << c.name;
    EXPECT_EQ(std::string(error.context), c.context) << c.name;
    EXPECT_STREQ(error.message, std::strerror(c.code)) << c.name;
  }
  // A failed open has emptied the text.
  EXPECT_EQ(text->count, 0);
  // So has a load refused for its name: no stale lines survive a failure.
  for (const char* name : {static_cast<const char*>(nullptr), ""}) {
    // A null or empty name is refused.
    TTextPtr stale = Make({"old", "lines"});
    ExtError error;
    EXPECT_EQ(TText__LoadFromFile(stale.get(), name, &error), 0);
    EXPECT_EQ(error.code, 12);
    EXPECT_EQ(stale->count, 0) << (name == nullptr ? "NULL" : "empty");
  }
}

}  // namespace
