#include "restamp.h"

#include "block_file.h"
#include "conversion_frame.h"
#include "work_files.h"

namespace convert {

void restampFile(const char* path, std::int32_t fromDecomp,
                 const std::array<std::uint8_t, 2>& formatId) {
  ConversionFrame frame;
  if (!frame.openInput(workFileFor(fromDecomp), path)) return;
  InputFile& input = frame.input();
  // The file header is read before `path` is opened, so that a work file too short to hold one
  // leaves `path` as it was.
  HeaderBytes header;
  if (!readHeader(input, header)) return;
  if (!frame.openOutput()) return;
  OutputFile& output = frame.output();

  // Only the file header changes, and there is no block search: every later header and all
  // block data, compressed or not, pass through as they are.
  HeaderStamp stamp;  // blockTag 0, 0, 0
  stamp.formatId = formatId;
  writeHeader(output, header, stamp);
  if (!copyToEnd(input, output)) return;
  // The input closes clean only when every read succeeded, the output only when every write did.
  if (!frame.close()) return;
  frame.deleteInput();
}

}  // namespace convert
