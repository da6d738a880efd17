// The LV2 adapter: it translates the host's ports, atoms, worker and state calls for
// the format-neutral instance and decides nothing of its own.
//
// - Control ports carry values in the units of formats/lv2/ports.h; run() hands a port
//   that changed to the instance as its normalised value.
// - The response is a patch:writable parameter (an atom:Path). A patch:Set on the
//   control port goes to the host's worker with the path's bytes, so that run() never
//   builds a string; the worker loads and prepares. Every load, whoever made it (the
//   worker, a restore, the UI), is told on the notify port with a patch:Set of the path
//   in force at the next run(), and a patch:Get is answered the same way.
// - Slow work that a set asks for in run() (a preparation, a reload at a new rate) is
//   posted through the instance's host interface onto the host's worker; should the
//   host's queue be full, the instance's own worker takes it.
// - The handle is also what the UI adapter reaches by instance-access
//   (formats/lv2/instance_access.h): meters, the store's views, the user's pick.
// - The state holds the path the project names (TPluginInstance::projectPath: the
//   project's own path, also while its file is away or found elsewhere), through the
//   host's map-path (an abstract path on save, an absolute one on restore); the host
//   keeps the control values with the ports. A state without a response restores none.
//   Restore is thread-safe: with a worker among its features (a host that restores
//   beside run()) it hands the load to the worker, as a patch:Set does; without one it
//   loads and prepares in the call.
// - Every request's outcome is answered on the notify port with the path in force (or,
//   with none in force, the path the project names), so that a host never shows a path
//   that was refused; a file missing or refused is also told through the host's log.
//
// Threads: instantiate, activate, deactivate, cleanup and save on the host's
// instantiation thread; restore there too, or on any non-audio thread beside run() when
// the host gives it a worker; run() on its audio thread; work on its worker thread
// (work_response has nothing to do: every load is told through the mailbox below); the
// instance-access operations on the UI's thread.
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>

#include "dsp/wavfile.h"
#include "formats/lv2/instance_access.h"
#include "formats/lv2/ports.h"
#include "formats/lv2/uris.h"
#include "plugin/instance.h"
#include "plugin/worker.h"

using namespace tarn;
using namespace tarn::lv2;

namespace {

// What run() asks of the host's worker. A load carries the path's bytes after the
// header, with its terminating NUL.
struct WorkMessage {
  // kRestorePath: a state's path (TPluginInstance::restoreResponse); kClear: a state
  // without a response.
  enum Kind : std::uint32_t { kInstanceWork = 1, kLoadPath = 2, kRestorePath = 3, kClear = 4 };
  std::uint32_t kind;
  std::uint32_t bits;
};

// The longest path a patch:Set may name; longer ones are refused.
constexpr std::size_t kMaxPath = kMaxPathBytes;

// A path handed from the thread that loaded it (the worker, a restore, the UI) to
// run(), which tells it on the notify port: a slot that a poster fills while run() is
// not reading it and run() empties while no poster writes. A newer path replaces one
// not yet taken.
class TPathMailbox {
 public:
  // [any non-audio thread; may wait] Waits only while run() copies a path out, or
  // while another thread posts.
  void post(const std::string& path) {
    if (path.size() >= path_.size()) return;
    for (;;) {
      std::uint32_t s = state_.load(std::memory_order_acquire);
      if ((s == kEmpty || s == kReady) &&
          state_.compare_exchange_weak(s, kWriting, std::memory_order_acquire))
        break;
      std::this_thread::yield();
    }
    std::memcpy(path_.data(), path.data(), path.size());
    length_ = static_cast<std::uint32_t>(path.size());
    state_.store(kReady, std::memory_order_release);
  }
  // [audio thread] Copies a posted path into `out`; false when none is posted.
  bool take(std::array<char, kMaxPath>& out, std::uint32_t& length) {
    std::uint32_t s = kReady;
    if (!state_.compare_exchange_strong(s, kReading, std::memory_order_acquire)) return false;
    std::memcpy(out.data(), path_.data(), length_);
    length = length_;
    state_.store(kEmpty, std::memory_order_release);
    return true;
  }

