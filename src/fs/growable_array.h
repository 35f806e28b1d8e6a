// GrowableArray: a heap array of plain values (bytes, UTF-16 units, 32-bit
// values) that grows to the larger of the size needed and old capacity + old
// capacity / 4 + 32. A failed allocation is a memory error, which ends the process.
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
  void resize(size_t n) {
    reserve(n);
    count = n;
  }
  void reserve(size_t n) {
    if (n <= capacity) return;
    size_t grown = capacity + capacity / 4 + 32;
    if (grown < capacity) grown = n;  // overflow of the growth step
    const size_t target = n > grown ? n : grown;
    if (target > size_t(-1) / sizeof(T)) errorReporter().memoryError();
    T* moved = static_cast<T*>(realloc(items, target * sizeof(T)));
    if (moved == nullptr) errorReporter().memoryError();
    items = moved;
    capacity = target;
  }
  void push(const T& value) {
    reserve(count + 1);
    items[count++] = value;
  }
  void append(const T* values, size_t n) {
    reserve(count + n);
    if (n > 0) memcpy(items + count, values, n * sizeof(T));
    count += n;
  }
  // Keeps the storage.
  void clear() { count = 0; }
  // Puts a zero element behind the last one (outside the size), so that the data
  // reads as a zero-terminated string.
  void terminate() {
    reserve(count + 1);
    items[count] = T(0);
  }

 private:
  T* items = nullptr;
  size_t count = 0;
  size_t capacity = 0;
};

using ByteArray = GrowableArray<u8>;
using WideArray = GrowableArray<wchar16>;

}  // namespace zoq
