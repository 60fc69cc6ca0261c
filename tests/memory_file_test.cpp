// Inputs and outputs larger than what a conversion holds in memory: an input past the whole-read
// limit goes through a window of positioned reads, an output past the held limit writes its front
// as it goes. Both must give the bytes that a file held whole gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "block_file.h"
#include "block_file_builder.h"
#include "convert/convert.h"
#include "fault_seam.h"
#include "memory_file.h"
#include "sha256.h"
#include "work_dir.h"

namespace convert::test {
namespace {

const std::filesystem::path kGoldenDir = CONVERT_GOLDEN_DIR;

// Bytes that hold no letter of a block name, so that the search passes over them.
Bytes filler(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i % 61);
  return bytes;
}

Bytes joined(Bytes front, const Bytes& back) {
  front.insert(front.end(), back.begin(), back.end());
  return front;
}

class MemoryFileTest : public WorkDirTest {};

TEST_F(MemoryFileTest, AnInputPastTheWholeReadLimitConvertsAsOneReadWhole) {
  // A file of format 3.1, and its conversion to 4.0, read from behind filler that takes them past
  // the whole-read limit: the search runs through several windows, and the steps back of the
  // search and of the lengthening's entry run cross their edges.
  const Bytes f31 = readFile(kGoldenDir / "p0" / "f31.blk");
  const std::size_t sizes[] = {kWholeInputLimit + kInputWindowSize / 2 + 77,
                               2 * kWholeInputLimit + 3};
  for (const std::size_t before : sizes) {
    SCOPED_TRACE(before);
    writeFile("whole.blk", f31);
    ASSERT_EQ(cnvrt4("whole.blk", "whole.out", 49), 3);
    writeFile("windowed.blk", joined(filler(before), f31));
    ASSERT_EQ(cnvrt4("windowed.blk", "windowed.out", 49), 3);
    EXPECT_TRUE(sameBytes(readFile("windowed.out"), readFile("whole.out")));
    EXPECT_FALSE(exists("windowed.blk"));

    writeFile("whole.blk", readFile("whole.out"));
    ASSERT_EQ(cnvrt41("whole.blk", "whole41.out", 0), 0);
    writeFile("windowed.blk", joined(filler(before), readFile("whole.out")));
    ASSERT_EQ(cnvrt41("windowed.blk", "windowed41.out", 0), 0);
    EXPECT_TRUE(sameBytes(readFile("windowed41.out"), readFile("whole41.out")));
  }
}

TEST_F(MemoryFileTest, AnExpansionPastTheWholeReadLimitMatchesOneReadWhole) {
  // The compressed original read whole, where the code is expanded from memory, and from behind
  // filler that takes it past the whole-read limit, where the code of the blocks before the
  // last window comes through the window's reads.
  // Whole, it expands to the conformance vector's work file; cut anywhere (inside a header, a
  // block's code, a count), both ways stop after the same bytes, a start of that work file.
  const Bytes original = readFile(kGoldenDir / "p0" / "orig_z.blk");
  const std::pair<const char*, std::string> vectors[] = {
      {"decomp", "404902a912a4c0061e48c34732fbe16f455ac52ea0e64cee71785552b3bc6841"},
      {"dec2", "f0b93170b95b841f41e9c6a8c714b9d92ee5ab868d8d48bb7382ca48ff7200d1"}};
  for (const auto& [name, hash] : vectors) {
    const auto expand = [name = std::string(name)](const Bytes& input) {
      writeFile("in.blk", input);
      EXPECT_EQ(name == "dec2" ? dec2("in.blk") : decomp("in.blk", 16), 0);
      return readFile("decomp.0");
    };
    const Bytes full = expand(original);
    EXPECT_EQ(sha256Hex(full), hash) << name;
    std::vector<std::size_t> cuts{original.size()};
    for (std::size_t cut = 61; cut < original.size(); cut += 9973) cuts.push_back(cut);
    for (const std::size_t cut : cuts) {
      SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(cut));
      const Bytes input(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(cut));
      const Bytes whole = expand(input);
      // A window edge falls inside TMxlt2's code, or inside ATDbckup's.
      for (const std::size_t before :
           {kWholeInputLimit + kInputWindowSize - 20000, kWholeInputLimit + kInputWindowSize / 2})
        EXPECT_TRUE(sameBytes(expand(joined(filler(before), input)), whole)) << before;
      ASSERT_LE(whole.size(), full.size());
      EXPECT_TRUE(std::equal(whole.begin(), whole.end(), full.begin()));
    }
  }
}

