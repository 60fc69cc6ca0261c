#include "golden_vectors.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace convert::test {
namespace {

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
}

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// "decomp(in.blk,16)"
GoldenCall parseCall(const std::string& text) {
  const auto open = text.find('(');
  GoldenCall call{text.substr(0, open), {}};
  if (open != std::string::npos && text.back() == ')')
    call.arguments = split(text.substr(open + 1, text.size() - open - 2), ',');
  return call;
}

}  // namespace

std::vector<GoldenVector> readGoldenVectors(const std::filesystem::path& table) {
  std::ifstream in(table);
  std::vector<GoldenVector> vectors;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#' || line.starts_with("profile\t")) continue;
    const std::vector<std::string> fields = split(line, '\t');
    if (fields.size() != 8) {
      ADD_FAILURE() << "malformed line: " << line;
      continue;
    }
    GoldenVector vector;
    vector.profile = fields[0];
    vector.name = fields[1];
    for (const std::string& input : split(fields[2], ' ')) {
      if (input == "@remap=tm_data.c") {
        vector.remapFile = true;
      } else if (const auto equals = input.find('='); equals != std::string::npos) {
        vector.inputs.emplace_back(input.substr(0, equals), input.substr(equals + 1));
      }
    }
    for (const std::string& call : split(fields[3], ';'))
      vector.calls.push_back(parseCall(trim(call)));
    for (const std::string& result : split(fields[4], ','))
      vector.results.push_back(static_cast<std::int32_t>(std::stol(result)));
    vector.file = fields[5];
    vector.size = std::stoull(fields[6]);
    vector.sha256 = fields[7];
    vectors.push_back(std::move(vector));
  }
  return vectors;
}

}  // namespace convert::test
