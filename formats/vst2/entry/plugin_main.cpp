// The plug-in's entry points: `main` for every host, `VSTPluginMain` as well on
// Linux, where most hosts look that name up first. Both return the same record.
#include <new>

#include "formats/vst2/aplugin.h"
#include "formats/vst2/plugin_editor.h"
#include "formats/vst2/vst2.h"

#if defined(_WIN32)
#define TARN_EXPORT extern "C"
#else
#define TARN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

// One entry serves both plug-ins: the build of TARN Zero defines TARN_ZERO.
#if defined(TARN_ZERO)
constexpr const TVst2Product& kProduct = kTarnZeroProduct;
#else
constexpr const TVst2Product& kProduct = kTarnProduct;
#endif

vst2::AEffect* createInstance(vst2::HostCallback host) {
  try {
    // A host that answers 0 to its version is too old for this plug-in.
    if (!host || host(nullptr, vst2::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    APlugin* plugin = new (std::nothrow) APlugin(host, createEditorBridge, kProduct);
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
// C++ reserves that name for the program, so the function carries another name
// and takes `main` as its symbol (on 32-bit Windows C symbols carry an underscore).
#if defined(_WIN32) && !defined(_WIN64)
#define TARN_MAIN_SYMBOL "_main"
#else
#define TARN_MAIN_SYMBOL "main"
#endif
TARN_EXPORT vst2::AEffect* VST2_CALL pluginMain(vst2::HostCallback host) __asm__(TARN_MAIN_SYMBOL);
TARN_EXPORT vst2::AEffect* VST2_CALL pluginMain(vst2::HostCallback host) {
  return createInstance(host);
}
