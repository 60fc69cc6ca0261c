// The steps in memory against the exported functions on files: every call of the conformance
// vectors, every step of the layout registry on the inputs that reach it, and a few thousand
// inputs made from them (cut at every block boundary and inside blocks, bytes flipped, names and
// lengths broken, junk), once through the steps of core/steps.h on a work directory held in
// memory and once through the exports in a real one. Both must leave the same results and the
// same files, byte for byte, partial outputs and deleted inputs included ("restore.0", the
// restore's own work file, is not kept in memory and not compared).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "block_file.h"
#include "block_file_builder.h"
#include "convert/convert.h"
#include "converter_context.h"
#include "exported_functions.h"
#include "golden_vectors.h"
#include "layouts.h"
#include "sha256.h"
#include "steps.h"
#include "work_dir.h"
#include "work_files.h"

namespace convert::test {
namespace {

namespace fs = std::filesystem;

const fs::path kGoldenDir = CONVERT_GOLDEN_DIR;

using Files = std::map<std::string, Bytes>;  // a work directory: name to bytes

std::int32_t number(const std::string& text) { return static_cast<std::int32_t>(std::stol(text)); }

// The file a call reads and the file it writes, as its export names them, and its number.
struct Roles {
  std::string input;
  std::string output;
  std::int32_t argument = 0;
  bool deletesInput = true;  // once its output is complete
};

Roles rolesOf(const GoldenCall& call) {
  const std::string& name = call.name;
  const Arguments& a = call.arguments;
  if (name == "decomp") return {a.at(0), kDecompWorkFile, number(a.at(1)), false};
  if (name == "dec2") return {a.at(0), kDecompWorkFile, 0, false};
  if (name == "cnvrt13" || name == "cnvrtbri")
    return {workFileFor(number(a.at(1))), a.at(0), number(a.at(1))};
  if (name == "cnvrt3") return {workFileFor(number(a.at(0))), kCnvrt3WorkFile, number(a.at(0))};
  if (name == "algn3") return {kCnvrt3WorkFile, a.at(0)};
  if (a.size() == 1) return {kDecompWorkFile, a.at(0)};  // a restore conversion
  return {a.at(0), a.at(1), number(a.at(2))};
}

// What a sequence of calls leaves.
struct CallsRun {
  std::vector<std::int32_t> results;
  Files files;
  std::int16_t storedUncompressed = 0;
};

// Where a sequence of calls starts: its files, the library state, the remap file if any.
struct Start {
  Files files;
  std::int16_t storedUncompressed = 0;
  const Bytes* remapFile = nullptr;
};

// The exports in `dir`, emptied first; the remap directory holds the remap file or nothing.
CallsRun onFiles(const fs::path& dir, const Start& start, const std::vector<GoldenCall>& calls) {
  const fs::path work = dir / "work";
  const fs::path remap = dir / (start.remapFile != nullptr ? "remap" : "no-remap");
  const fs::path remapFile = remap / "tm_data.c";
  fs::create_directories(work);
  fs::create_directories(remap);
  for (const auto& entry : fs::directory_iterator(work)) fs::remove(entry.path());
  if (start.remapFile != nullptr &&
      (!fs::exists(remapFile) || readFile(remapFile) != *start.remapFile))
    writeFile(remapFile, *start.remapFile);
  for (const auto& [name, bytes] : start.files) writeFile(work / name, bytes);
  set_remap_dir(remap.string().c_str());
  converterState.storedUncompressed = start.storedUncompressed;
  const fs::path previous = fs::current_path();
  fs::current_path(work);
  CallsRun run;
  for (const GoldenCall& call : calls) run.results.push_back(callExport(call.name, call.arguments));
  fs::current_path(previous);
  run.storedUncompressed = converterState.storedUncompressed;
  std::memset(&converterState, 0, sizeof converterState);
  set_remap_dir(nullptr);
  for (const auto& entry : fs::directory_iterator(work)) {
    const std::string name = entry.path().filename().string();
    if (name != kRestoreWorkFile) run.files[name] = readFile(entry.path());
  }
  return run;
}

// The same calls as steps on a directory in memory, with a context of their own: an input
// that is not there is as a file that does not open (nothing happens, the result is 0).
CallsRun inMemory(const Start& start, const std::vector<GoldenCall>& calls) {
  ConverterContext context;
  context.state().storedUncompressed = start.storedUncompressed;
  if (start.remapFile != nullptr) context.setRemapText(*start.remapFile);
  CallsRun run;
  run.files = start.files;
  for (const GoldenCall& call : calls) {
    const StepEntry* step = stepNamed(call.name);
    EXPECT_NE(step, nullptr) << call.name;
    if (step == nullptr) return run;
    const Roles roles = rolesOf(call);
    const auto input = run.files.find(roles.input);
    if (input == run.files.end()) {
      run.results.push_back(0);
      continue;
    }
    const Bytes bytes = input->second;
    const StepOutcome outcome = step->run(bytes, context, roles.argument);
    if (outcome.output)
      run.files[roles.output] = Bytes(outcome.bytes().begin(), outcome.bytes().end());
    if (outcome.complete && roles.deletesInput) run.files.erase(roles.input);
    run.results.push_back(outcome.exported());
  }
  run.storedUncompressed = context.state().storedUncompressed;
  return run;
}

::testing::AssertionResult sameRun(const CallsRun& memory, const CallsRun& files) {
  if (memory.results != files.results) return ::testing::AssertionFailure() << "other results";
  if (memory.storedUncompressed != files.storedUncompressed)
    return ::testing::AssertionFailure() << "another storedUncompressed";
  std::vector<std::string> memoryNames;
  std::vector<std::string> fileNames;
  for (const auto& [name, bytes] : memory.files) memoryNames.push_back(name);
  for (const auto& [name, bytes] : files.files) fileNames.push_back(name);
  if (memoryNames != fileNames) {
    auto failure = ::testing::AssertionFailure() << "other files: memory";
    for (const auto& name : memoryNames) failure << " " << name;
    failure << ", files";
    for (const auto& name : fileNames) failure << " " << name;
    return failure;
  }
  for (const auto& [name, bytes] : files.files)
    if (auto same = sameBytes(memory.files.at(name), bytes); !same) return same << " in " << name;
  return ::testing::AssertionSuccess();
}

// One call of the conformance vectors, with the files and state it started from.
struct StepCase {
  std::string label;
  GoldenCall call;
  Bytes input;
  std::int16_t storedUncompressed = 0;
  const Bytes* remapFile = nullptr;
};

// The vectors, each run on files and in memory, and every call among them with its input.
struct VectorRuns {
  std::vector<std::string> failures;
  std::vector<StepCase> cases;
  std::map<std::string, Bytes> remapFiles;  // by profile
};

class InMemoryRouteTest : public WorkDirTest {
 protected:
  // Runs every vector both ways (once per test binary), checking both against each other and
  // the files against the known answers.
  static const VectorRuns& vectorRuns(const fs::path& dir) {
    static const VectorRuns runs = [&] {
      VectorRuns all;
      std::map<std::string, Bytes> produced;  // by "profile/vector"
      const std::vector<GoldenVector> vectors = readGoldenVectors(kGoldenDir / "VECTORS.tsv");
      for (const std::string profile : {"p0", "p1", "p2"})
        all.remapFiles[profile] = readFile(kGoldenDir / profile / "tm_data.c");
      for (const GoldenVector& vector : vectors) {
        const std::string label = vector.profile + " " + vector.name;
        Start start;
        for (const auto& [name, key] : vector.inputs) {
          const auto made = produced.find(vector.profile + "/" + key);
          start.files[name] = made != produced.end()
                                  ? made->second
                                  : readFile(kGoldenDir / vector.profile / (key + ".blk"));
        }
        if (vector.remapFile) start.remapFile = &all.remapFiles.at(vector.profile);
        const CallsRun files = onFiles(dir, start, vector.calls);
        const CallsRun memory = inMemory(start, vector.calls);
        if (auto same = sameRun(memory, files); !same)
          all.failures.push_back(label + ": " + same.message());
        const auto result = files.files.find(vector.file);
        if (result == files.files.end() || sha256Hex(result->second) != vector.sha256 ||
            files.results != vector.results)
          all.failures.push_back(label + ": not the known answer");
        else
          produced[vector.profile + "/" + vector.name] = result->second;

        // Each call with the files in memory before it.
        Files before = start.files;
        Start stepStart = start;
        for (const GoldenCall& call : vector.calls) {
          const Roles roles = rolesOf(call);
          // The call, and the same call under the export's second name (convert1, convert2).
          const StepEntry* entry = stepNamed(call.name);
          for (const StepEntry& twin : kStepTable) {
            if (before.count(roles.input) == 0 || entry == nullptr || twin.run != entry->run)
              continue;
            GoldenCall named = call;
            named.name = twin.name;
            all.cases.push_back({label + " " + named.name, named, before.at(roles.input),
                                 stepStart.storedUncompressed, start.remapFile});
          }
          const CallsRun step = inMemory(stepStart, {call});
          stepStart.files = step.files;
          stepStart.storedUncompressed = step.storedUncompressed;
          before = step.files;
        }
      }
      return all;
    }();
    return runs;
  }

