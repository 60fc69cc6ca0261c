// Writes seed inputs for the fuzz targets into DIR/<target>/: well-formed block files of
// several formats, compressed and plain, so the fuzzers start from inputs that reach every block.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <utility>

#include "atd_layout70.h"
#include "block_file_builder.h"
#include "xseries_files.h"
#include "zero_run_encoder.h"

using namespace convert::test;

namespace {

// Where the seeds go: DIR/<target>/<name>.
class SeedDir {
 public:
  explicit SeedDir(std::filesystem::path root) : root_(std::move(root)) {}
  void file(const char* target, const std::string& name, const BlockFile& file) const {
    std::filesystem::create_directories(root_ / target);
    file.writeTo(root_ / target / name);
  }
  void bytes(const char* target, const std::string& name, const Bytes& bytes) const {
    std::filesystem::create_directories(root_ / target);
    writeFile(root_ / target / name, bytes);
  }

 private:
  std::filesystem::path root_;
};

// Most targets take a selector byte before the file: the variant, the source or the step.
Bytes withSelector(std::uint8_t selector, const BlockFile& file) {
  Bytes bytes = file.bytes();
  bytes.insert(bytes.begin(), selector);
  return bytes;
}

void identifySeeds(const SeedDir& dir) {
  dir.file("identify", "plain-1.3", BlockFile::standard().formatId(1, 3).versionText("51.0"));
  dir.file("identify", "late-8.5", BlockFile::standard().formatId(8, 5).compressionMark(53, 1));
  dir.file("identify", "short", BlockFile::standard().truncate(60));
}

// The expansions, restamps and restores, which read any original.
void expansionSeeds(const SeedDir& dir) {
  const auto small = [] { return BlockFile::standard(65536 + 40); };
  dir.bytes("expand", "compressed", withSelector(0, compressed(small().compressionMark(52, 1))));
  dir.bytes("expand", "late", withSelector(3, compressed(small().compressionMark(53, 1))));
  dir.bytes("expand", "ones",
            withSelector(0, compressed(small().compressionMark(52, 1), {.longestCount = 1})));
  dir.bytes("expand", "stored", withSelector(0, small()));
  dir.file("restamp", "plain", small());
  dir.bytes("restore", "compressed", withSelector(0, BlockFile::standard(116921)));
  dir.bytes("restore", "stored", withSelector(1, BlockFile::standard(116918)));
}

// The two-path steps up to 6.1, each from the layouts it reads.
void twoPathSeeds(const SeedDir& dir) {
  dir.bytes("cnvrt14", "format-1.3", withSelector(1, BlockFile::standard(119798).formatId(1, 3)));
  dir.bytes("cnvrt14", "format-1.2", withSelector(0, BlockFile::standard(117471).formatId(1, 2)));
  BlockFile format30 = BlockFile::standard(119964).formatId(3, 0);
  format30.block("ATDbckup").length(0xD49B).fill(0xBB);
  dir.bytes("cnvrt4", "format-3.0", withSelector(0, format30));
  dir.bytes("cnvrt4", "format-3.1", withSelector(1, BlockFile::standard(119997).formatId(3, 1)));
  // One seed per step, each in the layout the step before writes.
  const std::pair<const char*, std::uint32_t> family[] = {
      {"format-4.0", 122536},
      {"format-4.1", 123200},
      {"format-5.0", 124096},
      {"format-6.0", 126160},
  };
  for (std::uint8_t step = 0; step < std::size(family); ++step)
    dir.bytes("cnvrt4_family", family[step].first,
              withSelector(step, BlockFile::standard(family[step].second)));
}

// The x-series target's selector picks the step that reads the layout.
void xseriesSeeds(const SeedDir& dir) {
  dir.bytes("xseries", "format-7.0", withSelector(0, xseriesFile(7, 0, kFormat70AtdLength)));
  dir.bytes("xseries", "format-8.0", withSelector(1, xseriesFile(8, 0, kFormat80AtdLength)));
  dir.bytes("xseries", "format-8.5", withSelector(2, xseriesFile(8, 5, kFormat85AtdLength)));
  dir.bytes("xseries", "format-9.0", withSelector(3, xseriesFile(9, 0, kFormat90AtdLength)));
  dir.bytes("xseries", "format-9.1",
            withSelector(4, xseriesFile(9, 1, kFormat90AtdLength, kFormat91TmbckupLength)));
}

// Format 6.1 as cnvrt70 reads it: TMxlt blocks of 354-byte records, ATDbckup of 127219 bytes.
BlockFile format61(std::size_t tmxlt1, std::size_t tmxlt2, std::size_t tmxlt3, std::size_t tmxlt4) {
  BlockFile file = BlockFile::standard(127219).formatId(6, 1);
  const std::size_t lengths[] = {tmxlt1, tmxlt2, tmxlt3, tmxlt4};
  const char* names[] = {"TMxlt1", "TMxlt2", "TMxlt3", "TMxlt4"};
  for (std::size_t i = 0; i < 4; ++i)
    file.block(names[i]).data(identifierData(lengths[i] * 354, static_cast<std::uint8_t>(i + 1)));
  file.block("ATDbckup").data(identifierData(127219, 5));
  return file;
}

void cnvrt70Seeds(const SeedDir& dir) {
  dir.file("cnvrt70", "format-6.1-full", format61(64, 64, 64, 16));
  dir.file("cnvrt70", "format-6.1-small", format61(10, 0, 0, 0));
  dir.file("cnvrt70", "format-6.1-joined", format61(64, 20, 0, 0).compressionMark(52, 1));
}

BlockFile format30Source(std::uint8_t compressionMark) {
  const std::pair<const char*, std::size_t> blocks[] = {
      {"TMxlt1", 1000},   {"TMxlt2", 800},      {"TMxlt3", 0},     {"TMxlt4", 400},
      {"TMbckup", 21847}, {"ATDbckup", 117643}, {"TMMbckup", 300}, {"ATDfrigi", 40}};
  BlockFile file;
  std::uint8_t seed = 1;
  for (const auto& [name, size] : blocks) {
    file.add(Block(name).data(patternData(size, seed)));
    ++seed;
  }
  return file.compressionMark(52, compressionMark);
}

// cnvrt3 takes a selector byte, the length of the remap file's text in two bytes, the text,
// then the work file.
Bytes withRemapText(std::uint8_t selector, const std::string& text, const BlockFile& file) {
  Bytes bytes{selector, static_cast<std::uint8_t>(text.size() >> 8),
              static_cast<std::uint8_t>(text.size())};
  bytes.insert(bytes.end(), text.begin(), text.end());
  const Bytes body = file.bytes();
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

void cnvrt3Seeds(const SeedDir& dir) {
  const std::string remapText = "0x0 0x0 100\n0x68 0x64 200\n0x136 0x162 400\n";
  dir.bytes("cnvrt3", "decomp", withRemapText(0, remapText, format30Source(0)));
  dir.bytes("cnvrt3", "temp-marked", withRemapText(1, remapText, format30Source(1)));
}

// algn3 reads "cnvrt3.0" as cnvrt3 leaves it: fill 0xBB, TMbckup's name at header byte 7,
// fixed lengths for ATDbckup, TMMbckup and ATDfrigi.
void algn3Seeds(const SeedDir& dir) {
  BlockFile work;
  const std::pair<const char*, std::size_t> workBlocks[] = {
      {"TMxlt1", 708},    {"TMxlt2", 0},        {"TMxlt3", 354},   {"TMxlt4", 0},
      {"TMbckup", 19457}, {"ATDbckup", 116909}, {"TMMbckup", 261}, {"ATDfrigi", 1}};
  std::uint8_t workSeed = 1;
  for (const auto& [name, size] : workBlocks) {
    work.add(Block(name).data(patternData(size, workSeed)).fill(0xBB));
    ++workSeed;
  }
  const std::string tmbckup = "TMbckup";
  for (std::size_t i = 0; i < tmbckup.size(); ++i)
    work.block(tmbckup).headerByte(7 + i, static_cast<std::uint8_t>(tmbckup[i]));
  work.block(tmbckup).headerByte(14, 0);
  work.block("ATDbckup").length(0xC99C);
  work.block("TMMbckup").length(260);
  work.block("ATDfrigi").length(0);
  dir.file("algn3", "work", work);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_make_seeds DIR\n");
    return 2;
  }
  const SeedDir dir{argv[1]};
  identifySeeds(dir);
  expansionSeeds(dir);
  twoPathSeeds(dir);
  xseriesSeeds(dir);
  cnvrt70Seeds(dir);
  cnvrt3Seeds(dir);
  algn3Seeds(dir);
  return 0;
}
