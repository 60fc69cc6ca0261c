#include "atd_rebuild70.h"

#include <span>

#include "fix_up.h"
#include "remap.h"

namespace convert {
namespace {

// ---- The field table. A field is `copied` source bytes followed by zeros up to `size`.

struct AtdField {
  std::uint16_t tag;  // names the field; only the dropped bytes below depend on it
  std::uint32_t copied;
  std::uint32_t size;
};

class FieldTableBuilder : public ListBuilder<AtdField> {
 public:
  using ListBuilder::ListBuilder;

  // A field of the same size in both layouts.
  constexpr FieldTableBuilder& field(std::uint16_t tag, std::uint32_t copied) {
    return field(tag, copied, copied);
  }
  // A field widened to `size`.
  constexpr FieldTableBuilder& field(std::uint16_t tag, std::uint32_t copied, std::uint32_t size) {
    push({tag, copied, size});
    return *this;
  }
  // Consecutive tags `first` to `last`, every field of one shape.
  constexpr FieldTableBuilder& fields(std::uint16_t first, std::uint16_t last, std::uint32_t copied,
                                      std::uint32_t size) {
    for (std::uint32_t tag = first; tag <= last; ++tag)
      field(static_cast<std::uint16_t>(tag), copied, size);
    return *this;
  }
};

// The fields in file order, as tag: copied, or tag: copied/size where the field is widened.
constexpr void describeFields(FieldTableBuilder& t) {
  t.field(0, 672)
      .field(0, 2550, 4000)
      .field(4664, 510, 800)
      .field(5464, 510, 800)
      .field(6264, 255, 400)
      .field(6664, 255, 400)
      .field(7064, 255, 400)
      .fields(289, 295, 32, 50)
      .fields(305, 312, 32, 50)
      .field(8214, 1280)
      .field(8534, 510, 800)
      .field(8934, 755)
      .fields(337, 341, 32, 50)
      .field(342, 32, 51)
      .field(14, 10291)
      .field(20280, 255, 401)
      .field(20680, 100)
      .field(20780, 32, 50)
      .field(21087, 307)
      .field(21137, 32, 50)
      .field(21187, 255, 400)
      .field(21587, 10)
      .field(21597, 32, 50)
      .field(21647, 560)
      .field(22207, 2805, 4400)
      .field(51183, 1084)
      .field(27691, 255, 401)
      .field(28091, 2042)
      .field(30133, 32, 50)
      .field(30293, 160)
      .field(30293, 255, 400)
      .field(30693, 13)
      .field(219, 301)
      .field(257, 2)
      .field(4122, 2)
      .fields(4123, 4124, 6, 6)
      .field(4125, 2)
      .field(258, 1082)
      .field(259, 324)
      .field(260, 12)
      .field(261, 20)
      .field(222, 6, 8)
      .field(32463, 1530, 2400)
      .field(17, 20)
      .field(18, 28)
      .field(19, 3640)
      .field(20, 2, 4)
      .field(21, 255, 400)
      .field(22, 4508)
      .field(23, 76832)
      .field(24, 512)
      .field(25, 880, 1170)
      .field(32, 5)
      .field(33, 1)
      .field(34, 160)
      .field(35, 20)
      .field(36, 32)
      .field(37, 440)
      .field(38, 8)
      .field(39, 2805, 4400)
      .field(40, 1, 2)
      .field(41, 10)
      .field(48, 28)
      .field(49, 64)
      .field(50, 255, 400)
      .field(51, 4)
      .field(52, 800)
      .field(53, 480)
      .field(54, 28)
      .field(55, 8)
      .field(56, 80)
      .field(57, 64)
      .field(64, 4)
      .field(65, 2)
      .field(67, 32, 50)
      .field(68, 480)
      .field(69, 4)
      .field(70, 64)
      .field(71, 84)
      .field(72, 1)
      .field(1162, 1, 3)
      .field(73, 510, 800)
      .field(80, 640)
      .fields(81, 82, 64, 64)
      .fields(83, 85, 32, 32)
      .field(86, 32, 50)
      .field(87, 4, 6)
      .field(88, 300)
      .field(89, 1280)
      .fields(96, 97, 80, 80)
      .field(98, 255, 400)
      .field(99, 32)
      .field(100, 32)
      .field(101, 512)
      .field(102, 32)
      .fields(353, 361, 32, 50)
      .fields(368, 374, 32, 50)
      .field(104, 4);
}

constexpr auto kAtdFields = makeList<FieldTableBuilder, describeFields>();

// Source bytes read and dropped before the field with the tag.
struct DroppedBytes {
  std::uint16_t tag;
  std::uint32_t count;
};
constexpr DroppedBytes kDroppedBefore[] = {
    {14, 1}, {51, 1}, {99, 1}, {219, 1}, {8214, 1}, {34, 2}, {67, 2}, {22, 3},
};

constexpr std::uint32_t droppedBefore(std::uint16_t tag) {
  for (const DroppedBytes& dropped : kDroppedBefore)
    if (dropped.tag == tag) return dropped.count;
  return 0;
}

// The table as a remap list: the dropped bytes are the source gaps, the widening zeros the
// destination gaps before the next field.
constexpr void fieldCopies(RemapListBuilder& list) {
  std::uint32_t read = 0;
  std::uint32_t written = 0;
  for (const AtdField& field : kAtdFields) {
    read += droppedBefore(field.tag);
    list.copy(written, read, field.copied);
    read += field.copied;
    written += field.size;
  }
}

constexpr auto kAtdRemap = makeRemapList<fieldCopies>();

constexpr std::uint32_t fieldBytesWritten() {
  std::uint32_t written = 0;
  for (const AtdField& field : kAtdFields) written += field.size;
  return written;
}

constexpr bool fieldsAreWellFormed() {
  for (const AtdField& field : kAtdFields)
    if (field.copied == 0 || field.size < field.copied) return false;
  // Each tag that drops bytes names exactly one field.
  for (const DroppedBytes& dropped : kDroppedBefore) {
    std::uint32_t uses = 0;
    for (const AtdField& field : kAtdFields) uses += field.tag == dropped.tag ? 1 : 0;
    if (uses != 1) return false;
  }
  return true;
}

static_assert(kAtdFields.size() == 134);
static_assert(fieldsAreWellFormed());
static_assert(remapListRises(kAtdRemap) && kAtdRemap.size() == kAtdFields.size() + 1);
static_assert(remapBytesRead(kAtdRemap) == kAtd70BytesRead);
static_assert(fieldBytesWritten() == kAtd70FieldBytes);
static_assert(remapBytesWritten(kAtdRemap) <= kAtd70FieldBytes);

// ---- The fix-ups, in the order they are made. Offsets count from the first byte of the rebuilt
// data.

constexpr auto kNonzero = FixUpRule::shiftIfNonzero;
constexpr auto kInRange = FixUpRule::shiftIfInRange;

constexpr void describeFixUps(FixUpListBuilder& f) {
  f.words(kNonzero, 33864, 10);              // 1
  f.bytes(21904, 145, 3);                    // 2
  f.words(kNonzero, 31554, 80);              // 3
  f.wordGroups(kNonzero, 10928, 8, 5, 16);   // 4
  f.words(kNonzero, 32428, 2);               // 5
  f.words(kInRange, 29462, 2);               // 6
  f.words(kNonzero, 8222, 640);              // 7
  f.words(kNonzero, 10484, 32);              // 8
  f.words(kNonzero, 10676, 32);              // 9
  f.words(kNonzero, 33884, 2);               // 10
  f.wordGroups(kNonzero, 33892, 400, 2, 6);  // 11
  f.byteGroups(126877, 145, 11, {12});       // 12: 12 and ten zeros
  f.byteGroups(131642, 145, 2, {3, 34});     // 13
  f.words(kNonzero, 130980, 1);              // 14
  f.bytes(136868, 32, 16);                   // 15
  f.words(kNonzero, 132572, 32);             // 16
  f.words(kNonzero, 131932, 320);            // 17
  f.words(kInRange, 40434, 49, 92);          // 18
  f.words(kInRange, 29494, 1);               // 19
  f.words(kNonzero, 135568, 16);             // 20
  f.words(kInRange, 40414, 2401, 32);        // 21
  f.words(kInRange, 32128, 80);              // 22
}

constexpr auto kCompiledAtdFixUps = compileFixUps<describeFixUps>();
constexpr const auto& kAtdFixUps = kCompiledAtdFixUps.list;

// How many fix-ups repeat a shiftIfInRange word made before them (which leaves it as it is);
// -1 when any other two fix-ups touch a common byte, whose order would then matter.
constexpr int repeatedInRangeWords(std::span<const FixUp> list) {
  constexpr std::uint32_t kWords = (kAtd70RebuiltLength + 63) / 64;
  std::array<std::uint64_t, kWords> touched{};
  std::array<std::uint64_t, kWords> inRangeWord{};
  const auto test = [](const auto& bits, std::uint32_t at) {
    return (bits[at / 64] >> (at % 64) & 1u) != 0;
  };
  const auto set = [](auto& bits, std::uint32_t at) {
    bits[at / 64] |= std::uint64_t{1} << (at % 64);
  };
  int repeats = 0;
  for (const FixUp& fixUp : list) {
    if (test(touched, fixUp.offset) || test(touched, fixUp.end() - 1)) {
      if (fixUp.rule != FixUpRule::shiftIfInRange || !test(inRangeWord, fixUp.offset)) return -1;
      ++repeats;
    }
    for (std::uint32_t at = fixUp.offset; at < fixUp.end(); ++at) set(touched, at);
    if (fixUp.rule == FixUpRule::shiftIfInRange) set(inRangeWord, fixUp.offset);
  }
  return repeats;
}

static_assert(countRule(kAtdFixUps, FixUpRule::shiftIfNonzero) ==
              10 + 80 + 8 * 5 + 2 + 640 + 32 + 32 + 2 + 400 * 2 + 1 + 32 + 320 + 16);
static_assert(countRule(kAtdFixUps, FixUpRule::shiftIfInRange) == 2 + 49 + 1 + 2401 + 80);
static_assert(countRule(kAtdFixUps, FixUpRule::setByte) == 145 + 145 * 11 + 145 * 2 + 32);
// Steps 2, 12, 13 and 15 each set consecutive bytes: four byte runs, one copy each.
static_assert(kCompiledAtdFixUps.values.size() == 145 + 145 * 11 + 145 * 2 + 32);
static_assert(runsOfRule(kCompiledAtdFixUps.runs, FixUpRule::setByte) == 4);
// One run a step: step 4's 8 groups of 5 words, step 11's 400 pairs and step 21's 2,401 words
// are each one run.
static_assert(kCompiledAtdFixUps.runs.size() == 22);
static_assert(fixUpExtent(kAtdFixUps) <= kAtd70RebuiltLength);
// Steps 18 and 21 meet on six words (40894 + 736k): the second shift leaves them as they are.
static_assert(repeatedInRangeWords(kAtdFixUps) == 6);

}  // namespace

bool rebuildAtdbckup70(InputFile& input, OutputFile& output) {
  RemapCursor cursor;
  runRemap(input, output, constantPlan<kAtdRemap>(), cursor);
  // The last field's widening, if any, and the zero tail.
  output.putRun(0, kAtd70RebuiltLength - cursor.written);
  const std::uint32_t written = writeFill(output, kAtd70RebuiltLength, 0);

  const auto back = static_cast<std::int64_t>(written);
  return output.seekBy(-back) && applyFixUps(output, kCompiledAtdFixUps) && output.seekBy(back);
}

}  // namespace convert
