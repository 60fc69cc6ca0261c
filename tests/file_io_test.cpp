// The file seam and the byte streams over it: what a stream reads back, where it ends, what its
// close() reports when the system fails an operation, the refusal of links and directories, and
// the identification checks under a read error.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "byte_stream.h"
#include "convert/convert.h"
#include "fault_seam.h"
#include "file_io.h"
#include "work_dir.h"

namespace convert::test {
namespace {

using io::Operation;
using io::seam::Failure;
using io::seam::Fault;

class FileIoTest : public WorkDirTest {};

TEST_F(FileIoTest, AnUpdateStreamReadsBackWhatItWroteAndPatchesIt) {
  const Bytes data = patternData(150000, 2);
  Bytes expected = data;
  {
    ByteStream stream("f.bin", ByteStream::Mode::update);
    ASSERT_TRUE(stream);
    stream.putBytes(data);
    // Back into what is still buffered, and back past it into what was flushed.
    for (const std::int64_t back : {100, 120000}) {
      ASSERT_TRUE(stream.seekBy(-back));
      const auto at = data.size() - static_cast<std::size_t>(back);
      EXPECT_EQ(stream.get(), data[at]);
      EXPECT_EQ(stream.get(), data[at + 1]);
      stream.put(0xAB);  // writing goes on where reading stopped
      expected[at + 2] = 0xAB;
      ASSERT_TRUE(stream.seekTo(static_cast<std::int64_t>(data.size())));
    }
    ASSERT_TRUE(stream.seekTo(0));
    Bytes readBack;
    for (int byte = stream.get(); byte != kEndOfInput; byte = stream.get())
      readBack.push_back(static_cast<std::uint8_t>(byte));
    EXPECT_TRUE(sameBytes(readBack, expected));
    EXPECT_TRUE(stream.atEnd());
    EXPECT_FALSE(stream.failed());
    EXPECT_TRUE(stream.close());
  }
  EXPECT_TRUE(sameBytes(readFile("f.bin"), expected));
}

TEST_F(FileIoTest, TheEndOfTheInputReadsAs0xFFAndIsNoFailure) {
  writeFile("f.bin", {1, 2});
  ByteStream stream("f.bin", ByteStream::Mode::read);
  EXPECT_EQ(stream.get(), 1);
  EXPECT_EQ(stream.readByte(), 2);
  EXPECT_FALSE(stream.atEnd());
  EXPECT_EQ(stream.readByte(), 0xFF);
  EXPECT_EQ(stream.get(), kEndOfInput);
  EXPECT_TRUE(stream.atEnd());
  ASSERT_TRUE(stream.seekBy(-1));  // a seek clears the end
  EXPECT_FALSE(stream.atEnd());
  EXPECT_EQ(stream.get(), 2);
  EXPECT_FALSE(stream.seekTo(-1));
  EXPECT_TRUE(stream.close());
}

TEST_F(FileIoTest, EachFailedOperationMakesTheStreamsCloseFail) {
  struct Case {
    const char* name;
    Fault fault;
    ByteStream::Mode mode;
  };
  const std::vector<Case> cases = {
      {"read error", {Operation::read, 2, "f.bin", Failure::ioError}, ByteStream::Mode::read},
      {"read error at the end", {Operation::read, 3, "f.bin", Failure::ioError},
       ByteStream::Mode::read},
      {"full disk at a write", {Operation::write, 1, "f.bin", Failure::noSpace},
       ByteStream::Mode::write},
      {"short write", {Operation::write, 2, "f.bin", Failure::shortWrite}, ByteStream::Mode::write},
      {"failed close of an input", {Operation::close, 1, "f.bin", Failure::ioError},
       ByteStream::Mode::read},
      {"failed close of an output", {Operation::close, 1, "f.bin", Failure::noSpace},
       ByteStream::Mode::update},
  };
  const Bytes data = patternData(100000, 5);  // two buffers' worth
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("f.bin", data);
    const ArmedFault armed(c.fault);
    ByteStream stream("f.bin", c.mode);
    ASSERT_TRUE(stream);
    if (c.mode == ByteStream::Mode::read) {
      while (stream.get() != kEndOfInput) {
      }
      EXPECT_TRUE(stream.atEnd());  // a read error ends the input too
    } else {
      stream.putBytes(data);
    }
    EXPECT_FALSE(stream.close());
    EXPECT_TRUE(io::seam::tally().fired);
    EXPECT_EQ(io::seam::tally().openFiles, 0);
    if (c.fault.failure == Failure::shortWrite) {
      // The first buffer, then half of the second.
      EXPECT_EQ(readFile("f.bin").size(), 65536 + (data.size() - 65536) / 2);
    }
  }
}

TEST_F(FileIoTest, AFaultStrikesOnlyTheChosenFileAndOperation) {
  writeFile("a.bin", patternData(10, 1));
  writeFile("b.bin", patternData(10, 2));
  const ArmedFault armed({Operation::read, 1, "b.bin", Failure::ioError});
  ByteStream a("a.bin", ByteStream::Mode::read);
  ByteStream b((dir() / "b.bin").string().c_str(), ByteStream::Mode::read);
  EXPECT_NE(a.get(), kEndOfInput);
  EXPECT_EQ(b.get(), kEndOfInput);
  EXPECT_TRUE(b.failed());
  EXPECT_EQ(io::seam::tally().openFiles, 2);
  EXPECT_EQ(io::seam::tally().operations[io::seam::kindIndex(Operation::read)], 1U);
  EXPECT_EQ(io::seam::tally().operations[io::seam::kindIndex(Operation::open)], 1U);
  EXPECT_TRUE(a.close());
  EXPECT_FALSE(b.close());
  EXPECT_EQ(io::seam::tally().openFiles, 0);
}

TEST_F(FileIoTest, AFailedRemovalKeepsTheFile) {
  writeFile("f.bin", {1});
  {
    const ArmedFault armed({Operation::remove, 1, "", Failure::ioError});
    EXPECT_EQ(io::remove("f.bin"), -1);
  }
  EXPECT_TRUE(exists("f.bin"));
  EXPECT_EQ(io::remove("f.bin"), 0);
  EXPECT_FALSE(exists("f.bin"));
  EXPECT_EQ(io::remove("f.bin"), -1);
}

TEST_F(FileIoTest, ADirectoryNeverOpensAndARefusedLinkDoesNot) {
  std::filesystem::create_directory("d");
  writeFile("user.txt", {'u'});
  ASSERT_EQ(::symlink("user.txt", "link"), 0);
  ASSERT_EQ(::symlink("absent.txt", "dangling"), 0);
  for (const io::Access access : {io::Access::read, io::Access::write, io::Access::update}) {
    EXPECT_FALSE(io::open("d", access));
    EXPECT_FALSE(io::open("link", access, io::Links::refuse));
    EXPECT_FALSE(io::open("dangling", access, io::Links::refuse));
  }
  EXPECT_TRUE(sameBytes(readFile("user.txt"), {'u'}));
  EXPECT_FALSE(exists("absent.txt"));
  io::File followed = io::open("link", io::Access::read);
  ASSERT_TRUE(followed);
  EXPECT_EQ(io::regularFileSize(followed), 1);
  EXPECT_TRUE(io::close(followed));
  EXPECT_FALSE(followed);
}

// Each check on a file it can read, and the same file under each fault its run can meet: a read
// error (at the only read: the header arrives in one), a failed seek, a failed close. Every fault
// gives 0, as a file that does not open, never a value made of what did arrive.
TEST_F(FileIoTest, TheIdentificationChecksTakeAReadErrorAsAFileThatCannotBeRead) {
  struct Check {
    const char* name;
    std::function<std::int32_t()> call;
    std::int32_t answer;
    std::vector<Operation> faults;
  };
  const std::vector<Check> checks = {
      {"ck_fmid", [] { return ck_fmid("in.blk"); }, 0x41, {Operation::read, Operation::close}},
      {"ck_vrsn", [] { return ck_vrsn("in.blk"); }, 1,
       {Operation::read, Operation::seek, Operation::close}},
      {"ck_pbid", [] { return ck_pbid("in.blk"); }, 1,
       {Operation::read, Operation::seek, Operation::close}},
      {"vf_file", [] { return vf_file("in.blk", 28, 16); }, -56,
       {Operation::read, Operation::close}},
  };
  writeFile("in.blk", identifiedFile());
  for (const Check& check : checks) {
    SCOPED_TRACE(check.name);
    EXPECT_EQ(check.call(), check.answer);
    for (const Operation operation : check.faults) {
      SCOPED_TRACE(operationName(operation));
      const ArmedFault armed({operation, 1, "in.blk", Failure::ioError});
      EXPECT_EQ(check.call(), 0);
      EXPECT_TRUE(io::seam::tally().fired);
      EXPECT_EQ(io::seam::tally().openFiles, 0);
    }
  }
}

}  // namespace
}  // namespace convert::test
