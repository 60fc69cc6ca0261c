#include "expand.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "conversion_frame.h"
#include "work_files.h"

namespace convert {
namespace {

enum class Step { next, stop };

// Expands one block's zero-run code into `length` data bytes.
//
// The code is read in input records of 128 code bytes, counted from the first byte after the
// header. A nonzero byte stands for itself; a zero followed by a count n stands for n zeros (the
// zero itself and n - 1 more; a count of 0 means zeros to the end of the block's data). A zero
// has no count when it is the last code byte of an input record or when it makes the block's
// last byte. A run that reaches past the end of the data is cut there.
Step expandBlock(InputFile& input, OutputFile& output, std::uint32_t length) {
  std::uint32_t produced = 0;
  std::uint32_t readCount = 0;  // code and count bytes, not the bytes that a record skip passes
  while (produced < length) {
    const std::uint32_t limit = std::min(length - produced, kRecordSize);
    std::uint32_t used = 0;
    std::uint32_t made = 0;
    // The record's code as far as it is in memory: its code bytes and the count of a last zero.
    std::span<const std::uint8_t> code;
    std::size_t at = 0;
    const auto next = [&]() -> int {
      if (at == code.size()) {
        input.advance(at);
        code = input.peek(limit + 1 - used);
        at = 0;
        if (code.empty()) return input.get();  // meets the end
      }
      ++readCount;
      ++used;
      return code[at++];
    };
    while (used < limit && produced != length) {
      const int byte = next();
      if (byte == kEndOfInput) return Step::stop;
      if (byte != 0) {
        // This byte and the nonzero ones after it in the record stand for themselves.
        const std::size_t room =
            std::min<std::size_t>({code.size() - at, limit - used, length - produced - 1});
        const auto* zero = static_cast<const std::uint8_t*>(std::memchr(code.data() + at, 0, room));
        const std::size_t more =
            zero == nullptr ? room : static_cast<std::size_t>(zero - (code.data() + at));
        output.putBytes(code.subspan(at - 1, more + 1));
        at += more;
        const auto taken = static_cast<std::uint32_t>(more);
        readCount += taken;
        used += taken;
        produced += taken + 1;
        made += taken + 1;
        continue;
      }
      output.put(0);
      ++produced;
      ++made;
      if (produced == length || readCount % kRecordSize == 0) continue;

      const int count = next();
      if (count == kEndOfInput) return Step::stop;
      // The count includes the zero already written; a count of 0 wraps to the largest
      // number, which runs to the end of the data.
      const std::uint32_t zeros =
          std::min(static_cast<std::uint32_t>(count) - 1u, length - produced);
      output.putRun(0, zeros);
      produced += zeros;
      made += zeros;
    }
    input.advance(at);
    // Only a short last record (limit below 128) can make fewer bytes than its limit, and only
    // with counts of 1; its code is then followed by 128 - limit bytes that are passed over.
    const std::uint32_t unused = kRecordSize - limit;
    if (made < limit && unused != 0 && !input.seekBy(unused)) return Step::stop;
  }
  return Step::next;
}

}  // namespace

void expandFile(const char* path, const ExpandLayout& layout) {
  // The frame refuses a path that names "decomp.0", which would be emptied under its own reader.
  // Nothing is deleted, and a failed close changes nothing.
  ConversionFrame frame;
  if (!frame.openInput(path, kDecompWorkFile) || !frame.openOutput()) return;
  InputFile& input = frame.input();
  OutputFile& output = frame.output();

  bool fileHeader = true;
  for (std::size_t index = 0; index < kBlockCount; ++index) {
    const auto block = static_cast<BlockIndex>(index);
    if (!findBlock(input, block)) return;

    // The header, copied byte by byte with its mark cleared. The file header's mark decides for
    // the whole file; a stored file is copied as it is, from its mark on to the end.
    std::uint32_t dataLength = 0;
    for (std::size_t offset = 0; offset < kRecordSize; ++offset) {
      const int value = input.get();
      if (value == kEndOfInput) return;
      auto byte = static_cast<std::uint8_t>(value);
      if (offset == layout.markOffset) {
        if (fileHeader && byte == 0) {
          output.put(byte);
          copyToEnd(input, output);
          converterState.storedUncompressed = 1;
          return;
        }
        if (fileHeader) converterState.storedUncompressed = 0;
        fileHeader = false;
        byte = 0;
      }
      if (offset == BlockHeader::dataLength || offset == BlockHeader::dataLength + 1)
        dataLength = dataLength << 8 | byte;
      output.put(byte);
    }

    const std::uint32_t length =
        block == BlockIndex::atdbckup ? dataLength + layout.atdBias : dataLength;
    if (length == 0) continue;
    if (expandBlock(input, output, length) == Step::stop) return;
    writeFill(output, length, layout.fillByte);
  }
}

}  // namespace convert
