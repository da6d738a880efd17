// The LV2 suite's host, on lilv: it loads the bundle from the build folder
// (TARN_LV2_BUNDLE), maps URIs, gives the worker feature and runs the worker's jobs
// between two run() calls on the test's own thread, outside run() (a host's worker
// thread, made deterministic), sends patch messages on the control port and reads
// the notify port. The VST 2 build (TARN_PLUGIN) renders the same settings through its
// entry point for the comparisons.
#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/log/log.h>
#include <lv2/patch/patch.h>
#include <lv2/resize-port/resize-port.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "formats/lv2/ports.h"
#include "formats/vst2/filename_codec.h"
#include "tools/vsthost.h"

namespace lv2test {

using tarn::lv2::kControlPorts;
using tarn::lv2::kNumPorts;

inline std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The bundle of the build folder.
inline std::string bundlePath() {
  const std::string named = env("TARN_LV2_BUNDLE");
  return named.empty() ? std::string(TARN_LV2_BUNDLE_DIR) : named;
}

// The host's URI map (and its inverse, which lilv's state needs).
class UridMap {
 public:
  UridMap() {
    map_.handle = this;
    map_.map = [](LV2_URID_Map_Handle h, const char* uri) {
      return static_cast<UridMap*>(h)->id(uri);
    };
    unmap_.handle = this;
    unmap_.unmap = [](LV2_URID_Unmap_Handle h, LV2_URID urid) {
      auto* self = static_cast<UridMap*>(h);
      return urid >= 1 && urid <= self->uris_.size() ? self->uris_[urid - 1].c_str() : nullptr;
    };
  }
  LV2_URID id(const char* uri) {
    auto [it, added] = ids_.try_emplace(uri, static_cast<LV2_URID>(uris_.size() + 1));
    if (added) uris_.emplace_back(uri);
    return it->second;
  }
  LV2_URID_Map* map() { return &map_; }
  LV2_URID_Unmap* unmap() { return &unmap_; }

 private:
  std::map<std::string, LV2_URID> ids_;
  std::vector<std::string> uris_;
  LV2_URID_Map map_{};
  LV2_URID_Unmap unmap_{};
};

// One lilv world with the bundle of the build folder loaded, for the whole suite.
class World {
 public:
  static World& get() {
    static World world;
    return world;
  }
  LilvWorld* world() const { return world_; }
  // The plug-in with the fixed-latency engine, which sounds like the VST 2 build's TARN
  // sample for sample, or (zero) TARN with the zero-latency engine.
  const LilvPlugin* plugin(bool zero = false) const { return zero ? zero_ : plugin_; }
  UridMap& urids() { return urids_; }
  // The smallest rsz:minimumSize of the plug-in's atom ports (0 when they declare none).
  std::uint32_t atomBufferSize(bool zero = false) const {
    LilvNode* minimumSize = lilv_new_uri(world_, LV2_RESIZE_PORT__minimumSize);
    std::uint32_t size = 0;
    for (std::uint32_t index : {tarn::lv2::kControl, tarn::lv2::kNotify}) {
      const LilvPlugin* p = plugin(zero);
      LilvNodes* values = lilv_port_get_value(p, lilv_plugin_get_port_by_index(p, index),
                                              minimumSize);
      const std::uint32_t declared =
          values ? static_cast<std::uint32_t>(lilv_node_as_int(lilv_nodes_get_first(values))) : 0;
      size = size == 0 ? declared : std::min(size, declared);
      lilv_nodes_free(values);
    }
    lilv_node_free(minimumSize);
    return size;
  }

