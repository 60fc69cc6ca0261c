// Writes the example files into a directory: `make_examples DIR` makes DIR/original.blk and
// DIR/tm_data.c, the files committed in examples/.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "example_files.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_examples DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  convert::test::exampleOriginal().writeTo(dir / "original.blk");
  std::ofstream remap(dir / "tm_data.c", std::ios::binary);
  remap << convert::test::exampleRemapFile();
  remap.close();
  return remap ? 0 : 1;
}