 private:
  enum : std::uint32_t { kEmpty, kWriting, kReady, kReading };
  std::atomic<std::uint32_t> state_{kEmpty};
  std::array<char, kMaxPath> path_{};
  std::uint32_t length_ = 0;
};

// A host that collects a session's files names a link to the file in its state folder:
// the file itself is loaded where the link leads to it, so that the editor shows its
// name and lists its own folder, not the state folder's. A link whose file is away names
// the file it leads to, so that the instance asks for that file (and tells that it is
// missing), and a save names it again.
std::string linkTarget(const std::string& path) {
  std::error_code error;
  std::filesystem::path p(path);
  for (int hop = 0; hop < 8 && std::filesystem::is_symlink(p, error); ++hop) {
    const std::filesystem::path resolved = std::filesystem::canonical(p, error);
    if (!error) return resolved.string();
    const std::filesystem::path target = std::filesystem::read_symlink(p, error);
    if (error) break;
    p = target.is_absolute() ? target : (p.parent_path() / target).lexically_normal();
  }
  return p.string();
}

template <typename T>
const T* findFeature(const LV2_Feature* const* features, const char* uri) {
  for (const LV2_Feature* const* f = features; f && *f; ++f)
    if (std::strcmp((*f)->URI, uri) == 0) return static_cast<const T*>((*f)->data);
  return nullptr;
}

class TLv2Plugin final : public TInstanceHost, public TInstanceAccess {
 public:
  TLv2Plugin(LV2_URID_Map& map, LV2_Worker_Schedule& schedule, const LV2_Log_Log* log,
             double rate, EngineKind engine)
      : uris_(map), schedule_(schedule), log_(log),
        logError_(map.map(map.handle, LV2_LOG__Error)),
        logWarning_(map.map(map.handle, LV2_LOG__Warning)), instance_(*this, engine) {
    lv2_atom_forge_init(&forge_, &map);
    instance_.setSampleRate(static_cast<float>(rate));
  }

  void connect(std::uint32_t port, void* data) {
    if (port < ports_.size()) ports_[port] = data;
  }

  // --- the instance's host --------------------------------------------------------------
  bool postWork(std::uint32_t bits) override {
    const WorkMessage message{WorkMessage::kInstanceWork, bits};
    return schedule_.schedule_work(schedule_.handle, sizeof message, &message) ==
           LV2_WORKER_SUCCESS;
  }
  void responseLoaded(const std::string& path, bool) override { loaded_.post(path); }

  // --- what the UI reaches (UI thread): the editor's boundary ----------------------------
  Format PluginFormat() override { return Format::lv2; }
  float Value(std::int32_t index) override { return instance_.value(index); }
  // The UI's values travel through the host's ports; a set here is the instance's alone.
  void SetValueByUser(std::int32_t index, float value) override { instance_.setValue(index, value); }
  TEditorHost::Meters TakeMeters() override { return instance_.takeMeters(); }
  LoadOutcome LoadResponse(const std::string& path, TPluginInstance::LoadReport& report) override {
    return instance_.loadResponse(path, true, &report);
  }
  std::string ResponsePath() override { return instance_.listedPath(instance_.namedPath()); }
  bool ResponseFoundElsewhere() override { return instance_.foundElsewhere(); }
  TPluginInstance::LoadProblem ResponseProblem() override { return instance_.lastProblem(); }
  std::int32_t Latency() override { return instance_.latency(); }
  void HoldPreparation(bool hold) override {
    if (hold)
      instance_.holdPreparation();
    else
      instance_.releasePreparation();
  }
  void PrepareNow() override { instance_.prepareResponse(); }
  std::optional<TResponseViewLock> LockResponseView() override {
    return instance_.store().LockView();
  }
  std::int32_t PreparationCount() override {
    return instance_.store().preparationCount.load(std::memory_order_acquire);
  }
  std::uint32_t ResponseChanges() override {
    return instance_.loadCount() + instance_.outcomeCount();
  }

