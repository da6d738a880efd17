#include "formats/clap/clap_plugin.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

#include "dsp/layout.h"
#include "dsp/levels.h"
#include "dsp/wavfile.h"
#include "formats/clap/clap_gui.h"
#include "formats/clap/clap_params.h"
#include "formats/clap/clap_state.h"

namespace tarn::clap {
namespace {

// The length of the silence a host that connects no input gets, per run.
constexpr std::uint32_t kSilenceFrames = 1024;

// --- the C tables -------------------------------------------------------------------------
// No exception crosses them: a failure is the call's false (or nothing).

TClapPlugin* self(const clap_plugin_t* p) { return TClapPlugin::from(p); }

bool TARN_CLAP_ABI pluginInit(const clap_plugin_t* p) {
  try {
    return self(p)->init();
  } catch (...) {
    return false;
  }
}
void TARN_CLAP_ABI pluginDestroy(const clap_plugin_t* p) { delete self(p); }
bool TARN_CLAP_ABI pluginActivate(const clap_plugin_t* p, double rate, std::uint32_t minFrames,
                                  std::uint32_t maxFrames) {
  try {
    return self(p)->activate(rate, minFrames, maxFrames);
  } catch (...) {
    return false;
  }
}
void TARN_CLAP_ABI pluginDeactivate(const clap_plugin_t* p) { self(p)->deactivate(); }
bool TARN_CLAP_ABI pluginStartProcessing(const clap_plugin_t*) { return true; }
void TARN_CLAP_ABI pluginStopProcessing(const clap_plugin_t*) {}
void TARN_CLAP_ABI pluginReset(const clap_plugin_t* p) { self(p)->reset(); }
clap_process_status TARN_CLAP_ABI pluginProcess(const clap_plugin_t* p,
                                                const clap_process_t* process) {
  if (!process) return CLAP_PROCESS_ERROR;
  return self(p)->process(*process);
}
const void* TARN_CLAP_ABI pluginExtension(const clap_plugin_t* p, const char* id) {
  return id ? self(p)->extension(id) : nullptr;
}
void TARN_CLAP_ABI pluginOnMainThread(const clap_plugin_t* p) {
  try {
    self(p)->onMainThread();
  } catch (...) {
  }
}

std::uint32_t TARN_CLAP_ABI portsCount(const clap_plugin_t*, bool) { return 1; }
bool TARN_CLAP_ABI portsGet(const clap_plugin_t*, std::uint32_t index, bool isInput,
                            clap_audio_port_info_t* info) {
  if (index != 0 || !info) return false;
  std::memset(info, 0, sizeof *info);
  info->id = 0;
  std::strcpy(info->name, isInput ? "Stereo In" : "Stereo Out");
  info->flags = CLAP_AUDIO_PORT_IS_MAIN;
  info->channel_count = 2;
  info->port_type = CLAP_PORT_STEREO;
  // The engine reads each input frame before it writes that frame's output.
  info->in_place_pair = 0;
  return true;
}
const clap_plugin_audio_ports_t kAudioPorts{portsCount, portsGet};

std::uint32_t TARN_CLAP_ABI paramsCount(const clap_plugin_t*) { return clapparams::count(); }
bool TARN_CLAP_ABI paramsInfo(const clap_plugin_t*, std::uint32_t index, clap_param_info_t* info) {
  const std::int32_t id = clapparams::idAt(index);
  return id >= 0 && info && clapparams::info(static_cast<clap_id>(id), *info);
}
bool TARN_CLAP_ABI paramsValue(const clap_plugin_t* p, clap_id id, double* value) {
  return value && self(p)->paramValue(id, *value);
}
bool TARN_CLAP_ABI paramsToText(const clap_plugin_t*, clap_id id, double value, char* text,
                                std::uint32_t capacity) {
  return clapparams::valueToText(id, value, text, capacity);
}
bool TARN_CLAP_ABI paramsFromText(const clap_plugin_t*, clap_id id, const char* text,
                                  double* value) {
  return text && value && clapparams::textToValue(id, text, *value);
}
void TARN_CLAP_ABI paramsFlush(const clap_plugin_t* p, const clap_input_events_t* in,
                               const clap_output_events_t* out) {
  self(p)->flush(in, out);
}
const clap_plugin_params_t kParams{paramsCount,  paramsInfo,     paramsValue,
                                   paramsToText, paramsFromText, paramsFlush};

bool TARN_CLAP_ABI stateSave(const clap_plugin_t* p, const clap_ostream_t* stream) {
  try {
    return stream && self(p)->saveState(*stream);
  } catch (...) {
    return false;
  }
}
bool TARN_CLAP_ABI stateLoad(const clap_plugin_t* p, const clap_istream_t* stream) {
  try {
    return stream && self(p)->loadState(*stream);
  } catch (...) {
    return false;
  }
}
const clap_plugin_state_t kState{stateSave, stateLoad};

std::uint32_t TARN_CLAP_ABI latencyGet(const clap_plugin_t* p) { return self(p)->latency(); }
const clap_plugin_latency_t kLatency{latencyGet};

std::uint32_t TARN_CLAP_ABI tailGet(const clap_plugin_t* p) { return self(p)->tail(); }
const clap_plugin_tail_t kTail{tailGet};

bool TARN_CLAP_ABI renderHardRealtime(const clap_plugin_t*) { return false; }
bool TARN_CLAP_ABI renderSet(const clap_plugin_t* p, std::int32_t mode) {
  return self(p)->setRenderMode(mode);
}
const clap_plugin_render_t kRender{renderHardRealtime, renderSet};

// The host's event list, read safely: null lists and null events are empty.
std::uint32_t eventCount(const clap_input_events_t* in) {
  return (in && in->size) ? in->size(in) : 0;
}

}  // namespace

// --- the queue to the host ----------------------------------------------------------------

bool TOutgoingQueue::push(const TOutgoingValue& v) {
  const std::uint32_t tail = tail_.load(std::memory_order_relaxed);
  if (tail - head_.load(std::memory_order_acquire) >= kCapacity) return false;
  slots_[tail % kCapacity] = v;
  tail_.store(tail + 1, std::memory_order_release);
  return true;
}

bool TOutgoingQueue::peek(TOutgoingValue& v) const {
  const std::uint32_t head = head_.load(std::memory_order_relaxed);
  if (head == tail_.load(std::memory_order_acquire)) return false;
  v = slots_[head % kCapacity];
  return true;
}

void TOutgoingQueue::pop() { head_.fetch_add(1, std::memory_order_release); }

// --- the instance ------------------------------------------------------------------------

TClapPlugin::TClapPlugin(const clap_host_t* host, const TClapProduct& product)
    : host_(host), product_(product), silence_(kSilenceFrames, 0.0f) {
  plugin_.desc = product.descriptor;
  plugin_.plugin_data = this;
  plugin_.init = pluginInit;
  plugin_.destroy = pluginDestroy;
  plugin_.activate = pluginActivate;
  plugin_.deactivate = pluginDeactivate;
  plugin_.start_processing = pluginStartProcessing;
  plugin_.stop_processing = pluginStopProcessing;
  plugin_.reset = pluginReset;
  plugin_.process = pluginProcess;
  plugin_.get_extension = pluginExtension;
  plugin_.on_main_thread = pluginOnMainThread;
}

TClapPlugin::~TClapPlugin() {
  // The worker ends first, after the work it is doing; then the editor, which reaches
  // the instance; then the instance.
  if (instance_) instance_->stopWork();
  editorForAudio_.store(nullptr);
  editor_.reset();
  instance_.reset();
}

bool TClapPlugin::init() {
  if (instance_) return true;
  const auto find = [this](const char* id) -> const void* {
    return host_->get_extension ? host_->get_extension(host_, id) : nullptr;
  };
  ext_.log = static_cast<const clap_host_log_t*>(find(CLAP_EXT_LOG));
  ext_.threadCheck = static_cast<const clap_host_thread_check_t*>(find(CLAP_EXT_THREAD_CHECK));
  ext_.params = static_cast<const clap_host_params_t*>(find(CLAP_EXT_PARAMS));
  ext_.state = static_cast<const clap_host_state_t*>(find(CLAP_EXT_STATE));
  ext_.latency = static_cast<const clap_host_latency_t*>(find(CLAP_EXT_LATENCY));
  ext_.tail = static_cast<const clap_host_tail_t*>(find(CLAP_EXT_TAIL));
  ext_.gui = static_cast<const clap_host_gui_t*>(find(CLAP_EXT_GUI));
  ext_.timer = static_cast<const clap_host_timer_support_t*>(find(CLAP_EXT_TIMER_SUPPORT));
  ext_.posixFd = static_cast<const clap_host_posix_fd_support_t*>(find(CLAP_EXT_POSIX_FD_SUPPORT));
  // A table a host gives half of is no table.
  if (ext_.threadCheck && !ext_.threadCheck->is_audio_thread) ext_.threadCheck = nullptr;
  if (ext_.log && !ext_.log->log) ext_.log = nullptr;
  instance_ =
      std::make_unique<TPluginInstance>(static_cast<TInstanceHost&>(*this), product_.engine);
  // The defaults are in force from the first frame: no ramp towards them.
  instance_->engine().resetGainsNow();
  return true;
}

bool TClapPlugin::activate(double rate, std::uint32_t, std::uint32_t) {
  if (!instance_ || !(rate >= 1.0 && rate <= 2147483647.0)) return false;
  // Suspended (inactive), the instance reloads the response at the new rate in the call.
  instance_->setSampleRate(static_cast<float>(rate));
  // The latency is the engine's and never changes; the host hears it once, here, the one
  // place CLAP allows. Marked told first: a host may answer by activating again, inside
  // this call.
  if (!latencyTold_ && ext_.latency && ext_.latency->changed) {
    latencyTold_ = true;
    ext_.latency->changed(host_);
  }
  instance_->resume();
  active_ = true;
  return true;
}

void TClapPlugin::deactivate() {
  if (!active_) return;
  instance_->suspend();
  active_ = false;
}

void TClapPlugin::reset() { instance_->engine().requestSuspendReset(); }

const void* TClapPlugin::extension(const char* id) const {
  if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) return &kAudioPorts;
  if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &kParams;
  if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &kState;
  if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &kLatency;
  if (std::strcmp(id, CLAP_EXT_TAIL) == 0) return &kTail;
  if (std::strcmp(id, CLAP_EXT_RENDER) == 0) return &kRender;
  return editorExtension(id);
}

