// Conversion of a block file of format 1.2 or 1.3 to format 1.4.
//
// Every header is restamped; six blocks keep their data; ATDbckup is laid out anew (remap, byte
// patches, a run of 0xFF, a five-byte copy, the number table grown from 430 to 542 entries), and
// ATDfrigi keeps only its first data byte.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "atd_records.h"
#include "atd_renumber.h"
#include "block_file.h"
#include "block_walk.h"
#include "byte_patch.h"
#include "convert/convert.h"
#include "layouts.h"
#include "number_table.h"
#include "remap.h"
#include "steps.h"

using namespace convert;

namespace {

constexpr std::uint8_t kFillByte = 0xBB;

// The typeCode that ck_fmid reports for a format 1.2 source; only its low 16 bits are compared.
constexpr std::uint16_t kFormat12TypeCode = 18;

// ---- ATDbckup, format 1.4. Offsets count from the block's first data byte.

constexpr std::array<std::uint8_t, 2> kAtdLengthBytes{0xD4, 0xE1};
constexpr std::uint32_t kAtdDataLength = 120033;
static_assert(kAtdDataLength == layouts::fixedLength(layouts::LayoutId::f14, layouts::kAtdbckup));
static_assert(layouts::kEarlyBias + (kAtdLengthBytes[0] << 8 | kAtdLengthBytes[1]) ==
              kAtdDataLength);
// The remap's last copy writes one byte just past the data length; the fill completes record 938.
constexpr std::uint32_t kAtdRemapWritten = kAtdDataLength + 1;
constexpr std::uint32_t kAtdBlockSize = 938 * kRecordSize;
static_assert((kAtdRemapWritten + kRecordSize - 1) / kRecordSize * kRecordSize == kAtdBlockSize);

constexpr std::uint32_t kFfRunOffset = 118420;
constexpr std::uint32_t kFfRunLength = 1530;
constexpr std::uint32_t kCopiedFrom = 28443;  // five bytes, copied to 120024..120028
constexpr std::uint32_t kCopiedTo = 120024;
constexpr std::uint32_t kCopiedLength = 5;
constexpr std::array<std::uint8_t, 2> kLayoutMark{0x72, 0x34};  // "r4", after the copy

// The copies of both lists: destination, source, count. From destination 27436 on the source
// lies 112 bytes earlier and from 27836 on 224 bytes earlier: the number table's first two groups
// gain 56 zero entries each.
constexpr void commonCopies(RemapListBuilder& list) {
  list.copy(0, 0, 1)
      .copy(2, 2, 321)
      .copy(324, 324, 5161)
      .copy(5486, 5486, 2737)
      .copy(8224, 8224, 2151);
  copyAtdRecords(list, kAtdRecordsTo20, kAtdRecordsTo20);  // in place
  list.copy(18610, 18610, 14)
      .copy(18626, 18626, 1)
      .copy(18630, 18630, 74)
      .copy(18706, 18706, 1)
      .copy(18710, 18710, 409)
      .copy(19122, 19122, 5189)
      .copy(24312, 24312, 2471)
      .copies(26786, 26786, 17, 10, 12)
      .copies(26990, 26990, 3, 6, 8)
      .copy(27014, 27014, 1)
      .copy(27018, 27018, 17)
      .copy(27036, 27036, 288)  // number table, entries 0..143
      .copy(27436, 27324, 288)  // entries 200..343
      .copy(27836, 27612, 284)  // entries 400..541
      .copy(28120, 27896, 355)
      .copies(28478, 28254, 255, 5, 8)
      .copy(30518, 30294, 47)
      .copies(30566, 30342, 130, 27, 28)
      .copy(34206, 33982, 65536)
      .copy(99742, 99518, 17473)
      .copy(117216, 116992, 441)
      .copy(117660, 117436, 4)
      .copies(117666, 117442, 7, 2, 4);
}

constexpr void format13Copies(RemapListBuilder& list) {
  commonCopies(list);
  list.copy(117694, 117470, 11)
      .copy(117706, 117482, 31)
      .copy(117740, 117516, 34)
      .copy(117776, 117552, 126)
      .copy(117904, 117680, 153)
      .copy(118058, 117834, 205)
      .copies(118264, 118040, 39, 3, 4)
      .copy(118420, 118196, 1531)
      .copies(119952, 119728, 17, 2, 4)
      .copy(120020, 119796, 1)
      .copy(120033, 119797, 1);
}

constexpr void format12Copies(RemapListBuilder& list) {
  commonCopies(list);
  list.copy(120033, 117470, 1);
}

constexpr auto kFormat13Remap = makeRemapList<format13Copies>();
constexpr auto kFormat12Remap = makeRemapList<format12Copies>();

// Every copy but the last lies 0, 112 or 224 bytes further on in the destination, as the number
// table's two new groups push it.
constexpr bool shiftsFollowTheNumberTable(std::span<const RemapTriple> list) {
  for (std::size_t i = 0; i + 2 < list.size(); ++i) {
    const RemapTriple& t = list[i];
    const std::uint32_t shift = t.destination < 27436 ? 0 : t.destination < 27836 ? 112 : 224;
    if (t.destination - t.source != shift) return false;
  }
  return true;
}

static_assert(remapListRises(kFormat13Remap) && remapListRises(kFormat12Remap));
static_assert(kFormat13Remap[0].destination == 0 && kFormat12Remap[0].destination == 0);
static_assert(shiftsFollowTheNumberTable(kFormat13Remap) &&
              shiftsFollowTheNumberTable(kFormat12Remap));
static_assert(remapBytesWritten(kFormat13Remap) == kAtdRemapWritten &&
              remapBytesWritten(kFormat12Remap) == kAtdRemapWritten);
static_assert(remapBytesRead(kFormat13Remap) == 119798);
static_assert(remapBytesRead(kFormat12Remap) == 117471);

// ---- Patches. A format 1.3 source gets group 1 alone, a format 1.2 source all nine groups.

constexpr void patchGroup1(PatchListBuilder& patches) { patches.fill(120021, 3, 0); }

constexpr void allPatchGroups(PatchListBuilder& patches) {
  patchGroup1(patches);
  // 2
  patches.set(117661, 1)
      .bytes(117666, {1, 255})
      .bytes(117670, {2, 3})
      .bytes(117674, {3, 255})
      .bytes(117678, {4, 3})
      .bytes(117682, {5, 255})
      .bytes(117686, {6, 255})
      .set(117691, 255);
  // 3
  patches.set(117704, 1)
      .bytes(117706, {0, 50})
      .fill(117708, 4, 1)
      .fill(117712, 8, 2)
      .fill(117720, 4, 3)
      .set(117736, 1)
      .bytes(117740, {2, 1, 1})
      .fill(117743, 6, 0)
      .bytes(117749, {60, 1, 44, 0, 200, 0, 220, 0, 220, 1, 244, 0, 20, 0, 0});
  // 4
  patches.set(117789, 32)
      .spaced(117817, 2, {48, 57, 50, 56})
      .spaced(117847, 2, {64, 67})
      .set(117853, 68)
      .spaced(117879, 2, {2, 3, 4, 1, 2, 4, 4, 4})
      .set(117897, 2);
  // 5
  patches.set(118056, 2).bytes(118058, {0, 1});
  // 6
  patches.repeat(118070, 18, 8, {1, 23, 50, 0, 0, 40, 7, 208});
  // 7
  patches.bytes(118214, {0, 60});
  // 8: eight 20-byte records written whole
  patches.record(118260 + 20 * 0, 20, {1, 4, 40, 0, 2, 0, 120, 0, 4})
      .record(118260 + 20 * 1, 20, {1, 4, 40, 0, 2, 0, 120, 0, 4})
      .record(118260 + 20 * 2, 20, {1, 3, 10, 0, 2, 0, 10, 0, 4})
      .record(118260 + 20 * 3, 20, {3, 1})
      .record(118260 + 20 * 4, 20, {3, 2})
      .record(118260 + 20 * 5, 20, {1, 5, 10, 0, 1, 6, 10, 0, 4})
      .record(118260 + 20 * 6, 20, {1, 3, 10, 0, 2, 0, 10, 0, 4})
      .record(118260 + 20 * 7, 20, {1, 3, 20, 0, 2, 0, 20, 0, 4});
  // 9
  patches.set(119950, 1).repeat(119952, 17, 4, {12, 48});
}

constexpr auto kFormat13Patches = makePatchList<patchGroup1>();
constexpr auto kFormat12Patches = makePatchList<allPatchGroups>();
// Groups 1 to 9 patch 3, 14, 44, 17, 3, 144, 2, 160 and 35 bytes.
static_assert(kFormat13Patches.size() == 3);
static_assert(kFormat12Patches.size() == 3 + 14 + 44 + 17 + 3 + 144 + 2 + 160 + 35);
static_assert(patchesInsideData(kFormat12Patches, kAtdDataLength));

static_assert(kCnvrt14NumberTable.entryCount == kCnvrt14NumberTable.defaultTable.size());

// Written after the remap, from ATDbckup's first data byte: the patches, the run of 0xFF, and the
// five copied bytes followed by the layout mark.
bool writeEdits(OutputFile& data, std::span<const BytePatch> patches) {
  if (!applyPatches(data, patches) || !writeRunAt(data, kFfRunOffset, 0xFF, kFfRunLength))
    return false;
  std::array<std::uint8_t, kCopiedLength + kLayoutMark.size()> tail{};
  if (!readBytesAt(data, kCopiedFrom, std::span(tail).first(kCopiedLength))) return false;
  tail[kCopiedLength] = kLayoutMark[0];
  tail[kCopiedLength + 1] = kLayoutMark[1];
  return writeBytesAt(data, kCopiedTo, tail);
}

// The source stands at ATDbckup's first data byte, the destination after the new header. Yields
// the number table's result, or nothing when the destination refused a seek.
std::optional<Result> rebuildAtdbckup(InputFile& source, OutputFile& destination,
                                      const StepContext& context) {
  // Any typeCode but 18 is taken as a format 1.3 source: its remap list and patch group 1.
  const bool fromFormat12 = static_cast<std::uint16_t>(context.typeCode) == kFormat12TypeCode;
  RemapCursor cursor;
  if (fromFormat12)
    runRemap(source, destination, constantPlan<kFormat12Remap>(), cursor);
  else
    runRemap(source, destination, constantPlan<kFormat13Remap>(), cursor);
  const std::span<const BytePatch> patches = fromFormat12
                                                 ? std::span<const BytePatch>(kFormat12Patches)
                                                 : std::span<const BytePatch>(kFormat13Patches);
  return renumberAtdbckup(destination, cursor.written, kFillByte, kCnvrt14NumberTable,
                          [&](OutputFile& data) { return writeEdits(data, patches); });
}

// Every header restamped; the six copied blocks and ATDfrigi's one byte are filled with 0xBB.
constexpr BlockWalk kWalk{
    .formatId = layouts::formatIdBytes(layouts::LayoutId::f14),
    .clearVersionText = true,
    .fillByte = kFillByte,
    .oneByteFill = kFillByte,
    .reports = Reports::rebuild,
    .blocks = {{
        {.tag = {0x10, 0x15, 0x94}},  // TMxlt1
        {.tag = {0x10, 0x7F, 0x94}},  // TMxlt2
        {.tag = {0x16, 0x2A, 0x48}},  // TMxlt3
        {.tag = {0x16, 0x94, 0x48}},  // TMxlt4
        {.tag = {0x15, 0xD4, 0xEC}},  // TMbckup
        {.tag = {0x14, 0x00, 0x02},   // ATDbckup
         .lengthBytes = kAtdLengthBytes,
         .data = rebuiltBy(rebuildAtdbckup)},
        {.tag = {0x10, 0xE9, 0x9C}},        // TMMbckup
        firstByteOnly({0x15, 0xD4, 0xDC}),  // ATDfrigi
    }},
};
static_assert(isWellFormed(kWalk));

}  // namespace

StepOutcome convert::steps::cnvrt14(std::span<const std::uint8_t> input, ConverterContext& context,
                                    std::int32_t typeCode) {
  return walkInMemory(context, input, kWalk, typeCode);
}

int32_t CONVERT_CALL cnvrt14(const char* srcPath, const char* dstPath, int32_t typeCode) {
  // The number table's result, whether or not the source could then be deleted.
  return exportedValue(runBlockWalk(srcPath, dstPath, kWalk, typeCode));
}
