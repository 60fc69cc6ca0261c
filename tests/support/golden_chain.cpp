#include "golden_chain.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "block_file.h"
#include "convert/convert.h"
#include "work_dir.h"

namespace convert::test {
namespace {

// The smallest of the profiles.
const std::filesystem::path kProfile = std::filesystem::path(CONVERT_GOLDEN_DIR) / "p1";

// Runs `call` in `dir` holding only `input` (as "in.blk" or the given name) and the remap file,
// and returns the file it wrote.
Bytes produce(const std::filesystem::path& dir, const std::string& inputName, const Bytes& input,
              const std::function<void()>& call, const std::string& outputName) {
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    std::filesystem::remove_all(entry.path());
  writeFile(dir / inputName, input);
  std::memset(&converterState, 0, sizeof converterState);
  call();
  Bytes output = readFile(dir / outputName);
  std::memset(&converterState, 0, sizeof converterState);
  return output;
}

GoldenChain makeChain() {
  GoldenChain chain;
  chain.originalCompressed = readFile(kProfile / "orig_z.blk");
  chain.originalUncompressed = readFile(kProfile / "orig_u.blk");
  chain.format31 = readFile(kProfile / "f31.blk");
  chain.remapFile = readFile(kProfile / "tm_data.c");

  const std::filesystem::path dir = makeTemporaryDirectory("convert-chain");
  if (dir.empty()) throw std::runtime_error("no temporary directory");
  const std::filesystem::path remapDir = dir / "remap";
  const std::filesystem::path previous = std::filesystem::current_path();
  const std::filesystem::path work = dir / "work";
  std::filesystem::create_directory(work);
  std::filesystem::create_directory(remapDir);
  writeFile(remapDir / "tm_data.c", chain.remapFile);
  std::filesystem::current_path(work);

  chain.decomp = produce(
      work, "in.blk", chain.originalCompressed, [] { decomp("in.blk", 16); }, "decomp.0");
  chain.format12 = produce(
      work, "decomp.0", chain.decomp, [] { cnvrt2("out.blk"); }, "out.blk");
  chain.format20 = produce(
      work, "decomp.0", chain.decomp, [] { cnvrt1("out.blk"); }, "out.blk");
  chain.decomp20 = produce(
      work, "in.blk", chain.format20, [] { decomp("in.blk", 32); }, "decomp.0");
  chain.cnvrt3Work = produce(
      work, "decomp.0", chain.decomp20,
      [&] {
        set_remap_dir(remapDir.string().c_str());
        cnvrt3(1);
        set_remap_dir(nullptr);
      },
      "cnvrt3.0");

  using Step = std::int32_t (*)(const char*, const char*, std::int32_t);
  const auto step = [&](Step convertStep, std::int32_t typeCode, const Bytes& input) {
    return produce(
        work, "in.blk", input, [&] { convertStep("in.blk", "out.blk", typeCode); }, "out.blk");
  };
  chain.format40 = step(cnvrt4, 49, chain.format31);
  chain.format41 = step(cnvrt41, 0, chain.format40);
  chain.format50 = step(cnvrt5, 0, chain.format41);
  chain.format60 = step(cnvrt6, 0, chain.format50);
  chain.format61 = step(cnvrt61, 0, chain.format60);
  chain.format70 = step(cnvrt70, 0, chain.format61);
  chain.format80 = step(cnvrtx10, 0, chain.format70);
  chain.format85 = step(cnvrtx15, 0, chain.format80);
  chain.format90 = step(cnvrtx20, 0, chain.format85);
  chain.format91 = step(cnvrtx21, 0, chain.format90);

  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);
  return chain;
}

}  // namespace

const GoldenChain& goldenChain() {
  static const GoldenChain chain = makeChain();
  return chain;
}

}  // namespace convert::test
