// Constant lists written the way the layouts describe them (runs with strides, record patterns)
// and expanded at compile time. The code that describes a list runs twice: once to count its
// elements, once to fill an array of exactly that size, so no list is typed out by hand.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace convert {

// Collects the elements of one list; without storage it only counts them.
template <class T>
class ListBuilder {
 public:
  using Element = T;

  constexpr ListBuilder() = default;
  constexpr explicit ListBuilder(Element* out) : out_(out) {}

  constexpr void push(const Element& element) {
    if (out_ != nullptr) out_[size_] = element;
    ++size_;
  }
  [[nodiscard]] constexpr std::size_t size() const { return size_; }

 private:
  Element* out_ = nullptr;
  std::size_t size_ = 0;
};

// The array that `describe` builds, sized by a first, counting run of it.
template <class Builder, void (*describe)(Builder&)>
constexpr auto makeList() {
  constexpr std::size_t size = [] {
    Builder counter;
    describe(counter);
    return counter.size();
  }();
  std::array<typename Builder::Element, size> list{};
  Builder builder(list.data());
  describe(builder);
  return list;
}

// A byte string of N bytes built at compile time from runs of one value and literal rows, each
// placed at its offset; bytes no piece names stay 0.
template <std::size_t N>
class ByteTable {
 public:
  constexpr ByteTable& run(std::size_t offset, std::size_t count, std::uint8_t value) {
    note(offset, count);
    for (std::size_t i = 0; i < count; ++i) bytes_[offset + i] = value;
    return *this;
  }
  constexpr ByteTable& row(std::size_t offset, std::initializer_list<std::uint8_t> values) {
    return row(offset, std::span<const std::uint8_t>(values.begin(), values.size()));
  }
  // A row kept in a table of its own.
  constexpr ByteTable& row(std::size_t offset, std::span<const std::uint8_t> values) {
    note(offset, values.size());
    std::copy(values.begin(), values.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
    return *this;
  }

  [[nodiscard]] constexpr std::span<const std::uint8_t> bytes() const { return bytes_; }
  [[nodiscard]] static constexpr std::size_t size() { return N; }
  // How many bytes the pieces name, and whether each piece starts at or after the end of the
  // one before (so that no piece overwrites another).
  [[nodiscard]] constexpr std::size_t stated() const { return stated_; }
  [[nodiscard]] constexpr bool ordered() const { return ordered_; }
  [[nodiscard]] constexpr std::uint8_t operator[](std::size_t i) const { return bytes_[i]; }

 private:
  constexpr void note(std::size_t offset, std::size_t count) {
    ordered_ = ordered_ && offset >= end_ && offset + count <= N;
    end_ = offset + count;
    stated_ += count;
  }

  std::array<std::uint8_t, N> bytes_{};
  std::size_t end_ = 0;
  std::size_t stated_ = 0;
  bool ordered_ = true;
};

}  // namespace convert