  // --- audio thread ---------------------------------------------------------------------
  void run(std::uint32_t frames) {
    // Only the time inside run() is the processing thread's: the controls and
    // messages read first may ask for slow work, which is posted then.
    instance_.enterProcessing();
    readControls();
    readMessages();
    const float* in[2] = {audio(kInLeft), audio(kInRight)};
    float* out[2] = {audio(kOutLeft), audio(kOutRight)};
    if (frames > 0 && in[0] && in[1] && out[0] && out[1])
      instance_.process(in, out, static_cast<std::int32_t>(frames), true);
    if (loaded_.take(notifyPath_, notifyPathLength_)) notifyPending_ = true;
    if (auto* latency = static_cast<float*>(ports_[kLatency]))
      *latency = static_cast<float>(instance_.latency());
    writeNotifications();
    instance_.leaveProcessing();
  }

  // --- worker thread --------------------------------------------------------------------
  LV2_Worker_Status work(std::uint32_t size, const void* data) {
    WorkMessage message{};
    if (size < sizeof message) return LV2_WORKER_ERR_UNKNOWN;
    std::memcpy(&message, data, sizeof message);
    try {
      const char* bytes = static_cast<const char*>(data) + sizeof message;
      const std::string path(bytes, strnlen(bytes, size - sizeof message));
      switch (message.kind) {
        case WorkMessage::kInstanceWork:
          instance_.runWork(message.bits);
          break;
        case WorkMessage::kLoadPath:
          told(instance_.loadResponse(path, false), path, false);
          break;
        case WorkMessage::kRestorePath:
          told(instance_.restoreResponse(path), path, true);
          break;
        case WorkMessage::kClear:
          instance_.clearResponse();
          told(LoadOutcome::Loaded, path, true);
          break;
        default:
          break;
      }
    } catch (const std::exception&) {
      // No exception leaves the plug-in; the response in force stays.
    }
    return LV2_WORKER_SUCCESS;
  }

  // --- state (instantiation thread) -----------------------------------------------------
  LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle,
                        const LV2_Feature* const* features) {
    // The path the project names: the one it asked for while its file is away, and its
    // own while the file in use was found elsewhere, so that a session saved now still
    // finds its file when the file is back.
    const std::string path = instance_.projectPath();
    if (path.empty()) return LV2_STATE_SUCCESS;
    const auto* mapPath = findFeature<LV2_State_Map_Path>(features, LV2_STATE__mapPath);
    const auto* freePath = findFeature<LV2_State_Free_Path>(features, LV2_STATE__freePath);
    char* abstract = mapPath ? mapPath->abstract_path(mapPath->handle, path.c_str()) : nullptr;
    const char* saved = abstract ? abstract : path.c_str();
    const LV2_State_Status status = store(handle, uris_.response, saved, std::strlen(saved) + 1,
                                          uris_.atomPath, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    if (abstract) {
      if (freePath)
        freePath->free_path(freePath->handle, abstract);
      else
        std::free(abstract);
    }
    return status;
  }

  LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                           const LV2_Feature* const* features) {
    std::size_t size = 0;
    std::uint32_t type = 0, flags = 0;
    const void* value = retrieve(handle, uris_.response, &size, &type, &flags);
    const auto* worker = findFeature<LV2_Worker_Schedule>(features, LV2_WORKER__schedule);
    // A state without a response stands for none: a host resets an instance with an
    // empty state.
    if (!value) {
      if (!worker || !scheduleRestore(*worker, WorkMessage::kClear, "")) {
        instance_.clearResponse();
        told(LoadOutcome::Loaded, "", true);
      }
      return LV2_STATE_SUCCESS;
    }
    if (type != uris_.atomPath || size == 0) return LV2_STATE_ERR_BAD_TYPE;
    const std::string abstract(static_cast<const char*>(value),
                               strnlen(static_cast<const char*>(value), size));
    const auto* mapPath = findFeature<LV2_State_Map_Path>(features, LV2_STATE__mapPath);
    const auto* freePath = findFeature<LV2_State_Free_Path>(features, LV2_STATE__freePath);
    std::string absolute = abstract;
    if (mapPath) {
      if (char* mapped = mapPath->absolute_path(mapPath->handle, abstract.c_str())) {
        absolute = mapped;
        if (freePath)
          freePath->free_path(freePath->handle, mapped);
        else
          std::free(mapped);
      }
    }
    absolute = linkTarget(absolute);
    // Restored beside run(): the load goes to the worker, as a patch:Set's does.
    if (worker && scheduleRestore(*worker, WorkMessage::kRestorePath, absolute))
      return LV2_STATE_SUCCESS;
    told(instance_.restoreResponse(absolute), absolute, true);
    return LV2_STATE_SUCCESS;
  }