void TClapPlugin::onMainThread() {
  if (editor_) editor_->onMainThread();
}

// --- threads ---------------------------------------------------------------------------

bool TClapPlugin::onRealtimeThread() {
  if (offline_.load(std::memory_order_relaxed)) return false;
  // The host's word where it gives one; else the instance's rule (the thread of the last
  // processing call, while the host plays in real time).
  if (ext_.threadCheck) return ext_.threadCheck->is_audio_thread(host_);
  return TInstanceHost::onRealtimeThread();
}

bool TClapPlugin::playsInRealTime() { return !offline_.load(std::memory_order_relaxed); }

bool TClapPlugin::setRenderMode(std::int32_t mode) {
  if (mode != CLAP_RENDER_REALTIME && mode != CLAP_RENDER_OFFLINE) return false;
  offline_.store(mode == CLAP_RENDER_OFFLINE, std::memory_order_relaxed);
  return true;
}

// --- processing ------------------------------------------------------------------------

void TClapPlugin::run(const float* const* in, float* const* out, std::uint32_t offset,
                      std::uint32_t frames) {
  while (frames > 0) {
    // A host without inputs hears the reverb of silence, a run of the silence's length
    // at a time.
    const bool silent = in == nullptr;
    const std::uint32_t n = silent ? std::min(frames, kSilenceFrames) : frames;
    const float* src[2] = {silent ? silence_.data() : in[0] + offset,
                           silent ? silence_.data() : in[1] + offset};
    float* dst[2] = {out[0] + offset, out[1] + offset};
    instance_->process(src, dst, static_cast<std::int32_t>(n), true);
    for (int c = 0; c < 2; ++c)
      for (std::uint32_t i = 0; i < n; ++i) dst[c][i] = flushDenormal(dst[c][i]);
    offset += n;
    frames -= n;
  }
}

