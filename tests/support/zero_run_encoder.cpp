#include "zero_run_encoder.h"

#include <algorithm>

namespace convert::test {
namespace {

constexpr std::size_t kRecord = 128;

// zerosFrom[i]: how many zeros stand from offset i on, up to the next nonzero byte.
std::vector<std::size_t> zeroRuns(const Bytes& data) {
  std::vector<std::size_t> zerosFrom(data.size() + 1, 0);
  for (std::size_t i = data.size(); i-- > 0;)
    zerosFrom[i] = data[i] == 0 ? zerosFrom[i + 1] + 1 : 0;
  return zerosFrom;
}

}  // namespace

Bytes encodeZeroRun(const Bytes& data, const ZeroRunForm& form) {
  const std::vector<std::size_t> zerosFrom = zeroRuns(data);
  const std::size_t length = data.size();
  Bytes code;
  std::size_t made = 0;       // data bytes the code so far stands for
  std::size_t codeCount = 0;  // code bytes the decoder reads, without the unused ones
  while (made < length) {
    // Each input record may make at most this many bytes, and holds this many code bytes unless
    // it makes the rest of the data first.
    const std::size_t limit = std::min(length - made, kRecord);
    std::size_t recordCode = 0;
    std::size_t recordMade = 0;
    while (recordCode < limit && made < length) {
      const std::uint8_t byte = data[made];
      code.push_back(byte);
      ++codeCount;
      ++recordCode;
      ++made;
      ++recordMade;
      if (byte != 0 || made == length || codeCount % kRecord == 0) continue;

      // The count covers the zero just written; `after` zeros follow it.
      const std::size_t after = zerosFrom[made];
      const bool reachesEnd = made + after == length;
      std::size_t count = std::min<std::size_t>(after + 1, form.longestCount);
      std::size_t covered = count - 1;
      if (reachesEnd && form.runToEnd == ZeroRunForm::RunToEnd::fillToEnd) {
        count = 0;
        covered = after;
      } else if (reachesEnd && form.runToEnd == ZeroRunForm::RunToEnd::overshoot && after < 254) {
        count = 255;
        covered = after;
      }
      code.push_back(static_cast<std::uint8_t>(count));
      ++codeCount;
      ++recordCode;
      made += covered;
      recordMade += covered;
    }
    if (recordMade < limit) code.insert(code.end(), kRecord - limit, form.unusedCode);
  }
  return code;
}

BlockFile compressed(BlockFile file, const ZeroRunForm& form) {
  for (Block& block : file.blocks()) {
    const auto header = block.header();
    const auto length = static_cast<std::uint16_t>(header[4] << 8 | header[5]);
    block.length(length).data(encodeZeroRun(block.dataBytes(), form));
  }
  return file;
}

}  // namespace convert::test
