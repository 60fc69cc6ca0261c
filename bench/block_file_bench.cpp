// Throughput of the byte path that every converter runs on.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "bench_support.h"
#include "block_file.h"
#include "block_file_builder.h"
#include "convert/convert.h"
#include "remap_file.h"
#include "zero_run_encoder.h"

namespace {

using namespace convert;
using namespace convert::test;

const std::filesystem::path& benchFile() {
  static const std::filesystem::path path = [] {
    auto p = bench::workDir() / "input.bin";
    BlockFile::standard(65536 + 54000).writeTo(p);
    return p;
  }();
  return path;
}

void BM_FindEveryBlock(benchmark::State& state) {
  const auto size = std::filesystem::file_size(benchFile());
  for (auto _ : state) {
    InputFile in(benchFile().c_str());
    for (const auto block :
         {BlockIndex::tmxlt1, BlockIndex::tmxlt2, BlockIndex::tmxlt3, BlockIndex::tmxlt4,
          BlockIndex::tmbckup, BlockIndex::atdbckup, BlockIndex::tmmbckup, BlockIndex::atdfrigi}) {
      if (!findBlock(in, block)) state.SkipWithError("block missing");
      in.seekBy(1);
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_FindEveryBlock);

// The remap file of the conformance inputs read into its list, as cnvrt3 does once per call.
void BM_ReadRemapFile(benchmark::State& state) {
  const auto path = std::filesystem::path(CONVERT_GOLDEN_DIR) / "p0" / "tm_data.c";
  RemapFileList list;
  for (auto _ : state) {
    list.read(path.string());
    if (list.triples().empty()) state.SkipWithError("no triples");
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_ReadRemapFile);

void BM_CopyWithFill(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(std::filesystem::file_size(benchFile()));
  const auto out = bench::workDir() / "output.bin";
  for (auto _ : state) {
    InputFile in(benchFile().c_str());
    OutputFile o(out.c_str());
    copyWithFill(in, o, size, 0);
    o.close();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_CopyWithFill);

// Expansion of a compressed file; the rate counts the expanded bytes written to "decomp.0".
void BM_Decomp(benchmark::State& state) {
  const auto input = bench::workDir() / "compressed.bin";
  compressed(BlockFile::standard(65536 + 54000)).compressionMark(52, 1).writeTo(input);
  for (auto _ : state) decomp(input.c_str(), 19);
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size("decomp.0"));
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_Decomp);

}  // namespace
