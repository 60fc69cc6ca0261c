// The file seam and the files of a conversion over it: where an input ends, what close() reports
// when the system fails an operation, the refusal of links and directories, and the
// identification checks under a read error.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "fault_seam.h"
#include "file_io.h"
#include "memory_file.h"
#include "work_dir.h"

namespace convert::test {
namespace {

using io::Operation;
using io::seam::Failure;
using io::seam::Fault;

class FileIoTest : public WorkDirTest {};

TEST_F(FileIoTest, TheEndOfTheInputReadsAs0xFFAndIsNoFailure) {
  writeFile("f.bin", {1, 2});
  InputFile input("f.bin");
  EXPECT_EQ(input.get(), 1);
  EXPECT_EQ(input.readByte(), 2);
  EXPECT_FALSE(input.atEnd());
  EXPECT_EQ(input.readByte(), 0xFF);
  EXPECT_EQ(input.get(), kEndOfInput);
  EXPECT_TRUE(input.atEnd());
  ASSERT_TRUE(input.seekBy(-1));  // a seek clears the end
  EXPECT_FALSE(input.atEnd());
  EXPECT_EQ(input.get(), 2);
  EXPECT_FALSE(input.seekTo(-1));
  EXPECT_TRUE(input.close());
}

// Every kind of failed operation on an input or an output shows in its close(), and the file is
// closed all the same.
TEST_F(FileIoTest, EachFailedOperationMakesTheFilesCloseFail) {
  struct Case {
    const char* name;
    Fault fault;
    bool output;
  };
  const std::vector<Case> cases = {
      {"read error", {Operation::read, 1, "f.bin", Failure::ioError}, false},
      {"failed close of an input", {Operation::close, 1, "f.bin", Failure::ioError}, false},
      {"full disk at a write", {Operation::write, 1, "f.bin", Failure::noSpace}, true},
      {"short write", {Operation::write, 1, "f.bin", Failure::shortWrite}, true},
      {"failed close of an output", {Operation::close, 1, "f.bin", Failure::noSpace}, true},
  };
  const Bytes data = patternData(100000, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("f.bin", data);
    {
      const ArmedFault armed(c.fault);
      if (c.output) {
        OutputFile output("f.bin");
        ASSERT_TRUE(output);
        output.putBytes(data);
        EXPECT_FALSE(output.close());
      } else {
        InputFile input("f.bin");
        ASSERT_TRUE(input);
        while (input.get() != kEndOfInput) {
        }
        EXPECT_TRUE(input.atEnd());  // a read error ends the input too
        EXPECT_FALSE(input.close());
      }
      EXPECT_TRUE(io::seam::tally().fired);
      EXPECT_EQ(io::seam::tally().openFiles, 0);
    }
    if (c.fault.failure == Failure::shortWrite) {
      EXPECT_LT(readFile("f.bin").size(), data.size());
    }
  }
}

TEST_F(FileIoTest, AFaultStrikesOnlyTheChosenFileAndOperation) {
  writeFile("a.bin", patternData(10, 1));
  writeFile("b.bin", patternData(10, 2));
  const ArmedFault armed({Operation::read, 1, "b.bin", Failure::ioError});
  InputFile a("a.bin");
  InputFile b((dir() / "b.bin").string().c_str());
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
// error at the first read, a failed close. Every fault gives 0, as a file that does not open,
// never a value made of what did arrive. (The fault matrix fails every other position too.)
TEST_F(FileIoTest, OpenGivesTheSizeOfARegularFileOnly) {
  writeFile("three.bin", {1, 2, 3});
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  std::filesystem::create_directory("d");
  std::int64_t size = 0;
  io::File regular = io::open("three.bin", io::Access::read, io::Links::follow, &size);
  ASSERT_TRUE(regular);
  EXPECT_EQ(size, 3);
  EXPECT_EQ(io::regularFileSize(regular), 3);
  // A FIFO is no regular file: it opens for no access (and the open does not wait for a peer).
  for (const io::Access access : {io::Access::read, io::Access::write, io::Access::update}) {
    size = 0;
    EXPECT_FALSE(io::open("fifo", access, io::Links::follow, &size));
    EXPECT_EQ(size, -1);
  }
  size = 0;
  EXPECT_FALSE(io::open("d", io::Access::read, io::Links::follow, &size));
  EXPECT_EQ(size, -1);
  size = 0;
  EXPECT_FALSE(io::open("absent.bin", io::Access::read, io::Links::follow, &size));
  EXPECT_EQ(size, -1);
}

// An output is compared with the open input before it is emptied: whatever name leads to the
// input's file, the output does not open and the file keeps its bytes; another file opens and is
// emptied.
TEST_F(FileIoTest, AnOutputThatIsTheOpenInputIsLeftAsItWas) {
  const Bytes data = patternData(1000, 3);
  writeFile("in.bin", data);
  writeFile("other.bin", data);
  std::filesystem::create_hard_link("in.bin", "hard.bin");
  ASSERT_EQ(::symlink("in.bin", "soft.bin"), 0);
  std::filesystem::create_directory("d");
  io::File input = io::open("in.bin", io::Access::read);
  ASSERT_TRUE(input);
  for (const char* name : {"in.bin", "./in.bin", "hard.bin", "soft.bin", "d/../in.bin"}) {
    SCOPED_TRACE(name);
    for (const io::Access access : {io::Access::write, io::Access::update}) {
      EXPECT_FALSE(io::open(name, access, io::Links::follow, nullptr, &input));
      EXPECT_TRUE(sameBytes(readFile("in.bin"), data));
    }
  }
  std::int64_t size = -1;
  io::File other = io::open("other.bin", io::Access::write, io::Links::follow, &size, &input);
  EXPECT_TRUE(other);
  EXPECT_EQ(size, 0);
  EXPECT_TRUE(readFile("other.bin").empty());
  EXPECT_TRUE(io::open("new.bin", io::Access::write, io::Links::follow, nullptr, &input));
  EXPECT_TRUE(exists("new.bin"));
}

TEST_F(FileIoTest, TheIdentificationChecksTakeAReadErrorAsAFileThatCannotBeRead) {
  struct Check {
    const char* name;
    std::function<std::int32_t()> call;
    std::int32_t answer;
  };
  const std::vector<Check> checks = {
      {"ck_fmid", [] { return ck_fmid("in.blk"); }, 0x41},
      {"ck_vrsn", [] { return ck_vrsn("in.blk"); }, 1},
      {"ck_pbid", [] { return ck_pbid("in.blk"); }, 1},
      {"vf_file", [] { return vf_file("in.blk", 28, 16); }, -56},
  };
  writeFile("in.blk", identifiedFile());
  for (const Check& check : checks) {
    SCOPED_TRACE(check.name);
    EXPECT_EQ(check.call(), check.answer);
    for (const Operation operation : {Operation::read, Operation::close}) {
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