clap_process_status TClapPlugin::process(const clap_process_t& p) {
  // Events may set values before the first frame is processed.
  instance_->enterProcessing();
  if (p.audio_outputs_count < 1 || !p.audio_outputs || !p.audio_outputs[0].data32 ||
      p.audio_outputs[0].channel_count < 2)
    return CLAP_PROCESS_ERROR;
  float* out[2] = {p.audio_outputs[0].data32[0], p.audio_outputs[0].data32[1]};
  if (!out[0] || !out[1]) return CLAP_PROCESS_ERROR;
  p.audio_outputs[0].constant_mask = 0;

  // A mono input feeds both sides; none is silence.
  const float* inputs[2] = {nullptr, nullptr};
  const float* const* in = nullptr;
  if (p.audio_inputs_count >= 1 && p.audio_inputs && p.audio_inputs[0].data32 &&
      p.audio_inputs[0].channel_count >= 1) {
    const clap_audio_buffer_t& b = p.audio_inputs[0];
    inputs[0] = b.data32[0];
    inputs[1] = b.channel_count >= 2 ? b.data32[1] : b.data32[0];
    if (inputs[0] && inputs[1]) in = inputs;
  }

  // The block is split at every event's frame: each change takes effect at its frame.
  const std::uint32_t frames = p.frames_count;
  const std::uint32_t events = eventCount(p.in_events);
  std::uint32_t done = 0;
  for (std::uint32_t k = 0; k < events; ++k) {
    const clap_event_header_t* e = p.in_events->get(p.in_events, k);
    if (!e) continue;
    const std::uint32_t at = std::min(e->time, frames);
    if (at > done) {
      run(in, out, done, at - done);
      done = at;
    }
    applyEvent(*e);
  }
  if (frames > done) run(in, out, done, frames - done);

  sendOutgoing(p.out_events);
  const std::uint32_t t = tail();
  if (t != toldTail_) {
    toldTail_ = t;
    if (ext_.tail && ext_.tail->changed) ext_.tail->changed(host_);
  }
  return CLAP_PROCESS_CONTINUE;
}

