#include "number_table.h"

#include <gtest/gtest.h>

#include <vector>

#include "block_file_builder.h"
#include "number_tables.h"
#include "work_dir.h"

namespace convert::test {
namespace {

TEST(DigitWordTest, ValueTakesEachCodeModuloTen) {
  struct Case {
    std::uint16_t bits;
    std::uint16_t value;
  };
  const Case cases[] = {
      {0x71AA, 7100}, {0x7244, 7244}, {0x007A, 70},   {0x08AA, 800},  {0x0009, 9}, {0x000A, 0},
      {0x0000, 0},    {0x725F, 7255}, {0xBCDE, 1234}, {0xFFFF, 5555}, {0x0A0A, 0}, {0x00B0, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    EXPECT_EQ(DigitWord{c.bits}.value(), c.value);
  }
}

TEST(DigitWordTest, WordOfANumberRightAlignsItsDigits) {
  EXPECT_EQ(DigitWord::of(7250).bits, 0x725A);
  EXPECT_EQ(DigitWord::of(1000).bits, 0x1AAA);
  EXPECT_EQ(DigitWord::of(800).bits, 0x08AA);
  EXPECT_EQ(DigitWord::of(70).bits, 0x007A);
  EXPECT_EQ(DigitWord::of(0).bits, 0x000A);
  for (int n = 0; n <= 9999; ++n) {
    ASSERT_EQ(DigitWord::of(static_cast<std::uint16_t>(n)).bits, wordOf(n)) << n;
    ASSERT_EQ(DigitWord::of(static_cast<std::uint16_t>(n)).value(), n);
  }
}

TEST(DigitWordTest, DefaultTablesHoldTheirRows) {
  const auto expect = [](std::span<const DigitWord> table, const std::vector<int>& numbers) {
    ASSERT_EQ(table.size(), numbers.size());
    for (std::size_t i = 0; i < numbers.size(); ++i)
      EXPECT_EQ(table[i].bits, wordOf(numbers[i])) << "entry " << i;
  };
  expect(kCnvrt14DefaultTable, defaultNumbers(true));
  expect(kCnvrt4DefaultTable, defaultNumbers(false));
}

ConflictSet conflictsOf(const std::vector<int>& numbers) {
  ConflictSet conflicts;
  for (const int n : numbers) conflicts.markNumber(static_cast<std::uint16_t>(n));
  return conflicts;
}

TEST(ConflictSetTest, MarksEveryNumberInPrefixConflict) {
  struct Range {
    std::uint32_t first, last;
  };
  struct Case {
    int number;
    std::vector<Range> blocked;  // all the values marked, nothing else
  };
  const Case cases[] = {
      {6, {{6, 6}, {60, 69}, {600, 699}, {6000, 6999}}},
      {65, {{6, 6}, {65, 65}, {650, 659}, {6500, 6599}}},
      {650, {{6, 6}, {65, 65}, {650, 650}, {6500, 6509}}},
      {7250, {{7, 7}, {72, 72}, {725, 725}, {7250, 7250}}},
      {0, {{0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    const ConflictSet conflicts = conflictsOf({c.number});
    std::uint32_t blocked = 0;
    for (const auto& range : c.blocked) {
      EXPECT_EQ(conflicts.countFree(range.first, range.last), 0u);
      blocked += range.last - range.first + 1;
    }
    EXPECT_EQ(conflicts.countFree(0, 9999), 10000 - blocked);
  }
  // An empty entry counts as the number 0.
  ConflictSet empty;
  empty.markNumber(DigitWord{0x0000}.value());
  EXPECT_EQ(empty.countFree(1, 9999), 9999u);
  EXPECT_FALSE(empty.isFree(0));
}

TEST(ChooseStartTest, PrefersTheFixedNumbersThenTheThousandsFromSixDown) {
  std::vector<int> full6000;  // 6000..6887 taken: 112 values of the 6000s left
  for (int n = 6000; n <= 6887; ++n) full6000.push_back(n);
  auto with = [](std::vector<int> numbers, std::initializer_list<int> more) {
    numbers.insert(numbers.end(), more);
    return numbers;
  };

  struct Case {
    const char* name;
    std::vector<int> numbers;
    std::uint16_t start;
  };
  const Case cases[] = {
      {"empty table", {}, 7244},
      {"the old table leaves the preferred numbers free", numbersWithoutNewEntries(), 7244},
      {"7250 taken", {7250}, 6000},
      {"7299 taken", {7299}, 6000},
      {"724 blocks 7240..7249", {724}, 6000},
      {"7250 and 6", {7250, 6}, 5000},
      {"7250 and 6, 5, 4, 3, 2", {7250, 6, 5, 4, 3, 2}, 1000},
      {"112 free in the 6000s", with(full6000, {7250, 5, 4, 3, 2, 1}), 6000},
      // Then 7000..9999 are not tried alone: the whole range starts at 1000.
      {"111 free in the 6000s", with(full6000, {7250, 5, 4, 3, 2, 1, 6888}), 1000},
      {"every one-digit number", {1, 2, 3, 4, 5, 6, 7, 8, 9}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(chooseStart(conflictsOf(c.numbers)), c.start);
  }
}

// A table at offset 20 from the stream's position, which stands 20 bytes into a small file.
class AssignNewNumbersTest : public WorkDirTest {
 protected:
  static constexpr std::size_t kLead = 20;
  static constexpr std::uint32_t kTableOffset = 20;
  static constexpr std::size_t kEntries = 542;

  static Bytes fileWith(const std::vector<std::uint16_t>& table) {
    Bytes file = patternData(kLead + kTableOffset, 3);
    std::vector<std::uint16_t> words = table;
    words.resize(kEntries, 0);
    const Bytes entries = wordBytes(words);
    file.insert(file.end(), entries.begin(), entries.end());
    const Bytes tail = patternData(30, 4);
    file.insert(file.end(), tail.begin(), tail.end());
    return file;
  }

  // Runs the pass and yields its result; `after` receives the file.
  std::optional<std::int32_t> run(const Bytes& before, Bytes& after) {
    std::optional<std::int32_t> result;
    {
      OutputFile stream("table.bin");
      for (const std::uint8_t byte : before) stream.put(byte);
      EXPECT_TRUE(stream.seekTo(kLead));
      const NumberTablePass pass{kTableOffset, kEntries, kCnvrt14DefaultTable,
                                 Result::defaultNumbers14};
      if (const std::optional<Result> made = assignNewNumbers(stream, pass))
        result = exportedValue(*made);
      // The stream is back at its start position.
      EXPECT_EQ(stream.get(), before[kLead]);
      EXPECT_TRUE(stream.close());
    }
    after = readFile("table.bin");
    return result;
  }

  // `before` with the two groups of new entries set to `numbers` (112 of them).
  static Bytes withNewNumbers(Bytes before, const std::vector<int>& numbers) {
    const Bytes words = wordBytes(wordsOf(numbers));
    const std::size_t table = kLead + kTableOffset;
    std::copy(words.begin(), words.begin() + 112, before.begin() + table + 2 * 144);
    std::copy(words.begin() + 112, words.end(), before.begin() + table + 2 * 344);
    return before;
  }
  static std::vector<int> run(int first, int last) {
    std::vector<int> numbers;
    for (int n = first; n <= last; ++n) numbers.push_back(n);
    return numbers;
  }
  static std::vector<int> join(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
};

// The old table placed as format 1.4 holds it, with its new entries still 0.
std::vector<std::uint16_t> widenedTable(const std::vector<int>& old) {
  std::vector<std::uint16_t> words = wordsOf(old);
  words.insert(words.begin() + 288, 56, 0);
  words.insert(words.begin() + 144, 56, 0);
  return words;
}

TEST_F(AssignNewNumbersTest, FillsOnlyTheNewEntries) {
  const std::vector<int> old = numbersWithoutNewEntries();
  auto replaced = [&](std::size_t entry, std::uint16_t word) {
    std::vector<std::uint16_t> table = widenedTable(old);
    table.at(entry) = word;
    return table;
  };
  std::vector<std::uint16_t> taken6000 = replaced(541, wordOf(7250));
  for (int i = 0; i < 10; ++i) taken6000.at(462 + static_cast<std::size_t>(i)) = wordOf(6000 + i);

  struct Case {
    const char* name;
    std::vector<std::uint16_t> table;
    std::vector<int> newNumbers;
  };
  const Case cases[] = {
      {"preferred numbers free", widenedTable(old), join(run(7244, 7299), run(7444, 7499))},
      {"7250 present", replaced(541, wordOf(7250)), run(6000, 6111)},
      {"a code of 15 counts as 5: 7255 present", replaced(541, 0x725F), run(6000, 6111)},
      {"6000 to 6009 taken", taken6000, run(6010, 6121)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes before = fileWith(c.table);
    Bytes after;
    EXPECT_EQ(run(before, after), 3);
    EXPECT_EQ(after, withNewNumbers(before, c.newNumbers));
  }
}

// 1..8 block 1000..8999; 90..96 and 98 block 9000..9699 and 9800..9899; 9700..9787 are taken
// one by one. Free: 9788..9799 and 9900..9999, 112 values.
std::vector<int> justEnoughRoom() {
  std::vector<int> numbers{1, 2, 3, 4, 5, 6, 7, 8, 90, 91, 92, 93, 94, 95, 96, 98};
  for (int n = 9700; n <= 9787; ++n) numbers.push_back(n);
  return numbers;
}

TEST_F(AssignNewNumbersTest, TheWholeRangeGivesTheSmallestFreeValues) {
  const Bytes before = fileWith(wordsOf(justEnoughRoom()));
  Bytes after;
  EXPECT_EQ(run(before, after), 3);
  EXPECT_EQ(after, withNewNumbers(before, join(run(9788, 9799), run(9900, 9999))));
}

TEST_F(AssignNewNumbersTest, WithoutRoomTheDefaultsReplaceTheWholeTable) {
  struct Case {
    const char* name;
    std::vector<int> numbers;
  };
  const Case cases[] = {
      {"every one-digit number", run(1, 9)},
      {"111 free values", join(justEnoughRoom(), {9788})},
  };
  const Bytes defaults = wordBytes(wordsOf(defaultNumbers()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes before = fileWith(wordsOf(c.numbers));
    Bytes after;
    EXPECT_EQ(run(before, after), 48);
    Bytes expected = before;
    std::copy(defaults.begin(), defaults.end(), expected.begin() + kLead + kTableOffset);
    EXPECT_EQ(after, expected);
  }
}

TEST_F(AssignNewNumbersTest, ATableCutShortReadsAsFFAndKeepsThePosition) {
  // The file ends inside the table: the missing entries read as 0xFFFF (5555), which blocks
  // nothing of 7244..7299 or 7444..7499.
  Bytes before = fileWith(widenedTable(numbersWithoutNewEntries()));
  before.resize(kLead + kTableOffset + 100);
  Bytes after;
  EXPECT_EQ(run(before, after), 3);
  ASSERT_GE(after.size(), kLead + kTableOffset + 2 * 400);
  EXPECT_EQ(Bytes(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(before.size())),
            before);
}

}  // namespace
}  // namespace convert::test
