#include "cut_to_one_byte.h"

#include "block_file.h"

namespace convert {

bool cutToOneByte(ByteStream& input, ByteStream& output, std::array<std::uint8_t, 2> length,
                  std::uint8_t fillByte) {
  // Header and data byte lie behind the output; back 125 bytes to header byte 4, then forward
  // 123 bytes from byte 6 to the byte after the data byte.
  constexpr std::int64_t kWritten = kRecordSize + 1;
  constexpr std::int64_t kBack = kWritten - BlockHeader::dataLength;
  constexpr std::int64_t kForward = kWritten - (BlockHeader::dataLength + 2);
  static_assert(kBack == 125 && kForward == 123);

  output.put(input.readByte());
  if (!output.seekBy(-kBack)) return false;
  output.put(length[0]);
  output.put(length[1]);
  if (!output.seekBy(kForward)) return false;
  output.putRun(fillByte, kRecordSize - 1);
  return true;
}

}  // namespace convert
