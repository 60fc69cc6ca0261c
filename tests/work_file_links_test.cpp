// An output under a work file's name never opens through a symbolic link in its place: the work
// files the library creates ("decomp.0", "restore.0", "cnvrt3.0") and the outputs a caller names
// by a work file's name. A link there, to a file of the user's or to nothing, makes the call fail
// as an output that cannot be created: the link and its target stay as they were, nothing is
// deleted and nothing is created.

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "convert/convert.h"
#include "fault_seam.h"
#include "golden_chain.h"
#include "work_dir.h"

namespace convert::test {
namespace {

class WorkFileLinksTest : public WorkDirTest {};

struct LinkCase {
  const char* name;
  NamedFiles files;  // a valid input of the call
  std::string link;  // the output it must not follow
  std::function<std::int32_t()> call;
  bool usesRemapFile = false;
  const char* leftBehind = nullptr;  // a work file written before the output is opened
};

TEST_F(WorkFileLinksTest, AnOutputUnderAWorkFilesNameRefusesALink) {
  const GoldenChain& g = goldenChain();
  const std::vector<LinkCase> cases = {
      {"decomp",
       {{"in.blk", &g.originalCompressed}},
       "decomp.0",
       [] { return decomp("in.blk", 16); }},
      {"dec2", {{"in.blk", &g.originalCompressed}}, "decomp.0", [] { return dec2("in.blk"); }},
      {"cnvrt1", {{"decomp.0", &g.decomp}}, "restore.0", [] { return cnvrt1("out.blk"); }},
      {"convert2", {{"decomp.0", &g.decomp}}, "restore.0", [] { return convert2("out.blk"); }},
      {"cnvrt1 into temp.0",
       {{"decomp.0", &g.decomp}},
       "temp.0",
       [] { return cnvrt1("temp.0"); },
       false,
       "restore.0"},
      {"cnvrt3",
       {{"decomp.0", &g.decomp20}, {"tm_data.c", &g.remapFile}},
       "cnvrt3.0",
       [] { return cnvrt3(1); },
       true},
      {"algn3 into temp.0",
       {{"cnvrt3.0", &g.cnvrt3Work}},
       "temp.0",
       [] { return algn3("temp.0"); }},
      {"cnvrt13 into temp.0",
       {{"decomp.0", &g.decomp}},
       "temp.0",
       [] { return cnvrt13("temp.0", 1); }},
      {"cnvrt14 into cnvrt3.0",
       {{"in.blk", &g.format12}},
       "cnvrt3.0",
       [] { return cnvrt14("in.blk", "cnvrt3.0", 18); }},
      {"cnvrt41 into temp.0",
       {{"in.blk", &g.format40}},
       "temp.0",
       [] { return cnvrt41("in.blk", "temp.0", 0); }},
      {"cnvrtx22 into ./decomp.0",
       {{"in.blk", &g.format91}},
       "decomp.0",
       [] { return cnvrtx22("in.blk", "./decomp.0", 0); }},
  };
  const Bytes userData = patternData(500, 9);
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* target : {"user.txt", "absent.txt"}) {
      SCOPED_TRACE(target);
      layOut(dir(), c.files, c.usesRemapFile);
      writeFile(dir() / "user.txt", userData);
      ASSERT_EQ(::symlink(target, c.link.c_str()), 0);
      const DirectorySnapshot before = snapshot(dir());
      io::seam::reset();
      EXPECT_EQ(c.call(), 0);
      EXPECT_EQ(io::seam::tally().openFiles, 0);
      DirectorySnapshot after = snapshot(dir());
      if (c.leftBehind != nullptr) after.erase(c.leftBehind);
      EXPECT_EQ(after, before);
    }
    // Without the link the same call writes the file in its place.
    layOut(dir(), c.files, c.usesRemapFile);
    c.call();
    const std::string written = c.link == "restore.0" ? "out.blk" : c.link;
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(dir() / written)));
  }
}

}  // namespace
}  // namespace convert::test
