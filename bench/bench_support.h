// A private working directory for the benchmarks, since the library writes fixed work-file names
// into the current directory. Entered on first use, removed when the program ends.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <unistd.h>

namespace convert::bench {

inline const std::filesystem::path& workDir() {
  // Never destroyed, so that the exit handler can still read it.
  static const std::filesystem::path* dir = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "convert-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    auto* path = new std::filesystem::path(pattern);
    std::filesystem::current_path(*path);
    return path;
  }();
  static const bool cleanup = [] {
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
      std::filesystem::remove_all(*dir, ignored);
    });
    return true;
  }();
  (void)cleanup;
  return *dir;
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

// Times `way` and then `floor` in each iteration, the way's time as the iteration's; the counter
// "ratio" is the median of the way's times over the floor's, "floor_us" the floor's median.
template <class Way, class Floor>
void timeBesideFloor(benchmark::State& state, Way&& way, Floor&& floor) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> wayTimes;
  std::vector<double> floorTimes;
  for (auto _ : state) {
    auto start = Clock::now();
    way();
    const double time = std::chrono::duration<double>(Clock::now() - start).count();
    wayTimes.push_back(time);
    state.SetIterationTime(time);
    start = Clock::now();
    floor();
    floorTimes.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  state.counters["ratio"] = median(wayTimes) / median(floorTimes);
  state.counters["floor_us"] = median(floorTimes) * 1e6;
}

}  // namespace convert::bench