  // [a non-audio thread] Tells the outcome of a request: the path shown on the notify
  // port at the next run(), and a file that could not be used in the host's log.
  void told(LoadOutcome outcome, const std::string& path, bool restore) {
    const std::string inForce = instance_.responsePath();
    loaded_.post(inForce.empty() ? instance_.projectPath() : inForce);
    if (outcome == LoadOutcome::Missing)
      logLine(logWarning_, "TARN: response \"%s\": file not existent%s\n", path.c_str(),
              restore ? "; no response in force until it is back" : "");
    else if (outcome == LoadOutcome::Refused)
      logLine(logError_,
              "TARN: response \"%s\" refused: not a mono or stereo WAV file named by an "
              "absolute path%s\n",
              path.c_str(), restore ? "; no response in force" : "; the response in force stays");
  }

  __attribute__((format(printf, 3, 4))) void logLine(LV2_URID type, const char* format, ...) {
    if (!log_ || !log_->vprintf) return;
    std::va_list args;
    va_start(args, format);
    log_->vprintf(log_->handle, type, format, args);
    va_end(args);
  }

  // [restore's thread] Hands a state's path to the worker the restore was given.
  bool scheduleRestore(const LV2_Worker_Schedule& worker, WorkMessage::Kind kind,
                       const std::string& path) {
    if (path.size() >= kMaxPath) return false;
    std::array<char, sizeof(WorkMessage) + kMaxPath> message{};
    const WorkMessage header{kind, 0};
    std::memcpy(message.data(), &header, sizeof header);
    std::memcpy(message.data() + sizeof header, path.data(), path.size());
    return worker.schedule_work(worker.handle,
                                static_cast<std::uint32_t>(sizeof header + path.size() + 1),
                                message.data()) == LV2_WORKER_SUCCESS;
  }

  void activate() { instance_.resume(); }
  void deactivate() { instance_.suspend(); }

 private:
  float* audio(std::uint32_t port) const { return static_cast<float*>(ports_[port]); }

  void readControls() {
    for (std::size_t i = 0; i < kControlPorts.size(); ++i) {
      const auto* port = static_cast<const float*>(ports_[kFirstControl + i]);
      if (!port) continue;
      const float v = *port;
      // Only a change reaches the instance: an unchanged port would restart a ramp. The
      // bits are compared, so that a port a host keeps at NaN is handed over once.
      if (handed_[i] && std::memcmp(&v, &lastPort_[i], sizeof v) == 0) continue;
      handed_[i] = true;
      lastPort_[i] = v;
      instance_.setValue(kControlPorts[i].parameter, normalisedValue(kControlPorts[i].unit, v));
    }
  }

