// The LV2 UI adapter: the editor window (the same window code and pixels as the VST 2
// editor) as a child of the host's window (ui:parent), its events and its 100 ms timer
// run from the host's idle calls (ui:idleInterface), its size told through ui:resize.
// It translates; the window decides as it does under VST 2.
//
// How the window reaches the instance (editor/editor_host.h, through the editor
// session that opens it as every format does):
// - Values: a control the user moves writes its port through the host's write
//   function, so that the host records it (automation, undo) and hands it to run();
//   the host's port events are the values the window shows.
// - The response: a pick sends patch:Set on the control port, as a host's own file
//   chooser does. With the instance (below) the pick is also read and prepared at
//   once, in the call, so that the window can tell the user what the file held (cut,
//   clipping, refused), as it does under VST 2; the patch:Set then finds the response
//   in force and changes nothing. The file list follows the path the notify port
//   reports, or with the instance the path the instance lists.
// - The latency: the instance's, or without it the instance's rule for the plug-in's
//   engine; then what the latency port reports.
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
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dsp/wavfile.h"
#include "editor/editor_host.h"
#include "editor/editor_session.h"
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

// The engine of the bundle's plug-in at `uri`.
EngineKind engineOf(const char* uri) {
  for (const Lv2Product& product : kProducts)
    if (std::strcmp(product.uri, uri) == 0)
      return product.zeroLatency ? EngineKind::Zero : EngineKind::Uniform;
  return EngineKind::Uniform;
}

class TLv2Ui final : public TEditorHost {
 public:
  TLv2Ui(LV2_URID_Map& map, LV2UI_Write_Function write, LV2UI_Controller controller,
         TInstanceAccess* access, EngineKind engine)
      : uris_(map), scaleFactor_(map.map(map.handle, LV2_UI__scaleFactor)),
        atomFloat_(map.map(map.handle, LV2_ATOM__Float)), write_(write),
        controller_(controller), access_(access),
        latency_(access ? access->Latency() : TPluginInstance::latencyOf(engine)) {
    lv2_atom_forge_init(&forge_, &map);
    for (std::int32_t i = 0; i < tarn::kNumParams; ++i)
      values_[static_cast<std::size_t>(i)] =
          access_ ? access_->Value(i) : tarn::parameterInfo(i).defaultValue;
    if (access_) changesSeen_ = access_->ResponseChanges();
  }
  ~TLv2Ui() override { session_.reset(); }

  // Creates the window in `parent` at the host's scale (ui:scaleFactor among
  // `options`, else the desktop's); the host's widget is its native window. Throws
  // std::runtime_error when the window cannot be created.
  void open(void* parent, LV2UI_Resize* resize, const LV2_Options_Option* options,
            LV2UI_Widget* widget) {
    session_ = std::make_unique<TEditorSession>(*this, platform::createDesktopBackend());
    if (options) setOptions(options);
    if (!session_->Open(parent)) throw std::runtime_error("no editor window");
    if (resize) {
      resize->ui_resize(resize->handle, session_->PixelWidth(), session_->PixelHeight());
      session_->SetOnResize([resize](int width, int height) {
        resize->ui_resize(resize->handle, width, height);
      });
    }
    *widget = reinterpret_cast<LV2UI_Widget>(session_->Window()->Native().nativeHandle());
  }

  // [user-interface thread] The host's options at instantiation and later (the options
  // interface): the scale is the one the editor takes.
  std::uint32_t setOptions(const LV2_Options_Option* options) {
    std::uint32_t status = LV2_OPTIONS_SUCCESS;
    for (const LV2_Options_Option* o = options; o && o->key != 0; ++o) {
      if (o->key != scaleFactor_) {
        status |= LV2_OPTIONS_ERR_BAD_KEY;
        continue;
      }
      if (o->type != atomFloat_ || o->size != sizeof(float) || !o->value) {
        status |= LV2_OPTIONS_ERR_BAD_VALUE;
        continue;
      }
      float scale;
      std::memcpy(&scale, o->value, sizeof scale);
      if (session_) session_->ScaleChanged(scale);
    }
    return status;
  }

  void portEvent(std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer) {
    if (format == 0 && size == sizeof(float)) {
      float v;
      std::memcpy(&v, buffer, sizeof v);
      if (port == kLatency) {
        // An output port of whole samples.
        if (v >= 0.0f && v <= 1e9f && session_) {
          latency_ = static_cast<std::int32_t>(v);
          session_->LatencyChanged(latency_);
        }
        return;
      }
      const ControlPort* entry = controlPort(port);
      if (!entry || !session_) return;
      const float stored = normalisedValue(entry->unit, v);
      values_[static_cast<std::size_t>(entry->parameter)] = stored;
      session_->ValueChanged(entry->parameter, stored);
    } else if (format == uris_.atomEventTransfer && port == kNotify) {
      readNotification(static_cast<const LV2_Atom*>(buffer));
    }
  }

