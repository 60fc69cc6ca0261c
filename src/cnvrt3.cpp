// First stage of the conversion to format 3.0: a work file ("decomp.0" or "temp.0") to the work
// file "cnvrt3.0", which algn3 finishes.
//
// Every block's data is laid out anew by a remap list: the four TMxlt blocks by the list of the
// text file "tm_data.c", TMbckup and ATDbckup by built-in lists, after which ATDbckup receives
// the 0xFF marks. TMMbckup keeps 258 bytes and ATDfrigi one. Lengths are written into the
// headers afterwards, by seeking back.
//
// "cnvrt3.0" is an intermediate that only algn3 reads. Its TMbckup header is taken from the
// source header's byte 1 up to the block's first data byte, so it holds the name at byte 7;
// algn3 puts it back in place.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "atd_mark_list.h"
#include "atd_records.h"
#include "block_file.h"
#include "byte_patch.h"
#include "conversion_frame.h"
#include "convert/convert.h"
#include "cut_to_one_byte.h"
#include "layouts.h"
#include "remap.h"
#include "remap_file.h"
#include "steps.h"
#include "work_files.h"

using namespace convert;

namespace {

constexpr std::uint8_t kFillByte = 0xBB;
constexpr std::int32_t kResult = 0;  // in every case

// blockTag bytes 1..3 of each block, in blockOrder.
constexpr std::array<std::array<std::uint8_t, 3>, kBlockCount> kTags{{
    {0x93, 0x03, 0x7C},  // TMxlt1
    {0x93, 0x5B, 0xFC},  // TMxlt2
    {0x92, 0x53, 0xDC},  // TMxlt3
    {0x92, 0xAC, 0x5C},  // TMxlt4
    {0x92, 0x07, 0xD4},  // TMbckup
    {0x90, 0x20, 0x50},  // ATDbckup
    {0x93, 0xB5, 0x7C},  // TMMbckup
    {0x91, 0xE9, 0xEE},  // ATDfrigi
}};

constexpr auto kFormatId = layouts::formatIdBytes(layouts::LayoutId::f30);

// The file header's bytes 68..127 take the source's bytes 57..116; its bytes 117..127 are
// dropped.
constexpr std::size_t kMovedFrom = 57;
constexpr std::size_t kMovedTo = 68;
constexpr std::size_t kMovedCount = kRecordSize - kMovedTo;
static_assert(kMovedCount == 60 && kMovedFrom + kMovedCount == 117);

// ---- TMxlt1 to TMxlt4: the list of "tm_data.c", cut to whole 354-byte units.

// The source length less this is TMxlt1's read limit.
constexpr std::uint16_t kTmxlt1ReadShortfall = 3;
// The longest remap of a TMxlt block stays within its 16-bit length after the cut.
static_assert(kRemapFileBlockEnd / kTmxltRecordSize * kTmxltRecordSize == 65490);

// ---- TMbckup. Offsets count from the block's first data byte.

constexpr void tmbckupCopies(RemapListBuilder& list) {
  // destination, source, count
  list.copy(0, 0, 2)
      .copies(4, 2, 1200, 14, 14, 16)  // 16-byte source records lose 2 bytes each
      .copy(16804, 19202, 2)
      .copy(16808, 19204, 2602)
      .copy(19412, 21806, 5)
      .copy(19420, 21812, 17)
      .copy(19440, 21830, 18);
}

constexpr auto kTmbckupRemap = makeRemapList<tmbckupCopies>();

// With a read limit the remap stops once 21847 bytes have been read, one byte into the last
// copy's 18.
constexpr std::uint32_t kTmbckupReadLimit = 21847;
constexpr auto kTmbckupRemapLimited = [] {
  auto list = kTmbckupRemap;
  RemapTriple& last = list[list.size() - 2];
  last.count -= last.source + last.count - kTmbckupReadLimit;
  return list;
}();

static_assert(kTmbckupRemap.size() == 1206 + 1);  // 1206 copies and the end marker
static_assert(remapListRises(kTmbckupRemap) && remapListRises(kTmbckupRemapLimited));
static_assert(remapBytesRead(kTmbckupRemap) == 21848 && remapBytesWritten(kTmbckupRemap) == 19458);
static_assert(remapBytesRead(kTmbckupRemapLimited) == kTmbckupReadLimit &&
              remapBytesWritten(kTmbckupRemapLimited) == 19457);
static_assert(kTmbckupRemapLimited[kTmbckupRemap.size() - 2].count == 17);
// Only the last copy meets the limit: every copy before it ends short of it.
static_assert(kTmbckupRemap[kTmbckupRemap.size() - 3].source +
                  kTmbckupRemap[kTmbckupRemap.size() - 3].count <
              kTmbckupReadLimit);
static_assert(19457 == (0x4C << 8 | 0x01));
// The two TMbckup lengths of format 3.0: of a source with compression mark 0, read with the
// limit, and of a compressed one.
static_assert(remapBytesWritten(kTmbckupRemapLimited) == layouts::kTmbckup30 &&
              remapBytesWritten(kTmbckupRemap) == layouts::kTmbckup30Compressed);

// ---- ATDbckup.

constexpr std::array<std::uint8_t, 2> kAtdLengthBytes{0xC9, 0x9C};

constexpr void atdbckupCopies(RemapListBuilder& list) {
  // destination, source, count; copies(destination, source, n, count, strides)
  list.copy(0, 0, 1)
      .copy(4, 2, 321)
      .copy(326, 324, 5161)
      .copy(5488, 5486, 2737)
      .copy(8226, 8224, 2151);
  // The 508-byte records become 500 bytes, the 204-byte short records 198.
  copyAtdRecords(list, kAtdRecordsTo20, kAtdRecordsFrom30);
  list.copy(18472, 18610, 15)
      .copy(18488, 18626, 1)
      .copy(18490, 18630, 23)
      .copy(18514, 18654, 1)
      .copy(18516, 18658, 409)
      .copy(18925, 19070, 72)
      .copy(18998, 19142, 5117)
      .copy(24116, 24260, 2471)
      .copies(26588, 26734, 17, 10, 10, 12)
      .copies(26758, 26938, 3, 6, 6, 8)
      .copies(26776, 26962, 2, 17, 18, 20)
      .copy(26812, 27000, 859)
      .copy(27672, 27859, 329)
      .copy(28004, 28188, 25)
      .copies(28030, 28216, 255, 5, 6, 8)
      .copy(29560, 30256, 47)
      .copies(29608, 30304, 130, 27, 28)
      .copy(33248, 33944, 1)
      .copy(33250, 33945, 255)
      .copy(33508, 34200, 65536)
      .copy(99044, 99736, 17202)
      .copies(116248, 116938, 16, 10, 10, 12)
      .copies(116408, 117130, 4, 5, 5, 8)
      .copy(116428, 117162, 481);
}

constexpr auto kAtdbckupRemap = makeRemapList<atdbckupCopies>();

// 734 copies; the remap's 735th pass meets the end marker.
static_assert(kAtdbckupRemap.size() == 735);
static_assert(remapListRises(kAtdbckupRemap));
static_assert(remapBytesRead(kAtdbckupRemap) == 117643);
static_assert(remapBytesWritten(kAtdbckupRemap) == 116909);
static_assert((116909 + 83) % kRecordSize == 0);

// What a remap under `readLimit` writes: it stops after the first copy that reaches the limit.
constexpr std::uint32_t writtenUnderLimit(std::span<const RemapTriple> list,
                                          std::uint32_t readLimit) {
  for (std::size_t i = 0; i + 1 < list.size(); ++i)
    if (list[i].source + list[i].count >= readLimit) return list[i].destination + list[i].count;
  return remapBytesWritten(list);
}
constexpr std::uint32_t lastMark() {
  std::uint32_t last = 0;
  for (const BytePatch& mark : kAtdMarkList) last = std::max(last, mark.offset);
  return last;
}
// The smallest read limit is that of a source length of 1; even then every mark falls inside
// the data that the remap wrote.
static_assert(lastMark() < writtenUnderLimit(kAtdbckupRemap, layouts::kEarlyBias + 1));

// ---- TMMbckup: 258 source bytes and 3 zeros, announced as 260 bytes.

constexpr std::uint32_t kTmmCopied = 258;
constexpr std::uint32_t kTmmZeros = 3;
constexpr std::array<std::uint8_t, 2> kTmmLengthBytes{1, 4};
static_assert((kTmmLengthBytes[0] << 8 | kTmmLengthBytes[1]) == 260);

// ---- The remap: each list's plan worked out on first use and kept, so a call only copies.

// A remap whose passes stop once `readLimit` bytes were read for the block.
RemapCursor remapWithin(InputFile& input, OutputFile& output, const RemapPlan& plan,
                        std::optional<std::uint32_t> readLimit) {
  return plan.run(input, output, plan.triplesWithin(readLimit));
}

const RemapPlan& tmbckupPlan(bool readLimits) {
  static const RemapPlan full(kTmbckupRemap);
  static const RemapPlan limited(kTmbckupRemapLimited);
  return readLimits ? limited : full;
}

const RemapPlan& atdbckupPlan() {
  static const RemapPlan plan(kAtdbckupRemap);
  return plan;
}

// The header of `block` as "cnvrt3.0" holds it: the stamp, a length of 0 until the data is
// written, and for the file header the new format id and the moved bytes.
void writeWorkHeader(OutputFile& output, BlockIndex block, HeaderBytes header) {
  HeaderStamp stamp;
  stamp.tag = kTags[static_cast<std::size_t>(block)];
  stamp.length = std::array<std::uint8_t, 2>{0, 0};
  if (block == BlockIndex::tmxlt1) {
    const auto from = header.begin() + kMovedFrom;
    std::copy_backward(from, from + kMovedCount, header.begin() + kMovedTo + kMovedCount);
    stamp.formatId = kFormatId;
    stamp.clearVersionText = true;  // bytes 56..67
  }
  stamp.zeroLeadByte = block == BlockIndex::tmmbckup;
  writeHeader(output, header, stamp);
}

// The remap list, taken from the context when the first TMxlt block with data needs it (the
// library's reads its file then), and then kept for the others.
class RemapFile {
 public:
  explicit RemapFile(ConverterContext& context) : context_(context) {}

