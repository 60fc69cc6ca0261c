// The remap of a list by its plan's runs, and triple by triple through the byte streams as
// applyTriple makes it, each beside a plain copy of the same sizes in memory: one read of the
// bytes the list reads, one write of the bytes it writes. Each iteration times the way and
// then its floor; the counter "ratio" is the median of the way's time over the floor's.
//
// Two lists of real size: the remap file of the conformance inputs (2,369 triples of one TMxlt
// block, 64 KB) and a list of an ATDbckup's size and shape (short fields a byte or two apart
// between a few long copies, 117 KB read).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <vector>

#include "bench_support.h"
#include "memory_file.h"
#include "remap.h"
#include "remap_file.h"

namespace {

using namespace convert;

// 600 fields of 15 bytes one byte apart in the source, side by side in the output; 130 of 27
// bytes; and long copies between them: 734 triples that read 117 KB.
constexpr void atdbckupSizedList(RemapListBuilder& list) {
  list.copy(0, 0, 5161)
      .copies(5200, 5170, 600, 15, 15, 16)
      .copy(14300, 14800, 2471)
      .copies(16800, 17300, 130, 27, 27, 28)
      .copy(20400, 21000, 65536)
      .copy(86000, 86600, 30000);
}
constexpr auto kAtdbckupSized = makeRemapList<atdbckupSizedList>();
static_assert(kAtdbckupSized.size() == 735 && remapListRises(kAtdbckupSized));
static_assert(remapBytesRead(kAtdbckupSized) == 116600);

std::span<const RemapTriple> remapFileTriples() {
  static const RemapFileList list(
      (std::filesystem::path(CONVERT_GOLDEN_DIR) / "p0" / "tm_data.c").string());
  return list.triples();
}

// Times `way` on an input of the bytes the list reads and an output in memory, and beside it the
// floor.
void measure(benchmark::State& state, std::span<const RemapTriple> list,
             const std::function<void(InputFile&, OutputFile&)>& way) {
  const RemapCursor all = remapCursorAfter(list);
  const std::vector<std::uint8_t> source(all.read, 0x5A);
  bench::timeBesideFloor(
      state,
      [&] {
        InputFile input{std::span<const std::uint8_t>(source)};
        OutputFile output = OutputFile::inMemory(all.written);
        way(input, output);
        benchmark::DoNotOptimize(output.takeBytes());
      },
      [&] {
        InputFile input{std::span<const std::uint8_t>(source)};
        OutputFile output = OutputFile::inMemory(all.written);
        const std::span<const std::uint8_t> bytes = input.peek(all.read);
        std::copy_n(bytes.data(), std::min<std::size_t>(bytes.size(), all.written),
                    output.writeSpan(all.written).data());
        benchmark::DoNotOptimize(output.takeBytes());
      });
}

// The triples one by one through the byte streams.
void byTriple(InputFile& input, OutputFile& output, std::span<const RemapTriple> list) {
  RemapCursor cursor;
  for (const RemapTriple& triple : list)
    if (triple.count != 0) applyTriple(input, output, triple, cursor);
}

void BM_Remap_RemapFile_ByTriple(benchmark::State& state) {
  measure(state, remapFileTriples(),
          [](InputFile& in, OutputFile& out) { byTriple(in, out, remapFileTriples()); });
}
void BM_Remap_RemapFile_Plan(benchmark::State& state) {
  static const RemapPlan plan(remapFileTriples());
  measure(state, remapFileTriples(),
          [](InputFile& in, OutputFile& out) { plan.run(in, out, plan.size()); });
}

void BM_Remap_Atdbckup_ByTriple(benchmark::State& state) {
  measure(state, kAtdbckupSized,
          [](InputFile& in, OutputFile& out) { byTriple(in, out, kAtdbckupSized); });
}
void BM_Remap_Atdbckup_Plan(benchmark::State& state) {
  static const RemapPlan plan(kAtdbckupSized);
  measure(state, kAtdbckupSized,
          [](InputFile& in, OutputFile& out) { plan.run(in, out, plan.size()); });
}

BENCHMARK(BM_Remap_RemapFile_ByTriple)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Remap_RemapFile_Plan)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Remap_Atdbckup_ByTriple)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Remap_Atdbckup_Plan)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
