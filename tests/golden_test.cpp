// The conformance vectors of tests/data/golden: known answers for the library's chains, made
// independently of this code. Each vector runs in a fresh work directory of its own: its input
// files placed there (a profile's input, or the file an earlier vector of the same profile
// produced), its calls made in order, and every result, the size and the SHA-256 of the file
// that the last call writes compared with the stated ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "block_file.h"
#include "block_file_builder.h"
#include "convert/convert.h"
#include "exported_functions.h"
#include "golden_vectors.h"
#include "sha256.h"
#include "work_dir.h"

namespace convert::test {
namespace {

const std::filesystem::path kGoldenDir = CONVERT_GOLDEN_DIR;

class GoldenTest : public WorkDirTest {
 protected:
  // Runs `vector` in a fresh directory below the test's own, with the library state as at load;
  // keeps the file it produced for the vectors that name it as their input.
  void replay(const GoldenVector& vector) {
    SCOPED_TRACE(vector.profile + " " + vector.name);
    const std::filesystem::path profileDir = kGoldenDir / vector.profile;
    const std::filesystem::path work = dir() / (vector.profile + "-" + vector.name);
    std::filesystem::create_directory(work);
    for (const auto& [name, key] : vector.inputs) {
      if (const auto produced = produced_.find(vector.profile + "/" + key);
          produced != produced_.end()) {
        writeFile(work / name, produced->second);
      } else {
        const std::filesystem::path source = profileDir / (key + ".blk");
        ASSERT_TRUE(std::filesystem::exists(source)) << "no input named " << key;
        std::filesystem::copy_file(source, work / name);
      }
    }

    std::memset(&converterState, 0, sizeof converterState);
    if (vector.remapFile) useRemapDirectory(profileDir);
    std::filesystem::current_path(work);
    std::vector<std::int32_t> results;
    for (const GoldenCall& call : vector.calls) {
      ASSERT_TRUE(isExportedConverter(call.name)) << "no function named " << call.name;
      results.push_back(callExport(call.name, call.arguments));
    }
    std::filesystem::current_path(dir());
    std::memset(&converterState, 0, sizeof converterState);

    EXPECT_EQ(results, vector.results);
    const std::filesystem::path result = work / vector.file;
    ASSERT_TRUE(std::filesystem::exists(result)) << vector.file << " was not written";
    const Bytes bytes = readFile(result);
    EXPECT_EQ(bytes.size(), vector.size);
    EXPECT_EQ(sha256Hex(bytes), vector.sha256);
    produced_[vector.profile + "/" + vector.name] = bytes;
  }

 private:
  std::map<std::string, Bytes> produced_;  // by "profile/vector"
};

TEST(Sha256, KnownDigests) {
  const auto digest = [](const std::string& text) {
    return sha256Hex(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  };
  EXPECT_EQ(digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(digest("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST_F(GoldenTest, EveryVectorGivesItsKnownAnswer) {
  const std::vector<GoldenVector> vectors = readGoldenVectors(kGoldenDir / "VECTORS.tsv");
  EXPECT_EQ(vectors.size(), 78u);
  for (const GoldenVector& vector : vectors) replay(vector);
}

}  // namespace
}  // namespace convert::test
