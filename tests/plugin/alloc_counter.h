// Counts heap allocations made by any code in the process (the loaded plug-in
// included) on the thread that armed a scope, while the scope lives; other
// threads' allocations (a worker's, say) are not counted. The test executable
// defines malloc and its relatives on top of the C library's own entry points
// and exports them, so the plug-in's allocations come through here too.
#pragma once

#include <atomic>
#include <cstddef>

namespace alloccount {

extern thread_local bool armedHere;
extern std::atomic<std::size_t> count;

struct Scope {
  Scope() {
    count.store(0);
    armedHere = true;
  }
  ~Scope() { armedHere = false; }
  std::size_t allocations() const { return count.load(); }
};

// False where the counter cannot see allocations (a platform without the hooks).
bool available();

}  // namespace alloccount