TEST_F(MemoryFileTest, CodeDenseInZerosExpandsAlikeFromMemoryAndThroughWindows) {
  // Random code full of zeros and counts of every value, 0 and 1 among them, in blocks of random
  // lengths (short last records, runs cut at the end, code that runs out or runs on into the next
  // header), expanded read whole, from memory, and from behind filler that puts window edges in
  // its blocks, through the input's reads: the same work file, whole and cut short.
  std::mt19937 random(20261224);
  const auto below = [&](std::uint32_t n) {
    return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random);
  };
  const auto code = [&](std::size_t size) {
    Bytes bytes;
    while (bytes.size() < size) {
      if (below(10) < 3) {
        bytes.push_back(0);
        // A count of 0 runs to the end of the data: rare, or few records would be made.
        const std::uint32_t kind = below(100);
        bytes.push_back(static_cast<std::uint8_t>(kind < 2    ? 0
                                                  : kind < 30 ? 1
                                                              : 1 + below(kind < 70 ? 8 : 255)));
      } else {
        for (std::uint32_t n = 1 + below(below(2) == 0 ? 8 : 200); n > 0 && bytes.size() < size;
             --n)
          bytes.push_back(static_cast<std::uint8_t>(1 + below(255)));
      }
    }
    return bytes;
  };
  const auto expand = [](const Bytes& input) {
    writeFile("in.blk", input);
    EXPECT_EQ(decomp("in.blk", 16), 0);
    return readFile("decomp.0");
  };
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    BlockFile file = BlockFile::standard();
    file.compressionMark(BlockHeader::compressionMark, 1);
    for (Block& block : file.blocks()) {
      const bool atd = block.name() == "ATDbckup";
      // ATDbckup's code is longer than a window, so that the blocks before it are read through
      // windows that do not reach the end of the input.
      const std::size_t size = atd ? kInputWindowSize + below(100000) : 1 + below(3000);
      block.data(code(size))
          .length(static_cast<std::uint16_t>(atd ? below(4000) : 1 + below(6000)));
    }
    const Bytes input = file.bytes();
    const Bytes whole = expand(input);
    for (const std::size_t cut :
         {input.size(), std::size_t{1} + below(static_cast<std::uint32_t>(input.size()))}) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      const Bytes part(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(cut));
      const Bytes expanded = expand(part);
      ASSERT_LE(expanded.size(), whole.size());
      EXPECT_TRUE(std::equal(expanded.begin(), expanded.end(), whole.begin()));
      const std::size_t before =
          kWholeInputLimit + below(static_cast<std::uint32_t>(kInputWindowSize));
      EXPECT_TRUE(sameBytes(expand(joined(filler(before), part)), expanded)) << before;
    }
  }
}

TEST_F(MemoryFileTest, AnInputThatEndsInsideAWindowEndsAtItsLastByte) {
  // The end of a file past the whole-read limit, met in a window and left by a seek back.
  const Bytes bytes = filler(kWholeInputLimit + kInputWindowSize + 1000);
  writeFile("in.bin", bytes);
  InputFile in("in.bin");
  ASSERT_TRUE(in);
  ASSERT_TRUE(in.seekTo(static_cast<std::int64_t>(bytes.size()) - 2));
  EXPECT_EQ(in.get(), bytes[bytes.size() - 2]);
  EXPECT_EQ(in.get(), bytes[bytes.size() - 1]);
  EXPECT_FALSE(in.atEnd());
  EXPECT_EQ(in.get(), kEndOfInput);
  EXPECT_TRUE(in.atEnd());
  EXPECT_EQ(in.readByte(), 0xFF);
  ASSERT_TRUE(in.seekTo(5));  // back to the first window, clearing the end
  EXPECT_FALSE(in.atEnd());
  EXPECT_EQ(in.get(), bytes[5]);
  EXPECT_TRUE(in.close());
}

