#include "formats/clap/clap_gui.h"

namespace tarn::clap {

const void* editorExtension(const char*) { return nullptr; }

}  // namespace tarn::clap
