// The two compares that find the zero bytes of zero-run code, 64 bytes at a time, over the code of
// the conformance inputs' compressed file (its first 64 KB), beside a plain copy of those bytes in
// memory. The counter "ratio" is the median of the compare's time over the copy's, both timed in
// each iteration.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "bench_support.h"
#include "block_file_builder.h"
#include "zero_bytes.h"

namespace {

using namespace convert;

constexpr std::size_t kCodeBytes = std::size_t{64} << 10;

const std::vector<std::uint8_t>& code() {
  static const std::vector<std::uint8_t> bytes = [] {
    const test::Bytes file =
        test::readFile(std::filesystem::path(CONVERT_GOLDEN_DIR) / "p0" / "orig_z.blk");
    std::vector<std::uint8_t> first(kCodeBytes, 0);
    std::copy_n(file.begin(), std::min(file.size(), kCodeBytes), first.begin());
    return first;
  }();
  return bytes;
}

template <std::uint64_t (*compare)(const std::uint8_t*)>
void BM_ZeroBytes(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = code();
  std::vector<std::uint8_t> copy(bytes.size());
  bench::timeBesideFloor(
      state,
      [&] {
        std::uint64_t zeros = 0;
        for (std::size_t at = 0; at < bytes.size(); at += kZeroMaskBytes)
          zeros ^= compare(bytes.data() + at);
        benchmark::DoNotOptimize(zeros);
      },
      [&] {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
      });
}

BENCHMARK(BM_ZeroBytes<zeroBytesByWords>)
    ->Name("BM_ZeroBytes_ByWords")
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
#if defined(__SSE2__)
BENCHMARK(BM_ZeroBytes<zeroBytesBySse2>)
    ->Name("BM_ZeroBytes_BySse2")
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
