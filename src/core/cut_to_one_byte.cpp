#include "cut_to_one_byte.h"

#include "block_file.h"

namespace convert {

bool cutToOneByte(InputFile& input, OutputFile& output, std::array<std::uint8_t, 2> length,
                  std::uint8_t fillByte) {
  // Back 125 bytes to header byte 4, then forward 123 bytes to the byte after the data byte.
  output.put(input.readByte());
  if (!writeLengthBehind(output, 1, length)) return false;
  output.putRun(fillByte, kRecordSize - 1);
  return true;
}

}  // namespace convert
