// The library's entry, `clap_entry`, and its plug-in factory with the library's two
// plug-ins: TARN, with the fixed-latency engine of the VST 2 plug-in TARN, and TARN
// Zero, with the zero-latency engine. Their ids are reverse-DNS names under the
// project's own domain (.invalid never resolves: the names are TARN's own).
//
// Threads: init and deinit on any thread, never at once with another call; the
// factory's functions on any thread (create_plugin on the host's main thread).
#include <atomic>
#include <cstring>
#include <iterator>
#include <new>

#include "formats/clap/clap_abi.h"
#include "formats/clap/clap_plugin.h"

#ifndef TARN_VERSION_TEXT
#error "the build names the version (TARN_VERSION_TEXT)"
#endif

namespace tarn::clap {
namespace {

const char* const kFeatures[] = {"audio-effect", "reverb", "stereo", nullptr};

constexpr const char* kVendor = "ZQRT";
constexpr const char* kUrl = "https://tarn-reverb.invalid/";

const clap_plugin_descriptor_t kDescriptors[] = {
    {CLAP_VERSION, "invalid.tarn-reverb.tarn", "TARN", kVendor, kUrl, "", "", TARN_VERSION_TEXT,
     "Stereo convolution reverb (fixed latency of 16384 samples)", kFeatures},
    {CLAP_VERSION, "invalid.tarn-reverb.tarn-zero", "TARN Zero", kVendor, kUrl, "", "",
     TARN_VERSION_TEXT, "Stereo convolution reverb with no latency, for monitoring", kFeatures},
};
const TClapProduct kProducts[] = {
    {&kDescriptors[0], EngineKind::Uniform},
    {&kDescriptors[1], EngineKind::Zero},
};
static_assert(std::size(kDescriptors) == std::size(kProducts));

std::uint32_t TARN_CLAP_ABI factoryCount(const clap_plugin_factory_t*) {
  return static_cast<std::uint32_t>(std::size(kProducts));
}

const clap_plugin_descriptor_t* TARN_CLAP_ABI factoryDescriptor(const clap_plugin_factory_t*,
                                                                std::uint32_t index) {
  return index < std::size(kProducts) ? kProducts[index].descriptor : nullptr;
}

const clap_plugin_t* TARN_CLAP_ABI factoryCreate(const clap_plugin_factory_t*,
                                                 const clap_host_t* host, const char* id) {
  if (!host || !id) return nullptr;
  for (const TClapProduct& product : kProducts) {
    if (std::strcmp(id, product.descriptor->id) != 0) continue;
    auto* plugin = new (std::nothrow) TClapPlugin(host, product);
    return plugin ? plugin->plugin() : nullptr;
  }
  return nullptr;
}

const clap_plugin_factory_t kFactory{factoryCount, factoryDescriptor, factoryCreate};

// init and deinit are counted: only the first init and the last deinit matter, and
// there is nothing the library must set up beyond its constant tables.
std::atomic<int> initCount{0};

bool TARN_CLAP_ABI entryInit(const char*) {
  initCount.fetch_add(1);
  return true;
}

void TARN_CLAP_ABI entryDeinit() {
  if (initCount.load() > 0) initCount.fetch_sub(1);
}

const void* TARN_CLAP_ABI entryFactory(const char* id) {
  if (id && std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0) return &kFactory;
  return nullptr;
}

}  // namespace
}  // namespace tarn::clap

extern "C" {
#if defined(_WIN32)
__declspec(dllexport)
#else
__attribute__((visibility("default")))
#endif
    extern const clap_plugin_entry_t clap_entry;

const clap_plugin_entry_t clap_entry{CLAP_VERSION, tarn::clap::entryInit, tarn::clap::entryDeinit,
                                     tarn::clap::entryFactory};
}
