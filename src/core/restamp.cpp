#include "restamp.h"

#include "block_file.h"
#include "work_files.h"

namespace convert {

void restampFile(const char* path, std::int32_t fromDecomp,
                 const std::array<std::uint8_t, 2>& formatId) {
  const char* workFile = workFileFor(fromDecomp);
  if (sameFile(workFile, path)) return;
  InputFile input(workFile);
  if (!input) return;
  // The file header is read before `path` is opened, so that a work file too short to hold one
  // leaves `path` as it was.
  HeaderBytes header;
  if (!readHeader(input, header)) return;
  OutputFile output(path);
  if (!output) return;

  // Only the file header changes, and there is no block search: every later header and all
  // block data, compressed or not, pass through as they are.
  HeaderStamp stamp;  // blockTag 0, 0, 0
  stamp.formatId = formatId;
  writeHeader(output, header, stamp);
  if (!copyToEnd(input, output)) return;
  // The input closes clean only when every read succeeded, the output only when every write did.
  if (!input.close() || !output.close()) return;
  removeFile(workFile);
}

}  // namespace convert