 private:
  World() : world_(lilv_world_new()) {
    // The bundle is loaded by its path: nothing else that the machine has installed
    // is seen.
    const std::string bundle = bundlePath() + "/";
    LilvNode* bundleUri = lilv_new_file_uri(world_, nullptr, bundle.c_str());
    lilv_world_load_bundle(world_, bundleUri);
    lilv_node_free(bundleUri);
    const auto find = [this](const char* text) {
      LilvNode* uri = lilv_new_uri(world_, text);
      const LilvPlugin* found = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
      lilv_node_free(uri);
      return found;
    };
    plugin_ = find(tarn::lv2::kFixedPluginUri);
    zero_ = find(tarn::lv2::kPluginUri);
  }
  ~World() { lilv_world_free(world_); }
  LilvWorld* world_;
  const LilvPlugin* plugin_ = nullptr;
  const LilvPlugin* zero_ = nullptr;
  UridMap urids_;
};

using Channels = std::vector<std::vector<float>>;

struct InstanceOptions {
  double rate = 44100.0;
  bool worker = true;
  // The worker's jobs on a thread of their own while run() goes on, as real hosts
  // run them; otherwise between two runs on the test's thread.
  bool threadedWorker = false;
  // TARN itself, with the zero-latency engine, instead of the fixed-latency plug-in.
  bool zero = false;
};

// One instance with its port buffers.
class Instance {
 public:
  explicit Instance(InstanceOptions options = InstanceOptions{}) : world_(World::get()) {
    UridMap& u = world_.urids();
    forgeMap_ = u.map();
    lv2_atom_forge_init(&forge_, forgeMap_);
    schedule_.handle = this;
    schedule_.schedule_work = [](LV2_Worker_Schedule_Handle h, std::uint32_t size,
                                 const void* data) {
      auto* self = static_cast<Instance*>(h);
      const auto* bytes = static_cast<const std::uint8_t*>(data);
      std::lock_guard<std::mutex> lock(self->jobsMutex_);
      self->jobs_.emplace_back(bytes, bytes + size);
      self->jobsReady_.notify_one();
      return LV2_WORKER_SUCCESS;
    };
    log_.handle = this;
    log_.printf = logPrintf;
    log_.vprintf = logVprintf;
    mapFeature_ = {LV2_URID__map, u.map()};
    unmapFeature_ = {LV2_URID__unmap, u.unmap()};
    scheduleFeature_ = {LV2_WORKER__schedule, &schedule_};
    logFeature_ = {LV2_LOG__log, &log_};
    features_ = {&mapFeature_, &unmapFeature_, &logFeature_};
    withoutWorker_ = features_;
    withoutWorker_.push_back(nullptr);
    if (options.worker) features_.push_back(&scheduleFeature_);
    features_.push_back(nullptr);
    instance_ =
        lilv_plugin_instantiate(world_.plugin(options.zero), options.rate, features_.data());
    if (!instance_) return;
    worker_ = static_cast<const LV2_Worker_Interface*>(
        lilv_instance_get_extension_data(instance_, LV2_WORKER__interface));
    // Atom buffers of the size the ports ask for (a host gives at least that much; 1024
    // bytes where they ask for nothing), as a sequence of that many bytes.
    atomBytes_ = std::max(world_.atomBufferSize(options.zero), 1024u);
    controlBuffer_.resize(atomBytes_ / sizeof(std::uint64_t) + 1);
    notifyBuffer_.resize(atomBytes_ / sizeof(std::uint64_t) + 1);
    // Every control port at its default, as a host starts.
    for (const auto& p : kControlPorts) setValue(p.parameter, tarn::lv2::normalisedDefault(p));
    for (std::uint32_t i = 0; i < kNumPorts; ++i)
      if (tarn::lv2::controlPort(i) || i == tarn::lv2::kLatency)
        lilv_instance_connect_port(instance_, i, &values_[i]);
    lilv_instance_connect_port(instance_, tarn::lv2::kControl, controlBuffer_.data());
    lilv_instance_connect_port(instance_, tarn::lv2::kNotify, notifyBuffer_.data());
    clearControl();
    lilv_instance_activate(instance_);
    if (options.threadedWorker) workerThread_ = std::thread([this] { workerLoop(); });
  }
  ~Instance() {
    if (workerThread_.joinable()) {
      {
        std::lock_guard<std::mutex> lock(jobsMutex_);
        stopping_ = true;
      }
      jobsReady_.notify_one();
      workerThread_.join();
    }
    if (!instance_) return;
    lilv_instance_deactivate(instance_);
    lilv_instance_free(instance_);
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  bool ok() const { return instance_ != nullptr; }
  LilvInstance* lilv() const { return instance_; }
  LV2_Handle handle() const { return lilv_instance_get_handle(instance_); }
  const LV2_Feature* const* features() const { return features_.data(); }
  // The features less the worker, as a host gives them to a restore that it does not
  // run beside run().
  const LV2_Feature* const* featuresWithoutWorker() const { return withoutWorker_.data(); }
  // The lines the plug-in wrote to the host's log.
  std::vector<std::string> logLines() {
    std::lock_guard<std::mutex> lock(logMutex_);
    return logLines_;
  }

  // A parameter as a VST 2 host sets it: the normalised value, shown in the port's unit.
  void setValue(std::int32_t parameter, float normalised) {
    const std::int32_t port = tarn::lv2::portOfParameter(parameter);
    if (port < 0) return;
    values_[port] = tarn::lv2::portValue(
        tarn::lv2::controlPort(static_cast<std::uint32_t>(port))->unit, normalised);
  }
  float& port(std::uint32_t index) { return values_[index]; }
  float latency() const { return values_[tarn::lv2::kLatency]; }

  // patch:Set of the response, delivered at the next run().
  void sendResponse(const std::string& path) {
    LV2_Atom_Forge_Frame frame;
    lv2_atom_forge_frame_time(&forge_, 0);
    lv2_atom_forge_object(&forge_, &frame, 0, id(LV2_PATCH__Set));
    lv2_atom_forge_key(&forge_, id(LV2_PATCH__property));
    lv2_atom_forge_urid(&forge_, id(tarn::lv2::kResponseUri));
    lv2_atom_forge_key(&forge_, id(LV2_PATCH__value));
    lv2_atom_forge_path(&forge_, path.c_str(), static_cast<std::uint32_t>(path.size()));
    lv2_atom_forge_pop(&forge_, &frame);
  }
  // Any atom (a UI's message), delivered at the next run().
  void sendAtom(const LV2_Atom* atom) {
    lv2_atom_forge_frame_time(&forge_, 0);
    lv2_atom_forge_write(&forge_, atom, lv2_atom_total_size(atom));
  }
  // patch:Get of the response, answered on the notify port.
  void sendGet() {
    LV2_Atom_Forge_Frame frame;
    lv2_atom_forge_frame_time(&forge_, 0);
    lv2_atom_forge_object(&forge_, &frame, 0, id(LV2_PATCH__Get));
    lv2_atom_forge_key(&forge_, id(LV2_PATCH__property));
    lv2_atom_forge_urid(&forge_, id(tarn::lv2::kResponseUri));
    lv2_atom_forge_pop(&forge_, &frame);
  }

  // One run() over `frames` frames of the given buffers (null: silence of the instance's
  // own), then the worker's jobs and their responses, as a host's cycle ends.
  void run(std::uint32_t frames, float* inL, float* inR, float* outL, float* outR) {
    scratch_.assign(4 * static_cast<std::size_t>(frames ? frames : 1), 0.0f);
    float* s = scratch_.data();
    const std::size_t n = frames ? frames : 1;
    lilv_instance_connect_port(instance_, tarn::lv2::kInLeft, inL ? inL : s);
    lilv_instance_connect_port(instance_, tarn::lv2::kInRight, inR ? inR : s + n);
    lilv_instance_connect_port(instance_, tarn::lv2::kOutLeft, outL ? outL : s + 2 * n);
    lilv_instance_connect_port(instance_, tarn::lv2::kOutRight, outR ? outR : s + 3 * n);
    auto* notify = reinterpret_cast<LV2_Atom_Sequence*>(notifyBuffer_.data());
    notify->atom.type = 0;
    notify->atom.size = atomBytes_ - static_cast<std::uint32_t>(sizeof(LV2_Atom));
    lilv_instance_run(instance_, frames);
    readNotify();
    clearControl();
    if (!workerThread_.joinable()) runWorker();
  }
  // Delivers pending messages and carries out their work without processing audio.
  void settle() { run(0, nullptr, nullptr, nullptr, nullptr); }

  // The worker's jobs so far, run outside run(); their responses are delivered at once.
  void runWorker() {
    for (;;) {
      std::vector<std::vector<std::uint8_t>> jobs;
      {
        std::lock_guard<std::mutex> lock(jobsMutex_);
        if (jobs_.empty()) return;
        jobs.swap(jobs_);
      }
      for (auto& job : jobs) {
        ++jobsRun_;
        worker_->work(handle(), respond, this, static_cast<std::uint32_t>(job.size()), job.data());
      }
      std::vector<std::vector<std::uint8_t>> responses;
      responses.swap(responses_);
      for (auto& r : responses)
        worker_->work_response(handle(), static_cast<std::uint32_t>(r.size()), r.data());
    }
  }
  // Threaded worker only: waits until every job scheduled so far is done.
  void waitForWorker() {
    std::unique_lock<std::mutex> lock(jobsMutex_);
    jobsDone_.wait(lock, [this] { return jobs_.empty() && !working_; });
  }
  int jobsRun() const { return jobsRun_; }
  // Jobs scheduled and not run yet.
  std::size_t pendingJobs() {
    std::lock_guard<std::mutex> lock(jobsMutex_);
    return jobs_.size();
  }

  // The paths of every patch:Set of the response seen on the notify port.
  const std::vector<std::string>& notified() const { return notified_; }
  // Whether the notify port held a well-formed sequence after every run.
  bool notifyAlwaysSequence() const { return notifyAlwaysSequence_; }

  // Renders the input in host blocks of the given lengths (repeated), replacing, in
  // place when asked.
  Channels render(const Channels& input, const std::vector<std::uint32_t>& blocks,
                  bool inPlace = false) {
    const std::size_t frames = input[0].size();
    Channels out = inPlace ? input : Channels(2, std::vector<float>(frames, 0.0f));
    Channels in = input;
    std::size_t pos = 0, k = 0;
    while (pos < frames) {
      const std::size_t n = std::min<std::size_t>(blocks[k++ % blocks.size()], frames - pos);
      float* i0 = inPlace ? out[0].data() + pos : in[0].data() + pos;
      float* i1 = inPlace ? out[1].data() + pos : in[1].data() + pos;
      run(static_cast<std::uint32_t>(n), i0, i1, out[0].data() + pos, out[1].data() + pos);
      pos += n;
    }
    return out;
  }

  LV2_URID id(const char* uri) { return world_.urids().id(uri); }

 private:

  static int logVprintf(LV2_Log_Handle h, LV2_URID, const char* format, std::va_list args) {
    char line[8192];
    const int n = std::vsnprintf(line, sizeof line, format, args);
    auto* self = static_cast<Instance*>(h);
    std::lock_guard<std::mutex> lock(self->logMutex_);
    self->logLines_.emplace_back(line);
    return n;
  }
  static int logPrintf(LV2_Log_Handle h, LV2_URID type, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const int n = logVprintf(h, type, format, args);
    va_end(args);
    return n;
  }

  static LV2_Worker_Status respond(LV2_Worker_Respond_Handle h, std::uint32_t size,
                                   const void* data) {
    auto* self = static_cast<Instance*>(h);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    self->responses_.emplace_back(bytes, bytes + size);
    return LV2_WORKER_SUCCESS;
  }

  void clearControl() {
    lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<std::uint8_t*>(controlBuffer_.data()),
                              atomBytes_);
    lv2_atom_forge_sequence_head(&forge_, &controlFrame_, 0);
  }

