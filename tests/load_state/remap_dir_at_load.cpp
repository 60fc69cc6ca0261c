// The remap-file name of a library that nobody told a directory: a process of its own, since
// every other test sets the directory. Exits 0 when the name is "/tm_data.c" before any call,
// and set_remap_dir with null and "" gives that name back.
#include <cstdio>
#include <string>

#include "convert/convert.h"
#include "remap_file.h"

namespace {

bool expect(const std::string& found, const char* wanted, const char* when) {
  if (found == wanted) return true;
  std::fprintf(stderr, "%s: remap file \"%s\", expected \"%s\"\n", when, found.c_str(), wanted);
  return false;
}

}  // namespace

int main() {
  bool ok = expect(convert::remapFilePath(), "/tm_data.c", "at load");
  set_remap_dir("/some/dir");
  ok = expect(convert::remapFilePath(), "/some/dir/tm_data.c", "after set_remap_dir") && ok;
  set_remap_dir(nullptr);
  ok = expect(convert::remapFilePath(), "/tm_data.c", "after set_remap_dir(null)") && ok;
  set_remap_dir("x");
  set_remap_dir("");
  ok = expect(convert::remapFilePath(), "/tm_data.c", "after set_remap_dir(\"\")") && ok;
  return ok ? 0 : 1;
}
