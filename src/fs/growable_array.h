// GrowableArray: a heap array of plain values (bytes, UTF-16 units, 32-bit
// values) that grows to the larger of the size needed and old capacity + old
// capacity / 4 + 32. A failed allocation is a memory error (reported, a stop): the
// call returns false and leaves the array as it was.
#pragma once

#include <stdlib.h>
#include <string.h>

#include "fs/base.h"
#include "fs/error_reporter.h"

namespace zoq {

template <typename T>
class GrowableArray {
 public:
  GrowableArray() = default;
  ~GrowableArray() { free(items); }
  GrowableArray(const GrowableArray&) = delete;
  GrowableArray& operator=(const GrowableArray&) = delete;

  T* data() { return items; }
  const T* data() const { return items; }
  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  T& operator[](size_t i) { return items[i]; }
  const T& operator[](size_t i) const { return items[i]; }

  // New elements are not initialised.
  bool resize(size_t n) {
    if (!reserve(n)) return false;
    count = n;
    return true;
  }
  bool reserve(size_t n) {
    if (n <= capacity) return true;
    size_t grown = capacity + capacity / 4 + 32;
    if (grown < capacity) grown = n;  // overflow of the growth step
    const size_t target = n > grown ? n : grown;
    T* moved =
        target <= size_t(-1) / sizeof(T) ? static_cast<T*>(realloc(items, target * sizeof(T))) : nullptr;
    if (moved == nullptr) {
      errorReporter().memoryError();
      return false;
    }
    items = moved;
    capacity = target;
    return true;
  }
  bool push(const T& value) {
    if (!reserve(count + 1)) return false;
    items[count++] = value;
    return true;
  }
  bool append(const T* values, size_t n) {
    if (!reserve(n <= size_t(-1) - count ? count + n : size_t(-1))) return false;
    if (n > 0) memcpy(items + count, values, n * sizeof(T));
    count += n;
    return true;
  }
  // Keeps the storage.
  void clear() { count = 0; }
  // Puts a zero element behind the last one (outside the size), so that the data
  // reads as a zero-terminated string.
  bool terminate() {
    if (!reserve(count + 1)) return false;
    items[count] = T(0);
    return true;
  }

 private:
  T* items = nullptr;
  size_t count = 0;
  size_t capacity = 0;
};

using ByteArray = GrowableArray<u8>;
using WideArray = GrowableArray<wchar16>;

}  // namespace zoq
