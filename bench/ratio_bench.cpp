// Every step of the library beside a plain copy of the same sizes, on files of the real layouts:
// the conformance inputs of tests/data/golden (profile p0, full TMxlt blocks) and the chain of
// files that the steps make from them, from the expansion to format 9.2.
//
// Each iteration places the step's input (not timed), times the step, then places the input again
// and times a plain copy: the input read whole with fread, a file of the step's output size
// written with fwrite and closed, and the source deleted when the step deletes its own. The
// counters give the median ratio of the two times, and per call the bytes read from files and the
// file operations (open, read, write, seek, close, remove) that went through the library's seam.
// A step that writes a work file of its output's size beside its output (the restore conversions'
// "restore.0"), or reads a file beside its input (cnvrt3's remap file "tm_data.c"), is also timed
// against its floor: the plain copy that writes both files, or reads both.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "block_file.h"
#include "block_file_builder.h"
#include "convert/convert.h"
#include "file_io_seam.h"
#include "memory_file.h"

namespace {

using namespace convert;
using namespace convert::test;
using convert::bench::median;
namespace fs = std::filesystem;

const fs::path kGoldenDir = CONVERT_GOLDEN_DIR;

struct Step {
  std::string name;
  std::string input;     // a file of the chain
  std::string placedAs;  // its name in the work directory
  std::function<void()> call;
  std::string output;  // the file the step writes
  bool deletesInput;
  std::vector<std::string> alsoPlaced{};  // further chain files the step needs, by the same name
  // A work file of the output's size that the step writes in full and deletes beside its output.
  std::string workFile{};
  // A file that the step reads whole beside its input: the remap file.
  bool readsRemapFile = false;
};

// The steps in chain order; each output is kept as the chain file named after the step.
const std::vector<Step>& steps() {
  static const std::vector<Step> list{
      {"decomp", "orig_z", "in.blk", [] { decomp("in.blk", 16); }, "decomp.0", false},
      {"dec2", "orig_z", "in.blk", [] { dec2("in.blk"); }, "decomp.0", false},
      {"cnvrt13", "decomp", "decomp.0", [] { cnvrt13("out.blk", 1); }, "out.blk", true},
      {"cnvrtbri", "decomp", "decomp.0", [] { cnvrtbri("out.blk", 1); }, "out.blk", true},
      {"cnvrt1", "decomp", "decomp.0", [] { cnvrt1("out.blk"); }, "out.blk", true, {}, "restore.0"},
      {"cnvrt2", "decomp", "decomp.0", [] { cnvrt2("out.blk"); }, "out.blk", true, {}, "restore.0"},
      {"cnvrt14", "cnvrt2", "in.blk", [] { cnvrt14("in.blk", "out.blk", 18); }, "out.blk", true},
      {"decomp20", "cnvrt1", "in.blk", [] { decomp("in.blk", 32); }, "decomp.0", false},
      {"cnvrt3", "decomp20", "decomp.0", [] { cnvrt3(1); }, "cnvrt3.0", true, {}, {}, true},
      {"algn3", "cnvrt3", "cnvrt3.0", [] { algn3("out.blk"); }, "out.blk", true},
      {"cnvrt4", "algn3", "in.blk", [] { cnvrt4("in.blk", "out.blk", 48); }, "out.blk", true},
      {"cnvrt41", "cnvrt4", "in.blk", [] { cnvrt41("in.blk", "out.blk", 0); }, "out.blk", true},
      {"cnvrt5", "cnvrt41", "in.blk", [] { cnvrt5("in.blk", "out.blk", 0); }, "out.blk", true},
      {"cnvrt6", "cnvrt5", "in.blk", [] { cnvrt6("in.blk", "out.blk", 0); }, "out.blk", true},
      {"cnvrt61", "cnvrt6", "in.blk", [] { cnvrt61("in.blk", "out.blk", 0); }, "out.blk", true},
      {"cnvrt70", "cnvrt61", "in.blk", [] { cnvrt70("in.blk", "out.blk", 0); }, "out.blk", true},
      {"cnvrtx10", "cnvrt70", "in.blk", [] { cnvrtx10("in.blk", "out.blk", 0); }, "out.blk", true},
      {"cnvrtx15", "cnvrtx10", "in.blk", [] { cnvrtx15("in.blk", "out.blk", 0); }, "out.blk", true},
      {"cnvrtx20", "cnvrtx15", "in.blk", [] { cnvrtx20("in.blk", "out.blk", 0); }, "out.blk", true},
      {"cnvrtx21", "cnvrtx20", "in.blk", [] { cnvrtx21("in.blk", "out.blk", 0); }, "out.blk", true},
      {"cnvrtx22", "cnvrtx21", "in.blk", [] { cnvrtx22("in.blk", "out.blk", 0); }, "out.blk", true},
  };
  return list;
}

// The steps of the chain from format 3.0 to 9.2.
constexpr const char* kChain30To92[] = {"cnvrt4",   "cnvrt41",  "cnvrt5",   "cnvrt6",
                                        "cnvrt61",  "cnvrt70",  "cnvrtx10", "cnvrtx15",
                                        "cnvrtx20", "cnvrtx21", "cnvrtx22"};

const Step& stepNamed(const std::string& name) {
  for (const Step& step : steps())
    if (step.name == name) return step;
  std::abort();
}

const fs::path kRemapDir = kGoldenDir / "p0";

void useRemapFile() {
  const std::string directory = kRemapDir.string();
  set_remap_dir(directory.c_str());
}

// Runs the chain once and keeps every file it makes.
const std::map<std::string, Bytes>& chainFiles() {
  static const std::map<std::string, Bytes> files = [] {
    std::map<std::string, Bytes> made;
    made["orig_z"] = readFile(kGoldenDir / "p0" / "orig_z.blk");
    const fs::path dir = bench::workDir() / "chain";
    fs::create_directories(dir);
    const fs::path previous = fs::current_path();
    fs::current_path(dir);
    useRemapFile();
    for (const Step& step : steps()) {
      writeFile(step.placedAs, made.at(step.input));
      step.call();
      made[step.name] = readFile(step.output);
      for (const auto& entry : fs::directory_iterator(dir)) fs::remove(entry.path());
    }
    fs::current_path(previous);
    return made;
  }();
  return files;
}

void writeWhole(const char* path, const std::vector<std::uint8_t>& buffer, std::size_t size) {
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr) std::abort();
  std::fwrite(buffer.data(), 1, size, out);
  if (std::fclose(out) != 0) std::abort();
}

