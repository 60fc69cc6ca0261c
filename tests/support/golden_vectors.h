// The conformance vectors of tests/data/golden/VECTORS.tsv as records: for each, the files to
// place in an empty work directory, the calls to make in order, their results, and the size and
// SHA-256 of the file that the last call writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace convert::test {

struct GoldenCall {
  std::string name;                    // an exported function
  std::vector<std::string> arguments;  // as the table writes them: paths and numbers
};

struct GoldenVector {
  std::string profile;
  std::string name;
  std::vector<std::pair<std::string, std::string>> inputs;  // name in the work dir, key
  bool remapFile = false;  // the profile's tm_data.c in the remap-file directory
  std::vector<GoldenCall> calls;
  std::vector<std::int32_t> results;
  std::string file;
  std::uintmax_t size = 0;
  std::string sha256;
};

// Every vector of the table, in its order; a malformed line is a test failure.
[[nodiscard]] std::vector<GoldenVector> readGoldenVectors(const std::filesystem::path& table);

}  // namespace convert::test
