// A host that scans plug-ins, or instantiates and frees one again and again, loads
// and unloads the binary each time: nothing of the binary may stay behind in the
// host's heap. The binaries carry their own C++ runtime, whose emergency exception
// pool (some 70 KB) is the part that would otherwise be lost at every unload.
#include <dlfcn.h>
#include <malloc.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

std::string besidePlugin(const char* file) {
  const char* plugin = std::getenv("TARN_PLUGIN");
  if (!plugin) return {};
  std::string path = plugin;
  const auto slash = path.rfind('/');
  return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + file;
}

std::size_t heapInUse() { return mallinfo2().uordblks; }

TEST(Unload, NoBinaryLeavesMemoryBehindWhenUnloaded) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "sanitizer builds share the process's C++ runtime";
#endif
  const std::string binaries[] = {besidePlugin("tarn.so"), besidePlugin("tarn-zero.so"),
                                  besidePlugin("tarn.lv2/tarn.so"),
                                  besidePlugin("tarn.lv2/tarn_ui.so"),
                                  besidePlugin("TARN.vst3/Contents/x86_64-linux/TARN.so"),
                                  besidePlugin("tarn.clap")};
  for (const std::string& path : binaries) {
    SCOPED_TRACE(path);
    const auto cycle = [&] {
      void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      ASSERT_NE(handle, nullptr) << dlerror();
      ASSERT_EQ(dlclose(handle), 0);
    };
    // The loader's own tables grow on the first loads.
    for (int i = 0; i < 2; ++i) cycle();
    const std::size_t before = heapInUse();
    constexpr int kCycles = 10;
    for (int i = 0; i < kCycles; ++i) cycle();
    const std::size_t after = heapInUse();
    // The loader keeps a few hundred bytes per load in its lookup tables; a lost pool
    // would be 70 KB a load.
    EXPECT_LT(after, before + kCycles * 4096) << "grew by " << (after - before) << " bytes";
  }
}

}  // namespace
