// The fault matrix: every exported function, run on a valid input with every file operation of
// its run failed in turn (each open, read, write, seek, close, removal and status, by position),
// must keep the library's promises. A first run without a fault counts the operations and gives the
// complete result; then every position of every kind is swept, not sampled.
//
// The promises checked after each faulted run: every file is closed; the result is the
// function's failure value; every file that was there before (the input, the work files it
// reads, a bystander) is still there, byte for byte; nothing is created but the files the
// function writes. A failed removal is the one fault after which the run is complete: then the
// directory is the complete run's, with the file that could not be removed still there. A read
// that gives fewer bytes than asked is no fault at all: the run is the complete one. A remap file
// that does not open is as one that is not there: the run is the complete one without it.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "block_file.h"
#include "convert/convert.h"
#include "fault_seam.h"
#include "golden_chain.h"
#include "work_dir.h"

namespace convert::test {
namespace {

using io::Operation;
using io::seam::Failure;

struct FaultKind {
  Operation operation;
  Failure failure;
};

// A full disk shows at a write or at the close; the other operations fail as a device does. A
// short read is no failure: the run must come out as the complete one.
constexpr FaultKind kFaultKinds[] = {
    {Operation::open, Failure::ioError},     {Operation::read, Failure::ioError},
    {Operation::read, Failure::shortRead},   {Operation::write, Failure::noSpace},
    {Operation::write, Failure::shortWrite}, {Operation::seek, Failure::ioError},
    {Operation::close, Failure::noSpace},    {Operation::remove, Failure::ioError},
    {Operation::status, Failure::ioError},
};

struct MatrixRow {
  std::string label;
  NamedFiles files;  // placed before the call
  std::function<std::int32_t()> call;
  std::set<std::string> writes;  // the files the call may create
  bool usesRemapFile = false;    // the remap directory names the work directory
  // The result is that of deleting the source (-1 when the removal fails); otherwise a failed
  // removal leaves the complete run's result.
  bool returnsRemoval = false;
  // A file the call reads if it opens, and otherwise runs on without (the remap file): a failed
  // open of it gives the complete run without that file.
  std::string optional = {};
};

constexpr std::int32_t kFailed = 0;

// The file that every run finds in its directory and must leave alone.
const Bytes& bystander() {
  static const Bytes bytes = patternData(3000, 7);
  return bytes;
}

std::vector<MatrixRow> matrixRows() {
  const GoldenChain& g = goldenChain();
  const std::set<std::string> out{"out.blk"};
  const std::set<std::string> decompOut{"decomp.0"};
  const std::set<std::string> restoreOut{"restore.0", "out.blk"};
  // Files past the size that is read whole, copied to their end: the input is read through a
  // window and the output written in parts.
  static const Bytes largeStored = [&] {
    Bytes file = g.originalUncompressed;
    const Bytes tail = patternData(1600000, 11);
    file.insert(file.end(), tail.begin(), tail.end());
    return file;
  }();
  static const Bytes largeDecomp = [&] {
    Bytes file = g.decomp;
    const Bytes tail = patternData(1600000, 12);
    file.insert(file.end(), tail.begin(), tail.end());
    return file;
  }();
  std::vector<MatrixRow> rows = {
      {"ck_fmid", {{"in.blk", &identifiedFile()}}, [] { return ck_fmid("in.blk"); }, {}},
      {"ck_pbid", {{"in.blk", &identifiedFile()}}, [] { return ck_pbid("in.blk"); }, {}},
      {"ck_vrsn", {{"in.blk", &identifiedFile()}}, [] { return ck_vrsn("in.blk"); }, {}},
      {"vf_file", {{"in.blk", &identifiedFile()}}, [] { return vf_file("in.blk", 28, 16); }, {}},
      {"decomp",
       {{"in.blk", &g.originalCompressed}},
       [] { return decomp("in.blk", 16); },
       decompOut},
      {"decomp (stored)",
       {{"in.blk", &g.originalUncompressed}},
       [] { return decomp("in.blk", 16); },
       decompOut},
      {"decomp (stored, large)",
       {{"in.blk", &largeStored}},
       [] { return decomp("in.blk", 16); },
       decompOut},
      {"dec2", {{"in.blk", &g.originalCompressed}}, [] { return dec2("in.blk"); }, decompOut},
      {"cnvrt13 (large)", {{"decomp.0", &largeDecomp}}, [] { return cnvrt13("out.blk", 1); }, out},
      {"cnvrt13", {{"decomp.0", &g.decomp}}, [] { return cnvrt13("out.blk", 1); }, out},
      {"cnvrtbri", {{"temp.0", &g.decomp}}, [] { return cnvrtbri("out.blk", 0); }, out},
      {"cnvrt1", {{"decomp.0", &g.decomp}}, [] { return cnvrt1("out.blk"); }, restoreOut},
      {"convert1", {{"decomp.0", &g.decomp}}, [] { return convert1("out.blk"); }, restoreOut},
      {"cnvrt2", {{"decomp.0", &g.decomp}}, [] { return cnvrt2("out.blk"); }, restoreOut},
      {"convert2", {{"decomp.0", &g.decomp}}, [] { return convert2("out.blk"); }, restoreOut},
      {"cnvrt14", {{"in.blk", &g.format12}}, [] { return cnvrt14("in.blk", "out.blk", 18); }, out},
      {"cnvrt3",
       {{"decomp.0", &g.decomp20}, {"tm_data.c", &g.remapFile}},
       [] { return cnvrt3(1); },
       {"cnvrt3.0"},
       true,
       false,
       "tm_data.c"},
      // The directory that set_remap_dir names is where cnvrt3 then opens the remap file.
      {"set_remap_dir (then cnvrt3)",
       {{"decomp.0", &g.decomp20}, {"tm_data.c", &g.remapFile}},
       [] {
         set_remap_dir(".");
         const std::int32_t result = cnvrt3(1);
         set_remap_dir(nullptr);
         return result;
       },
       {"cnvrt3.0"},
       false,
       false,
       "tm_data.c"},
      {"algn3", {{"cnvrt3.0", &g.cnvrt3Work}}, [] { return algn3("out.blk"); }, out},
      {"cnvrt4", {{"in.blk", &g.format31}}, [] { return cnvrt4("in.blk", "out.blk", 49); }, out},
  };
  using Step = std::int32_t (*)(const char*, const char*, std::int32_t);
  const std::pair<const char*, std::pair<Step, const Bytes*>> steps[] = {
      {"cnvrt41", {cnvrt41, &g.format40}},   {"cnvrt5", {cnvrt5, &g.format41}},
      {"cnvrt6", {cnvrt6, &g.format50}},     {"cnvrt61", {cnvrt61, &g.format60}},
      {"cnvrt70", {cnvrt70, &g.format61}},   {"cnvrtx10", {cnvrtx10, &g.format70}},
      {"cnvrtx15", {cnvrtx15, &g.format80}}, {"cnvrtx20", {cnvrtx20, &g.format85}},
      {"cnvrtx21", {cnvrtx21, &g.format90}}, {"cnvrtx22", {cnvrtx22, &g.format91}},
  };
  for (const auto& [name, step] : steps) {
    const Step convertStep = step.first;
    rows.push_back({name,
                    {{"in.blk", step.second}},
                    [convertStep] { return convertStep("in.blk", "out.blk", 0); },
                    out,
                    false,
                    true});
  }
  return rows;
}

// What a run without a fault gives: its result and the directory it leaves.
struct RunOutcome {
  std::int32_t result = 0;
  DirectorySnapshot files;
};

::testing::AssertionResult sameAsRun(std::int32_t result, const DirectorySnapshot& after,
                                     const RunOutcome& run, const std::string& which) {
  if (result != run.result)
    return ::testing::AssertionFailure() << "result " << result << ", not " << run.result;
  if (after != run.files)
    return ::testing::AssertionFailure() << "the directory differs from " << which;
  return ::testing::AssertionSuccess();
}

class FaultMatrixTest : public WorkDirTest {
 protected:
  // Lays out `row`'s files and the bystander in the empty work directory, with the library's
  // state as at load.
  void prepare(const MatrixRow& row) {
    layOut(dir(), row.files, row.usesRemapFile);
    writeFile(dir() / "bystander.dat", bystander());
    std::memset(&converterState, 0, sizeof converterState);
  }