TEST_F(MemoryFileTest, AnOutputPastTheHeldLimitIsWrittenInFull) {
  // A file stored uncompressed is copied from its first header to its end: 3 MiB of data run
  // on after the blocks, so "decomp.0" passes the held limit several times.
  const Bytes stored = readFile(kGoldenDir / "p0" / "orig_u.blk");
  const Bytes input = joined(stored, filler(3 * kHeldOutputLimit + 12345));
  writeFile("in.blk", input);
  ASSERT_EQ(decomp("in.blk", 16), 0);
  EXPECT_TRUE(sameBytes(readFile("decomp.0"), input));
  // The restamp copies it on to its end as well.
  ASSERT_EQ(cnvrt13("out.blk", 1), 0);
  Bytes expected = input;
  expected[1] = expected[2] = expected[3] = 0;  // the file header's tag
  expected[54] = 0x01;                          // format 0x13
  expected[55] = 0x03;
  EXPECT_TRUE(sameBytes(readFile("out.blk"), expected));
  EXPECT_FALSE(exists("decomp.0"));
}

TEST_F(MemoryFileTest, AnOutputSeekPastItsEndLeavesZerosInTheGap) {
  {
    OutputFile out("out.bin");
    ASSERT_TRUE(out);
    out.putRun(0x11, 3);
    ASSERT_TRUE(out.seekBy(4));
    out.put(0x22);
    ASSERT_TRUE(out.seekTo(1));
    EXPECT_EQ(out.get(), 0x11);
    ASSERT_TRUE(out.seekTo(9));  // past the end, never written
    EXPECT_EQ(out.get(), kEndOfInput);
    EXPECT_FALSE(out.seekTo(-1));
    EXPECT_TRUE(out.close());
  }
  EXPECT_EQ(readFile("out.bin"), (Bytes{0x11, 0x11, 0x11, 0, 0, 0, 0, 0x22}));
}

// Bytes read from `input` from its position to its end.
Bytes readToEnd(InputFile& input) {
  Bytes bytes;
  for (int byte = input.get(); byte != kEndOfInput; byte = input.get())
    bytes.push_back(static_cast<std::uint8_t>(byte));
  return bytes;
}

std::uint64_t readsMade() {
  return io::seam::tally().operations[io::seam::kindIndex(io::Operation::read)];
}

TEST_F(MemoryFileTest, AFileWrittenAndClosedIsReadBackFromItsHeldBytes) {
  const Bytes bytes = filler(5000);
  std::optional<ByteBuffer> held;
  {
    OutputFile out("work.bin");
    ASSERT_TRUE(out);
    out.putBytes(bytes);
    ASSERT_TRUE(out.close(held));
  }
  ASSERT_TRUE(held.has_value());
  ASSERT_EQ(held->size(), bytes.size());

  // Opened as any input, its bytes taken from memory: no read is made.
  io::seam::reset();
  InputFile input("work.bin", std::move(*held));
  ASSERT_TRUE(input);
  EXPECT_TRUE(input.seekTo(4990));
  EXPECT_EQ(readToEnd(input), Bytes(bytes.begin() + 4990, bytes.end()));
  EXPECT_TRUE(input.atEnd());
  EXPECT_TRUE(input.seekTo(0));
  EXPECT_TRUE(sameBytes(readToEnd(input), bytes));
  EXPECT_EQ(readsMade(), 0U);
  EXPECT_TRUE(input.close());

  // Bytes that are not the file's size: the file is read.
  ByteBuffer other;
  other.resize(7);
  io::seam::reset();
  InputFile reread("work.bin", std::move(other));
  EXPECT_TRUE(sameBytes(readToEnd(reread), bytes));
  EXPECT_GT(readsMade(), 0U);
  EXPECT_TRUE(reread.close());

  // A file that does not open stays so, whatever the bytes.
  ByteBuffer some;
  some.resize(3);
  EXPECT_FALSE(InputFile("absent.bin", std::move(some)));
}

