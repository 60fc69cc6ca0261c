// Peak memory of one call: `convert_peak_memory STEP INPUT` copies INPUT into a private work
// directory under the name the step reads, runs the step once, and prints the process's peak
// resident size (getrusage) before and after the call, in KiB. STEP is one of decomp, cnvrt13,
// cnvrt1, cnvrt14, cnvrt3, algn3, cnvrt4, cnvrt70, cnvrtx22.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "convert/convert.h"

namespace {

long peakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s STEP INPUT\n", argv[0]);
    return 2;
  }
  namespace fs = std::filesystem;
  const std::string step = argv[1];
  const fs::path input = fs::absolute(argv[2]);
  std::string pattern = (fs::temp_directory_path() / "convert-memory-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path dir = pattern;
  fs::current_path(dir);
  const bool fromWorkFile = step == "cnvrt13" || step == "cnvrt1" || step == "cnvrt3";
  fs::copy_file(input, step == "algn3" ? "cnvrt3.0" : fromWorkFile ? "decomp.0" : "in.blk");

  const long before = peakKiB();
  std::int32_t result = 0;
  if (step == "decomp")
    result = decomp("in.blk", 16);
  else if (step == "cnvrt13")
    result = cnvrt13("out.blk", 1);
  else if (step == "cnvrt1")
    result = cnvrt1("out.blk");
  else if (step == "cnvrt14")
    result = cnvrt14("in.blk", "out.blk", 18);
  else if (step == "cnvrt3")
    result = cnvrt3(1);
  else if (step == "algn3")
    result = algn3("out.blk");
  else if (step == "cnvrt4")
    result = cnvrt4("in.blk", "out.blk", 48);
  else if (step == "cnvrt70")
    result = cnvrt70("in.blk", "out.blk", 0);
  else if (step == "cnvrtx22")
    result = cnvrtx22("in.blk", "out.blk", 0);
  else
    return 2;
  const long after = peakKiB();

  fs::current_path(fs::temp_directory_path());
  fs::remove_all(dir);
  std::printf("%s result %d: peak resident %ld KiB before the call, %ld KiB after\n", step.c_str(),
              result, before, after);
  return 0;
}