  // The complete run of `row` as it is when its optional file does not open: run without the
  // file, which then is put back in the directory it leaves.
  RunOutcome runWithoutOptional(const MatrixRow& row, const DirectorySnapshot& before) {
    prepare(row);
    std::filesystem::remove(dir() / row.optional);
    RunOutcome run;
    run.result = row.call();
    run.files = snapshot(dir());
    run.files[row.optional] = before.at(row.optional);
    return run;
  }

  // Checks one faulted run against the promises; the message names the run.
  ::testing::AssertionResult keptPromises(const MatrixRow& row, const FaultKind& kind,
                                          std::int32_t result, const io::seam::Tally& tally,
                                          const DirectorySnapshot& before,
                                          const RunOutcome& complete,
                                          const RunOutcome& withoutOptional) {
    if (!tally.fired) return ::testing::AssertionFailure() << "the fault never struck";
    if (tally.openFiles != 0)
      return ::testing::AssertionFailure() << tally.openFiles << " file(s) left open";
    const DirectorySnapshot after = snapshot(dir());
    if (kind.failure == Failure::shortRead)
      return sameAsRun(result, after, complete, "the complete run's");
    // A status fails the open it belongs to, as a failed open does.
    if ((kind.operation == Operation::open || kind.operation == Operation::status) &&
        !row.optional.empty() && std::filesystem::path(tally.firedOn).filename() == row.optional)
      return sameAsRun(result, after, withoutOptional,
                       "the complete run's without " + row.optional);
    if (kind.operation == Operation::remove) {
      const std::int32_t expected = row.returnsRemoval ? -1 : complete.result;
      if (result != expected)
        return ::testing::AssertionFailure() << "result " << result << ", expected " << expected;
      DirectorySnapshot expectedAfter = complete.files;
      const auto kept = after.find(tally.firedOn);
      if (kept == after.end()) return ::testing::AssertionFailure() << tally.firedOn << " is gone";
      const auto original = before.find(tally.firedOn);
      if (original != before.end() && original->second != kept->second)
        return ::testing::AssertionFailure() << tally.firedOn << " changed";
      expectedAfter[tally.firedOn] = kept->second;
      if (after != expectedAfter)
        return ::testing::AssertionFailure() << "the directory differs from the complete run's";
      return ::testing::AssertionSuccess();
    }
    if (result != kFailed)
      return ::testing::AssertionFailure() << "result " << result << ", not the failure value";
    for (const auto& [name, entry] : before) {
      const auto now = after.find(name);
      if (now == after.end()) return ::testing::AssertionFailure() << name << " was deleted";
      if (now->second != entry) return ::testing::AssertionFailure() << name << " changed";
    }
    for (const auto& [name, entry] : after) {
      if (!before.contains(name) && !row.writes.contains(name))
        return ::testing::AssertionFailure() << name << " was created";
    }
    return ::testing::AssertionSuccess();
  }
};

// The function a row calls: its label up to the first blank.
std::string functionOf(const MatrixRow& row) { return row.label.substr(0, row.label.find(' ')); }

TEST_F(FaultMatrixTest, EveryExportedFunctionHasARow) {
  std::set<std::string> exported;
  std::istringstream names(CONVERT_EXPORT_LIST);
  for (std::string name; names >> name;) exported.insert(name);
  std::set<std::string> covered;
  for (const MatrixRow& row : matrixRows()) covered.insert(functionOf(row));
  EXPECT_EQ(covered, exported);
}

TEST_F(FaultMatrixTest, EveryFunctionKeepsItsPromisesAtEveryFailedOperation) {
  const std::vector<MatrixRow> rows = matrixRows();
  std::size_t allPositions = 0;
  for (const MatrixRow& row : rows) {
    SCOPED_TRACE(row.label);
    // The complete run: its result, what it leaves and how many operations of each kind it makes.
    prepare(row);
    const DirectorySnapshot before = snapshot(dir());
    io::seam::reset();
    RunOutcome complete;
    complete.result = row.call();
    const io::seam::Tally counted = io::seam::tally();
    complete.files = snapshot(dir());
    ASSERT_EQ(counted.openFiles, 0);
    const RunOutcome withoutOptional =
        row.optional.empty() ? RunOutcome{} : runWithoutOptional(row, before);
    for (const auto& [name, entry] : complete.files)
      ASSERT_TRUE(before.contains(name) || row.writes.contains(name)) << name << " was created";
    const bool touchesFiles = counted.operations[io::seam::kindIndex(Operation::open)] > 0;
    if (row.writes.empty()) {
      // An answer of 0 would not tell a fault from the answer.
      if (touchesFiles) {
        ASSERT_NE(complete.result, kFailed) << "the complete answer is 0";
      }
    } else {
      ASSERT_NE(complete.files, before) << "the complete run wrote nothing";
    }

    std::size_t positions = 0;
    std::size_t failures = 0;
    for (const FaultKind& kind : kFaultKinds) {
      const std::uint64_t count = counted.operations[io::seam::kindIndex(kind.operation)];
      for (std::uint64_t position = 1; position <= count; ++position) {
        const io::seam::Fault fault{kind.operation, position, "", kind.failure};
        prepare(row);
        std::int32_t result = 0;
        io::seam::Tally tally;
        {
          const ArmedFault armed(fault);
          result = row.call();
          tally = io::seam::tally();
        }
        ++positions;
        const auto kept = keptPromises(row, kind, result, tally, before, complete, withoutOptional);
        // One message per function is enough to see what broke.
        if (!kept && ++failures <= 3) ADD_FAILURE() << describe(fault) << ": " << kept.message();
      }
    }
    EXPECT_EQ(failures, 0U) << "faulted runs that broke a promise";
    const auto& ops = counted.operations;
    std::printf(
        "fault matrix: %-22s %4zu positions (open %llu, read %llu x2, write %llu x2, "
        "seek %llu, close %llu, remove %llu, status %llu)\n",
        row.label.c_str(), positions,
        static_cast<unsigned long long>(ops[io::seam::kindIndex(Operation::open)]),
        static_cast<unsigned long long>(ops[io::seam::kindIndex(Operation::read)]),
        static_cast<unsigned long long>(ops[io::seam::kindIndex(Operation::write)]),
        static_cast<unsigned long long>(ops[io::seam::kindIndex(Operation::seek)]),
        static_cast<unsigned long long>(ops[io::seam::kindIndex(Operation::close)]),
        static_cast<unsigned long long>(ops[io::seam::kindIndex(Operation::remove)]),
        static_cast<unsigned long long>(ops[io::seam::kindIndex(Operation::status)]));
    allPositions += positions;
  }
  std::set<std::string> functions;
  for (const MatrixRow& row : rows) functions.insert(functionOf(row));
  std::printf("fault matrix: %zu functions in %zu runs, %zu positions in all\n", functions.size(),
              rows.size(), allPositions);
}

}  // namespace
}  // namespace convert::test