// What an input shows of its bytes, step by step: the state before any read, a step back from
// the end, the end itself and a seek back; and what takeWholeFile() gives.
struct InputView {
  bool wholeBeforeRead = false;
  bool heldBeforeRead = false;
  int first = 0;
  Bytes peekedNearEnd;
  std::optional<std::size_t> heldNearEnd;
  Bytes rest;
  bool atEnd = false;
  int pastEnd = 0;
  bool wholeAfterSeek = false;
  std::optional<Bytes> taken;
  int afterTake = 0;

  bool operator==(const InputView&) const = default;
};

InputView viewOf(InputFile& input, std::size_t size) {
  InputView view;
  view.wholeBeforeRead = input.holdsWholeFile();
  view.heldBeforeRead = input.heldToEnd().has_value();
  view.first = input.get();
  const std::int64_t nearEnd = size > 3 ? static_cast<std::int64_t>(size) - 3 : 0;
  input.seekTo(nearEnd);
  const auto peeked = input.peek(10);
  view.peekedNearEnd.assign(peeked.begin(), peeked.end());
  if (const auto held = input.heldToEnd()) view.heldNearEnd = held->size();
  view.rest = readToEnd(input);
  view.atEnd = input.atEnd();
  view.pastEnd = input.readByte();
  input.seekTo(0);
  view.wholeAfterSeek = input.holdsWholeFile();
  if (std::optional<ByteBuffer> taken = input.takeWholeFile()) {
    view.taken = Bytes(taken->data(), taken->data() + taken->size());
    std::fill_n(taken->data(), taken->size(), std::uint8_t{0xAA});  // the taker's to change
  }
  view.afterTake = input.get();
  return view;
}

TEST_F(MemoryFileTest, BytesInMemoryReadAsTheFileOfThemAndStayTheCallers) {
  // Bytes within the whole-read limit are read in place, longer ones through a window; either
  // way the input behaves as a file of the same bytes, and what it gives up is a copy.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{5000},
                                 kWholeInputLimit, kWholeInputLimit + 1}) {
    SCOPED_TRACE(size);
    const Bytes bytes = filler(size);
    writeFile("in.bin", bytes);
    InputFile file("in.bin");
    ASSERT_TRUE(file);
    // A copy on purpose: what the bytes were before the input read them.
    const Bytes kept = bytes;  // NOLINT(performance-unnecessary-copy-initialization)
    InputFile memory{std::span<const std::uint8_t>(bytes)};
    ASSERT_TRUE(memory);
    EXPECT_EQ(viewOf(memory, size), viewOf(file, size));
    EXPECT_TRUE(sameBytes(bytes, kept));
    EXPECT_TRUE(memory.close());
    EXPECT_TRUE(file.close());
  }
}

TEST_F(MemoryFileTest, AnOutputPastTheHeldLimitHandsNoBytesOver) {
  std::optional<ByteBuffer> held;
  OutputFile out("work.bin");
  ASSERT_TRUE(out);
  // The front is written out once a write passes the limit.
  const Bytes part = filler(kHeldOutputLimit / 2 + 1);
  for (int i = 0; i < 3; ++i) out.putBytes(part);
  ASSERT_TRUE(out.close(held));
  EXPECT_FALSE(held.has_value());
  EXPECT_EQ(std::filesystem::file_size("work.bin"), 3 * part.size());
}

}  // namespace
}  // namespace convert::test
