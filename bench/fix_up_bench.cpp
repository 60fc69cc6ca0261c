// The two ways a fix-up list is made on data held in memory, each beside a plain copy of the
// data's size (one read and one write of it): fix-up by fix-up in list order, and run by run with
// the word runs taken as lanes. The counter "ratio" is the median of the way's time over the
// floor's, both timed in each iteration.
//
// The lists have the shapes of the conversion to format 7.0: on a block of ATDbckup's size
// (137 KB), runs of consecutive words, pairs of words in every three, words 32 and 92 bytes
// apart and runs of set bytes, 8,000 fix-ups; on 184 TMxlt records, one word and every third
// word of 34.
#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

#include "bench_support.h"
#include "fix_up.h"
#include "memory_file.h"

namespace {

using namespace convert;

constexpr std::uint32_t kBlockBytes = 136952;

constexpr void atdbckupSizedFixUps(FixUpListBuilder& f) {
  f.words(FixUpRule::shiftIfNonzero, 8222, 640);
  f.bytes(21904, 145, 3);
  f.wordGroups(FixUpRule::shiftIfNonzero, 33892, 400, 2, 6);
  f.words(FixUpRule::shiftIfInRange, 40434, 49, 92);
  f.words(FixUpRule::shiftIfInRange, 40414, 2401, 32);
  f.byteGroups(126877, 145, 11, {12});
  f.words(FixUpRule::shiftIfNonzero, 131932, 320);
}
constexpr auto kAtdbckupSized = compileFixUps<atdbckupSizedFixUps>();
static_assert(kAtdbckupSized.extent <= kBlockBytes);

constexpr std::uint32_t kRecordSize = 354;
constexpr std::uint32_t kRecords = 184;
constexpr void recordFixUps(FixUpListBuilder& f) {
  f.words(FixUpRule::shiftIfNonzero, 134, 1);
  f.words(FixUpRule::shiftIfInRange, 148, 34, 6);
}
constexpr auto kRecordFixUps = compileFixUps<recordFixUps>();

// Words that both rules change and words they leave, in turn.
std::vector<std::uint8_t> identifiers(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>(i % 6 < 2 ? (i % 2 == 0 ? 1 : 0x40) : i % 7);
  return bytes;
}

// Times `way` on an output in memory that holds `size` bytes and stands at their start, and the
// floor: the same bytes written and taken back.
void measure(benchmark::State& state, std::size_t size,
             const std::function<bool(OutputFile&)>& way) {
  const std::vector<std::uint8_t> data = identifiers(size);
  bench::timeBesideFloor(
      state,
      [&] {
        OutputFile output = OutputFile::inMemory(size);
        output.putBytes(data);
        if (!output.seekBy(-static_cast<std::int64_t>(size)) || !way(output))
          state.SkipWithError("the fix-ups failed");
        benchmark::DoNotOptimize(output.takeBytes());
      },
      [&] {
        OutputFile output = OutputFile::inMemory(size);
        output.putBytes(data);
        benchmark::DoNotOptimize(output.takeBytes());
      });
}

void BM_FixUps_Atdbckup_ByFixUp(benchmark::State& state) {
  measure(state, kBlockBytes,
          [](OutputFile& out) { return applyFixUps(out, std::span(kAtdbckupSized.list)); });
}
void BM_FixUps_Atdbckup_Runs(benchmark::State& state) {
  measure(state, kBlockBytes, [](OutputFile& out) { return applyFixUps(out, kAtdbckupSized); });
}

void BM_FixUps_Records_ByFixUp(benchmark::State& state) {
  measure(state, std::size_t{kRecordSize} * kRecords, [](OutputFile& out) {
    for (std::uint32_t r = 0; r < kRecords; ++r)
      if (!applyFixUps(out, std::span(kRecordFixUps.list)) || !out.seekBy(kRecordSize))
        return false;
    return true;
  });
}
void BM_FixUps_Records_Runs(benchmark::State& state) {
  measure(state, std::size_t{kRecordSize} * kRecords, [](OutputFile& out) {
    return applyFixUpsToRecords(out, kRecordFixUps, kRecordSize, kRecords);
  });
}

BENCHMARK(BM_FixUps_Atdbckup_ByFixUp)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FixUps_Atdbckup_Runs)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FixUps_Records_ByFixUp)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FixUps_Records_Runs)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