  void readNotify() {
    const auto* seq = reinterpret_cast<const LV2_Atom_Sequence*>(notifyBuffer_.data());
    if (seq->atom.type != id(LV2_ATOM__Sequence)) {
      notifyAlwaysSequence_ = false;
      return;
    }
    LV2_ATOM_SEQUENCE_FOREACH(seq, ev) {
      if (ev->body.type != id(LV2_ATOM__Object)) continue;
      const auto* obj = reinterpret_cast<const LV2_Atom_Object*>(&ev->body);
      if (obj->body.otype != id(LV2_PATCH__Set)) continue;
      const LV2_Atom* property = nullptr;
      const LV2_Atom* value = nullptr;
      lv2_atom_object_get(obj, id(LV2_PATCH__property), &property, id(LV2_PATCH__value), &value, 0);
      if (!property || !value || value->type != id(LV2_ATOM__Path)) continue;
      if (reinterpret_cast<const LV2_Atom_URID*>(property)->body != id(tarn::lv2::kResponseUri))
        continue;
      notified_.emplace_back(static_cast<const char*>(LV2_ATOM_BODY_CONST(value)));
    }
  }

  void workerLoop() {
    std::unique_lock<std::mutex> lock(jobsMutex_);
    for (;;) {
      jobsReady_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      std::vector<std::vector<std::uint8_t>> jobs;
      jobs.swap(jobs_);
      working_ = true;
      lock.unlock();
      // Responses are not collected: the plug-in tells its loads through run().
      for (auto& job : jobs)
        worker_->work(handle(), ignoreResponse, this, static_cast<std::uint32_t>(job.size()),
                      job.data());
      lock.lock();
      working_ = false;
      jobsDone_.notify_all();
    }
  }
  static LV2_Worker_Status ignoreResponse(LV2_Worker_Respond_Handle, std::uint32_t, const void*) {
    return LV2_WORKER_SUCCESS;
  }

