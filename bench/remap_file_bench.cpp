// The remap file of the conformance inputs read into its list both ways, beside a plain read of
// the file whole: with its common lines read in one go, and through the scanner alone. The
// counter "ratio" is the median of the read's time over the plain read's, both timed in each
// iteration.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "bench_support.h"
#include "remap_file.h"

namespace {

using namespace convert;

void measure(benchmark::State& state, RemapFileList::LineReading reading) {
  const std::string path =
      (std::filesystem::path(CONVERT_GOLDEN_DIR) / "p0" / "tm_data.c").string();
  std::vector<std::uint8_t> buffer(std::filesystem::file_size(path));
  RemapFileList list;
  bench::timeBesideFloor(
      state,
      [&] {
        list.read(path, reading);
        if (list.triples().size() != kRemapFilePasses) state.SkipWithError("not the whole list");
      },
      [&] {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr) return state.SkipWithError("no remap file");
        benchmark::DoNotOptimize(std::fread(buffer.data(), 1, buffer.size(), file));
        std::fclose(file);
      });
}

void BM_RemapFile_CommonLines(benchmark::State& state) {
  measure(state, RemapFileList::LineReading::commonLines);
}
void BM_RemapFile_ScannerOnly(benchmark::State& state) {
  measure(state, RemapFileList::LineReading::scannerOnly);
}

BENCHMARK(BM_RemapFile_CommonLines)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RemapFile_ScannerOnly)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
