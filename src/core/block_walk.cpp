#include "block_walk.h"

#include "byte_patch.h"
#include "conversion_frame.h"

namespace convert {
namespace {

// TMxlt data of format 7.0: records of 354 bytes, each with 34 six-byte entries from record
// offset 145 on; the first byte of an entry is a code, and the codes 61..64 become 71..74.
constexpr std::uint32_t kTmxltFirstEntry = 145;
constexpr std::uint32_t kTmxltEntrySize = 6;
constexpr std::uint32_t kTmxltEntryCount = 34;
static_assert(kTmxltFirstEntry + (kTmxltEntryCount - 1) * kTmxltEntrySize == 343);
static_assert(kTmxltFirstEntry + kTmxltEntryCount * kTmxltEntrySize <= kTmxltRecordSize);

constexpr std::uint8_t kFirstRaisedCode = 61;
constexpr std::uint8_t kRaisedCodes = 4;  // 61..64
constexpr std::uint8_t kCodeRaise = 10;

[[nodiscard]] constexpr std::uint8_t renumberedCode(std::uint8_t code) {
  return code >= 61 && code <= 64 ? static_cast<std::uint8_t>(code + 10) : code;
}

// The codes are changed as byte lanes: the bytes of a record from the first entry's code to the
// last one's, each raised by its lane's amount where it holds 61..64, and the amount is 10 at a
// code and 0 between codes, which writes those bytes back as they were. Consecutive lanes with no
// branch let the compiler change many at once, where codes six bytes apart would each be picked
// out and put back alone.
constexpr std::uint32_t kCodeLanes = (kTmxltEntryCount - 1) * kTmxltEntrySize + 1;
constexpr std::array<std::uint8_t, kCodeLanes> kLaneRaise = [] {
  std::array<std::uint8_t, kCodeLanes> raise{};
  for (std::uint32_t e = 0; e < kTmxltEntryCount; ++e) raise[e * kTmxltEntrySize] = kCodeRaise;
  return raise;
}();
static_assert(kTmxltFirstEntry + kCodeLanes == 344);

[[nodiscard]] constexpr std::uint8_t laneRaised(std::uint8_t byte, std::uint8_t raise) {
  const bool raised = static_cast<std::uint8_t>(byte - kFirstRaisedCode) < kRaisedCodes;
  return static_cast<std::uint8_t>(byte + static_cast<std::uint8_t>(raised) * raise);
}

constexpr bool lanesRaiseAsCodes() {
  for (std::uint32_t value = 0; value < 256; ++value) {
    const auto byte = static_cast<std::uint8_t>(value);
    if (laneRaised(byte, kCodeRaise) != renumberedCode(byte) || laneRaised(byte, 0) != byte)
      return false;
  }
  return true;
}
static_assert(lanesRaiseAsCodes());

// Copies `length` bytes and fills to a whole record; in each whole 354-byte record the codes at
// the entry offsets are renumbered where they stand. The bytes of a last, partial record stay as
// they are.
void copyRenumberingCodes(InputFile& source, OutputFile& destination, std::uint32_t length,
                          std::uint8_t fillByte) {
  const std::int64_t start = destination.position();
  copyBytes(source, destination, length);
  const std::span<std::uint8_t> data = destination.heldBytes(start, length);
  const std::size_t records = data.size() / kTmxltRecordSize;
  for (std::size_t r = 0; r < records; ++r) {
    std::uint8_t* codes = data.data() + r * kTmxltRecordSize + kTmxltFirstEntry;
    for (std::uint32_t lane = 0; lane < kCodeLanes; ++lane)
      codes[lane] = laneRaised(codes[lane], kLaneRaise[lane]);
  }
  writeFill(destination, length, fillByte);
}

// Runs `write` with the destination at `at`, and returns to where it stood.
template <class Write>
bool writeAt(OutputFile& destination, std::int64_t at, Write&& write) {
  const std::int64_t here = destination.position();
  if (!destination.seekTo(at)) return false;
  write();
  return destination.seekTo(here);
}

bool writeTailRun(OutputFile& destination, std::int64_t dataStart, const TailRun& run) {
  return writeAt(destination, dataStart + run.offset, [&] {
    if (run.pattern.size() == 1) {
      destination.putRun(run.pattern[0], run.repeat);
      return;
    }
    for (std::uint32_t i = 0; i < run.repeat; ++i) destination.putBytes(run.pattern);
  });
}

// The source stands after the `copied` bytes of its block's data. Reads the run's source bytes
// from the start of that data and returns the source there; then writes the entries.
bool writeEntryRun(InputFile& source, OutputFile& destination, std::int64_t dataStart,
                   std::uint32_t copied, const SourceEntryRun& run) {
  std::array<std::uint8_t, SourceEntryRun::kMaxEntries * SourceEntryRun::kCopiedPerEntry> bytes{};
  const auto wanted = std::span(bytes).first(run.entries * SourceEntryRun::kCopiedPerEntry);
  if (!source.seekBy(-static_cast<std::int64_t>(copied)) ||
      !readBytesAt(source, run.sourceOffset, wanted) || !source.seekBy(copied))
    return false;
  return writeAt(destination, dataStart + run.offset, [&] {
    for (std::uint32_t e = 0; e < run.entries; ++e) {
      destination.putBytes(
          wanted.subspan(e * SourceEntryRun::kCopiedPerEntry, SourceEntryRun::kCopiedPerEntry));
      destination.putRun(0, run.entrySize - SourceEntryRun::kCopiedPerEntry);
    }
  });
}

// The source stands at the block's first data byte and the destination after the block's new
// header; both end after the block, the destination at the end of its last record.
bool copyData(InputFile& source, OutputFile& destination, const Lengthening& lengthening,
              std::uint32_t dataLength, std::uint8_t fillByte) {
  const std::int64_t start = destination.position();
  const std::uint32_t copied = lengthening.copyLength.value_or(dataLength);
  copyBytes(source, destination, copied);
  const std::uint32_t written = lengthening.written(copied);
  destination.putRun(0, written - copied);
  writeFill(destination, written, fillByte);
  // A source that ended inside the copy has no further block to find: the walk stops at the
  // next search, whatever the entry run reads and writes here.
  if (lengthening.entryRun &&
      !writeEntryRun(source, destination, start, copied, *lengthening.entryRun))
    return false;
  for (const TailRun& run : lengthening.tail)
    if (!writeTailRun(destination, start, run)) return false;
  return true;
}

// The data length that a copy of the block takes from its header.
std::uint32_t dataLengthFor(const BlockWalk& walk, BlockIndex index, std::uint16_t stated,
                            std::uint8_t compressionMark) {
  if (index != BlockIndex::atdbckup) return stated;
  switch (walk.atdLength) {
    case AtdLength::biasUnlessMarked:
      return stated + (compressionMark == 0 ? layouts::kEarlyBias : 0u);
    case AtdLength::lateBias:
      return stated + layouts::kLateBias;
  }
  return stated;
}

}  // namespace

bool walkBlocks(InputFile& source, OutputFile& destination, const BlockWalk& walk,
                std::int32_t typeCode, Result& reported) {
  std::uint8_t compressionMark = 0;
  for (std::size_t i = 0; i < kBlockCount; ++i) {
    const auto index = static_cast<BlockIndex>(i);
    const WalkBlock& block = walk.blocks[i];
    if (!findBlock(source, index)) return false;
    HeaderBytes header;
    if (!readHeader(source, header)) return false;
    HeaderStamp stamp;
    stamp.tag = block.tag;
    stamp.length = block.lengthBytes;
    stamp.zeroLeadByte = walk.zeroLeadByte;
    if (index == BlockIndex::tmxlt1) {
      compressionMark = header[BlockHeader::compressionMark];
      stamp.formatId = walk.formatId;
      stamp.clearVersionText = walk.clearVersionText;
    }
    writeHeader(destination, header, stamp);

    const std::uint16_t length = dataLengthOf(header);
    switch (block.data.kind) {
      case DataKind::copy:
        if (!copyData(source, destination, block.data.lengthening,
                      dataLengthFor(walk, index, length, compressionMark), walk.fillByte))
          return false;
        break;
      case DataKind::renumberCodes:
        copyRenumberingCodes(source, destination, length, walk.fillByte);
        break;
      case DataKind::oneByte:
        copyWithFill(source, destination, 1, walk.oneByteFill);
        break;
      case DataKind::rebuild: {
        const std::optional<Result> result =
            block.data.rebuild(source, destination, {length, compressionMark, typeCode});
        if (!result) return false;
        reported = *result;
        break;
      }
    }
  }
  return true;
}

Result runBlockWalk(const char* srcPath, const char* dstPath, const BlockWalk& walk,
                    std::int32_t typeCode) {
  Result reported = Result::done;
  const Result removal =
      runConversion(srcPath, dstPath, [&](InputFile& source, OutputFile& destination) {
        return walkBlocks(source, destination, walk, typeCode, reported);
      });
  if (removal == Result::failed) return Result::failed;
  return walk.reports == Reports::rebuild ? reported : removal;
}

StepOutcome walkInMemory(ConverterContext& context, std::span<const std::uint8_t> source,
                         const BlockWalk& walk, std::int32_t typeCode) {
  Result reported = Result::done;
  StepOutcome outcome = runInMemory(context, source, [&](InputFile& input, OutputFile& output) {
    return walkBlocks(input, output, walk, typeCode, reported);
  });
  if (outcome.complete && walk.reports == Reports::rebuild) outcome.result = reported;
  return outcome;
}

}  // namespace convert
