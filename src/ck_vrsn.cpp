#include <charconv>
#include <limits>
#include <string_view>
#include <system_error>

#include "block_file.h"
#include "convert/convert.h"
#include "header_checks.h"

using namespace convert;

namespace {

constexpr double kFirstNewVersion = 50.0;

constexpr bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The number at the start of the version text, read as a decimal number: white space, an
// optional sign, digits with an optional decimal point, an optional exponent; reading stops at
// the first character that cannot continue the number, and text without one reads as 0. Only
// decimal text counts: "0x50" reads as 0 and "inf" as no number. The decimal point is '.'
// whatever the host's locale says.
double decimalValue(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isSpace(text[i])) ++i;
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;

  const std::size_t start = i;
  std::size_t digits = 0;
  for (; i < text.size() && isDigit(text[i]); ++i) ++digits;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && isDigit(text[i]); ++i) ++digits;
  }
  if (digits == 0) return 0.0;

  // An exponent counts only with at least one digit.
  bool negativeExponent = false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    const bool minus = j < text.size() && text[j] == '-';
    if (j < text.size() && (text[j] == '-' || text[j] == '+')) ++j;
    if (j < text.size() && isDigit(text[j])) {
      while (j < text.size() && isDigit(text[j])) ++j;
      i = j;
      negativeExponent = minus;
    }
  }

  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data() + start, text.data() + i, value);
  if (error == std::errc::result_out_of_range) {
    // Eleven characters hold no number too large for a double unless its exponent is positive,
    // and none too small unless it is negative.
    value = negativeExponent ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (error != std::errc{} || end != text.data() + i) {
    value = 0.0;
  }
  return negative ? -value : value;
}

}  // namespace

bool convert::newVersionText(InputFile& file) {
  char text[BlockHeader::versionTextSize + 1];
  if (!file.seekTo(BlockHeader::versionText)) return false;
  // A byte past the end is stored as the character 0xFF, which ends any number.
  for (std::size_t i = 0; i < BlockHeader::versionTextSize; ++i)
    text[i] = static_cast<char>(file.readByte());
  text[BlockHeader::versionTextSize] = '\0';
  // A file that fails to read (not merely ends) could not be read: the negative answer.
  if (!file.close()) return false;
  return decimalValue(std::string_view(text, BlockHeader::versionTextSize)) >= kFirstNewVersion;
}

int32_t CONVERT_CALL ck_vrsn(const char* path) {
  InputFile file(path);
  return file && newVersionText(file) ? 1 : 0;
}
