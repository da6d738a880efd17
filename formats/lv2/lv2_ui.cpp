// The LV2 UI adapter: the editor window (the same window code and pixels as the VST 2
// editor) as a child of the host's window (ui:parent), its events and its 100 ms timer
// run from the host's idle calls (ui:idleInterface), its size told through ui:resize.
// It translates; the window decides as it does under VST 2.
//
// How the window reaches the instance:
// - Values: a control the user moves writes its port through the host's write
//   function, so that the host records it (automation, undo) and hands it to run();
//   the host's port events feed the window's mirror.
// - The response: a pick sends patch:Set on the control port, as a host's own file
//   chooser does. With the instance (below) the pick is also read and prepared at
//   once, in the call, so that the window can tell the user what the file held (cut,
//   clipping, refused), as it does under VST 2; the patch:Set then finds the response
//   in force and changes nothing. The file list follows the path the notify port
//   reports.
// - Meters and waveform: through the optional instance-access feature. The waveform
//   draws the whole prepared response (up to 960000 frames a side) and the meters are
//   read ten times a second, more than a port or an atom message should carry; every
//   host that runs its UIs in its own process (Ardour, Qtractor, jalv, Carla) gives the
//   instance. Without it the controls and the file pick still work; the level bars
//   stay empty and the waveform shows no response (an empty store of the UI's own).
// - Preparation holds: none. The window holds preparations during an EQ drag so
//   that the drag prepares once; here the drag's values reach the instance only in
//   the host's next cycle, all at once, and the worker prepares them in one job.
//
// Threads: the host's UI thread calls everything here.
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "dsp/layout.h"
#include "dsp/wavfile.h"
#include "editor/editor_host.h"
#include "editor/editor_window.h"
#include "editor/platform/window_backend.h"
#include "formats/lv2/instance_access.h"
#include "formats/lv2/ports.h"
#include "formats/lv2/uris.h"
#include "wavio/fileplatform.h"

using namespace tarn::lv2;

namespace {

template <typename T>
T* findFeature(const LV2_Feature* const* features, const char* uri) {
  for (const LV2_Feature* const* f = features; f && *f; ++f)
    if (std::strcmp((*f)->URI, uri) == 0) return static_cast<T*>((*f)->data);
  return nullptr;
}

class TLv2Ui final : public TEditorHost {
 public:
  TLv2Ui(LV2_URID_Map& map, LV2UI_Write_Function write, LV2UI_Controller controller,
         TInstanceAccess* access, bool zeroLatency)
      : uris_(map), write_(write), controller_(controller), access_(access),
        zeroLatency_(zeroLatency) {
    lv2_atom_forge_init(&forge_, &map);
  }
  ~TLv2Ui() override { window_.reset(); }

  // Creates the window in `parent`; the host's widget is its native window.
  void open(void* parent, LV2UI_Resize* resize, LV2UI_Widget* widget) {
    backend_ = platform::createDesktopBackend();
    window_ = std::make_unique<TPluginEditorWindow>(*backend_, parent);
    window_->SetBounds(0, 0, TPluginEditorWindow::kDesignedWidth,
                       TPluginEditorWindow::kDesignedHeight);
    for (std::int32_t i = 0; i < tarn::kNumParams; ++i) {
      if (!ParameterMirror::Mirrors(i)) continue;
      window_->mirror.cell(i).store(access_ ? access_->Value(i)
                                            : tarn::parameterInfo(i).defaultValue);
    }
    window_->SetHost(this);
    window_->ProcessPaints();
    window_->Show();
    window_->updaterTimer(nullptr);
    if (resize)
      resize->ui_resize(resize->handle, TPluginEditorWindow::kDesignedWidth,
                        TPluginEditorWindow::kDesignedHeight);
    *widget = reinterpret_cast<LV2UI_Widget>(window_->Native().nativeHandle());
  }

  void portEvent(std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer) {
    if (format == 0 && size == sizeof(float)) {
      const ControlPort* entry = controlPort(port);
      if (!entry || !window_) return;
      float v;
      std::memcpy(&v, buffer, sizeof v);
      window_->mirror.cell(entry->parameter).store(normalisedValue(entry->unit, v));
    } else if (format == uris_.atomEventTransfer && port == kNotify) {
      readNotification(static_cast<const LV2_Atom*>(buffer));
    }
  }

  int idle() {
    if (window_) window_->Pump();
    return 0;
  }

  // --- TEditorHost --------------------------------------------------------------------
  void SetValueByUser(std::int32_t index, float value) override {
    const std::int32_t port = portOfParameter(index);
    if (port < 0) return;
    const float v = portValue(controlPort(static_cast<std::uint32_t>(port))->unit, value);
    write_(controller_, static_cast<std::uint32_t>(port), sizeof v, 0, &v);
  }

  Meters TakeMeters() override { return access_ ? access_->TakeMeters() : Meters{}; }

  LoadOutcome LoadResponse(const std::string& path, TPluginInstance::LoadReport& report) override {
    LoadOutcome outcome = LoadOutcome::Loaded;
    if (access_)
      outcome = access_->LoadResponse(path, report);
    else if (!fileExists(path))
      outcome = LoadOutcome::Missing;
    if (outcome != LoadOutcome::Missing && outcome != LoadOutcome::Refused) sendResponse(path);
    return outcome;
  }