  const RemapFileList& list() {
    if (list_ == nullptr) list_ = &context_.remapList();
    return *list_;
  }

 private:
  ConverterContext& context_;
  const RemapFileList* list_ = nullptr;
};

// The TMxlt remap. False when the output refused a seek, or the remap file opened but could not
// be read in full.
bool remapTmxlt(InputFile& input, OutputFile& output, RemapFile& remapFile,
                std::optional<std::uint32_t> readLimit) {
  const RemapFileList& list = remapFile.list();
  if (list.unreadable()) return false;
  if (!list.isOpen()) return true;  // no file: no data and no fill
  const RemapCursor cursor = remapWithin(input, output, list.plan(), readLimit);
  // The bytes cut off are written over by what follows.
  const std::uint32_t cut = cursor.written % kTmxltRecordSize;
  const std::uint32_t count = cursor.written - cut;
  if (!output.seekBy(-static_cast<std::int64_t>(cut))) return false;
  if (!writeLengthBehind(output, count, lengthBytes(count))) return false;
  writeFill(output, count, kFillByte);
  return true;
}

bool remapTmbckup(InputFile& input, OutputFile& output, bool readLimits) {
  // The block's first data byte went into the header.
  if (!input.seekBy(-1)) return false;
  const RemapCursor cursor = readLimits
                                 ? remapWithin(input, output, tmbckupPlan(true), kTmbckupReadLimit)
                                 : remapWithin(input, output, tmbckupPlan(false), std::nullopt);
  if (!writeLengthBehind(output, cursor.written, lengthBytes(cursor.written))) return false;
  writeFill(output, cursor.written, kFillByte);
  return true;
}

bool remapAtdbckup(InputFile& input, OutputFile& output, std::optional<std::uint32_t> readLimit) {
  const RemapCursor cursor = remapWithin(input, output, atdbckupPlan(), readLimit);
  if (!writeLengthBehind(output, cursor.written, kAtdLengthBytes)) return false;
  const auto written = static_cast<std::int64_t>(writeFill(output, cursor.written, kFillByte));
  return output.seekBy(-written) && applyPatches(output, kAtdMarkList) && output.seekBy(written);
}

bool copyTmmbckup(InputFile& input, OutputFile& output) {
  copyBytes(input, output, kTmmCopied);
  output.putRun(0, kTmmZeros);
  constexpr std::uint32_t kWritten = kTmmCopied + kTmmZeros;
  if (!writeLengthBehind(output, kWritten, kTmmLengthBytes)) return false;
  writeFill(output, kWritten, kFillByte);
  return true;
}

// The eight blocks into "cnvrt3.0"; false where the conversion stops early.
bool convertBlocks(InputFile& input, OutputFile& output, ConverterContext& context) {
  RemapFile remapFile(context);

  // A file header with compression mark 0 sets a read limit on every remap.
  bool readLimits = false;
  for (std::size_t i = 0; i < kBlockCount; ++i) {
    const auto block = static_cast<BlockIndex>(i);
    if (!findBlock(input, block, cnvrt3BackStep(block))) return false;
    HeaderBytes header;
    if (!readHeader(input, header)) return false;
    // TMbckup's header was taken one byte late, so its length stands at bytes 3..4. Whether the
    // block gets data is decided by that length itself, not by the bytes at positions 4..5 of the
    // shifted header (the length's low byte and byte 6): those would leave a block of 0x5600
    // bytes empty and remap one of length 0 from the next header on.
    const auto sourceLength =
        block == BlockIndex::tmbckup
            ? static_cast<std::uint16_t>(header[BlockHeader::dataLength - 1] << 8 |
                                         header[BlockHeader::dataLength])
            : dataLengthOf(header);
    if (block == BlockIndex::tmxlt1) readLimits = header[BlockHeader::compressionMark] == 0;
    writeWorkHeader(output, block, header);

    bool written = true;
    switch (block) {
      case BlockIndex::tmxlt1:
      case BlockIndex::tmxlt2:
      case BlockIndex::tmxlt3:
      case BlockIndex::tmxlt4: {
        if (sourceLength == 0) break;
        std::optional<std::uint32_t> readLimit;
        if (readLimits) {
          const std::uint16_t shortfall = block == BlockIndex::tmxlt1 ? kTmxlt1ReadShortfall : 0;
          readLimit = sourceLength > shortfall ? std::uint32_t{sourceLength} - shortfall : 0u;
        }
        written = remapTmxlt(input, output, remapFile, readLimit);
        break;
      }
      case BlockIndex::tmbckup:
        if (sourceLength != 0) written = remapTmbckup(input, output, readLimits);
        break;
      case BlockIndex::atdbckup:
        if (sourceLength != 0)
          written = remapAtdbckup(
              input, output,
              readLimits ? std::optional(layouts::kEarlyBias + sourceLength) : std::nullopt);
        break;
      case BlockIndex::tmmbckup:
        written = copyTmmbckup(input, output);
        break;
      case BlockIndex::atdfrigi:
        written = cutToOneByte(input, output, {0, 0}, kFillByte);
        break;
    }
    if (!written) return false;
  }
  return true;
}

}  // namespace

StepOutcome convert::steps::cnvrt3(std::span<const std::uint8_t> input, ConverterContext& context,
                                   std::int32_t) {
  return runInMemory(context, input, [&](InputFile& source, OutputFile& output) {
    return convertBlocks(source, output, context);
  });
}

int32_t CONVERT_CALL cnvrt3(int32_t fromDecomp) {
  runConversion(workFileFor(fromDecomp), kCnvrt3WorkFile, [](InputFile& input, OutputFile& output) {
    return convertBlocks(input, output, libraryContext());
  });
  return kResult;
}
