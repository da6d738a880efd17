// Small helpers the module's objects share: the reference count every object starts with
// at 1, the answer of queryInterface, and text into the interface's fixed buffers.
//
// Threads: the count is atomic (hosts add and release references from any thread); the
// rest are plain functions.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <string_view>

#include "formats/vst3/vst3.h"

namespace tarn::vst3 {

class TRefCount {
 public:
  ::vst3::uint32 add() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  // The new count; 0 means the owner deletes itself now.
  ::vst3::uint32 drop() { return count_.fetch_sub(1, std::memory_order_acq_rel) - 1; }

 private:
  std::atomic<::vst3::uint32> count_{1};
};

// queryInterface's answer for an interface the object has: a reference for the caller.
template <typename Interface, typename Object>
::vst3::tresult giveInterface(Object* object, void** obj) {
  *obj = static_cast<Interface*>(object);
  object->addRef();
  return ::vst3::kResultOk;
}

inline ::vst3::tresult noInterface(void** obj) {
  if (obj) *obj = nullptr;
  return ::vst3::kNoInterface;
}

// ASCII or UTF-8 text into an 8-bit buffer of `size` bytes, cut and terminated.
inline void copyText(char* out, std::size_t size, std::string_view text) {
  const std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  std::memset(out + n, 0, size - n);
}

// UTF-8 into a UTF-16 buffer of `count` units, cut at a whole character and terminated.
void copyText16(char16_t* out, std::size_t count, std::string_view utf8);
// UTF-16 (terminated, at most `count` units read) to UTF-8.
std::string fromText16(const char16_t* text, std::size_t count);

}  // namespace tarn::vst3
