// Conversion of a block file of format 3.0 or 3.1 to format 4.0.
//
// Every header is restamped; six blocks keep their data; ATDbckup is laid out anew (remap, the
// mark list, byte patches, a 64-byte record, nine defaulted bytes, the number table grown from
// 429 to 541 entries), and ATDfrigi keeps only its first data byte.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "atd_mark_list.h"
#include "atd_records.h"
#include "atd_renumber.h"
#include "block_file.h"
#include "block_walk.h"
#include "byte_patch.h"
#include "constant_list.h"
#include "convert/convert.h"
#include "layouts.h"
#include "number_table.h"
#include "remap.h"
#include "steps.h"

using namespace convert;

namespace {

// The typeCode that ck_fmid reports for a format 3.1 source, compared whole. Every other value,
// 48 for format 3.0 among them, is taken as a format 3.0 source.
constexpr std::int32_t kFormat31TypeCode = 0x31;

constexpr std::array<std::uint8_t, 2> kAtdLengthBytes{0xDE, 0xA8};
constexpr std::uint32_t kAtdDataLength = 122536;
static_assert(kAtdDataLength == layouts::fixedLength(layouts::LayoutId::f40, layouts::kAtdbckup));
static_assert(layouts::kEarlyBias + (kAtdLengthBytes[0] << 8 | kAtdLengthBytes[1]) ==
              kAtdDataLength);

// ---- ATDbckup, format 4.0. Offsets count from the block's first data byte, in the source and in
// the destination.

// The remap writes the declared data and one byte past it (the source's last byte); zero fill
// completes record 958.
constexpr std::uint32_t kAtdRemapWritten = kAtdDataLength + 1;
constexpr std::uint8_t kAtdFillByte = 0;
constexpr std::uint32_t kAtdBlockSize = 958 * kRecordSize;
static_assert((kAtdRemapWritten + kRecordSize - 1) / kRecordSize * kRecordSize == kAtdBlockSize);
static_assert(kAtdBlockSize - kAtdRemapWritten == 87);

// The main list: destination, source, count. The number table's first two groups of 144 entries
// each gain 56 zero entries (112 bytes), so from 27866 on the source lies 240 bytes earlier.
constexpr void mainCopies(RemapListBuilder& list) {
  list.copy(0, 0, 1)
      .copy(4, 4, 321)
      .copy(326, 326, 5161)
      .copy(5488, 5488, 2737)
      .copy(8226, 8226, 2151);
  copyAtdRecords(list, kAtdRecordsFrom30, kAtdRecordsFrom30);  // in place, 14 triples each
  list.copy(18472, 18472, 15)
      .copy(18488, 18488, 1)
      .copy(18490, 18490, 23)
      .copy(18514, 18514, 1)
      .copy(18516, 18516, 658)
      .copy(19176, 19176, 4632)
      .copies(23809, 23808, 3, 2, 3, 2)
      .copy(23818, 23814, 4)
      .copy(23824, 23818, 451)
      .copy(24276, 24270, 2471)
      .copy(26748, 26742, 170)
      .copies(26920, 26912, 3, 6, 8, 6)
      .copy(26944, 26930, 101)
      .copy(27048, 27032, 17)
      .copy(27066, 27050, 288)  // number table, entries 0..143
      .copy(27466, 27338, 288)  // entries 200..343
      .copy(27866, 27626, 282)  // entries 400..540
      .copy(28148, 27908, 1)
      .copy(28152, 27912, 329)
      .copy(28484, 28244, 25)
      .copies(28510, 28270, 255, 5, 6)
      .copy(30040, 29800, 47)
      .copies(30088, 29848, 130, 27, 28)
      .copy(33728, 33488, 1)
      .copy(33730, 33490, 255)
      .copies(33988, 33748, 2, 32768, 32768)
      .copy(99524, 99284, 17202)
      .copy(116728, 116488, 3475);
}

// The tails carry on from the main list. A format 3.0 source gives only its last byte, which
// lands just past the declared length; a format 3.1 source gives 34 bytes more.
constexpr void format30Tail(RemapListBuilder& list) { list.copy(122536, 119963, 1); }
constexpr void format31Tail(RemapListBuilder& list) {
  list.copy(122020, 119963, 1).copy(122024, 119964, 32).copy(122536, 119996, 1);
}

// One table holds the three lists one after the other, each with its end marker.
constexpr std::size_t kMainTriples = 670;
constexpr std::size_t kFormat30TailTriples = 1;
constexpr std::size_t kFormat31TailTriples = 3;

constexpr void allLists(RemapListBuilder& list) {
  mainCopies(list);
  list.endList();
  format30Tail(list);
  list.endList();
  format31Tail(list);
  list.endList();
}
constexpr auto kRemapLists = makeList<RemapListBuilder, &allLists>();
static_assert(kRemapLists.size() == kMainTriples + kFormat30TailTriples + kFormat31TailTriples + 3);

constexpr std::span<const RemapTriple> kMainList{kRemapLists.data(), kMainTriples + 1};
constexpr std::span<const RemapTriple> kFormat30Tail{kMainList.data() + kMainList.size(),
                                                     kFormat30TailTriples + 1};
constexpr std::span<const RemapTriple> kFormat31Tail{kFormat30Tail.data() + kFormat30Tail.size(),
                                                     kFormat31TailTriples + 1};

// A tail begins at or after the end of the main list's last copy, in both offsets.
constexpr bool carriesOn(std::span<const RemapTriple> main, std::span<const RemapTriple> tail) {
  return tail[0].source >= remapBytesRead(main) && tail[0].destination >= remapBytesWritten(main);
}
// From destination 27866 to the end of the main list every byte comes from 240 bytes earlier.
constexpr bool shiftedBy240FromTheThirdGroup(std::span<const RemapTriple> main) {
  for (std::size_t i = 0; i + 1 < main.size(); ++i)
    if (main[i].destination >= 27866 && main[i].destination - main[i].source != 240) return false;
  return true;
}

static_assert(remapListRises(kMainList) && remapListRises(kFormat30Tail) &&
              remapListRises(kFormat31Tail));

static_assert(kMainList[0].source == 0 && kMainList[0].destination == 0);
static_assert(remapBytesRead(kMainList) == 119963 && remapBytesWritten(kMainList) == 120203);
static_assert(shiftedBy240FromTheThirdGroup(kMainList));
static_assert(carriesOn(kMainList, kFormat30Tail) && carriesOn(kMainList, kFormat31Tail));
static_assert(remapBytesRead(kFormat30Tail) == 119964 && remapBytesRead(kFormat31Tail) == 119997);
static_assert(remapBytesWritten(kFormat30Tail) == kAtdRemapWritten &&
              remapBytesWritten(kFormat31Tail) == kAtdRemapWritten);

// The number table: 541 entries from 27066, the end of the third group's copy.
static_assert(kCnvrt4NumberTable.tableOffset == 27066);
static_assert(kCnvrt4NumberTable.entryCount == kCnvrt4NumberTable.defaultTable.size());
static_assert(kCnvrt4NumberTable.tableOffset + 2 * kCnvrt4NumberTable.entryCount == 28148);

// ---- Written after the remap, in this order.

constexpr void describePatches(PatchListBuilder& patches) {
  patches
      .bytes(28479, {114, 52})  // "r4"
      .set(23814, 3)
      .fill(120552, 3, 255)
      .bytes(121846, {3, 232})
      .spaced(121849, 2, {2, 33, 4, 30, 4, 90, 60, 4, 3})
      .bytes(121866, {1, 4})
      .set(121869, 3);
}
constexpr auto kPatches = makePatchList<describePatches>();
static_assert(kPatches.size() == 20);
static_assert(kPatches[6].offset == 121846 && kPatches[19].offset == 121869);

// The 64-byte record, eight groups of eight bytes.
constexpr std::uint32_t kRecordOffset = 121952;
constexpr auto kRecord = ByteTable<64>()
                             .row(0, {0x00, 0x00, 0x02, 0x02, 0x00, 0x00, 0x00, 0x00})    // 0
                             .row(8, {0x00, 0x00, 0x02, 0x02, 0x00, 0x00, 0x00, 0x00})    // 1
                             .row(16, {0x00, 0x00, 0x02, 0x02, 0x00, 0x00, 0x00, 0x00})   // 2
                             .row(24, {0x00, 0x04, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00})   // 3
                             .row(32, {0x00, 0x06, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00})   // 4
                             .row(40, {0x00, 0x04, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00})   // 5
                             .row(48, {0x00, 0x04, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00})   // 6
                             .row(56, {0x00, 0x03, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00});  // 7
static_assert(kRecord.ordered() && kRecord.stated() == kRecord.size());
static_assert(kRecordOffset + kRecord.size() <= kAtdDataLength);

// Nine bytes that receive their default where the remap left 0: the last nine of the main list's
// copy (source offsets 119954 to 119962).
constexpr std::uint32_t kDefaultedOffset = 120194;
constexpr std::array<std::uint8_t, 9> kDefaults{5, 24, 24, 10, 10, 10, 10, 5, 5};
static_assert(kDefaultedOffset + kDefaults.size() == remapBytesWritten(kMainList));

static_assert(patchesInsideData(kPatches, kAtdDataLength) &&
              patchesInsideData(kAtdMarkList, kAtdDataLength));

bool applyDefaults(OutputFile& destination) {
  for (std::uint32_t i = 0; i < kDefaults.size(); ++i) {
    std::uint8_t byte = 0;
    if (!readBytesAt(destination, kDefaultedOffset + i, std::span(&byte, 1))) return false;
    if (byte == 0 && !writeBytesAt(destination, kDefaultedOffset + i, std::span(&kDefaults[i], 1)))
      return false;
  }
  return true;
}

// The source stands at ATDbckup's first data byte, the destination after the new header. The
// remap reads its fixed count whatever the source's length says. Yields the number table's
// result, or nothing when the destination refused a seek.
std::optional<Result> rebuildAtdbckup(InputFile& source, OutputFile& destination,
                                      const StepContext& context) {
  const bool fromFormat31 = context.typeCode == kFormat31TypeCode;
  RemapCursor cursor;
  runRemap(source, destination, constantPlan<kMainList>(), cursor);
  if (fromFormat31)
    runRemap(source, destination, constantPlan<kFormat31Tail, kMainList>(), cursor);
  else
    runRemap(source, destination, constantPlan<kFormat30Tail, kMainList>(), cursor);
  return renumberAtdbckup(
      destination, cursor.written, kAtdFillByte, kCnvrt4NumberTable, [](OutputFile& data) {
        return applyPatches(data, kAtdMarkList) && applyPatches(data, kPatches) &&
               writeBytesAt(data, kRecordOffset, kRecord.bytes()) && applyDefaults(data);
      });
}

constexpr BlockWalk kWalk{
    .formatId = layouts::formatIdBytes(layouts::LayoutId::f40),
    .clearVersionText = true,
    .fillByte = 0xBB,
    .reports = Reports::rebuild,
    .blocks = {{
        {.tag = {0x93, 0x7C, 0xD4}},  // TMxlt1
        {.tag = {0x93, 0xD5, 0x54}},  // TMxlt2
        {.tag = {0x92, 0x77, 0x8C}},  // TMxlt3
        {.tag = {0x92, 0xD0, 0x0C}},  // TMxlt4
        {.tag = {0x92, 0x2B, 0x84}},  // TMbckup
        {.tag = {0x90, 0x20, 0x50},   // ATDbckup
         .lengthBytes = kAtdLengthBytes,
         .data = rebuiltBy(rebuildAtdbckup)},
        {.tag = {0x94, 0x30, 0x2C}},        // TMMbckup
        firstByteOnly({0x91, 0xFC, 0xF6}),  // ATDfrigi
    }},
};
static_assert(isWellFormed(kWalk));

}  // namespace

StepOutcome convert::steps::cnvrt4(std::span<const std::uint8_t> input, ConverterContext& context,
                                   std::int32_t typeCode) {
  return walkInMemory(context, input, kWalk, typeCode);
}

int32_t CONVERT_CALL cnvrt4(const char* srcPath, const char* dstPath, int32_t typeCode) {
  // The result does not depend on whether the source could be deleted.
  return exportedValue(runBlockWalk(srcPath, dstPath, kWalk, typeCode));
}
