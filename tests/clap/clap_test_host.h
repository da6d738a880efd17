// A CLAP host of our own for the tests: it loads the built tarn.clap (TARN_CLAP_PLUGIN)
// through `clap_entry`, offers the host extensions a strict host offers (log,
// thread-check, params, state, latency, tail, audio-ports; gui, timer-support and
// posix-fd-support only where a test asks), and records every call the plug-in makes
// into it, with the rules of each: a call from the wrong thread or in the wrong state is
// a fault the test sees (hostFaults()). Processing runs on a thread of its own, which
// the host's thread-check names as the audio thread.
//
// Threads: one test thread is the host's main thread; process() hands each block to
// the audio thread and waits for it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "formats/clap/clap_abi.h"

namespace claptest {

// A binary the suite loads: TARN_CLAP_PLUGIN, TARN_PLUGIN (the VST 2 TARN) or
// TARN_ZERO_PLUGIN from the environment, else the one this build folder made.
inline std::string env(const char* name) {
  const char* v = std::getenv(name);
  if (v && *v) return v;
  const std::string n = name;
#if defined(TARN_CLAP_BUILT)
  if (n == "TARN_CLAP_PLUGIN") return TARN_CLAP_BUILT;
  if (n == "TARN_PLUGIN") return TARN_VST2_BUILT;
  if (n == "TARN_ZERO_PLUGIN") return TARN_VST2_ZERO_BUILT;
#endif
  return "";
}

// The library, opened once for the whole suite and initialised once.
class Library {
 public:
  static Library& get() {
    static Library library;
    return library;
  }
  bool ok() const { return entry_ != nullptr && initialised_; }
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }
  const clap_plugin_entry_t* entry() const { return entry_; }
  const clap_plugin_factory_t* factory() const {
    return entry_ ? static_cast<const clap_plugin_factory_t*>(
                        entry_->get_factory(CLAP_PLUGIN_FACTORY_ID))
                  : nullptr;
  }

 private:
  Library() : path_(env("TARN_CLAP_PLUGIN")) {
    if (path_.empty()) {
      error_ = "TARN_CLAP_PLUGIN names no plug-in";
      return;
    }
#if defined(_WIN32)
    HMODULE module = LoadLibraryA(path_.c_str());
    if (!module) {
      error_ = "LoadLibrary failed for " + path_;
      return;
    }
    entry_ = reinterpret_cast<const clap_plugin_entry_t*>(GetProcAddress(module, "clap_entry"));
#else
    void* handle = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = dlerror();
      error_ = why ? why : "dlopen failed";
      return;
    }
    entry_ = static_cast<const clap_plugin_entry_t*>(dlsym(handle, "clap_entry"));
#endif
    if (!entry_) {
      error_ = "no clap_entry";
      return;
    }
    initialised_ = entry_->clap_version.major >= 1 && entry_->init(path_.c_str());
    if (!initialised_) error_ = "init failed";
  }
  // The library stays loaded until the process ends.
  std::string path_;
  const clap_plugin_entry_t* entry_ = nullptr;
  bool initialised_ = false;
  std::string error_;
};

#define CLAP_REQUIRE_LIBRARY()                                                     \
  do {                                                                             \
    if (!::claptest::Library::get().ok()) {                                        \
      if (::claptest::env("TARN_CLAP_PLUGIN").empty())                             \
        GTEST_SKIP() << "TARN_CLAP_PLUGIN is not set";                             \
      FAIL() << "cannot load the plug-in: " << ::claptest::Library::get().error(); \
    }                                                                              \
  } while (0)

inline constexpr const char* kTarnId = "invalid.tarn-reverb.tarn";
inline constexpr const char* kZeroId = "invalid.tarn-reverb.tarn-zero";

// Set on the thread that plays the host's audio thread.
inline thread_local bool audioThread = false;

