// The plug-in's entry points: `main` for every host, `VSTPluginMain` as well on
// Linux, where most hosts look that name up first. Both return the same record.
#include <new>

#include "host/aplugin.h"
#include "host/vst2.h"

#if defined(_WIN32)
#define TARN_EXPORT extern "C"
#else
#define TARN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

vst2::AEffect* createInstance(vst2::HostCallback host) {
  try {
    // A host that answers 0 to its version is too old for this plug-in.
    if (!host || host(nullptr, vst2::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    APlugin* plugin = new (std::nothrow) APlugin(host);
    return plugin ? plugin->getAeffect() : nullptr;
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

#if !defined(_WIN32)
TARN_EXPORT vst2::AEffect* VSTPluginMain(vst2::HostCallback host) { return createInstance(host); }
#endif

// `main` is an ordinary exported C function here, not the program's entry point.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmain"
#endif
TARN_EXPORT vst2::AEffect* VST2_CALL main(vst2::HostCallback host) { return createInstance(host); }
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
