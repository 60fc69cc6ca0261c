// cnvrt3 on arbitrary work files and remap files. The first byte picks the work file; the next
// two give the length of the text of "tm_data.c", which comes before the work file's bytes. The
// remap-file directory is the fuzzer's working directory; the remap file is only read. algn3 then
// runs on what cnvrt3 left, and when both stages are complete the result is a 3.0 file. The remap
// file's text is also read both ways that the reader has, which must agree.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <span>
#include <string>

#include "block_file.h"
#include "convert/convert.h"
#include "fuzz_support.h"
#include "remap_file.h"
#include "work_files.h"

namespace {

void useWorkDirForRemapFile() { set_remap_dir(std::filesystem::current_path().string().c_str()); }

// The remap file's text read with its common lines in one go and through the scanner alone: the
// same list, the same end and the same bytes read.
void checkLineReadings(std::span<const std::uint8_t> text) {
  using convert::RemapFileList;
  using convert::RemapTriple;
  static RemapFileList common;
  static RemapFileList scanned;
  common.readText(text);
  scanned.readText(text, RemapFileList::LineReading::scannerOnly);
  const auto same = [](const RemapTriple& a, const RemapTriple& b) {
    return a.source == b.source && a.destination == b.destination && a.count == b.count;
  };
  if (!std::ranges::equal(common.triples(), scanned.triples(), same) ||
      common.endLine() != scanned.endLine() || common.endReason() != scanned.endReason() ||
      common.listText().size() != scanned.listText().size() ||
      common.bytesRead() != scanned.bytesRead())
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace convert;
  if (size < 3) return 0;
  fuzz::enterWorkDir();
  static const bool directorySet = (useWorkDirForRemapFile(), true);
  (void)directorySet;
  static constexpr std::int32_t kFromDecomp[] = {1, 0, 257, -1};
  const std::int32_t fromDecomp = kFromDecomp[data[0] % std::size(kFromDecomp)];
  const std::size_t textSize = std::min<std::size_t>(size - 3, std::size_t{data[1]} << 8 | data[2]);
  checkLineReadings({data + 3, textSize});
  fuzz::writeInput("tm_data.c", {data + 3, textSize});
  fuzz::writeInput(workFileFor(fromDecomp), {data + 3 + textSize, size - 3 - textSize});
  const blockconv::Scan source = fuzz::scanSource(workFileFor(fromDecomp));
  const bool converted = fuzz::checkedCall({workFileFor(fromDecomp), {"cnvrt3.0"}},
                                           [&] { return cnvrt3(fromDecomp); });
  const bool aligned =
      fuzz::checkedCall({"cnvrt3.0", {"out.bin"}}, [] { return algn3("out.bin"); });
  if (converted && aligned)
    fuzz::checkLayout("out.bin", source, layouts::LayoutId::f20, layouts::LayoutId::f30);
  fuzz::clearWorkDir();
  return 0;
}
