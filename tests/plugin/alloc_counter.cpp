/*
 * Replaces the C library's allocation functions: each replacement calls note, which raises the
 * shared count only if the calling thread is armed, then forwards to glibc. Without glibc, or
 * under AddressSanitizer, no hooks are built and available answers false.
 */
#include "alloc_counter.h"

namespace alloccount {
thread_local bool armedHere = false;
std::atomic<std::size_t> count{0};
}  // namespace alloccount

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)

extern "C" {
// Forwarding to plain malloc would recurse without end. The blocks still come from glibc's heap,
// so free needs no replacement.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);

static inline void note() {
  if (alloccount::armedHere)
    alloccount::count.fetch_add(1, std::memory_order_relaxed);
}

__attribute__((visibility("default"))) void* malloc(std::size_t n) {
  note();
  return __libc_malloc(n);
}
__attribute__((visibility("default"))) void* calloc(std::size_t a, std::size_t b) {
  note();
  return __libc_calloc(a, b);
}
__attribute__((visibility("default"))) void* realloc(void* p, std::size_t n) {
  note();
  return __libc_realloc(p, n);
}
__attribute__((visibility("default"))) void* memalign(std::size_t a, std::size_t n) {
  note();
  return __libc_memalign(a, n);
}
__attribute__((visibility("default"))) void* aligned_alloc(std::size_t a, std::size_t n) {
  note();
  return __libc_memalign(a, n);
}
__attribute__((visibility("default"))) int posix_memalign(void** out, std::size_t a,
                                                          std::size_t n) {
  note();
  void* p = __libc_memalign(a, n);
  // posix_memalign reports failure by its return value, and *out stays as it was.
  if (!p) return 12;  // ENOMEM
  *out = p;
  return 0;
}
}

bool alloccount::available() { return true; }

#else

bool alloccount::available() { return false; }

#endif