// An event list of the host's: events of any type, copied whole.
class EventList {
 public:
  void clear() {
    bytes_.clear();
    offsets_.clear();
  }
  void add(const clap_event_header_t& e) {
    offsets_.push_back(bytes_.size());
    const auto* p = reinterpret_cast<const std::uint8_t*>(&e);
    bytes_.insert(bytes_.end(), p, p + e.size);
    // Keep every event 8-byte aligned.
    bytes_.resize((bytes_.size() + 7) / 8 * 8);
  }
  void value(std::uint32_t time, clap_id id, double v, std::uint16_t space = 0,
             void* cookie = nullptr) {
    clap_event_param_value_t e{};
    e.header = {sizeof e, time, space, CLAP_EVENT_PARAM_VALUE, 0};
    e.param_id = id;
    e.cookie = cookie;
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = v;
    add(e.header);
  }
  std::size_t size() const { return offsets_.size(); }
  const clap_event_header_t* at(std::size_t k) const {
    return reinterpret_cast<const clap_event_header_t*>(aligned().data() + offsets_[k]);
  }
  const clap_input_events_t* input() {
    list_.ctx = this;
    list_.size = [](const clap_input_events_t* l) -> std::uint32_t {
      return static_cast<std::uint32_t>(static_cast<EventList*>(l->ctx)->size());
    };
    list_.get = [](const clap_input_events_t* l, std::uint32_t k) -> const clap_event_header_t* {
      auto* self = static_cast<EventList*>(l->ctx);
      return k < self->size() ? self->at(k) : nullptr;
    };
    return &list_;
  }
  // An output list that keeps what the plug-in pushes.
  const clap_output_events_t* output() {
    out_.ctx = this;
    out_.try_push = [](const clap_output_events_t* l, const clap_event_header_t* e) {
      if (!e || e->size < sizeof(clap_event_header_t)) return false;
      static_cast<EventList*>(l->ctx)->add(*e);
      return true;
    };
    return &out_;
  }

 private:
  // Copies into doubles so that the events are aligned for their double fields.
  const std::vector<std::uint8_t>& aligned() const { return bytes_; }
  std::vector<std::uint8_t> bytes_;
  std::vector<std::size_t> offsets_;
  clap_input_events_t list_{};
  clap_output_events_t out_{};
};

