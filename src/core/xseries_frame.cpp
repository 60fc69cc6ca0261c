#include "xseries_frame.h"

#include "atd_extension.h"
#include "byte_patch.h"

namespace convert {
namespace {

constexpr std::int32_t kFailed = 0;

// Copies `length` bytes and fills to a whole record; in each whole 354-byte record the codes
// 61..64 at the entry offsets are written raised by 10. The bytes of a last, partial record are
// copied as they are. Returns the count written, fill included.
std::uint32_t copyRenumberingCodes(InputFile& source, OutputFile& destination,
                                   std::uint32_t length) {
  const std::int64_t start = destination.position();
  copyBytes(source, destination, length);
  const std::span<std::uint8_t> data = destination.heldBytes(start, length);
  const std::size_t wholeRecords = std::min<std::size_t>(length / kTmxltRecordSize, data.size() / kTmxltRecordSize);
  for (std::size_t r = 0; r < wholeRecords; ++r) {
    const std::span<std::uint8_t> record = data.subspan(r * kTmxltRecordSize, kTmxltRecordSize);
    for (std::uint32_t e = 0; e < kTmxltEntryCount; ++e) {
      std::uint8_t& code = record[kTmxltFirstEntry + e * kTmxltEntrySize];
      code = renumberedCode(code);
    }
  }
  return writeFill(destination, length, kXSeriesFillByte);
}

// The source stands at the block's first data byte and the destination after the block's new
// header; both end after the block (the destination at the end of its last record). False when
// the destination refused a seek.
bool writeData(InputFile& source, OutputFile& destination, const XBlockData& data,
               std::uint32_t dataLength) {
  std::uint32_t written = 0;
  if (data.rebuild != nullptr) {
    const std::optional<std::uint32_t> rebuilt = data.rebuild(source, destination);
    if (!rebuilt) return false;
    written = writeFill(destination, *rebuilt, kXSeriesFillByte);
  } else {
    const std::uint32_t copied = data.copyLength.value_or(dataLength);
    written = data.codePass ? copyRenumberingCodes(source, destination, copied)
                            : extendAtdbckup(source, destination, copied, dataWritten(data, copied),
                                             kXSeriesFillByte);
  }
  if (data.tail.empty()) return true;
  if (!destination.seekBy(-static_cast<std::int64_t>(written))) return false;
  for (const ByteRun& run : data.tail)
    if (!writeRunAt(destination, run.offset, run.value, run.count)) return false;
  return destination.seekBy(written);
}

HeaderStamp stampFor(const XSeriesStep& step, BlockIndex index) {
  const XBlock& block = step.block(index);
  HeaderStamp stamp;
  stamp.tag = block.tag;
  stamp.length = block.lengthBytes;
  if (index == BlockIndex::tmxlt1) stamp.formatId = step.formatId;
  stamp.zeroLeadByte = step.zeroLeadByte;
  return stamp;
}

}  // namespace

std::int32_t runXSeriesStep(const char* srcPath, const char* dstPath, const XSeriesStep& step) {
  if (sameFile(srcPath, dstPath)) return kFailed;
  InputFile source(srcPath);
  if (!source) return kFailed;
  // Held in memory: the tail runs and the rebuild of ATDbckup patch what was written in place.
  OutputFile destination(dstPath);
  if (!destination) return kFailed;

  for (std::size_t i = 0; i < kBlockCount; ++i) {
    const auto index = static_cast<BlockIndex>(i);
    if (!findBlock(source, index)) return kFailed;
    const std::optional<std::uint16_t> length =
        rewriteHeader(source, destination, stampFor(step, index));
    if (!length) return kFailed;
    const std::uint32_t dataLength =
        index == BlockIndex::atdbckup ? kXSeriesAtdBias + *length : *length;
    if (!writeData(source, destination, step.blocks[i].data, dataLength)) return kFailed;
  }
  // The input closes clean only when every read succeeded (not merely met the end), the
  // output only when every write did.
  if (!source.close() || !destination.close()) return kFailed;
  return removeFile(srcPath);
}

}  // namespace convert
