#include "atd_layout70.h"

#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace convert::test {
namespace {

// The fields in order, as "tag: copied" or "tag: copied/size", runs of tags joined.
constexpr const char* kFieldText =
    "0: 672; 0: 2550/4000; 4664: 510/800; 5464: 510/800; 6264: 255/400; 6664: 255/400; "
    "7064: 255/400; 289 to 295: 32/50 each; 305 to 312: 32/50 each; 8214: 1280; 8534: 510/800; "
    "8934: 755; 337 to 341: 32/50 each; 342: 32/51; 14: 10291; 20280: 255/401; 20680: 100; "
    "20780: 32/50; 21087: 307; 21137: 32/50; 21187: 255/400; 21587: 10; 21597: 32/50; "
    "21647: 560; 22207: 2805/4400; 51183: 1084; 27691: 255/401; 28091: 2042; 30133: 32/50; "
    "30293: 160; 30293: 255/400; 30693: 13; 219: 301; 257: 2; 4122: 2; 4123 and 4124: 6 each; "
    "4125: 2; 258: 1082; 259: 324; 260: 12; 261: 20; 222: 6/8; 32463: 1530/2400; 17: 20; 18: 28; "
    "19: 3640; 20: 2/4; 21: 255/400; 22: 4508; 23: 76832; 24: 512; 25: 880/1170; 32: 5; 33: 1; "
    "34: 160; 35: 20; 36: 32; 37: 440; 38: 8; 39: 2805/4400; 40: 1/2; 41: 10; 48: 28; 49: 64; "
    "50: 255/400; 51: 4; 52: 800; 53: 480; 54: 28; 55: 8; 56: 80; 57: 64; 64: 4; 65: 2; "
    "67: 32/50; 68: 480; 69: 4; 70: 64; 71: 84; 72: 1; 1162: 1/3; 73: 510/800; 80: 640; "
    "81 and 82: 64 each; 83 to 85: 32 each; 86: 32/50; 87: 4/6; 88: 300; 89: 1280; "
    "96 and 97: 80 each; 98: 255/400; 99: 32; 100: 32; 101: 512; 102: 32; "
    "353 to 361: 32/50 each; 368 to 374: 32/50 each; 104: 4";

const std::map<int, int> kDropped = {{14, 1},   {51, 1}, {99, 1}, {219, 1},
                                     {8214, 1}, {34, 2}, {67, 2}, {22, 3}};

constexpr std::size_t kZeroTail = 548;

struct Field {
  int tag;
  std::size_t copied;
  std::size_t size;
};

std::vector<Field> parseFields() {
  std::vector<Field> fields;
  std::stringstream text(kFieldText);
  std::string entry;
  while (std::getline(text, entry, ';')) {
    const std::size_t colon = entry.find(':');
    std::stringstream tags(entry.substr(0, colon));
    std::stringstream shape(entry.substr(colon + 1));
    int first = 0;
    int last = 0;
    std::string joiner;
    tags >> first;
    last = first;
    if (tags >> joiner) tags >> last;  // "to" or "and": both join consecutive tags
    std::size_t copied = 0;
    std::size_t size = 0;
    char slash = 0;
    shape >> copied;
    size = copied;
    if (shape >> slash && slash == '/') shape >> size;
    for (int tag = first; tag <= last; ++tag) fields.push_back({tag, copied, size});
  }
  if (fields.size() != 134) throw std::logic_error("field list misread");
  return fields;
}

enum class Rule { nonzero, inRange, bytes };

// One step of the fix-up list: `count` groups `stride` apart from `first`; a group is
// `perGroup` consecutive words, or the bytes `pattern`.
struct Step {
  Rule rule;
  std::size_t first;
  std::size_t count;
  std::size_t stride = 2;
  std::size_t perGroup = 1;
  Bytes pattern = {};
};

const std::vector<Step>& fixUpSteps() {
  static const std::vector<Step> steps = {
      {Rule::nonzero, 33864, 10},                                             // 1
      {Rule::bytes, 21904, 145, 1, 1, {3}},                                   // 2
      {Rule::nonzero, 31554, 80},                                             // 3
      {Rule::nonzero, 10928, 8, 16, 5},                                       // 4
      {Rule::nonzero, 32428, 2},                                              // 5
      {Rule::inRange, 29462, 2},                                              // 6
      {Rule::nonzero, 8222, 640},                                             // 7
      {Rule::nonzero, 10484, 32},                                             // 8
      {Rule::nonzero, 10676, 32},                                             // 9
      {Rule::nonzero, 33884, 2},                                              // 10
      {Rule::nonzero, 33892, 400, 6, 2},                                      // 11
      {Rule::bytes, 126877, 145, 11, 1, {12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 12
      {Rule::bytes, 131642, 145, 2, 1, {3, 34}},                              // 13
      {Rule::nonzero, 130980, 1},                                             // 14
      {Rule::bytes, 136868, 32, 1, 1, {16}},                                  // 15
      {Rule::nonzero, 132572, 32},                                            // 16
      {Rule::nonzero, 131932, 320},                                           // 17
      {Rule::inRange, 40434, 49, 92},                                         // 18
      {Rule::inRange, 29494, 1},                                              // 19
      {Rule::nonzero, 135568, 16},                                            // 20
      {Rule::inRange, 40414, 2401, 32},                                       // 21
      {Rule::inRange, 32128, 80},                                             // 22
  };
  return steps;
}

std::uint16_t wordAt(const Bytes& bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes.at(offset) << 8 | bytes.at(offset + 1));
}

void setWord(Bytes& bytes, std::size_t offset, unsigned value) {
  bytes.at(offset) = static_cast<std::uint8_t>(value >> 8 & 0xFF);
  bytes.at(offset + 1) = static_cast<std::uint8_t>(value & 0xFF);
}

}  // namespace

void shiftWordIfNonzero(Bytes& bytes, std::size_t offset) {
  const unsigned value = wordAt(bytes, offset);
  if (value != 0) setWord(bytes, offset, (value + 2700) % 65536);
}

void shiftWordIfInRange(Bytes& bytes, std::size_t offset) {
  const unsigned value = wordAt(bytes, offset);
  if (value >= 301 && value <= 555) setWord(bytes, offset, value + 2700);
}

Bytes expectedAtdbckup70(const Bytes& source) {
  Bytes out;
  std::size_t read = 0;
  for (const Field& field : parseFields()) {
    const auto dropped = kDropped.find(field.tag);
    if (dropped != kDropped.end()) read += static_cast<std::size_t>(dropped->second);
    for (std::size_t i = 0; i < field.copied; ++i, ++read)
      out.push_back(read < source.size() ? source[read] : std::uint8_t{0xFF});
    out.resize(out.size() + field.size - field.copied, 0);
  }
  if (read != kAtd70Read) throw std::logic_error("field list reads a wrong count");
  out.resize(out.size() + kZeroTail, 0);
  if (out.size() != kAtd70Length) throw std::logic_error("field list writes a wrong count");

  for (const Step& step : fixUpSteps())
    for (std::size_t group = 0; group < step.count; ++group) {
      const std::size_t at = step.first + group * step.stride;
      if (step.rule == Rule::bytes) {
        for (std::size_t i = 0; i < step.pattern.size(); ++i) out.at(at + i) = step.pattern[i];
        continue;
      }
      for (std::size_t w = 0; w < step.perGroup; ++w)
        step.rule == Rule::nonzero ? shiftWordIfNonzero(out, at + 2 * w)
                                   : shiftWordIfInRange(out, at + 2 * w);
    }
  return out;
}

Bytes identifierData(std::size_t size, std::uint8_t seed) {
  // 0x012C 300, 0x012D 301, 0x022B 555, 0x022C 556, 0xFDE8 65000, 0x0001 1, 0x0000 0.
  static constexpr std::uint8_t kAlphabet[] = {0x00, 0x01, 0x02, 0x2B, 0x2C, 0x2D, 0xFD, 0xE8};
  Bytes data(size);
  std::uint32_t state = 0x2545F491u * seed + 7;
  for (auto& byte : data) {
    state = state * 1103515245u + 12345u;
    byte = kAlphabet[(state >> 16) % std::size(kAlphabet)];
  }
  return data;
}

}  // namespace convert::test
