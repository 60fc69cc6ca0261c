// The tool's route in memory (runRoute) against the route as the tool ran it on files: the
// exported functions called one after another on work files in a directory, each intermediate
// file read back and checked the same way. Every route the planner knows, from every layout that
// the conformance vectors' block files and the example original lead to, over those files and
// the files the routes make of them; then, with the layout checks off, over inputs cut at every
// block boundary and inside blocks and inputs with bytes flipped. Both must give the same OUT
// bytes, or fail at the same step with the same message.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "block_file_builder.h"
#include "block_scan.h"
#include "convert/convert.h"
#include "converter_context.h"
#include "example_files.h"
#include "exported_functions.h"
#include "planner.h"
#include "remap_check.h"
#include "work_dir.h"

namespace convert::test {
namespace {

namespace fs = std::filesystem;
namespace layouts = convert::layouts;
using blockconv::RemapCheck;
using blockconv::RunOptions;
using blockconv::Scan;
using blockconv::Step;

// What a route gave: OUT's bytes, or the message of the step that failed.
struct RouteResult {
  bool ok = false;
  Bytes out;
  std::string error;
};

bool fileExists(const char* name) {
  std::error_code ignored;
  return fs::exists(name, ignored);
}

bool placeAs(const std::string& current, const char* workFile) {
  if (current == workFile) return true;
  std::error_code code;
  fs::rename(current, workFile, code);
  return !code;
}

// One step through its exported function, from `current` to `next`, in the current directory;
// on failure what the tool said of what the library left.
bool runExport(const Step& step, const std::string& current, const char* next, std::string& error) {
  const char* kDecomp = "decomp.0";
  switch (step.kind) {
    case layouts::StepKind::restore:
    case layouts::StepKind::restamp:
      placeAs(current, kDecomp);
      callExport(std::string(step.name),
                 step.kind == layouts::StepKind::restore ? Arguments{next} : Arguments{next, "1"});
      if (fileExists(kDecomp) || !fileExists(next)) {
        error = "wrote no complete result (its input \"decomp.0\" stayed)";
        return false;
      }
      return true;
    case layouts::StepKind::format30:
      placeAs(current, "temp.0");
      cnvrt3(0);
      if (fileExists("temp.0") || !fileExists("cnvrt3.0")) {
        error = "wrote no complete \"cnvrt3.0\" (its input stayed)";
        return false;
      }
      algn3(next);
      if (fileExists("cnvrt3.0") || !fileExists(next)) {
        error = "algn3 wrote no complete result (\"cnvrt3.0\" stayed)";
        return false;
      }
      return true;
    case layouts::StepKind::twoPath:
      break;
  }
  const std::int32_t result =
      callExport(std::string(step.name), {current, next, std::to_string(step.typeCode)});
  const bool table = step.name == "cnvrt14" || step.name == "cnvrt4";
  const bool completed =
      table ? result == 3 || result == (step.name == "cnvrt14" ? 48 : 47) : result == 0;
  if (!completed || fileExists(current.c_str()) || !fileExists(next)) {
    error = "returned " + std::to_string(result) +
            (fileExists(current.c_str()) ? " and kept its source" : "") +
            (fileExists(next) ? "" : " and wrote no result");
    return false;
  }
  return true;
}

// The route on files in the current directory, as the tool ran it: IN's bytes in "in.0", the
// remap list in "tm_data.c" beside them.
RouteResult onFiles(const Bytes& in, const std::vector<const Step*>& route, const RemapCheck* remap,
                    bool force) {
  for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
  writeFile("in.0", in);
  if (remap != nullptr) {
    const auto text = remap->list().listText();
    writeFile("tm_data.c", Bytes(text.begin(), text.end()));
  }
  set_remap_dir(fs::current_path().string().c_str());
  const Scan scan = blockconv::scanBytes(in);
  RouteResult run;
  const std::string head = "IN: ";
  decomp("in.0", scan.formatId);
  Scan current = blockconv::scanFile("decomp.0");
  if (!current.ok() || current.compressed()) {
    run.error = head + "decomp: the expansion is incomplete: " +
                (current.ok()             ? "it still carries a compression mark"
                 : fileExists("decomp.0") ? current.reason
                                          : "nothing was written");
    return run;
  }
  const layouts::Layout* expected = scan.layout;
  std::string name = "decomp.0";
  bool flip = false;
  for (const Step* step : route) {
    const layouts::Layout& from = layouts::layout(step->from);
    if (!force) {
      const std::string off = blockconv::layoutMismatch(current, from);
      if (!off.empty()) {
        run.error = head + std::string(step->name) + " reads layout " + std::string(from.name) +
                    "; its input differs: " + off + " (--skip-layout-checks runs it)";
        return run;
      }
    }
    std::optional<std::array<blockconv::TmxltCarry, blockconv::kTmxltBlocks>> carried;
    if (step->needsRemapFile) {
      const std::string refused = remap->refusal(blockconv::tmxltOf(current), false);
      if (!refused.empty()) {
        run.error = head + std::string(step->name) + ": " + refused;
        return run;
      }
      carried = remap->carry(blockconv::tmxltOf(current));
    }
    const char* next = flip ? "a.0" : "b.0";
    flip = !flip;
    std::string why;
    if (!runExport(*step, name, next, why)) {
      run.error = head + std::string(step->name) + " failed: " + why;
      return run;
    }
    name = next;
    current = blockconv::scanFile(name);
    for (std::size_t i = 0; carried && i < blockconv::kTmxltBlocks; ++i) {
      const std::uint32_t found = blockconv::tmxltOf(current).lengths[i];
      if (found != (*carried)[i].written) {
        run.error = head + std::string(step->name) + " wrote " +
                    std::string(layouts::kBlockNames[i]) + " of " + blockconv::grouped(found) +
                    " bytes, where the remap list gives " +
                    blockconv::grouped((*carried)[i].written);
        return run;
      }
    }
    expected = &layouts::layout(step->to);
  }
  if (expected != nullptr) {
    const std::string off = blockconv::layoutMismatch(current, *expected);
    if (!off.empty()) {
      run.error = head + (route.empty() ? std::string("decomp") : std::string(route.back()->name)) +
                  " wrote a file that is not of layout " + std::string(expected->name) + ": " + off;
      return run;
    }
  }
  run.ok = true;
  run.out = readFile(name);
  return run;
}

RouteResult inMemory(const Bytes& in, const std::vector<const Step*>& route,
                     const RemapCheck* remap, bool force, ConverterContext& context) {
  RunOptions options;
  options.force = force;
  options.remap = remap;
  options.inName = "IN";
  const Scan scan = blockconv::scanBytes(in);
  blockconv::RunResult run = blockconv::runRoute(in, scan, route, options, context);
  RouteResult result{run.ok, {}, run.error};
  if (run.ok) result.out.assign(run.bytes().begin(), run.bytes().end());
  if (run.result) context.recycle(std::move(*run.result));
  return result;
}

std::string routeName(const Bytes& in, const std::vector<const Step*>& route) {
  const Scan scan = blockconv::scanBytes(in);
  std::string name = scan.layout != nullptr ? std::string(scan.layout->name) : "?";
  for (const Step* step : route)
    name += " " + std::string(step->name) + " " + std::string(layouts::layout(step->to).name);
  return name;
}

class BlockconvRouteTest : public WorkDirTest {
 protected:
  // Both ways; true when they agree.
  void compare(const Bytes& in, const std::vector<const Step*>& route, const RemapCheck* remap,
               bool force, const std::string& what) {
    SCOPED_TRACE(what + ": " + routeName(in, route));
    const RouteResult files = onFiles(in, route, remap, force);
    const RouteResult memory = inMemory(in, route, remap, force, context_);
    EXPECT_EQ(memory.ok, files.ok)
        << "in memory: " << memory.error << "\non files: " << files.error;
    EXPECT_EQ(memory.error, files.error);
    if (memory.ok && files.ok) {
      EXPECT_TRUE(sameBytes(memory.out, files.out));
    }
    ++compared_;
    if (!files.ok) ++failed_;
  }

