// What the UI adapter reaches of the plug-in when the host gives it the instance
// (the optional instance-access feature): the handle that the plug-in's instantiate
// returns points to this interface. It is the editor's own boundary (TEditorHost,
// editor/editor_host.h), answered by the plug-in from its instance, and one count.
// Its operations are virtual, so that the UI binary calls the plug-in binary's own
// code on the plug-in's own objects; both binaries come from one build of one bundle.
// The UI writes values through the host's ports, never through SetValueByUser.
//
// Threads: the UI's thread calls every operation (a non-audio thread).
#pragma once

#include <cstdint>

#include "editor/editor_host.h"

namespace tarn::lv2 {

class TInstanceAccess : public TEditorHost {
 public:
  // Changes whenever the response in force, or what a request found, may have changed.
  virtual std::uint32_t ResponseChanges() = 0;

 protected:
  ~TInstanceAccess() override = default;
};

// The interface behind an instance's handle (LV2_Handle, and the instance-access data).
inline TInstanceAccess* instanceAccess(void* handle) {
  return static_cast<TInstanceAccess*>(handle);
}

}  // namespace tarn::lv2
