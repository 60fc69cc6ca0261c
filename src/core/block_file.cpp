#include "block_file.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#if !defined(_WIN32)
#include <cerrno>

#include <sys/stat.h>
#endif

namespace convert {

constinit ConverterState converterState{};

namespace {

// Reads until `name` has been matched in full, handing every byte read to `onBytes` in spans.
// A byte that breaks a partial match is not tried again as the first letter of a new one, so
// "TTMxlt1" does not match "TMxlt1". The search runs over the bytes in memory a span at a time.
template <class OnBytes>
bool matchName(InputFile& input, std::string_view name, OnBytes&& onBytes) {
  const auto first = static_cast<std::uint8_t>(name[0]);
  std::size_t matched = 0;
  while (true) {
    const std::span<const std::uint8_t> bytes = input.peek(kInputWindowSize);
    if (bytes.empty()) {
      input.drop(1);  // meets the end
      return false;
    }
    std::size_t i = 0;
    while (i < bytes.size()) {
      if (matched == 0) {
        const auto* found = static_cast<const std::uint8_t*>(
            std::memchr(bytes.data() + i, first, bytes.size() - i));
        if (found == nullptr) {
          i = bytes.size();
          break;
        }
        i = static_cast<std::size_t>(found - bytes.data()) + 1;
        matched = 1;
      } else {
        matched = static_cast<std::uint8_t>(name[matched]) == bytes[i] ? matched + 1 : 0;
        ++i;
      }
      if (matched == name.size()) break;
    }
    onBytes(bytes.first(i));
    input.advance(i);
    if (matched == name.size()) return true;
  }
}

}  // namespace

bool findBlock(InputFile& input, BlockIndex block) {
  return findBlock(input, block, blockNameOf(block).backStep());
}

bool findBlock(InputFile& input, BlockIndex block, std::uint32_t backStep) {
  if (!matchName(input, blockNameOf(block).name, [](std::span<const std::uint8_t>) {}))
    return false;
  return input.seekBy(-static_cast<std::int64_t>(backStep));
}

bool findBlock(InputFile& input, OutputFile& output, BlockIndex block) {
  const BlockName& name = blockNameOf(block);
  if (!matchName(input, name.name,
                 [&](std::span<const std::uint8_t> bytes) { output.putBytes(bytes); }))
    return false;
  const auto back = -static_cast<std::int64_t>(name.backStep());
  return input.seekBy(back) && output.seekBy(back);
}

bool readHeader(InputFile& input, HeaderBytes& header) {
  const std::span<const std::uint8_t> bytes = input.peek(header.size());
  if (bytes.size() == header.size()) {
    std::copy(bytes.begin(), bytes.end(), header.begin());
    input.advance(header.size());
    return true;
  }
  // Across the end of a window, or at the end of the input.
  for (auto& byte : header) {
    const int value = input.get();
    if (value == kEndOfInput) return false;
    byte = static_cast<std::uint8_t>(value);
  }
  return true;
}

void writeHeader(OutputFile& output, HeaderBytes header, const HeaderStamp& stamp) {
  if (stamp.zeroLeadByte) header[BlockHeader::leadByte] = 0;
  for (std::size_t i = 0; i < stamp.tag.size(); ++i) header[BlockHeader::blockTag + i] = stamp.tag[i];
  if (stamp.length) {
    header[BlockHeader::dataLength] = (*stamp.length)[0];
    header[BlockHeader::dataLength + 1] = (*stamp.length)[1];
  }
  if (stamp.formatId) {
    header[BlockHeader::formatId] = (*stamp.formatId)[0];
    header[BlockHeader::formatId + 1] = (*stamp.formatId)[1];
  }
  if (stamp.clearVersionText) {
    // The version text and the byte after it.
    for (std::size_t i = BlockHeader::versionText; i <= BlockHeader::versionText + 11; ++i)
      header[i] = 0;
  }
  output.putBytes(header);
}

std::optional<std::uint16_t> rewriteHeader(InputFile& input, OutputFile& output,
                                           const HeaderStamp& stamp) {
  HeaderBytes header;
  if (!readHeader(input, header)) return std::nullopt;
  writeHeader(output, header, stamp);
  return dataLengthOf(header);
}

bool writeLengthBehind(OutputFile& output, std::uint32_t written,
                       std::array<std::uint8_t, 2> length) {
  // Header bytes 4..5 stand `written` data bytes and the header's bytes 4..127 behind.
  constexpr std::int64_t kFromLength = kRecordSize - BlockHeader::dataLength;
  const std::int64_t here = output.position();
  if (!output.seekTo(here - (static_cast<std::int64_t>(written) + kFromLength))) return false;
  output.putBytes(length);
  return output.seekTo(here);
}

std::uint32_t writeFill(OutputFile& output, std::uint32_t written, std::uint8_t fillByte) {
  const std::uint32_t fill = (kRecordSize - written % kRecordSize) % kRecordSize;
  output.putRun(fillByte, fill);
  return written + fill;
}

void copyBytes(InputFile& input, OutputFile& output, std::uint32_t count) {
  while (count > 0) {
    const std::span<const std::uint8_t> bytes = input.peek(count);
    if (bytes.empty()) {
      // Past the end every byte reads as 0xFF.
      input.drop(count);
      output.putRun(0xFF, count);
      return;
    }
    output.putBytes(bytes);
    input.advance(bytes.size());
    count -= static_cast<std::uint32_t>(bytes.size());
  }
}

void copyWithFill(InputFile& input, OutputFile& output, std::uint32_t length,
                  std::uint8_t fillByte) {
  copyBytes(input, output, length);
  writeFill(output, length, fillByte);
}

bool copyToEnd(InputFile& input, OutputFile& output) {
  for (auto bytes = input.peek(kInputWindowSize); !bytes.empty();
       bytes = input.peek(kInputWindowSize)) {
    output.putBytes(bytes);
    input.advance(bytes.size());
  }
  input.drop(1);  // meets the end
  return !input.failed();
}

#if defined(_WIN32)
bool sameFile(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return false;
  std::error_code error;
  // `b` is most often the output that a conversion is about to create: a name of nothing is
  // settled by one look-up, without a look-up of `a` as well.
  if (!std::filesystem::exists(b, error) || error) return false;
  return std::filesystem::equivalent(a, b, error) && !error;
}

bool sameFile(const char* a, const char* b, std::filesystem::file_type& bEntry) {
  std::error_code error;
  bEntry = std::filesystem::symlink_status(b, error).type();
  return bEntry != std::filesystem::file_type::not_found && sameFile(a, b);
}
#else
namespace {

using std::filesystem::file_type;

// The kind of file that a status shows, as std::filesystem names it.
file_type typeOf(const struct stat& status) {
  switch (status.st_mode & S_IFMT) {
    case S_IFREG:
      return file_type::regular;
    case S_IFDIR:
      return file_type::directory;
    case S_IFLNK:
      return file_type::symlink;
    case S_IFCHR:
      return file_type::character;
    case S_IFBLK:
      return file_type::block;
    case S_IFIFO:
      return file_type::fifo;
    case S_IFSOCK:
      return file_type::socket;
    default:
      return file_type::unknown;
  }
}

// Only regular files and directories are compared: two names of one pipe or device are not
// taken for one file, as std::filesystem::equivalent() refuses them too.
bool comparable(const struct stat& status) {
  const file_type type = typeOf(status);
  return type == file_type::regular || type == file_type::directory;
}

// `a` names the file whose status (links followed) is `b`.
bool leadsTo(const char* a, const struct stat& b) {
  struct stat status {};
  return comparable(b) && ::stat(a, &status) == 0 && comparable(status) &&
         status.st_dev == b.st_dev && status.st_ino == b.st_ino;
}

}  // namespace

// One status of each name, `b`'s first: a name of nothing, which `b` most often is (the output
// that a conversion is about to create), is settled by one look-up.
bool sameFile(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return false;
  struct stat status {};
  return ::stat(b, &status) == 0 && leadsTo(a, status);
}

// An entry that is no link is the file that a status following links shows, so its own status
// serves as `b`'s; only a link takes the statuses of sameFile(a, b).
bool sameFile(const char* a, const char* b, std::filesystem::file_type& bEntry) {
  bEntry = file_type::none;
  if (a == nullptr || b == nullptr) return false;
  struct stat entry {};
  if (::lstat(b, &entry) != 0) {
    // With no entry of its own, `b` leads nowhere; nor does it when its entry cannot be read.
    if (errno == ENOENT || errno == ENOTDIR) bEntry = file_type::not_found;
    return false;
  }
  bEntry = typeOf(entry);
  return bEntry == file_type::symlink ? sameFile(a, b) : leadsTo(a, entry);
}
#endif

std::int32_t removeFile(const char* path) { return io::remove(path); }

}  // namespace convert
