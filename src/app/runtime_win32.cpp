// The pieces of the C++ runtime the module needs, defined here so the linker
// takes none of the compiler's: its allocation operators are written with
// exceptions (and bring the unwinder, the thread library its locks use and the
// name demangler of the default terminate handler along), and its pure-virtual
// trap prints through that same handler. Allocation goes to the C heap the rest
// of the module uses; an allocation that cannot fail and does is the library's
// memory error, one that may fail returns null to its caller.
#include <stdlib.h>

#include <new>

#include "app/process_end.h"

namespace {

void* allocate(size_t size) {
  return malloc(size != 0 ? size : 1);
}

void* allocateOrExit(size_t size) {
  void* p = allocate(size);
  if (p == nullptr) zoq::endOutOfMemory();
  return p;
}

}  // namespace

void* operator new(size_t size) {
  return allocateOrExit(size);
}
void* operator new[](size_t size) {
  return allocateOrExit(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}

void operator delete(void* p) noexcept {
  free(p);
}
void operator delete[](void* p) noexcept {
  free(p);
}
void operator delete(void* p, size_t) noexcept {
  free(p);
}
void operator delete[](void* p, size_t) noexcept {
  free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  free(p);
}

// A call through an unfinished object's table: a fault of the program itself.
extern "C" void __cxa_pure_virtual() {
  abort();
}
