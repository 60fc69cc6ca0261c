// Constant lists written the way the layouts describe them (runs with strides, record patterns)
// and expanded at compile time. The code that describes a list runs twice: once to count its
// elements, once to fill an array of exactly that size, so no list is typed out by hand.
#pragma once

#include <array>
#include <cstddef>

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

}  // namespace convert
