#include "atd_extension.h"

#include "block_file.h"

namespace convert {

std::uint32_t extendAtdbckup(InputFile& input, OutputFile& output, std::uint32_t sourceLength,
                             std::uint32_t extendedLength, std::uint8_t fillByte) {
  copyBytes(input, output, sourceLength);
  std::uint32_t written = sourceLength;
  if (written < extendedLength) {
    output.putRun(0, extendedLength - written);
    written = extendedLength;
  }
  return writeFill(output, written, fillByte);
}

}  // namespace convert
