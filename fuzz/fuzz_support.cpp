#include "fuzz_support.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "block_scan.h"

namespace convert::fuzz {

namespace {
std::filesystem::path workDir;

// Every entry of the working directory with its bytes ("" for what is no regular file).
using Listing = std::map<std::string, std::string>;

Listing listWorkDir() {
  Listing listing;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(workDir, error)) {
    std::string bytes;
    if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    listing.emplace(entry.path().filename().string(), std::move(bytes));
  }
  if (error) std::abort();
  return listing;
}

bool named(std::initializer_list<std::string_view> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A broken promise: the fuzzer reports it as a crash, with the input that made it.
void broken(const char* promise, std::string_view file) {
  std::fprintf(stderr, "broken promise: %s (%.*s)\n", promise, static_cast<int>(file.size()),
               file.data());
  std::abort();
}
}  // namespace

void enterWorkDir() {
  if (!workDir.empty()) return;
  std::string pattern = (std::filesystem::temp_directory_path() / "convert-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  workDir = pattern;
  std::filesystem::current_path(workDir);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::current_path("/", ignored);
    std::filesystem::remove_all(workDir, ignored);
  });
}

void writeInput(const char* name, std::span<const std::uint8_t> bytes) {
  std::FILE* file = std::fopen(name, "wb");
  if (file == nullptr) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

void clearWorkDir() {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(workDir, ignored))
    std::filesystem::remove_all(entry.path(), ignored);
}

bool checkedCall(const CallFiles& files, const std::function<std::int32_t()>& call) {
  const Listing before = listWorkDir();
  const std::int32_t result = call();
  const Listing after = listWorkDir();
  for (const auto& [name, bytes] : after)
    if (!before.contains(name) && !named(files.writes, name)) broken("a file no call names", name);
  const bool completed = files.input != nullptr && (!after.contains(files.input) || result != 0);
  for (const auto& [name, bytes] : before) {
    if (named(files.writes, name) || (completed && name == files.input)) continue;
    const auto now = after.find(name);
    if (now == after.end()) broken("a file deleted that the call does not delete", name);
    if (now->second != bytes) broken("a file changed that the call only reads", name);
  }
  return completed;
}

blockconv::Scan scanSource(const char* path) { return blockconv::scanFile(path); }

void checkLayout(const char* path, const blockconv::Scan& source, layouts::LayoutId from,
                 layouts::LayoutId to) {
  const layouts::Layout& target = layouts::layout(to);
  // The format id of the file header, bytes 54 and 55, whatever the rest holds.
  constexpr std::size_t kFormatId = 54;
  std::ifstream in(path, std::ios::binary);
  char id[2] = {};
  if (!in.seekg(kFormatId) || !in.read(id, 2) ||
      (static_cast<std::uint8_t>(id[0]) << 4 | static_cast<std::uint8_t>(id[1])) != target.formatId)
    broken("a complete output without its step's format id", path);
  const blockconv::Scan scan = blockconv::scanFile(path);
  if (!source.ok()) return;
  if (!scan.ok()) broken("a complete output of a block file that is none", scan.reason);
  // From a source of layout `from` the whole of `to`; from another block file the blocks that
  // the step writes with lengths of its own, as the others may carry the source's lengths over
  // (a repacking spreads them across several blocks).
  const layouts::Layout& before = layouts::layout(from);
  bool ofLayout = true;
  for (std::size_t i = 0; i < layouts::kBlockCount; ++i)
    ofLayout = ofLayout && before.blocks[i].accepts(source.blocks[i].length);
  layouts::Layout written = target;
  for (std::size_t i = 0; i < layouts::kBlockCount && !ofLayout; ++i) {
    const layouts::BlockRule& rule = written.blocks[i];
    const layouts::BlockRule& was = before.blocks[i];
    const bool rewritten =
        rule.fixed && (!was.fixed || rule.length != was.length || rule.alternate != was.alternate);
    if (!rewritten) written.blocks[i] = {.maxLength = UINT32_MAX};
  }
  if (const std::string off = blockconv::layoutMismatch(scan, written); !off.empty())
    broken("a complete output without its step's layout", off);
}

const layouts::Step* stepOf(std::string_view name, std::int32_t typeCode) {
  for (const layouts::Step& step : layouts::kSteps) {
    if (step.name != name) continue;
    const bool takesCode = step.kind == layouts::StepKind::twoPath && step.typeCode != 0;
    if (!takesCode || step.typeCode == typeCode) return &step;
  }
  return nullptr;
}

void checkedStep(std::string_view name, TwoPathStep step, std::int32_t typeCode,
                 std::span<const std::uint8_t> source) {
  writeInput("source.0", source);
  const blockconv::Scan scan = scanSource("source.0");
  const bool completed = checkedCall({"source.0", {"result.0"}},
                                     [&] { return step("source.0", "result.0", typeCode); });
  if (const layouts::Step* registered = stepOf(name, typeCode); completed && registered)
    checkLayout("result.0", scan, registered->from, registered->to);
  clearWorkDir();
}

}  // namespace convert::fuzz
