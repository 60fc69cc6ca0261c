// Whole conversions on files of their layouts' sizes; the rate counts the bytes of the result.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "bench_support.h"
#include "block_file_builder.h"
#include "convert/convert.h"
#include "xseries_files.h"

namespace {

using namespace convert;
using namespace convert::test;

// Runs `convert` on a fresh copy of `source` in every iteration; the copy is not timed.
template <class Convert>
void runOnCopies(benchmark::State& state, const BlockFile& source, const char* copyName,
                 const char* result, Convert convert) {
  bench::workDir();
  const Bytes bytes = source.bytes();
  for (auto _ : state) {
    state.PauseTiming();
    writeFile(copyName, bytes);
    state.ResumeTiming();
    convert();
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(std::filesystem::file_size(result)));
}

void BM_Cnvrt14(benchmark::State& state) {
  runOnCopies(state, BlockFile::standard(119798).formatId(1, 3), "source.0", "result.0",
              [] { cnvrt14("source.0", "result.0", 19); });
}
BENCHMARK(BM_Cnvrt14);

void BM_Cnvrt1(benchmark::State& state) {
  runOnCopies(state, BlockFile::standard(116921), "decomp.0", "result.0",
              [] { cnvrt1("result.0"); });
}
BENCHMARK(BM_Cnvrt1);

void BM_Cnvrt2(benchmark::State& state) {
  runOnCopies(state, BlockFile::standard(116921), "decomp.0", "result.0",
              [] { cnvrt2("result.0"); });
}
BENCHMARK(BM_Cnvrt2);

void BM_Cnvrt4(benchmark::State& state) {
  runOnCopies(state, BlockFile::standard(119964).formatId(3, 0), "source.0", "result.0",
              [] { cnvrt4("source.0", "result.0", 48); });
}
BENCHMARK(BM_Cnvrt4);

void BM_Cnvrt70(benchmark::State& state) {
  runOnCopies(state, BlockFile::standard(127219).formatId(6, 1), "source.0", "result.0",
              [] { cnvrt70("source.0", "result.0", 0); });
}
BENCHMARK(BM_Cnvrt70);

void BM_Cnvrtx15(benchmark::State& state) {
  runOnCopies(state, xseriesFile(8, 0, kFormat80AtdLength), "source.0", "result.0",
              [] { cnvrtx15("source.0", "result.0", 0); });
}
BENCHMARK(BM_Cnvrtx15);

}  // namespace
