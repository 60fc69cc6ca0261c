// Only regular files are read or written. A FIFO (with no peer, or held open by someone who fed
// it bytes and reads what comes), a directory or a socket in the place of any file a call opens
// (each work file, the remap file, a caller's input or output) gives the call's failure result
// at once: no byte read from it or written to it, nothing deleted, nothing created. The remap
// file is the one exception to the failure: one that is no regular file is as one that is not
// there. Each call runs in a child process that is given a second, so that a call that waits
// on a FIFO shows as a failure, not as a test that never ends.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "convert/convert.h"
#include "fault_seam.h"
#include "golden_chain.h"
#include "shell_run.h"
#include "work_dir.h"

namespace convert::test {
namespace {

using namespace std::chrono_literals;

class SpecialFilesTest : public WorkDirTest {};

enum class Kind { idleFifo, fedFifo, directory, socket };

const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::idleFifo:
      return "FIFO with no peer";
    case Kind::fedFifo:
      return "FIFO held open and fed";
    case Kind::directory:
      return "directory";
    case Kind::socket:
      return "socket";
  }
  return "?";
}

// What a planted entry holds on to while the call runs: the FIFO's other end, the socket.
class Planted {
 public:
  Planted(const std::string& name, Kind kind) : kind_(kind) {
    switch (kind) {
      case Kind::idleFifo:
        ok_ = ::mkfifo(name.c_str(), 0600) == 0;
        break;
      case Kind::fedFifo:
        // Held open for reading and writing, so the FIFO has a reader and a writer; the bytes
        // written into it must still be all that is in it after the call.
        ok_ = ::mkfifo(name.c_str(), 0600) == 0 &&
              (fd_ = ::open(name.c_str(), O_RDWR | O_NONBLOCK)) >= 0 &&
              ::write(fd_, kFed, sizeof kFed) == static_cast<ssize_t>(sizeof kFed);
        break;
      case Kind::directory:
        ok_ = ::mkdir(name.c_str(), 0700) == 0;
        break;
      case Kind::socket: {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, name.c_str(), sizeof address.sun_path - 1);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ok_ = fd_ >= 0 &&
              ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
              ::listen(fd_, 1) == 0;
        break;
      }
    }
  }
  ~Planted() {
    if (fd_ >= 0) ::close(fd_);
  }
  Planted(const Planted&) = delete;
  Planted& operator=(const Planted&) = delete;

  [[nodiscard]] bool ok() const { return ok_; }

  // Whether the FIFO holds exactly the bytes fed into it: none taken, none added.
  [[nodiscard]] ::testing::AssertionResult noBytesFlowed() const {
    if (kind_ != Kind::fedFifo) return ::testing::AssertionSuccess();
    std::vector<char> held(1 << 20);
    const ssize_t got = ::read(fd_, held.data(), held.size());
    if (got != static_cast<ssize_t>(sizeof kFed) ||
        std::memcmp(held.data(), kFed, sizeof kFed) != 0)
      return ::testing::AssertionFailure()
             << "the FIFO holds " << got << " bytes, not the " << sizeof kFed << " fed into it";
    return ::testing::AssertionSuccess();
  }

 private:
  static constexpr char kFed[] = "bytes fed into the FIFO";
  Kind kind_;
  int fd_ = -1;
  bool ok_ = false;
};

// The call's result, from a child process that must end within `limit`; nullopt when it did not
// (the child is then killed).
std::optional<std::int32_t> resultWithin(const std::function<std::int32_t()>& call,
                                         std::chrono::milliseconds limit) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(10);  // a safety net should the parent's kill not come
    _exit(call() + 128);
  }
  const std::optional<int> status = waitWithin(child, limit);
  if (!status || !WIFEXITED(*status)) return std::nullopt;
  return WEXITSTATUS(*status) - 128;
}

struct Place {
  const char* label;
  NamedFiles files;     // a valid run's files
  std::string planted;  // the name the entry takes
  std::function<std::int32_t()> call;
  bool usesRemapFile = false;
  // A file the call runs on without (the remap file): then the result and the other files are
  // those of the run without it.
  bool optional = false;
  const char* leftBehind = nullptr;  // a work file written before the planted entry is opened
};

