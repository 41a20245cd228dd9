#pragma once
// Index checks for the program's owned lists: an index outside a list is a
// programming error that raises instead of reading past the end.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace common {

class EListError : public std::out_of_range {
  public:
    explicit EListError(int64_t index)
        : std::out_of_range("List index out of bounds (" + std::to_string(index) + ")") {}
};

template <typename T> T& CheckedAt(std::vector<T>& list, int64_t index) {
    if (index < 0 || index >= static_cast<int64_t>(list.size()))
        throw EListError(index);
    return list[static_cast<size_t>(index)];
}

template <typename T> const T& CheckedAt(const std::vector<T>& list, int64_t index) {
    if (index < 0 || index >= static_cast<int64_t>(list.size()))
        throw EListError(index);
    return list[static_cast<size_t>(index)];
}

} // namespace common