void TClapPlugin::flush(const clap_input_events_t* in, const clap_output_events_t* out) {
  // Active, the host flushes on its audio thread; inactive, nothing processes.
  if (active_) instance_->enterProcessing();
  const std::uint32_t events = eventCount(in);
  for (std::uint32_t k = 0; k < events; ++k)
    if (const clap_event_header_t* e = in->get(in, k)) applyEvent(*e);
  sendOutgoing(out);
}

void TClapPlugin::applyEvent(const clap_event_header_t& e) {
  // Events of other spaces, and of types TARN has no use for, are skipped.
  if (e.space_id != CLAP_CORE_EVENT_SPACE_ID || e.type != CLAP_EVENT_PARAM_VALUE ||
      e.size < sizeof(clap_event_param_value_t))
    return;
  const auto& v = reinterpret_cast<const clap_event_param_value_t&>(e);
  if (!clapparams::exposed(v.param_id)) return;
  const auto index = static_cast<std::int32_t>(v.param_id);
  instance_->setValue(index, clapparams::storedOf(v.value));
  if (TClapEditor* editor = editorForAudio_.load(std::memory_order_acquire))
    editor->valueChanged(index, instance_->value(index));
}

void TClapPlugin::sendOutgoing(const clap_output_events_t* out) {
  if (!out || !out->try_push) return;
  TOutgoingValue v{};
  while (outgoing_.peek(v)) {
    bool sent = false;
    if (v.kind == TOutgoingValue::kValue) {
      clap_event_param_value_t e{};
      e.header = {sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE,
                  CLAP_EVENT_IS_LIVE};
      e.param_id = v.id;
      e.cookie = nullptr;
      e.note_id = -1;
      e.port_index = -1;
      e.channel = -1;
      e.key = -1;
      e.value = v.value;
      sent = out->try_push(out, &e.header);
    } else {
      clap_event_param_gesture_t e{};
      const std::uint16_t type = v.kind == TOutgoingValue::kBegin ? CLAP_EVENT_PARAM_GESTURE_BEGIN
                                                                  : CLAP_EVENT_PARAM_GESTURE_END;
      e.header = {sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, type, CLAP_EVENT_IS_LIVE};
      e.param_id = v.id;
      sent = out->try_push(out, &e.header);
    }
    // A full host queue keeps the rest for the next call.
    if (!sent) return;
    outgoing_.pop();
  }
}

// --- values --------------------------------------------------------------------------

bool TClapPlugin::paramValue(clap_id id, double& value) const {
  if (!clapparams::exposed(id)) return false;
  value = static_cast<double>(instance_->value(static_cast<std::int32_t>(id)));
  return true;
}

void TClapPlugin::setValueByUser(std::int32_t index, float normalised, bool gestureBegin,
                                 bool gestureEnd) {
  const auto id = static_cast<clap_id>(index);
  if (!clapparams::exposed(id)) return;
  instance_->setValue(index, normalised);
  if (gestureBegin) outgoing_.push({TOutgoingValue::kBegin, id, 0.0});
  outgoing_.push({TOutgoingValue::kValue, id, static_cast<double>(instance_->value(index))});
  if (gestureEnd) outgoing_.push({TOutgoingValue::kEnd, id, 0.0});
  if (ext_.params && ext_.params->request_flush) ext_.params->request_flush(host_);
}

