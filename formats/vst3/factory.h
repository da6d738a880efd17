// The module's factory: four classes, the processor and the controller of TARN and of
// TARN Zero (products.h), in that order. One factory for the module's life; the entry
// points hand it out (entry.cpp).
//
// Threads: the host's user-interface thread; FUnknown on any thread.
#pragma once

#include "formats/vst3/vst3.h"

namespace tarn::vst3 {

// The factory with a reference for the caller.
::vst3::IPluginFactory* pluginFactory();
// The context the host gave the factory (setHostContext), null when none: on Linux it
// may offer the run loop.
::vst3::FUnknown* factoryHostContext();
// The module's entry and exit, counted: the context is released at the last exit.
void moduleEntered();
void moduleLeft();

}  // namespace tarn::vst3
