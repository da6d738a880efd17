// The module's entry points, exactly those hosts look up: GetPluginFactory everywhere,
// ModuleEntry and ModuleExit on Linux, InitDll and ExitDll on Windows (exports.map and
// tarn_vst3.def keep every other symbol inside).
//
// Threads: the host's thread that loads and unloads the module.
#include "formats/vst3/factory.h"

#if defined(_WIN32)
#define TARN_VST3_EXPORT
#else
#define TARN_VST3_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

TARN_VST3_EXPORT vst3::IPluginFactory* TARN_VST3_API GetPluginFactory() {
  return tarn::vst3::pluginFactory();
}

#if defined(_WIN32)
TARN_VST3_EXPORT bool InitDll() {
  tarn::vst3::moduleEntered();
  return true;
}
TARN_VST3_EXPORT bool ExitDll() {
  tarn::vst3::moduleLeft();
  return true;
}
#else
TARN_VST3_EXPORT bool ModuleEntry(void*) {
  tarn::vst3::moduleEntered();
  return true;
}
TARN_VST3_EXPORT bool ModuleExit() {
  tarn::vst3::moduleLeft();
  return true;
}
#endif

}  // extern "C"