  World& world_;
  LV2_URID_Map* forgeMap_ = nullptr;
  LV2_Atom_Forge forge_{};
  LV2_Atom_Forge_Frame controlFrame_{};
  LV2_Worker_Schedule schedule_{};
  LV2_Log_Log log_{};
  std::mutex logMutex_;
  std::vector<std::string> logLines_;
  LV2_Feature mapFeature_{}, unmapFeature_{}, scheduleFeature_{}, logFeature_{};
  std::vector<const LV2_Feature*> features_, withoutWorker_;
  LilvInstance* instance_ = nullptr;
  const LV2_Worker_Interface* worker_ = nullptr;
  float values_[kNumPorts] = {};
  std::uint32_t atomBytes_ = 0;
  std::vector<std::uint64_t> controlBuffer_, notifyBuffer_;
  std::vector<float> scratch_;
  std::mutex jobsMutex_;
  std::condition_variable jobsReady_, jobsDone_;
  bool stopping_ = false, working_ = false;
  std::thread workerThread_;
  std::vector<std::vector<std::uint8_t>> jobs_, responses_;
  std::vector<std::string> notified_;
  bool notifyAlwaysSequence_ = true;
  int jobsRun_ = 0;
};

// The VST 2 build, driven as a host that sets the same values does.
class Vst2Reference {
 public:
  // zero: TARN Zero (TARN_ZERO_PLUGIN) instead of TARN.
  explicit Vst2Reference(float rate = 44100.0f, bool zero = false) {
    std::string error;
    loaded_ = host_.load(env(zero ? "TARN_ZERO_PLUGIN" : "TARN_PLUGIN"), error);
    if (!loaded_) return;
    host_.open();
    host_.setSampleRate(rate);
    host_.setBlockSize(512);
    host_.resume();
  }
  bool ok() const { return loaded_; }
  void setValue(std::int32_t index, float v) { host_.setParameter(index, v); }
  // The response as a host restores it: the checksum, then the path's cells.
  void setResponse(const std::string& path) {
    host_.setParameter(tarn::param::CheckSum, tarn::fileNameChecksum(path));
    const auto cells = tarn::encodeFileName(path);
    for (std::size_t k = 0; k < cells.size(); ++k)
      host_.setParameter(tarn::param::FirstFileName + static_cast<std::int32_t>(k), cells[k]);
  }
  Channels render(const Channels& input, const std::vector<std::uint32_t>& blocks) {
    const std::size_t frames = input[0].size();
    Channels out(2, std::vector<float>(frames, 0.0f));
    Channels in = input;
    std::size_t pos = 0, k = 0;
    while (pos < frames) {
      const std::size_t n = std::min<std::size_t>(blocks[k++ % blocks.size()], frames - pos);
      float* i[2] = {in[0].data() + pos, in[1].data() + pos};
      float* o[2] = {out[0].data() + pos, out[1].data() + pos};
      host_.processReplacing(i, o, static_cast<vst2::int32>(n));
      pos += n;
    }
    return out;
  }

 private:
  vsthost::VstHost host_;
  bool loaded_ = false;
};

}  // namespace lv2test
