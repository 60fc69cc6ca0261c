#include "example_results.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include "block_file.h"
#include "convert/convert.h"
#include "example_files.h"
#include "work_dir.h"

namespace convert::test {

namespace fs = std::filesystem;

namespace {

// The steps of `route` on the example original in the current directory; the file they wrote.
Bytes runExampleRoute(ExampleRoute route, const fs::path& here) {
  writeFile("in.blk", exampleOriginal().bytes());
  decomp("in.blk", 0x10);
  std::string result;
  if (route == ExampleRoute::to14 || route == ExampleRoute::to12) {
    cnvrt2("f12");
    result = "f12";
    if (route == ExampleRoute::to14) {
      cnvrt14("f12", "f14", 18);
      result = "f14";
    }
  } else {
    cnvrt1("f20");
    result = "f20";
  }
  if (route == ExampleRoute::to92 || route == ExampleRoute::to30 || route == ExampleRoute::to85) {
    std::ofstream("tm_data.c", std::ios::binary) << exampleRemapFile();
    set_remap_dir(here.string().c_str());
    fs::rename("f20", "temp.0");
    cnvrt3(0);
    algn3("f30");
    result = "f30";
  }
  if (route == ExampleRoute::to92 || route == ExampleRoute::to85) {
    using Step = std::int32_t (*)(const char*, const char*, std::int32_t);
    const std::pair<Step, const char*> chain[] = {
        {cnvrt4, "f40"},   {cnvrt41, "f41"},  {cnvrt5, "f50"},   {cnvrt6, "f60"},
        {cnvrt61, "f61"},  {cnvrt70, "f70"},  {cnvrtx10, "f80"}, {cnvrtx15, "f85"},
        {cnvrtx20, "f90"}, {cnvrtx21, "f91"}, {cnvrtx22, "f92"},
    };
    for (const auto& [step, name] : chain) {
      step(result.c_str(), name, 48);
      result = name;
      if (route == ExampleRoute::to85 && result == "f85") break;
    }
  }
  set_remap_dir(nullptr);
  return readFile(result);
}

}  // namespace

const Bytes& exampleThroughLibrary(ExampleRoute route) {
  static std::mutex mutex;
  static std::map<ExampleRoute, Bytes> results;
  const std::lock_guard lock(mutex);
  const auto known = results.find(route);
  if (known != results.end()) return known->second;
  const ConverterState state = converterState;
  std::memset(&converterState, 0, sizeof converterState);
  const fs::path previous = fs::current_path();
  const fs::path dir = makeTemporaryDirectory("blockconv-library");
  fs::current_path(dir);
  Bytes bytes = runExampleRoute(route, dir);
  fs::current_path(previous);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  converterState = state;
  return results.emplace(route, std::move(bytes)).first->second;
}

}  // namespace convert::test