// The host: its table, its extensions and its records.
class Host {
 public:
  Host() : mainThread_(std::this_thread::get_id()) {
    host_.clap_version = CLAP_VERSION;
    host_.host_data = this;
    host_.name = "TARN test host";
    host_.vendor = "TARN";
    host_.url = "https://tarn-reverb.invalid/";
    host_.version = "1.0";
    host_.get_extension = [](const clap_host_t* h, const char* id) -> const void* {
      return self(h)->extension(id);
    };
    host_.request_restart = [](const clap_host_t* h) { self(h)->note("request_restart"); };
    host_.request_process = [](const clap_host_t* h) { self(h)->note("request_process"); };
    host_.request_callback = [](const clap_host_t* h) {
      self(h)->note("request_callback");
      self(h)->callbackRequested_ = true;
    };

    log_.log = [](const clap_host_t* h, std::int32_t severity, const char* message) {
      std::lock_guard<std::mutex> lock(self(h)->mutex_);
      self(h)->logs_.push_back({severity, message ? message : "(null)"});
    };
    threadCheck_.is_main_thread = [](const clap_host_t* h) { return self(h)->onMain(); };
    threadCheck_.is_audio_thread = [](const clap_host_t*) { return audioThread; };
    params_.rescan = [](const clap_host_t* h, std::uint32_t flags) {
      Host* s = self(h);
      s->note("params.rescan");
      if (!s->onMain()) s->fault("params.rescan off the main thread");
      if ((flags & CLAP_PARAM_RESCAN_ALL) && s->active_)
        s->fault("params.rescan(ALL) while active");
      s->rescans_ |= flags;
    };
    params_.clear = [](const clap_host_t* h, clap_id, std::uint32_t) {
      if (!self(h)->onMain()) self(h)->fault("params.clear off the main thread");
    };
    params_.request_flush = [](const clap_host_t* h) {
      self(h)->note("params.request_flush");
      if (audioThread) self(h)->fault("params.request_flush from the audio thread");
    };
    state_.mark_dirty = [](const clap_host_t* h) {
      Host* s = self(h);
      s->note("state.mark_dirty");
      if (!s->onMain()) s->fault("state.mark_dirty off the main thread");
      ++s->dirtyMarks_;
    };
    latency_.changed = [](const clap_host_t* h) {
      Host* s = self(h);
      s->note("latency.changed");
      if (!s->activating_) s->fault("latency.changed outside activate");
      ++s->latencyChanges_;
      if (s->onLatencyChanged) s->onLatencyChanged();
    };
    tail_.changed = [](const clap_host_t* h) {
      Host* s = self(h);
      if (!audioThread) s->fault("tail.changed off the audio thread");
      ++s->tailChanges_;
    };
    ports_.is_rescan_flag_supported = [](const clap_host_t*, std::uint32_t) { return true; };
    ports_.rescan = [](const clap_host_t* h, std::uint32_t) {
      if (self(h)->active_) self(h)->fault("audio-ports.rescan while active");
    };
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  const clap_host_t* table() const { return &host_; }

  // Extensions beyond the standard ones, which a test may offer (the editor's).
  void offer(const char* id, const void* table) { extra_.push_back({id, table}); }
  // Whether the host gives thread-check (a host without it makes the plug-in find the
  // audio thread itself).
  void withThreadCheck(bool yes) { threadCheckOffered_ = yes; }

  // Records.
  struct Log {
    std::int32_t severity;
    std::string message;
  };
  std::vector<Log> logs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return logs_;
  }
  std::vector<std::string> hostFaults() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return faults_;
  }
  std::vector<std::string> calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  std::uint32_t rescans() const { return rescans_.load(); }
  void clearRescans() { rescans_ = 0; }
  int dirtyMarks() const { return dirtyMarks_.load(); }
  int latencyChanges() const { return latencyChanges_.load(); }
  int tailChanges() const { return tailChanges_.load(); }
  bool takeCallbackRequest() { return callbackRequested_.exchange(false); }

  // What the host does when the plug-in tells of its latency (some hosts activate the
  // plug-in anew, inside the call).
  std::function<void()> onLatencyChanged;

  // The host's view of the instance's state, kept by Instance.
  std::atomic<bool> activating_{false};
  std::atomic<bool> active_{false};
  std::atomic<bool> creating_{false};

  void fault(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.push_back(what);
  }

 private:
  static Host* self(const clap_host_t* h) { return static_cast<Host*>(h->host_data); }
  bool onMain() const { return std::this_thread::get_id() == mainThread_; }
  void note(const char* what) {
    if (creating_) fault(std::string(what) + " inside create_plugin");
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(what);
  }
  const void* extension(const char* id) {
    if (creating_) fault("get_extension inside create_plugin");
    if (!id) return nullptr;
    const std::string s = id;
    if (s == CLAP_EXT_LOG) return &log_;
    if (s == CLAP_EXT_THREAD_CHECK) return threadCheckOffered_ ? &threadCheck_ : nullptr;
    if (s == CLAP_EXT_PARAMS) return &params_;
    if (s == CLAP_EXT_STATE) return &state_;
    if (s == CLAP_EXT_LATENCY) return &latency_;
    if (s == CLAP_EXT_TAIL) return &tail_;
    if (s == CLAP_EXT_AUDIO_PORTS) return &ports_;
    for (const auto& e : extra_)
      if (s == e.first) return e.second;
    return nullptr;
  }

  clap_host_t host_{};
  clap_host_log_t log_{};
  clap_host_thread_check_t threadCheck_{};
  clap_host_params_t params_{};
  clap_host_state_t state_{};
  clap_host_latency_t latency_{};
  clap_host_tail_t tail_{};
  clap_host_audio_ports_t ports_{};
  std::vector<std::pair<std::string, const void*>> extra_;
  bool threadCheckOffered_ = true;

  const std::thread::id mainThread_;
  mutable std::mutex mutex_;
  std::vector<Log> logs_;
  std::vector<std::string> faults_;
  std::vector<std::string> calls_;
  std::atomic<std::uint32_t> rescans_{0};
  std::atomic<int> dirtyMarks_{0};
  std::atomic<int> latencyChanges_{0};
  std::atomic<int> tailChanges_{0};
  std::atomic<bool> callbackRequested_{false};
};

using Channels = std::vector<std::vector<float>>;

// What a block's checks found, the validator's rules for every processing call.
struct BlockCheck {
  bool statusValid = true;
  bool allWritten = true;  // no output sample left at the host's marker
  bool finite = true;      // no NaN or infinity
  bool noSubnormal = true;
  bool guardsIntact = true;  // nothing written past the block
  bool inputsUntouched = true;
  bool fieldsUntouched = true;
  bool eventsValid = true;  // output events in order, inside the block, no transport
  std::string what() const {
    std::string s;
    if (!statusValid) s += " status";
    if (!allWritten) s += " unwritten";
    if (!finite) s += " not-finite";
    if (!noSubnormal) s += " subnormal";
    if (!guardsIntact) s += " past-the-block";
    if (!inputsUntouched) s += " input-changed";
    if (!fieldsUntouched) s += " buffer-fields-changed";
    if (!eventsValid) s += " output-events";
    return s.empty() ? "ok" : s;
  }
  bool ok() const { return what() == "ok"; }
};

