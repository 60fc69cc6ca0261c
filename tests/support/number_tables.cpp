#include "number_tables.h"

#include <string>

namespace convert::test {

std::uint16_t wordOf(int number) {
  std::uint16_t word = 0;
  for (const char digit : std::to_string(number))
    word = static_cast<std::uint16_t>(word << 4 | (digit == '0' ? 10 : digit - '0'));
  return word;
}

std::vector<std::uint16_t> wordsOf(const std::vector<int>& numbers) {
  std::vector<std::uint16_t> words;
  words.reserve(numbers.size());
  for (const int number : numbers) words.push_back(wordOf(number));
  return words;
}

std::vector<int> defaultNumbers(bool withZero) {
  std::vector<int> numbers;
  const auto run = [&](int first, int last) {
    for (int n = first; n <= last; ++n) numbers.push_back(n);
  };
  run(7100, 7499);
  run(70, 70);
  run(890, 899);
  run(770, 791);
  run(7920, 7929);
  run(793, 799);
  run(881, 889);
  run(800, 800);
  run(9, 9);
  if (withZero) run(0, 0);
  run(801, 880);
  return numbers;
}

Bytes wordBytes(const std::vector<std::uint16_t>& words) {
  Bytes bytes;
  for (const std::uint16_t word : words) {
    bytes.push_back(static_cast<std::uint8_t>(word >> 8));
    bytes.push_back(static_cast<std::uint8_t>(word & 0xFF));
  }
  return bytes;
}

std::vector<int> numbersWithoutNewEntries(bool withZero) {
  const std::vector<int> all = defaultNumbers(withZero);
  std::vector<int> numbers;
  for (std::size_t i = 0; i < all.size(); ++i)
    if ((i < 144 || i >= 200) && (i < 344 || i >= 400)) numbers.push_back(all[i]);
  return numbers;
}

}  // namespace convert::test