  void readMessages() {
    const auto* sequence = static_cast<const LV2_Atom_Sequence*>(ports_[kControl]);
    if (!sequence) return;
    LV2_ATOM_SEQUENCE_FOREACH(sequence, event) {
      const LV2_Atom* body = &event->body;
      if (body->type != uris_.atomObject && body->type != uris_.atomBlank) continue;
      const auto* object = reinterpret_cast<const LV2_Atom_Object*>(body);
      if (object->body.otype == uris_.patchSet) {
        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        lv2_atom_object_get(object, uris_.patchProperty, &property, uris_.patchValue, &value, 0);
        if (!isResponse(property) || !value || value->type != uris_.atomPath) continue;
        schedulePathLoad(static_cast<const char*>(LV2_ATOM_BODY_CONST(value)), value->size);
      } else if (object->body.otype == uris_.patchGet) {
        const LV2_Atom* property = nullptr;
        lv2_atom_object_get(object, uris_.patchProperty, &property, 0);
        // A get of everything or of the response is answered with the path in force.
        if (!property || isResponse(property)) notifyPending_ = true;
      }
    }
  }

  bool isResponse(const LV2_Atom* property) const {
    return property && property->type == uris_.atomURID &&
           reinterpret_cast<const LV2_Atom_URID*>(property)->body == uris_.response;
  }

  void schedulePathLoad(const char* path, std::uint32_t size) {
    const std::size_t length = strnlen(path, size);
    // A path that cannot be loaded is answered with the path in force.
    if (length == 0 || length >= kMaxPath) {
      notifyPending_ = true;
      return;
    }
    // The message is built in a buffer of the instance's: no allocation on this thread.
    WorkMessage header{WorkMessage::kLoadPath, 0};
    std::memcpy(workBuffer_.data(), &header, sizeof header);
    std::memcpy(workBuffer_.data() + sizeof header, path, length);
    workBuffer_[sizeof header + length] = '\0';
    // A full queue drops the request; the response in force stays, and the notify port
    // tells it.
    if (schedule_.schedule_work(schedule_.handle,
                                static_cast<std::uint32_t>(sizeof header + length + 1),
                                workBuffer_.data()) != LV2_WORKER_SUCCESS)
      notifyPending_ = true;
  }

  void writeNotifications() {
    auto* sequence = static_cast<LV2_Atom_Sequence*>(ports_[kNotify]);
    if (!sequence) return;
    const std::uint32_t capacity = sequence->atom.size;
    lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<std::uint8_t*>(sequence), capacity);
    LV2_Atom_Forge_Frame frame;
    if (!lv2_atom_forge_sequence_head(&forge_, &frame, 0)) return;
    if (notifyPending_) {
      LV2_Atom_Forge_Frame object;
      if (lv2_atom_forge_frame_time(&forge_, 0) &&
          lv2_atom_forge_object(&forge_, &object, 0, uris_.patchSet) &&
          lv2_atom_forge_key(&forge_, uris_.patchProperty) &&
          lv2_atom_forge_urid(&forge_, uris_.response) &&
          lv2_atom_forge_key(&forge_, uris_.patchValue) &&
          lv2_atom_forge_path(&forge_, notifyPath_.data(), notifyPathLength_)) {
        lv2_atom_forge_pop(&forge_, &object);
        notifyPending_ = false;
      }
    }
    lv2_atom_forge_pop(&forge_, &frame);
  }

  TUris uris_;
  LV2_Worker_Schedule& schedule_;
  // The host's log, when it gives one; written from non-audio threads only.
  const LV2_Log_Log* log_;
  LV2_URID logError_, logWarning_;
  LV2_Atom_Forge forge_{};
  std::array<void*, kNumPorts> ports_{};
  // [audio thread] The control ports' values last handed to the instance; the first
  // run hands over every port.
  std::array<float, kNumControlPorts> lastPort_{};
  std::array<bool, kNumControlPorts> handed_{};
  // [audio thread] The path of the response in force, for the notify port.
  std::array<char, kMaxPath> notifyPath_{};
  std::uint32_t notifyPathLength_ = 0;
  bool notifyPending_ = false;
  std::array<char, sizeof(WorkMessage) + kMaxPath> workBuffer_{};
  // [any thread] The path of every load, for run().
  TPathMailbox loaded_;
  // Declared last: made when everything it calls back into exists.
  TPluginInstance instance_;
};

