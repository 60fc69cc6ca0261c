#include "xseries_files.h"

namespace convert::test {

Bytes tmxltData(std::size_t records, std::size_t partial, std::uint8_t seed) {
  constexpr std::size_t kRecord = 354;
  constexpr std::uint8_t kCodes[] = {60, 61, 62, 63, 64, 65, 0x00, 0x91};
  Bytes data = patternData(records * kRecord + partial, seed);
  std::size_t next = 0;
  for (std::size_t start = 0; start < data.size(); start += kRecord) {
    for (std::size_t k = 0; k < 34; ++k) {
      const std::size_t at = start + 145 + 6 * k;
      if (at < data.size()) data[at] = kCodes[next++ % std::size(kCodes)];
    }
    for (const std::size_t offset : {0u, 144u, 146u, 150u, 344u}) {
      const std::size_t at = start + offset;
      if (at < data.size()) data[at] = static_cast<std::uint8_t>(61 + (at % 4));
    }
  }
  return data;
}

BlockFile xseriesFile(std::uint8_t byte54, std::uint8_t byte55, std::uint32_t atdLength,
                      std::uint32_t tmbckupLength) {
  BlockFile file;
  file.add(Block("TMxlt1").data(tmxltData(3, 200, 1)).lead(0x5A).tag(0x11, 0x22, 0x33));
  file.add(Block("TMxlt2").data({}).headerByte(54, 0x12).headerByte(55, 0x34));
  file.add(Block("TMxlt3").data(tmxltData(1, 0, 3)).fill(0xEE).junkAfter(Bytes(40, 0x99)));
  file.add(Block("TMxlt4").data(tmxltData(0, 353, 4)).headerByte(53, 2));
  file.add(Block("TMbckup").data(patternData(tmbckupLength, 5)).lead(0x42).headerByte(52, 1));
  file.add(Block("ATDbckup").data(patternData(atdLength, 6)).fill(0xEE).headerByte(120, 0xA5));
  file.add(Block("TMMbckup").data(patternData(257, 7)).lead(0x01).junkAfter(Bytes(3, 0x77)));
  file.add(Block("ATDfrigi").data(patternData(40, 8)).headerByte(100, 0x33));
  file.formatId(byte54, byte55).versionText("61.5").compressionMark(53, 0);
  file.fileHeader().headerByte(20, 7).headerByte(67, 0x77);
  return file;
}

}  // namespace convert::test