TEST_F(SpecialFilesTest, NoFileButARegularOneIsReadOrWrittenAndNoneWaits) {
  const GoldenChain& g = goldenChain();
  const std::vector<Place> places = {
      {"decomp writing decomp.0",
       {{"in.blk", &g.originalCompressed}},
       "decomp.0",
       [] { return decomp("in.blk", 16); }},
      {"decomp reading its input", {}, "in.blk", [] { return decomp("in.blk", 16); }},
      {"cnvrt13 reading decomp.0", {}, "decomp.0", [] { return cnvrt13("out.blk", 1); }},
      {"cnvrt13 writing temp.0",
       {{"decomp.0", &g.decomp}},
       "temp.0",
       [] { return cnvrt13("temp.0", 1); }},
      {"cnvrtbri reading temp.0", {}, "temp.0", [] { return cnvrtbri("out.blk", 0); }},
      {"cnvrt1 reading decomp.0", {}, "decomp.0", [] { return cnvrt1("out.blk"); }},
      {"cnvrt1 writing restore.0",
       {{"decomp.0", &g.decomp}},
       "restore.0",
       [] { return cnvrt1("out.blk"); }},
      {"cnvrt1 writing its output",
       {{"decomp.0", &g.decomp}},
       "out.blk",
       [] { return cnvrt1("out.blk"); },
       false,
       false,
       "restore.0"},
      {"cnvrt3 reading decomp.0",
       {{"tm_data.c", &g.remapFile}},
       "decomp.0",
       [] { return cnvrt3(1); },
       true},
      {"cnvrt3 writing cnvrt3.0",
       {{"decomp.0", &g.decomp20}, {"tm_data.c", &g.remapFile}},
       "cnvrt3.0",
       [] { return cnvrt3(1); },
       true},
      {"cnvrt3 reading tm_data.c",
       {{"decomp.0", &g.decomp20}},
       "tm_data.c",
       [] { return cnvrt3(1); },
       true,
       true},
      {"algn3 reading cnvrt3.0", {}, "cnvrt3.0", [] { return algn3("out.blk"); }},
      {"cnvrt4 reading its input", {}, "in.blk", [] { return cnvrt4("in.blk", "out.blk", 49); }},
      {"cnvrt4 writing its output",
       {{"in.blk", &g.format31}},
       "out.blk",
       [] { return cnvrt4("in.blk", "out.blk", 49); }},
      {"cnvrt5 writing temp.0",
       {{"in.blk", &g.format41}},
       "temp.0",
       [] { return cnvrt5("in.blk", "temp.0", 0); }},
      {"ck_fmid reading its input", {}, "in.blk", [] { return ck_fmid("in.blk"); }},
  };
  for (const Place& place : places) {
    SCOPED_TRACE(place.label);
    // The run without the planted entry, for an optional file.
    std::int32_t withoutResult = 0;
    DirectorySnapshot withoutFiles;
    if (place.optional) {
      layOut(dir(), place.files, place.usesRemapFile);
      withoutResult = place.call();
      withoutFiles = snapshot(dir());
    }
    for (const Kind kind : {Kind::idleFifo, Kind::fedFifo, Kind::directory, Kind::socket}) {
      SCOPED_TRACE(kindName(kind));
      layOut(dir(), place.files, place.usesRemapFile);
      const Planted planted(place.planted, kind);
      ASSERT_TRUE(planted.ok()) << std::strerror(errno);
      const DirectorySnapshot before = snapshot(dir());
      const auto result = resultWithin(place.call, 1000ms);
      EXPECT_TRUE(planted.noBytesFlowed());
      if (!result) {
        ADD_FAILURE() << "the call did not end within a second";
        continue;
      }
      DirectorySnapshot after = snapshot(dir());
      if (place.optional) {
        ASSERT_TRUE(after.contains(place.planted));
        after.erase(place.planted);
        EXPECT_EQ(*result, withoutResult);
        EXPECT_EQ(after, withoutFiles);
      } else {
        if (place.leftBehind != nullptr) after.erase(place.leftBehind);
        EXPECT_EQ(*result, 0);
        EXPECT_EQ(after, before);
      }
    }
  }
}

// A device read as an input ("/dev/null", which nothing here writes, renames or deletes) is no
// file of the library's either: no work file comes of it.
TEST_F(SpecialFilesTest, ADeviceIsNoInput) {
  if (!exists("/dev/null")) GTEST_SKIP() << "no /dev/null";
  EXPECT_EQ(decomp("/dev/null", 16), 0);
  EXPECT_EQ(dec2("/dev/null"), 0);
  EXPECT_EQ(ck_fmid("/dev/null"), 0);
  EXPECT_TRUE(files().empty());
}

}  // namespace
}  // namespace convert::test
