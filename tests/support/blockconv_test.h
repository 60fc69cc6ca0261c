// The fixture of the tool's tests by command (cli_*_test.cpp): blockconv as a person runs it,
// the built tool started from a shell, on the example original and on files made from it, with
// the answers checked against the library's own steps run in this process. Every test also
// checks that IN stays as it was and that nothing is left behind: no stray file beside IN or
// OUT, and nothing in the tool's temporary directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "block_file_builder.h"
#include "example_results.h"
#include "shell_run.h"
#include "work_dir.h"

namespace convert::test {

using ToolRun = ShellRun;

// A side directory outside the test's working directory: the tool's temporary directory
// (TMPDIR) and captured output.
class SideDir {
 public:
  SideDir();
  ~SideDir();
  SideDir(const SideDir&) = delete;
  SideDir& operator=(const SideDir&) = delete;

  [[nodiscard]] std::filesystem::path tmp() const { return root_ / "tmp"; }
  [[nodiscard]] const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

class BlockconvTest : public WorkDirTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs the tool through the shell, with its temporary directory in the side directory;
  // `runner` is a command that starts it ("timeout 10 ").
  [[nodiscard]] ToolRun blockconv(const std::string& arguments, const char* runner = "") const;

  using Route = ExampleRoute;
  [[nodiscard]] static const Bytes& libraryResult(Route route) {
    return exampleThroughLibrary(route);
  }

  // The files of the working directory beside IN and the remap file.
  [[nodiscard]] std::vector<std::string> written() const;

  std::unique_ptr<SideDir> side_;
  Bytes original_;
};

// The length that the header of the TMxlt block `name` in `file` gives.
std::uint32_t tmxltLength(const Bytes& file, const char* name);

}  // namespace convert::test