void readWhole(const char* path, std::vector<std::uint8_t>& buffer) {
  std::FILE* in = std::fopen(path, "rb");
  if (in == nullptr) std::abort();
  const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
  std::fclose(in);
  (void)got;
}

// What the step's floor does beside the plain copy: a work file written, a further file read.
struct FloorFiles {
  const char* workFile = nullptr;
  const char* alsoRead = nullptr;
};

// A plain copy of the step's sizes: the input read whole, a file of the output's size written.
// With floor files, the step's floor: the further file is read whole after the input, and the
// work file is written first, as a second file of the output's size, and deleted after the output
// is closed.
void plainCopy(const char* input, const char* output, std::size_t outputSize, bool deleteInput,
               std::vector<std::uint8_t>& buffer, const FloorFiles& floor = {}) {
  buffer.resize(std::max(buffer.size(), outputSize));
  readWhole(input, buffer);
  if (floor.alsoRead != nullptr) readWhole(floor.alsoRead, buffer);
  const char* workFile = floor.workFile;
  if (workFile != nullptr) writeWhole(workFile, buffer, outputSize);
  writeWhole(output, buffer, outputSize);
  if (workFile != nullptr) std::remove(workFile);
  if (deleteInput) std::remove(input);
}

std::uint64_t seamOperations() {
  std::uint64_t total = 0;
  for (const std::uint64_t count : io::seam::tally().operations) total += count;
  return total;
}

