#include "fault_seam.h"

#include <algorithm>

#include "convert/convert.h"

namespace convert::test {

const char* operationName(io::Operation operation) {
  switch (operation) {
    case io::Operation::open:
      return "open";
    case io::Operation::read:
      return "read";
    case io::Operation::write:
      return "write";
    case io::Operation::seek:
      return "seek";
    case io::Operation::close:
      return "close";
    case io::Operation::remove:
      return "remove";
    case io::Operation::status:
      return "status";
  }
  return "?";
}

const char* failureName(io::seam::Failure failure) {
  switch (failure) {
    case io::seam::Failure::noSpace:
      return "ENOSPC";
    case io::seam::Failure::ioError:
      return "EIO";
    case io::seam::Failure::shortWrite:
      return "short write";
    case io::seam::Failure::shortRead:
      return "short read";
  }
  return "?";
}

std::string describe(const io::seam::Fault& fault) {
  std::string text = operationName(fault.operation);
  text += " #" + std::to_string(fault.position) + " (" + failureName(fault.failure) + ")";
  if (!fault.file.empty()) text += " on " + fault.file;
  return text;
}

DirectorySnapshot snapshot(const std::filesystem::path& dir) {
  DirectorySnapshot entries;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    Entry& recorded = entries[entry.path().filename().string()];
    if (entry.is_symlink()) {
      recorded.kind = "link to " + std::filesystem::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      recorded.kind = "file";
      recorded.bytes = readFile(entry.path());
    } else {
      recorded.kind = "other";
    }
  }
  return entries;
}

const Bytes& identifiedFile() {
  static const Bytes bytes = [] {
    Bytes file = patternData(300, 3);
    std::fill(file.begin() + 16, file.begin() + 33, std::uint8_t{0x20});
    file[20] = 5;
    file[52] = 0xC8;
    file[54] = 4;
    file[55] = 1;
    const std::string version = "51.0";
    std::copy(version.begin(), version.end(), file.begin() + 56);
    std::fill(file.begin() + 60, file.begin() + 67, std::uint8_t{0});
    return file;
  }();
  return bytes;
}

void emptyDirectory(const std::filesystem::path& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    std::filesystem::remove_all(entry.path());
}

void layOut(const std::filesystem::path& dir, const NamedFiles& files, bool remapHere) {
  emptyDirectory(dir);
  for (const auto& [name, bytes] : files) writeFile(dir / name, *bytes);
  if (remapHere) set_remap_dir((dir.string() + "/").c_str());
}

}  // namespace convert::test