std::uint32_t TClapPlugin::latency() const {
  return static_cast<std::uint32_t>(instance_->latency());
}

std::uint32_t TClapPlugin::tail() const {
  // Once the input stops, the output goes on for the prepared response's partitions
  // (the last one's index is what the store counts), delayed by the predelay.
  const TWAVfile& store = instance_->store();
  if (!store.loaded.load(std::memory_order_acquire) || !store.ready.load(std::memory_order_acquire))
    return 0;
  const std::int64_t partitions = store.noOfusedFFTBuffers.load(std::memory_order_acquire) + 1;
  const std::int64_t samples = partitions * layout::kBlock + instance_->delaySamples();
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(samples, 0, INT32_MAX));
}

void TClapPlugin::log(std::int32_t severity, const std::string& message) const {
  if (ext_.log) ext_.log->log(host_, severity, message.c_str());
}

void TClapPlugin::responseLoaded(const std::string&, bool) {
  if (TClapEditor* e = editorForAudio_.load(std::memory_order_acquire)) e->responseChanged();
}

void TClapPlugin::projectChanged() {
  if (ext_.state && ext_.state->mark_dirty) ext_.state->mark_dirty(host_);
}

void TClapPlugin::setEditor(std::unique_ptr<TClapEditor> editor) {
  // Once: the audio thread may hold the pointer from then on.
  if (editor_ || !editor) return;
  editor_ = std::move(editor);
  editorForAudio_.store(editor_.get(), std::memory_order_release);
}

// --- state -----------------------------------------------------------------------------

bool TClapPlugin::saveState(const clap_ostream_t& stream) {
  if (!stream.write) return false;
  clapstate::State state;
  for (std::uint32_t n = 0; n < clapparams::count(); ++n) {
    const std::int32_t index = clapparams::idAt(n);
    state.values.push_back({static_cast<std::uint32_t>(index), instance_->value(index)});
  }
  // The path the project named: on its own machine it keeps naming it, even when the
  // response was found elsewhere here.
  state.path = instance_->projectPath();
  const std::vector<std::uint8_t> bytes = clapstate::encode(state);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::int64_t n = stream.write(&stream, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool TClapPlugin::loadState(const clap_istream_t& stream) {
  if (!stream.read) return false;
  // The whole stream first: nothing changes unless all of it is understood.
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[4096];
  for (;;) {
    const std::int64_t n = stream.read(&stream, chunk, sizeof chunk);
    if (n < 0) return false;
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
    if (bytes.size() > clapstate::kMaxBytes) {
      log(CLAP_LOG_WARNING, "TARN: a state longer than any TARN writes was refused");
      return false;
    }
  }
  const std::optional<clapstate::State> state = clapstate::decode(bytes);
  if (!state) {
    log(CLAP_LOG_WARNING, "TARN: a state TARN cannot read was refused");
    return false;
  }

  // The values in the program's order, which decides which ramps and switches fire
  // before the one preparation at the end.
  std::array<const clapstate::Value*, kNumParams> byIndex{};
  for (const clapstate::Value& v : state->values)
    if (clapparams::exposed(v.index)) byIndex[v.index] = &v;
  bool changed = false;
  instance_->holdPreparation();
  for (const std::int32_t index : kProgramOrder) {
    const clapstate::Value* v = byIndex[static_cast<std::size_t>(index)];
    if (!v) continue;
    const float before = instance_->value(index);
    instance_->setValue(index, v->value);
    changed = changed || instance_->value(index) != before;
  }
  // What plays is what the state holds: its response, or none when it names none or its
  // file is missing or unusable here (the project still names the path).
  switch (instance_->restoreResponse(state->path)) {
    case LoadOutcome::Loaded:
      if (instance_->foundElsewhere())
        log(CLAP_LOG_INFO,
            "TARN: the response " + state->path + " was found at " + instance_->responsePath());
      break;
    case LoadOutcome::Unchanged:
      break;
    case LoadOutcome::Missing:
      log(CLAP_LOG_WARNING, "TARN: the response " + state->path + " was not found");
      break;
    case LoadOutcome::Refused:
      log(CLAP_LOG_WARNING, "TARN: the response " + state->path + " cannot be used");
      break;
  }
  instance_->releasePreparation();
  if (changed && ext_.params && ext_.params->rescan)
    ext_.params->rescan(host_, CLAP_PARAM_RESCAN_VALUES);
  if (editor_) {
    editor_->valuesChanged();
    editor_->responseChanged();
  }
  return true;
}

}  // namespace tarn::clap