// The handle is the instance-access interface, which the UI adapter knows.
TLv2Plugin* self(LV2_Handle handle) { return static_cast<TLv2Plugin*>(instanceAccess(handle)); }

LV2_Handle instantiate(const LV2_Descriptor* descriptor, double rate, const char*,
                       const LV2_Feature* const* features) {
  auto* map = const_cast<LV2_URID_Map*>(findFeature<LV2_URID_Map>(features, LV2_URID__map));
  auto* schedule = const_cast<LV2_Worker_Schedule*>(
      findFeature<LV2_Worker_Schedule>(features, LV2_WORKER__schedule));
  if (!map || !schedule || !(rate >= 1.0)) return nullptr;
  const auto* log = findFeature<LV2_Log_Log>(features, LV2_LOG__log);
  try {
    const bool zero = std::strcmp(descriptor->URI, kPluginUri) == 0;
    return static_cast<TInstanceAccess*>(new TLv2Plugin(
        *map, *schedule, log, rate, zero ? EngineKind::Zero : EngineKind::Uniform));
  } catch (...) {
    return nullptr;
  }
}

void connectPort(LV2_Handle h, std::uint32_t port, void* data) { self(h)->connect(port, data); }
void activate(LV2_Handle h) { self(h)->activate(); }
void run(LV2_Handle h, std::uint32_t frames) { self(h)->run(frames); }
void deactivate(LV2_Handle h) { self(h)->deactivate(); }
void cleanup(LV2_Handle h) { delete self(h); }

LV2_Worker_Status work(LV2_Handle h, LV2_Worker_Respond_Function, LV2_Worker_Respond_Handle,
                       std::uint32_t size, const void* data) {
  return self(h)->work(size, data);
}
// Loads are told through the mailbox, which every loading thread shares.
LV2_Worker_Status workResponse(LV2_Handle, std::uint32_t, const void*) {
  return LV2_WORKER_SUCCESS;
}

LV2_State_Status save(LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle,
                      std::uint32_t, const LV2_Feature* const* features) {
  try {
    return self(h)->save(store, handle, features);
  } catch (...) {
    return LV2_STATE_ERR_UNKNOWN;
  }
}
LV2_State_Status restore(LV2_Handle h, LV2_State_Retrieve_Function retrieve,
                         LV2_State_Handle handle, std::uint32_t,
                         const LV2_Feature* const* features) {
  try {
    return self(h)->restore(retrieve, handle, features);
  } catch (...) {
    return LV2_STATE_ERR_UNKNOWN;
  }
}

const void* extensionData(const char* uri) {
  static const LV2_Worker_Interface worker{work, workResponse, nullptr};
  static const LV2_State_Interface state{save, restore};
  if (std::strcmp(uri, LV2_WORKER__interface) == 0) return &worker;
  if (std::strcmp(uri, LV2_STATE__interface) == 0) return &state;
  return nullptr;
}

// One descriptor for each of the bundle's plug-ins (kProducts): the engine is the
// only difference.
const LV2_Descriptor kDescriptors[] = {
    {kProducts[0].uri, instantiate, connectPort, activate, run, deactivate, cleanup,
     extensionData},
    {kProducts[1].uri, instantiate, connectPort, activate, run, deactivate, cleanup,
     extensionData},
};
static_assert(std::size(kDescriptors) == std::size(kProducts));

}  // namespace

extern "C" __attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(
    std::uint32_t index) {
  return index < std::size(kDescriptors) ? &kDescriptors[index] : nullptr;
}
