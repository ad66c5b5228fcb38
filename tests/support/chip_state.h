// A chip's saved state as its state visitor names it, field by field (array
// elements one by one), each widened to 64 bits: two chips in the same state
// give equal lists, and a difference shows at the field's place.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

class StateValues {
public:
  template <class T>
  void operator()(const T& field) {
    if constexpr (std::is_array_v<T>) {
      for (const auto& element : field) (*this)(element);
    } else {
      values.push_back(static_cast<uint64_t>(field));
    }
  }
  std::vector<uint64_t> values;
};

template <class Chip>
std::vector<uint64_t> savedState(const Chip& chip) {
  StateValues io;
  chip.state(io);
  return io.values;
}