  // The case's call on `input` both ways.
  void expectAlike(const StepCase& c, const Bytes& input, const std::string& how) {
    const Roles roles = rolesOf(c.call);
    Start start{{{roles.input, input}}, c.storedUncompressed, c.remapFile};
    const CallsRun files = onFiles(dir(), start, {c.call});
    const CallsRun memory = inMemory(start, {c.call});
    EXPECT_TRUE(sameRun(memory, files)) << c.label << " on " << how;
  }
};

TEST_F(InMemoryRouteTest, EveryConformanceVectorRunsAlikeInMemory) {
  const VectorRuns& runs = vectorRuns(dir());
  for (const std::string& failure : runs.failures) ADD_FAILURE() << failure;
  EXPECT_GE(runs.cases.size(), 90u);
}

// The step of the registry on the input of the call that runs it (the expanded file for a
// restore, a restamp and the 3.0 conversion) against the calls that the step stands for.
void expectRegistryStepAlike(const fs::path& dir, const layouts::Step& step, const StepCase& c,
                             const Bytes& input, const std::string& how) {
  std::vector<GoldenCall> calls;
  Start start;
  start.storedUncompressed = c.storedUncompressed;
  start.remapFile = c.remapFile;
  std::string stageFile = "out.blk";
  switch (step.kind) {
    case layouts::StepKind::restore:
      calls = {{std::string(step.name), {"out.blk"}}};
      start.files[kDecompWorkFile] = input;
      break;
    case layouts::StepKind::restamp:
      calls = {{std::string(step.name), {"out.blk", "1"}}};
      start.files[kDecompWorkFile] = input;
      break;
    case layouts::StepKind::format30:
      calls = {{"cnvrt3", {"0"}}, {"algn3", {"out.blk"}}};
      start.files[kTempWorkFile] = input;
      break;
    case layouts::StepKind::twoPath:
      calls = {{std::string(step.name), {"in.blk", "out.blk", std::to_string(step.typeCode)}}};
      start.files["in.blk"] = input;
      break;
  }
  const CallsRun files = onFiles(dir, start, calls);
  EXPECT_TRUE(sameRun(inMemory(start, calls), files)) << c.label << " on " << how;

  ConverterContext context;
  context.state().storedUncompressed = c.storedUncompressed;
  if (c.remapFile != nullptr) context.setRemapText(*c.remapFile);
  const RegistryStepOutcome outcome = runStep(step, input, context);
  // The 3.0 conversion stops at cnvrt3 when cnvrt3 stops, where the exports would go on to run
  // algn3 on what it left: its outcome is then what cnvrt3 alone leaves.
  CallsRun stage = files;
  if (step.kind == layouts::StepKind::format30) {
    stage = onFiles(dir, start, {calls.front()});
    const bool cnvrt3Complete = stage.files.count(kTempWorkFile) == 0;
    EXPECT_EQ(outcome.stage, cnvrt3Complete ? "algn3" : "cnvrt3") << c.label << " on " << how;
    if (cnvrt3Complete)
      stage = files;
    else
      stageFile = kCnvrt3WorkFile;
  }
  const std::int32_t value = stage.results.back();
  const auto file = stage.files.find(stageFile);
  ASSERT_EQ(outcome.outcome.output.has_value(), file != stage.files.end())
      << c.label << " on " << how;
  if (file != stage.files.end()) {
    const std::span<const std::uint8_t> bytes = outcome.outcome.bytes();
    EXPECT_TRUE(sameBytes(Bytes(bytes.begin(), bytes.end()), file->second))
        << c.label << " on " << how;
  }
  EXPECT_EQ(outcome.outcome.exported(), value) << c.label << " on " << how;
}

// The cases that are mutated come from the smallest profile.
bool isSmallestProfile(const StepCase& c) { return c.label.rfind("p1 ", 0) == 0; }

// Whether the case's call is the one the registry step stands for.
bool runsStep(const StepCase& c, const layouts::Step& step) {
  if (step.kind == layouts::StepKind::format30) return c.call.name == "cnvrt3";
  if (c.call.name != step.name) return false;
  return step.kind != layouts::StepKind::twoPath || step.typeCode == rolesOf(c.call).argument;
}

// Inputs made from a block file: cut at every block boundary (before, at and after each
// header's first byte and its data's first byte) and at points inside each block, bytes
// flipped, a name and a length broken, the compression marks changed.
std::vector<std::pair<std::string, Bytes>> mutationsOf(const Bytes& bytes, std::uint32_t seed) {
  std::mt19937 random(seed);
  const auto below = [&](std::size_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  std::vector<std::size_t> headers;
  std::size_t from = 0;
  for (const std::string_view name : layouts::kBlockNames) {
    const auto at = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(),
                                name.begin(), name.end());
    if (at == bytes.end()) break;
    const auto offset = static_cast<std::size_t>(at - bytes.begin());
    headers.push_back(offset >= BlockHeader::blockName ? offset - BlockHeader::blockName : 0);
    from = offset + name.size();
  }
  std::vector<std::size_t> cuts{0, bytes.size() / 2, bytes.size() - 1};
  for (std::size_t i = 0; i < headers.size(); ++i) {
    const std::size_t header = headers[i];
    for (const std::size_t at : {header, header + kRecordSize})
      for (const std::size_t cut : {at - 1, at, at + 1}) cuts.push_back(cut);
    const std::size_t end = i + 1 < headers.size() ? headers[i + 1] : bytes.size();
    const std::size_t data = header + kRecordSize + 2;
    for (int k = 0; k < 3 && data < end; ++k) cuts.push_back(data + below(end - data));
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

  std::vector<std::pair<std::string, Bytes>> made;
  for (const std::size_t cut : cuts)
    if (cut < bytes.size())
      made.emplace_back("cut at " + std::to_string(cut),
                        Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
  for (int k = 0; k < 4 && !bytes.empty(); ++k) {
    Bytes flipped = bytes;
    for (std::size_t n = 1 + below(24); n > 0; --n)
      flipped[below(flipped.size())] = static_cast<std::uint8_t>(below(256));
    made.emplace_back("flipped bytes " + std::to_string(k), std::move(flipped));
  }
  for (std::size_t i = 0; i < headers.size(); i += 3) {
    Bytes name = bytes;
    name[headers[i] + BlockHeader::blockName] ^= 0x20;
    made.emplace_back("name " + std::to_string(i) + " broken", std::move(name));
    Bytes length = bytes;
    length[headers[i] + BlockHeader::dataLength] = static_cast<std::uint8_t>(below(256));
    length[headers[i] + BlockHeader::dataLength + 1] = static_cast<std::uint8_t>(below(256));
    made.emplace_back("length " + std::to_string(i) + " changed", std::move(length));
  }
  if (!headers.empty()) {
    for (const std::size_t mark :
         {BlockHeader::compressionMark, BlockHeader::compressionMarkLate}) {
      Bytes marked = bytes;
      const std::size_t at = headers[0] + mark;
      if (at >= marked.size()) continue;
      marked[at] = marked[at] == 0 ? 1 : 0;
      made.emplace_back("mark " + std::to_string(mark) + " changed", std::move(marked));
    }
  }
  return made;
}

// Junk: nothing, a short file, random bytes, and random bytes past the size that is read whole
// in front of a good input (so the input is read through its window).
std::vector<std::pair<std::string, Bytes>> junkBefore(const Bytes& good, std::uint32_t seed) {
  std::mt19937 random(seed);
  const auto randomBytes = [&](std::size_t size) {
    Bytes bytes(size);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    return bytes;
  };
  Bytes long_ = randomBytes(kWholeInputLimit + 300000);
  long_.insert(long_.end(), good.begin(), good.end());
  return {{"empty", {}},
          {"short", Bytes(60, 0)},
          {"random", randomBytes(300000)},
          {"junk before", std::move(long_)}};
}

TEST_F(InMemoryRouteTest, EveryRegistryStepRunsAlikeFromEveryLayoutThatReachesIt) {
  const VectorRuns& runs = vectorRuns(dir());
  for (const layouts::Step& step : layouts::kSteps) {
    SCOPED_TRACE(std::string(step.name) + " from " + std::string(layouts::layout(step.from).name));
    std::size_t inputs = 0;
    for (const StepCase& c : runs.cases) {
      if (!runsStep(c, step)) continue;
      ++inputs;
      expectRegistryStepAlike(dir(), step, c, c.input, "its input");
      if (!isSmallestProfile(c)) continue;
      std::uint32_t seed = 1;
      for (const auto& [how, input] : mutationsOf(c.input, seed++))
        expectRegistryStepAlike(dir(), step, c, input, how);
    }
    EXPECT_GT(inputs, 0u);
  }
}

TEST_F(InMemoryRouteTest, EveryStepRunsAlikeOnCutFlippedAndJunkInputs) {
  const VectorRuns& runs = vectorRuns(dir());
  const auto mutatedAsRegistryStep = [](const StepCase& c) {
    const auto runsIt = [&](const layouts::Step& step) { return runsStep(c, step); };
    return isSmallestProfile(c) &&
           std::any_of(layouts::kSteps.begin(), layouts::kSteps.end(), runsIt);
  };
  // One input of each call (with each argument and state), from the smallest profile where it
  // has one; the calls that the registry test made from it already are given only junk here.
  std::set<std::string> done;
  for (const bool smallest : {true, false}) {
    for (const StepCase& c : runs.cases) {
      const std::string key = c.call.name + " " + std::to_string(rolesOf(c.call).argument) + " " +
                              std::to_string(c.storedUncompressed);
      if (isSmallestProfile(c) != smallest || !done.insert(key).second) continue;
      const auto seed = static_cast<std::uint32_t>(done.size());
      if (!mutatedAsRegistryStep(c))
        for (const auto& [how, input] : mutationsOf(c.input, seed)) expectAlike(c, input, how);
      for (const auto& [how, input] : junkBefore(c.input, seed)) expectAlike(c, input, how);
    }
  }
  for (const StepEntry& entry : kStepTable) {
    const bool tried = std::any_of(done.begin(), done.end(), [&](const std::string& key) {
      return key.rfind(std::string(entry.name) + " ", 0) == 0;
    });
    EXPECT_TRUE(tried) << entry.name;
  }
}

// Contexts on several threads at once give what one gives alone: nothing in a step is shared.
TEST_F(InMemoryRouteTest, ContextsOnSeveralThreadsShareNothing) {
  const VectorRuns& runs = vectorRuns(dir());
  const auto runAll = [&](std::vector<Bytes>& outputs) {
    for (const StepCase& c : runs.cases) {
      ConverterContext context;
      context.state().storedUncompressed = c.storedUncompressed;
      if (c.remapFile != nullptr) context.setRemapText(*c.remapFile);
      const StepOutcome outcome =
          stepNamed(c.call.name)->run(c.input, context, rolesOf(c.call).argument);
      outputs.emplace_back(outcome.bytes().begin(), outcome.bytes().end());
    }
  };
  std::vector<Bytes> alone;
  runAll(alone);
  constexpr std::size_t kThreads = 4;
  std::vector<std::vector<Bytes>> together(kThreads);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (auto& outputs : together) threads.emplace_back([&] { runAll(outputs); });
  for (auto& thread : threads) thread.join();
  for (const auto& outputs : together) EXPECT_TRUE(outputs == alone);
}

}  // namespace
}  // namespace convert::test
