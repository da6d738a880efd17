// The CLAP editor: the gui extension and, on Linux, the timer and file-descriptor
// extensions through which a host drives the editor from its own loop.
#pragma once

#include "formats/clap/clap_abi.h"

namespace tarn::clap {

class TClapPlugin;

class TClapEditor {
 public:
  virtual ~TClapEditor() = default;
  // [main] A state was loaded: the editor shows its values and response.
  virtual void stateLoaded() {}
};

// [any] The editor's extension tables (gui, timer-support, posix-fd-support), null for
// other ids.
const void* editorExtension(const char* id);

}  // namespace tarn::clap