  std::string ResponseName() override { return access_ ? access_->ResponsePath() : notifiedPath_; }
  std::uint64_t ResponseSerial() override {
    const std::uint32_t changes = access_ ? access_->LoadCount() + access_->OutcomeCount() : 0;
    return (static_cast<std::uint64_t>(changes) << 32) | notifications_;
  }
  bool ResponseFoundElsewhere() override { return access_ && access_->FoundElsewhere(); }
  TPluginInstance::LoadProblem ResponseProblem() override {
    return access_ ? access_->LastProblem() : TPluginInstance::LoadProblem{};
  }
  std::int32_t Latency() override { return zeroLatency_ ? 0 : layout::kLatency; }
  Format PluginFormat() override { return Format::lv2; }

  void HoldPreparation(bool) override {}
  void PrepareNow() override {}

  const TWAVfile* Store() override { return access_ ? &access_->Store() : nullptr; }

 private:
  void sendResponse(const std::string& path) {
    // An object atom of a few dozen bytes plus the path.
    std::vector<std::uint8_t> buffer(path.size() + 256);
    lv2_atom_forge_set_buffer(&forge_, buffer.data(), buffer.size());
    LV2_Atom_Forge_Frame frame;
    auto* message =
        reinterpret_cast<LV2_Atom*>(lv2_atom_forge_object(&forge_, &frame, 0, uris_.patchSet));
    lv2_atom_forge_key(&forge_, uris_.patchProperty);
    lv2_atom_forge_urid(&forge_, uris_.response);
    lv2_atom_forge_key(&forge_, uris_.patchValue);
    lv2_atom_forge_path(&forge_, path.c_str(), static_cast<std::uint32_t>(path.size()));
    lv2_atom_forge_pop(&forge_, &frame);
    if (!message) return;
    write_(controller_, kControl, lv2_atom_total_size(message), uris_.atomEventTransfer, message);
  }

  void readNotification(const LV2_Atom* atom) {
    if (!atom || (atom->type != uris_.atomObject && atom->type != uris_.atomBlank)) return;
    const auto* object = reinterpret_cast<const LV2_Atom_Object*>(atom);
    if (object->body.otype != uris_.patchSet) return;
    const LV2_Atom* property = nullptr;
    const LV2_Atom* value = nullptr;
    lv2_atom_object_get(object, uris_.patchProperty, &property, uris_.patchValue, &value, 0);
    if (!property || property->type != uris_.atomURID || !value || value->type != uris_.atomPath)
      return;
    if (reinterpret_cast<const LV2_Atom_URID*>(property)->body != uris_.response) return;
    notifiedPath_.assign(
        static_cast<const char*>(LV2_ATOM_BODY_CONST(value)),
        strnlen(static_cast<const char*>(LV2_ATOM_BODY_CONST(value)), value->size));
    ++notifications_;
  }

  TUris uris_;
  LV2UI_Write_Function write_;
  LV2UI_Controller controller_;
  TInstanceAccess* access_;
  bool zeroLatency_;  // the bundle's TARN, not TARN Fixed Latency
  LV2_Atom_Forge forge_{};
  std::string notifiedPath_;
  std::uint32_t notifications_ = 0;
  std::unique_ptr<platform::WindowBackend> backend_;
  std::unique_ptr<TPluginEditorWindow> window_;
};

TLv2Ui* self(LV2UI_Handle handle) { return static_cast<TLv2Ui*>(handle); }

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char*,
                         LV2UI_Write_Function write, LV2UI_Controller controller,
                         LV2UI_Widget* widget, const LV2_Feature* const* features) {
  // One UI serves both of the bundle's plug-ins.
  if (!pluginUri ||
      (std::strcmp(pluginUri, kPluginUri) != 0 && std::strcmp(pluginUri, kFixedPluginUri) != 0))
    return nullptr;
  auto* map = findFeature<LV2_URID_Map>(features, LV2_URID__map);
  void* parent = findFeature<void>(features, LV2_UI__parent);
  if (!map || !parent || !write || !widget) return nullptr;
  auto* resize = findFeature<LV2UI_Resize>(features, LV2_UI__resize);
  void* instance = findFeature<void>(features, LV2_INSTANCE_ACCESS_URI);
  try {
    auto ui = std::make_unique<TLv2Ui>(*map, write, controller,
                                       instance ? instanceAccess(instance) : nullptr,
                                       std::strcmp(pluginUri, kPluginUri) == 0);
    ui->open(parent, resize, widget);
    return ui.release();
  } catch (const std::exception&) {
    // No window: the host is told by the null handle.
    return nullptr;
  }
}

void cleanup(LV2UI_Handle h) { delete self(h); }

void portEvent(LV2UI_Handle h, std::uint32_t port, std::uint32_t size, std::uint32_t format,
               const void* buffer) {
  self(h)->portEvent(port, size, format, buffer);
}

int idle(LV2UI_Handle h) { return self(h)->idle(); }

const void* extensionData(const char* uri) {
  static const LV2UI_Idle_Interface idleInterface{idle};
  if (std::strcmp(uri, LV2_UI__idleInterface) == 0) return &idleInterface;
  return nullptr;
}

const LV2UI_Descriptor kDescriptor{kUiUri, instantiate, cleanup, portEvent, extensionData};

}  // namespace

extern "C" __attribute__((visibility("default"))) const LV2UI_Descriptor* lv2ui_descriptor(
    std::uint32_t index) {
  return index == 0 ? &kDescriptor : nullptr;
}