// One plug-in instance and the calls a host makes on it.
class Instance {
 public:
  Instance(Host& host, const char* id) : host_(host) {
    const clap_plugin_factory_t* factory = Library::get().factory();
    if (!factory) return;
    host_.creating_ = true;
    plugin_ = factory->create_plugin(factory, host_.table(), id);
    host_.creating_ = false;
  }
  ~Instance() { destroy(); }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  bool created() const { return plugin_ != nullptr; }
  const clap_plugin_t* plugin() const { return plugin_; }
  bool init() { return plugin_ && (initialised_ = plugin_->init(plugin_)); }
  // create + init, for the tests that need a working instance.
  bool ok() { return created() && (initialised_ || init()); }

  template <typename T>
  const T* ext(const char* id) const {
    return static_cast<const T*>(plugin_->get_extension(plugin_, id));
  }
  const clap_plugin_params_t* params() const { return ext<clap_plugin_params_t>(CLAP_EXT_PARAMS); }
  const clap_plugin_state_t* state() const { return ext<clap_plugin_state_t>(CLAP_EXT_STATE); }

  bool activate(double rate = 44100.0, std::uint32_t minFrames = 1, std::uint32_t maxFrames = 512) {
    host_.activating_ = true;
    const bool ok = plugin_->activate(plugin_, rate, minFrames, maxFrames);
    host_.activating_ = false;
    active_ = ok;
    host_.active_ = ok;
    maxFrames_ = maxFrames;
    return ok;
  }
  void deactivate() {
    if (processing_) stopProcessing();
    if (!active_) return;
    plugin_->deactivate(plugin_);
    active_ = false;
    host_.active_ = false;
  }
  bool startProcessing() {
    bool ok = false;
    onAudio([&] { ok = plugin_->start_processing(plugin_); });
    processing_ = ok;
    return ok;
  }
  void stopProcessing() {
    onAudio([&] { plugin_->stop_processing(plugin_); });
    processing_ = false;
  }
  void reset() {
    onAudio([&] { plugin_->reset(plugin_); });
  }
  void destroy() {
    if (!plugin_) return;
    deactivate();
    plugin_->destroy(plugin_);
    plugin_ = nullptr;
  }
  // Runs a call on the audio thread (a thread of its own, named by thread-check).
  static void onAudio(const std::function<void()>& call) {
    std::thread t([&] {
      audioThread = true;
      call();
      audioThread = false;
    });
    t.join();
  }

  // Values, through the params extension.
  double value(clap_id id) const {
    double v = std::nan("");
    params()->get_value(plugin_, id, &v);
    return v;
  }
  std::vector<clap_param_info_t> paramInfos() const {
    std::vector<clap_param_info_t> infos;
    const clap_plugin_params_t* p = params();
    for (std::uint32_t i = 0; i < p->count(plugin_); ++i) {
      clap_param_info_t info{};
      if (p->get_info(plugin_, i, &info)) infos.push_back(info);
    }
    return infos;
  }
  // A flush on the main thread (inactive) or the audio thread (active).
  void flush(EventList& in, EventList* out = nullptr) {
    EventList ignored;
    EventList& o = out ? *out : ignored;
    const auto call = [&] { params()->flush(plugin_, in.input(), o.output()); };
    if (active_)
      onAudio(call);
    else
      call();
  }