// One or more steps run one after another on one input, beside their plain copies.
void measure(benchmark::State& state, const std::vector<const Step*>& run) {
  const auto& files = chainFiles();
  const fs::path dir = bench::workDir() / "run";
  fs::create_directories(dir);
  fs::current_path(dir);
  useRemapFile();
  std::vector<double> stepTimes;
  std::vector<double> copyTimes;
  std::vector<double> floorTimes;
  const bool hasFloor = std::ranges::any_of(
      run, [](const Step* step) { return !step->workFile.empty() || step->readsRemapFile; });
  const std::string remapFile = (kRemapDir / "tm_data.c").string();
  std::vector<std::uint8_t> buffer;
  std::uint64_t bytesRead = 0;
  std::uint64_t operations = 0;
  using Clock = std::chrono::steady_clock;
  const auto clear = [&] {
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove(entry.path());
  };
  for (auto _ : state) {
    clear();
    writeFile(run.front()->placedAs, files.at(run.front()->input));
    const std::uint64_t readBefore = fileTraffic().bytesRead;
    io::seam::reset();
    double stepTime = 0;
    for (const Step* step : run) {
      // A chain hands each output on as the next input; the rename is not timed.
      if (step != run.front()) fs::rename("out.blk", step->placedAs);
      const auto start = Clock::now();
      step->call();
      stepTime += std::chrono::duration<double>(Clock::now() - start).count();
    }
    operations += seamOperations();
    bytesRead += fileTraffic().bytesRead - readBefore;

    // The plain copies of the steps; with their work files and further reads, their floor.
    const auto timeCopies = [&](bool asFloor) {
      double time = 0;
      for (const Step* step : run) {
        clear();
        writeFile(step->placedAs, files.at(step->input));
        FloorFiles floor;
        if (asFloor && !step->workFile.empty()) floor.workFile = step->workFile.c_str();
        if (asFloor && step->readsRemapFile) floor.alsoRead = remapFile.c_str();
        const auto copyStart = Clock::now();
        plainCopy(step->placedAs.c_str(), step->output.c_str(), files.at(step->name).size(),
                  step->deletesInput, buffer, floor);
        time += std::chrono::duration<double>(Clock::now() - copyStart).count();
      }
      return time;
    };
    const double copyTime = timeCopies(false);
    if (hasFloor) floorTimes.push_back(timeCopies(true));
    stepTimes.push_back(stepTime);
    copyTimes.push_back(copyTime);
    state.SetIterationTime(stepTime);
  }
  clear();
  const auto calls = static_cast<double>(state.iterations());
  state.counters["ratio"] = median(stepTimes) / median(copyTimes);
  state.counters["copy_us"] = median(copyTimes) * 1e6;
  if (!floorTimes.empty()) {
    state.counters["floor_us"] = median(floorTimes) * 1e6;
    state.counters["over_floor"] = median(stepTimes) / median(floorTimes);
  }
  state.counters["bytes_read"] = static_cast<double>(bytesRead) / calls;
  state.counters["file_ops"] = static_cast<double>(operations) / calls;
}

void registerAll() {
  for (const Step& step : steps()) {
    benchmark::RegisterBenchmark(("BM_Step/" + step.name).c_str(),
                                 [&step](benchmark::State& state) { measure(state, {&step}); })
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("BM_Chain/30to92",
                               [](benchmark::State& state) {
                                 std::vector<const Step*> run;
                                 for (const char* name : kChain30To92)
                                   run.push_back(&stepNamed(name));
                                 measure(state, run);
                               })
      ->UseManualTime()
      ->Unit(benchmark::kMicrosecond);
}

const bool registered = (registerAll(), true);

}  // namespace
