#include "example_files.h"

#include <algorithm>
#include <cstdio>

#include "xseries_files.h"
#include "zero_run_encoder.h"

namespace convert::test {
namespace {

constexpr std::size_t kRecord = 354;
constexpr std::size_t kLargestBlock = 0xFFFF;

// Pattern data with a run of zeros in every 512 bytes, as the host's files have them.
Bytes dataWithZeroRuns(std::size_t size, std::uint8_t seed) {
  Bytes data = patternData(size, seed);
  for (std::size_t at = 100; at < size; at += 512)
    for (std::size_t i = at; i < std::min(size, at + 200); ++i) data[i] = 0;
  return data;
}

}  // namespace

BlockFile exampleOriginal() {
  BlockFile file;
  const char* const tmxlt[] = {"TMxlt1", "TMxlt2", "TMxlt3", "TMxlt4"};
  for (std::size_t i = 0; i < 4; ++i)
    file.add(Block(tmxlt[i]).data(
        tmxltData(kExampleTmxltRecords[i], 0, static_cast<std::uint8_t>(11 + i))));
  file.add(Block("TMbckup").data(dataWithZeroRuns(21847, 21)));
  file.add(Block("ATDbckup").data(dataWithZeroRuns(116921, 22)));
  file.add(Block("TMMbckup").data(dataWithZeroRuns(257, 23)));
  file.add(Block("ATDfrigi").data(dataWithZeroRuns(132, 24)));
  file.formatId(1, 0).versionText("12.50").compressionMark(52, 1);
  return compressed(file);
}

std::string exampleRemapFile() {
  std::string text;
  char line[64];
  for (std::size_t offset = 0; offset + kRecord <= kLargestBlock; offset += kRecord) {
    std::snprintf(line, sizeof line, "0x%zx 0x%zx %zu\n", offset, offset, kRecord);
    text += line;
  }
  return text;
}

}  // namespace convert::test