  // The whole state through a stream that moves `chunk` bytes a call at most (0: all).
  bool save(std::vector<std::uint8_t>& bytes, std::size_t chunk = 0) const {
    struct Ctx {
      std::vector<std::uint8_t>* bytes;
      std::size_t chunk;
    } ctx{&bytes, chunk};
    clap_ostream_t s{&ctx, [](const clap_ostream_t* st, const void* b, std::uint64_t n) {
                       auto* c = static_cast<Ctx*>(st->ctx);
                       const auto asked = static_cast<std::size_t>(n);
                       const std::size_t take = c->chunk ? std::min(c->chunk, asked) : asked;
                       const auto* p = static_cast<const std::uint8_t*>(b);
                       c->bytes->insert(c->bytes->end(), p, p + take);
                       return static_cast<std::int64_t>(take);
                     }};
    bytes.clear();
    return state()->save(plugin_, &s);
  }
  bool load(const std::vector<std::uint8_t>& bytes, std::size_t chunk = 0) const {
    struct Ctx {
      const std::vector<std::uint8_t>* bytes;
      std::size_t pos, chunk;
    } ctx{&bytes, 0, chunk};
    clap_istream_t s{&ctx, [](const clap_istream_t* st, void* b, std::uint64_t n) {
                       auto* c = static_cast<Ctx*>(st->ctx);
                       std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(n),
                                                                c->bytes->size() - c->pos);
                       if (c->chunk) take = std::min(take, c->chunk);
                       std::memcpy(b, c->bytes->data() + c->pos, take);
                       c->pos += take;
                       return static_cast<std::int64_t>(take);
                     }};
    return state()->load(plugin_, &s);
  }

  // One processing call on the audio thread with the validator's checks: `in` gives the
  // block's input (its length is the block's), `out` takes the output. In place: the
  // output is written into the input's buffers. Output events land in `outEvents`.
  clap_process_status process(const Channels& in, Channels& out, EventList* events = nullptr,
                              bool inPlace = false, BlockCheck* check = nullptr,
                              EventList* outEvents = nullptr,
                              const clap_event_transport_t* transport = nullptr) {
    const std::size_t frames = in[0].size();
    constexpr std::size_t kGuard = 16;
    constexpr float kGuardValue = 12345.0f;
    // The output starts as NaN, so that a sample left unwritten shows; guards follow.
    Channels buffers(2, std::vector<float>(frames + kGuard, kGuardValue));
    Channels inputs = in;
    for (auto& b : buffers)
      std::fill(b.begin(), b.begin() + static_cast<long>(frames), std::nanf(""));
    if (inPlace)
      for (int c = 0; c < 2; ++c) {
        std::copy(in[c].begin(), in[c].end(), buffers[c].begin());
      }
    float* inPtr[2] = {inPlace ? buffers[0].data() : inputs[0].data(),
                       inPlace ? buffers[1].data() : inputs[1].data()};
    float* outPtr[2] = {buffers[0].data(), buffers[1].data()};
    clap_audio_buffer_t inBuf{inPtr, nullptr, 2, 0, 0};
    clap_audio_buffer_t outBuf{outPtr, nullptr, 2, 0, 0};
    const clap_audio_buffer_t inCopy = inBuf;
    EventList none, collected;
    EventList& evIn = events ? *events : none;
    EventList& evOut = outEvents ? *outEvents : collected;
    evOut.clear();
    clap_process_t p{};
    p.steady_time = steady_;
    p.frames_count = static_cast<std::uint32_t>(frames);
    p.transport = transport;
    p.audio_inputs = &inBuf;
    p.audio_outputs = &outBuf;
    p.audio_inputs_count = 1;
    p.audio_outputs_count = 1;
    p.in_events = evIn.input();
    p.out_events = evOut.output();
    clap_process_status status = CLAP_PROCESS_ERROR;
    onAudio([&] { status = plugin_->process(plugin_, &p); });
    steady_ += static_cast<std::int64_t>(frames);

    if (check) {
      BlockCheck& c = *check;
      c.statusValid =
          c.statusValid && status >= CLAP_PROCESS_CONTINUE && status <= CLAP_PROCESS_SLEEP;
      for (int ch = 0; ch < 2; ++ch) {
        for (std::size_t i = 0; i < frames; ++i) {
          const float v = buffers[ch][i];
          if (std::isnan(v)) c.allWritten = false;
          if (!std::isfinite(v)) c.finite = false;
          if (std::fpclassify(v) == FP_SUBNORMAL) c.noSubnormal = false;
        }
        for (std::size_t i = frames; i < frames + kGuard; ++i)
          if (buffers[ch][i] != kGuardValue) c.guardsIntact = false;
        if (!inPlace && std::memcmp(inputs[ch].data(), in[ch].data(), frames * sizeof(float)) != 0)
          c.inputsUntouched = false;
      }
      if (inBuf.data32 != inCopy.data32 || inBuf.channel_count != 2 || inBuf.constant_mask != 0 ||
          inBuf.latency != 0 || inPtr[0] != (inPlace ? buffers[0].data() : inputs[0].data()) ||
          outBuf.data32 != outPtr || outBuf.channel_count != 2)
        c.fieldsUntouched = false;
      std::uint32_t last = 0;
      for (std::size_t k = 0; k < evOut.size(); ++k) {
        const clap_event_header_t* e = evOut.at(k);
        if (e->time < last || e->time >= std::max<std::uint32_t>(p.frames_count, 1) ||
            (e->space_id == 0 && e->type == CLAP_EVENT_TRANSPORT))
          c.eventsValid = false;
        last = e->time;
      }
    }
    out.assign(2, std::vector<float>(frames));
    for (int ch = 0; ch < 2; ++ch)
      std::copy(buffers[ch].begin(), buffers[ch].begin() + static_cast<long>(frames),
                out[ch].begin());
    return status;
  }

 private:
  Host& host_;
  const clap_plugin_t* plugin_ = nullptr;
  bool initialised_ = false;
  bool active_ = false;
  bool processing_ = false;
  std::uint32_t maxFrames_ = 512;
  std::int64_t steady_ = 0;
};

}  // namespace claptest
