// The library's own eleven steps from format 3.0 to 9.2 (cnvrt4 ... cnvrtx22) on every file of a
// directory, one file after another in this process, timed around the library calls alone: the
// reference that `blockconv upgrade --output-dir` is measured against. Each step deletes its
// source, so DIR keeps only the 9.2 results (named <file>.92).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/convert.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: chain_steps DIR\n");
    return 2;
  }
  using Step = std::int32_t(CONVERT_CALL*)(const char*, const char*, std::int32_t);
  const Step steps[] = {cnvrt4,  cnvrt41,  cnvrt5,   cnvrt6,   cnvrt61, cnvrt70,
                        cnvrtx10, cnvrtx15, cnvrtx20, cnvrtx21, cnvrtx22};
  std::filesystem::current_path(argv[1]);
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator("."))
    if (entry.path().extension() == ".blk") files.push_back(entry.path().filename().string());
  std::size_t failed = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const std::string& file : files) {
    std::string source = file;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
      char suffix[8];
      std::snprintf(suffix, sizeof suffix, i + 1 == std::size(steps) ? ".92" : ".%zu", i);
      const std::string target = file + suffix;
      steps[i](source.c_str(), target.c_str(), 48);
      source = target;
    }
    if (!std::filesystem::exists(file + ".92")) ++failed;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("library steps 3.0 -> 9.2: %zu files in %.3f s (%zu failed)\n", files.size(), seconds,
              failed);
  return failed == 0 ? 0 : 1;
}
