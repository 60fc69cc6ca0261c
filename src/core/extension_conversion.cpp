#include "extension_conversion.h"

#include "atd_extension.h"
#include "block_conversion.h"
#include "byte_patch.h"

namespace convert {
namespace {

constexpr std::uint8_t kFillByte = 0;
constexpr std::int32_t kFailed = 0;

// Writes `count` bytes from `offset` on, as `byteAt(i)` gives them, and returns to the stream's
// position.
template <class ByteAt>
bool writeRun(OutputFile& stream, std::uint32_t offset, std::uint32_t count, ByteAt&& byteAt) {
  if (!stream.seekBy(offset)) return false;
  for (std::uint32_t i = 0; i < count; ++i) stream.put(byteAt(i));
  return stream.seekBy(-static_cast<std::int64_t>(offset + count));
}

bool writeTailRun(OutputFile& destination, const TailRun& run) {
  const std::size_t width = run.pattern.size();
  return writeRun(destination, run.offset, run.size(),
                  [&](std::uint32_t i) { return run.pattern[i % width]; });
}

// The source stands after the `copied` bytes of its ATDbckup data. Reads the run's source bytes
// from the start of that data and returns the source there; then writes the entries.
bool writeEntryRun(InputFile& source, OutputFile& destination, std::uint32_t copied,
                   const SourceEntryRun& run) {
  std::array<std::uint8_t, SourceEntryRun::kMaxEntries * SourceEntryRun::kCopiedPerEntry> bytes{};
  const auto wanted = std::span(bytes).first(run.entries * SourceEntryRun::kCopiedPerEntry);
  if (!source.seekBy(-static_cast<std::int64_t>(copied)) ||
      !readBytesAt(source, run.sourceOffset, wanted) || !source.seekBy(copied))
    return false;
  return writeRun(destination, run.offset, run.size(), [&](std::uint32_t i) {
    const std::uint32_t within = i % run.entrySize;
    return within < SourceEntryRun::kCopiedPerEntry
               ? wanted[i / run.entrySize * SourceEntryRun::kCopiedPerEntry + within]
               : std::uint8_t{0};
  });
}

// The source stands at ATDbckup's first data byte, the destination after the new header.
std::optional<std::int32_t> extendAtd(InputFile& source, OutputFile& destination,
                                      const AtdSource& atd, const ExtensionLayout& layout) {
  const std::uint32_t sourceLength =
      atd.dataLength + (atd.compressionMark == 0 ? atdLengthBias : 0u);
  const std::uint32_t written =
      extendAtdbckup(source, destination, sourceLength, layout.extendedLength(), kFillByte);
  // A source that ended inside these L bytes has no further block to find: the run stops at the
  // next search, whatever the tail patch reads and writes here.

  if (!destination.seekBy(-static_cast<std::int64_t>(written))) return std::nullopt;
  if (layout.entryRun && !writeEntryRun(source, destination, sourceLength, *layout.entryRun))
    return std::nullopt;
  for (const TailRun& run : layout.tailRuns)
    if (!writeTailRun(destination, run)) return std::nullopt;
  if (!destination.seekBy(written)) return std::nullopt;
  return 0;
}

}  // namespace

std::int32_t runExtensionConversion(const char* srcPath, const char* dstPath,
                                    const ExtensionLayout& layout) {
  const BlockConversion conversion{.tags = layout.tags,
                                   .formatId = layout.formatId,
                                   .atdLengthBytes = layout.atdLengthBytes,
                                   .fillByte = kFillByte};
  const std::optional<ConversionOutcome> outcome = convertBlocks(
      srcPath, dstPath, conversion,
      [&](InputFile& source, OutputFile& destination, const AtdSource& atd) {
        return extendAtd(source, destination, atd, layout);
      });
  return outcome ? outcome->removal : kFailed;
}

}  // namespace convert