  int idle() {
    noticeLoads();
    if (session_) session_->Idle();
    return 0;
  }

  // --- TEditorHost --------------------------------------------------------------------
  float Value(std::int32_t index) override {
    return (index >= 0 && index < tarn::kNumParams) ? values_[static_cast<std::size_t>(index)]
                                                    : 0.0f;
  }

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
    noticeLoads();
    return outcome;
  }

  std::string ResponsePath() override { return access_ ? access_->ResponsePath() : notifiedPath_; }
  bool ResponseFoundElsewhere() override { return access_ && access_->ResponseFoundElsewhere(); }
  TPluginInstance::LoadProblem ResponseProblem() override {
    return access_ ? access_->ResponseProblem() : TPluginInstance::LoadProblem{};
  }
  std::int32_t Latency() override { return latency_; }
  Format PluginFormat() override { return Format::lv2; }

  void HoldPreparation(bool) override {}
  void PrepareNow() override {}

  std::optional<TResponseViewLock> LockResponseView() override {
    return access_ ? access_->LockResponseView() : std::nullopt;
  }
  std::int32_t PreparationCount() override {
    return access_ ? access_->PreparationCount() : kNoView;
  }

 private:
  // With the instance, a load it made (the host's, or the user's pick in this window)
  // changes the path the list shows, and any request's outcome what the name line tells.
  void noticeLoads() {
    if (!access_ || !session_) return;
    const std::uint32_t changes = access_->ResponseChanges();
    if (changes == changesSeen_) return;
    changesSeen_ = changes;
    session_->ResponseChanged();
  }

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
    if (session_) session_->ResponseChanged();
  }

  TUris uris_;
  LV2_URID scaleFactor_;  // ui:scaleFactor, the host's scale
  LV2_URID atomFloat_;
  LV2UI_Write_Function write_;
  LV2UI_Controller controller_;
  TInstanceAccess* access_;
  std::int32_t latency_;
  LV2_Atom_Forge forge_{};
  std::string notifiedPath_;
  std::uint32_t changesSeen_ = 0;
  // The values as the host's port events (or the instance) gave them, stored 0..1.
  std::array<float, tarn::kNumParams> values_{};
  std::unique_ptr<TEditorSession> session_;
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
  auto* options = findFeature<const LV2_Options_Option>(features, LV2_OPTIONS__options);
  void* instance = findFeature<void>(features, LV2_INSTANCE_ACCESS_URI);
  try {
    auto ui = std::make_unique<TLv2Ui>(*map, write, controller,
                                       instance ? instanceAccess(instance) : nullptr,
                                       engineOf(pluginUri));
    ui->open(parent, resize, options, widget);
    return ui.release();
  } catch (const std::exception&) {
    // No window (or no memory for it): the host is told by the null handle.
    return nullptr;
  }
}

void cleanup(LV2UI_Handle h) { delete self(h); }

void portEvent(LV2UI_Handle h, std::uint32_t port, std::uint32_t size, std::uint32_t format,
               const void* buffer) {
  self(h)->portEvent(port, size, format, buffer);
}

int idle(LV2UI_Handle h) { return self(h)->idle(); }

std::uint32_t getOptions(LV2_Handle, LV2_Options_Option*) { return LV2_OPTIONS_ERR_BAD_KEY; }

std::uint32_t setOptions(LV2_Handle h, const LV2_Options_Option* options) {
  return self(h)->setOptions(options);
}

const void* extensionData(const char* uri) {
  static const LV2UI_Idle_Interface idleInterface{idle};
  static const LV2_Options_Interface optionsInterface{getOptions, setOptions};
  if (std::strcmp(uri, LV2_UI__idleInterface) == 0) return &idleInterface;
  if (std::strcmp(uri, LV2_OPTIONS__interface) == 0) return &optionsInterface;
  return nullptr;
}

const LV2UI_Descriptor kDescriptor{kUiUri, instantiate, cleanup, portEvent, extensionData};

}  // namespace

extern "C" __attribute__((visibility("default"))) const LV2UI_Descriptor* lv2ui_descriptor(
    std::uint32_t index) {
  return index == 0 ? &kDescriptor : nullptr;
}