  ConverterContext context_;
  std::size_t compared_ = 0;
  std::size_t failed_ = 0;
};

// The block files of the conformance vectors of a profile, and its remap file.
struct Profile {
  std::vector<Bytes> files;
  Bytes remap;
};

std::vector<Profile> profiles() {
  std::vector<Profile> found;
  for (const auto& dir : fs::directory_iterator(CONVERT_GOLDEN_DIR)) {
    if (!dir.is_directory()) continue;
    Profile profile;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      if (entry.path().filename() == "tm_data.c")
        profile.remap = readFile(entry.path());
      else if (entry.path().extension() == ".blk")
        profile.files.push_back(readFile(entry.path()));
    }
    found.push_back(std::move(profile));
  }
  Profile example;
  example.files.push_back(exampleOriginal().bytes());
  const std::string remap = exampleRemapFile();
  example.remap.assign(remap.begin(), remap.end());
  found.push_back(std::move(example));
  return found;
}

TEST_F(BlockconvRouteTest, EveryRouteFromEveryLayoutGivesTheBytesOfTheFileRoute) {
  std::set<layouts::LayoutId> from;
  for (const Profile& profile : profiles()) {
    fs::create_directories(dir() / "remap");
    writeFile(dir() / "remap" / "tm_data.c", profile.remap);
    const RemapCheck remap(dir() / "remap" / "tm_data.c", "tm_data.c");
    ASSERT_TRUE(remap.error().empty()) << remap.error();
    context_.setRemapText(remap.list().listText());
    fs::create_directories(dir() / "work");
    fs::current_path(dir() / "work");
    // The files of each layout, those given and those the routes make; one of each layout
    // goes on to every target.
    std::vector<Bytes> pending = profile.files;
    std::set<layouts::LayoutId> done;
    while (!pending.empty()) {
      const Bytes in = std::move(pending.back());
      pending.pop_back();
      const Scan scan = blockconv::scanBytes(in);
      if (scan.layout == nullptr) continue;
      const bool firstOfLayout = done.insert(scan.layout->id).second;
      from.insert(scan.layout->id);
      for (const layouts::Layout& target : layouts::kLayouts) {
        const auto route = blockconv::planRoute(*scan.layout, {&target});
        if (!route) continue;
        compare(in, *route, &remap, false, "whole");
        if (!firstOfLayout || route->size() != 1) continue;
        const RouteResult made = inMemory(in, *route, &remap, false, context_);
        if (made.ok && !done.count(target.id)) pending.push_back(made.out);
      }
    }
    fs::current_path(dir());
  }
  // Every layout of the registry is reached from the files given.
  EXPECT_EQ(from.size(), layouts::kLayouts.size());
  EXPECT_GT(compared_, 100u);
}

TEST_F(BlockconvRouteTest, BrokenInputsFailAtTheSameStepWithTheSameMessage) {
  const std::vector<Profile> all = profiles();
  const Profile& profile = all.back();  // the example original and its remap file
  fs::create_directories(dir() / "remap");
  writeFile(dir() / "remap" / "tm_data.c", profile.remap);
  const RemapCheck remap(dir() / "remap" / "tm_data.c", "tm_data.c");
  context_.setRemapText(remap.list().listText());
  fs::create_directories(dir() / "work");
  fs::current_path(dir() / "work");
  // A file of each layout on the way from the original to 9.2, each cut and flipped, then taken
  // the rest of the way with the layout checks off.
  Bytes in = profile.files.front();
  for (;;) {
    const Scan scan = blockconv::scanBytes(in);
    ASSERT_NE(scan.layout, nullptr);
    const auto route =
        blockconv::planRoute(*scan.layout, {&blockconv::newestReachable(*scan.layout)});
    ASSERT_TRUE(route);
    std::set<std::size_t> cuts = {0, 1, 56, in.size() - 1};
    for (const blockconv::FoundBlock& block : scan.blocks) {
      cuts.insert(block.offset);
      cuts.insert(block.offset + block.headerLength);
      cuts.insert(block.offset + block.headerLength + block.length / 2);
    }
    for (const std::size_t cut : cuts) {
      if (cut >= in.size()) continue;
      compare(Bytes(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(cut)), *route, &remap,
              true, "cut at " + std::to_string(cut));
    }
    for (const blockconv::FoundBlock& block : scan.blocks) {
      for (const std::uint64_t at : {block.offset + 4, block.offset + block.headerLength + 1}) {
        if (at >= in.size()) continue;
        Bytes flipped = in;
        flipped[at] ^= 0xFF;
        compare(flipped, *route, &remap, true, "flipped at " + std::to_string(at));
      }
    }
    if (route->empty()) break;
    const RouteResult next = inMemory(in, {route->front()}, &remap, false, context_);
    ASSERT_TRUE(next.ok) << next.error;
    in = next.out;
  }
  fs::current_path(dir());
  // Both kinds of answer are compared: results and failures.
  EXPECT_GT(failed_, compared_ / 4);
  EXPECT_LT(failed_, compared_);
}

}  // namespace
}  // namespace convert::test
