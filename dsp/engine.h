// The engine: the audio path of the plug-in. It is the mix, shared by both
// kinds of engine, around a convolver (dsp/convolver.h) that turns the
// convolution input into the wet signal. The instance picks the engine when it
// is made: it constructs its store with an EngineKind (Uniform: TARN's fixed
// 16384-sample latency; Zero: no latency) and the engine with the same kind,
// and reports latency() to the host.
//
// The mix walks the host's blocks in pieces that end where the convolver has
// its next event (a scheduled step, a block end) and where the delay line
// wraps: a 16384-sample delay line that serves the predelay tap (0 to 16383
// samples, whatever the convolver's latency) and delays the dry path by the
// convolver's latency, an input width mix that feeds the convolver, dry and
// wet gains that ramp over 5512 samples, the sum clamped to +-1, and the
// meters. Each piece is one pass over its frames (eight at a time where the
// processor has the vector units).
//
// Four paths: a second convolver of the same kind and block offset convolves
// the cross pair of a four-path response (dsp/wavfile.h) with the convolution
// input's channels swapped, and its wet signal is added to the first one's
// before the wet gain: left gets L * LL + R * RL, right R * RR + L * LR. It
// follows the stream with the first one whatever the response, and works only
// while a four-path response is in force. Its buffers come with the engine
// (about 16 MB); the cross pair's prepared sets with the store's first
// four-path load.
//
// The convolvers' schedules and their cost: dsp/uniform_convolver.cpp and
// dsp/zero_convolver.h.
//
// Real-time contract: all memory is taken in the constructor; process() never
// allocates, locks, waits or makes a system call. Work that another thread asks
// for (clearing the buffers, starting a ramp, the suspend reset) is posted as an
// atomic request and carried out by the engine at the start of its next call,
// in the order in which the requests were made. The parameter cells are read
// once per call. A response prepared meanwhile is taken over at the next block
// start, so every block result is computed wholly with one response; a block
// whose schedule did not complete (not convolving for part of it) leaves no
// result and no input spectrum behind. A response that replaces another while
// audio plays (EngineInputs::replacing) is taken over without a clear, and the
// two wet signals cross-fade. Input samples that are not finite count
// as silence, and every output sample is finite.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "dsp/aligned.h"
#include "dsp/convolver.h"
#include "dsp/layout.h"

class TWAVfile;

// The values the engine reads every sample. Owned by the plug-in object, written
// by any thread (relaxed), read by the audio thread.
struct EngineInputs {
  std::atomic<float> dry{1.0f};
  std::atomic<float> wet{0.5f};
  std::atomic<float> bypass{0.0f};
  std::atomic<float> muteDry{0.0f};
  std::atomic<float> stereoRouting{1.0f};
  std::atomic<float> autogainFactor{0.1f};
  std::atomic<std::int32_t> delaySamples{0};
  // 1 while a response file is read and prepared: the engine plays the dry path only.
  std::atomic<bool> loading{false};
  // 1 while a loaded response is replaced by another (set before loading): the
  // engine plays on with the one it has until the new one is prepared, then
  // cross-fades to it (dsp/switch_fade.h), the input's history kept.
  std::atomic<bool> replacing{false};
  // Counts the replacements begun, so that one made between two calls (as a
  // host that renders offline makes it) is seen as well.
  std::atomic<std::uint32_t> replacements{0};
};

class TConvolutionEngine {
 public:
  static constexpr std::int32_t kRampLength = layout::kRampLength;
  // The delay line's length, which serves the uniform engine's latency, and
  // the predelay's range: 0 .. kMaxDelay samples, whatever the kind.
  static constexpr std::int32_t kDelayLength = layout::kLatency;
  static constexpr std::int32_t kMaxDelay = kDelayLength - 1;

  // Any thread, once. `sampleRate` sets the meters' decay (half in 0.3 s).
  // `kind` must be the kind the store was made for (std::logic_error
  // otherwise); `offset` as for MakeConvolver (dsp/convolver.h).
  TConvolutionEngine(EngineInputs& inputs, TWAVfile& store, std::int32_t sampleRate = 44100,
                     EngineKind kind = EngineKind::Uniform,
                     std::int32_t offset = kAutomaticOffset);
  ~TConvolutionEngine();
  TConvolutionEngine(const TConvolutionEngine&) = delete;
  TConvolutionEngine& operator=(const TConvolutionEngine&) = delete;

  // Audio thread. replacing: overwrite outputs; otherwise add to them.
  void process(const float* const* inputs, float* const* outputs, std::int32_t frames,
               bool replacing);

  // Any thread; carried out at the start of the engine's next process call. A ramp
  // asked for before the first sample played since construction or the last suspend
  // reset is none: the new target is in force at once, as nothing sounded to ramp
  // from (with no latency a project restored before playback would let it be heard).
  void startDryRamp();
  void startWetRamp();
  void requestClearBuffers();
  // clearBuffers, the dry delay line cleared and the stream back at its start,
  // then both gains jump to the targets in force at this call and the ramps end
  // (host suspend). A ramp started after a sample played starts from there.
  void requestSuspendReset();

  // User-interface thread, only while no processing runs (construction).
  void resetGainsNow();

  // Any thread: samples from an input sample to its first output (dry and wet
  // alike): kLatency for the uniform engine, 0 for the zero-latency one.
  std::int32_t latency() const { return latency_; }
  EngineKind kind() const { return kind_; }

  // Any thread: the meters (channel 0 left, 1 right) and the clip flag for the
  // editor. A meter holds the highest magnitude of the wet or dry values
  // played, each decayed by its age (half in 0.3 s) and read as 0 below 0.001,
  // as of the end of the last processing call.
  float wetPeak(int channel) const;
  float dryPeak(int channel) const;
  bool clipped() const;
  void clearClipped();

  // Any thread, for tests and displays.
  float dryGain() const;
  float wetGain() const;
  std::int32_t dryRampCount() const;
  std::int32_t wetRampCount() const;

  // Any thread, for tests: the partition count (N) of the set in use, -1 when
  // the engine holds no usable set.
  std::int32_t partitionsInUse() const;
  // Any thread, for tests: how many scheduled steps have run since construction.
  std::int64_t stepsRun() const;

 private:
  // The most frames one pass of the mix takes: no convolver's span is longer
  // than a block of the uniform convolver.
  static constexpr std::int32_t kLongestPiece = layout::kBlock;

  struct Segment {
    const float* inL;
    const float* inR;
    float* outL;
    float* outR;
    float dryTarget, wetTarget, routing;
    std::int32_t delaySamples;
  };
  // Runs `count` samples within one span of the convolver.
  template <bool Replacing, bool Ramping, bool DelayedDry>
  bool runSamples(const Segment& seg, std::int32_t first, std::int32_t count, bool convolve);
  template <bool Replacing, bool Ramping, bool DelayedDry>
  bool runPiece(const Segment& seg, std::int32_t first, std::int32_t len, bool convolve);
  template <bool DelayedDry>
  bool runSpan(const Segment& seg, bool replacing, std::int32_t first, std::int32_t count,
               bool convolve);
  enum Request { kClearRequest, kSuspendRequest, kDryRampRequest, kWetRampRequest, kRequestKinds };
  void post(Request kind);
  void serviceRequests();
  void clearBuffers();
  float dryTarget() const;
  float wetTarget() const;
  void publishMeters();

  EngineInputs& inputs_;
  TWAVfile& store_;
  const EngineKind kind_;
  std::unique_ptr<TConvolver> convolver_;
  std::unique_ptr<TConvolver> cross_;  // the cross pair, on the swapped input
  const std::int32_t latency_;
  // [audio thread] Whether the cross convolver convolves in the current span.
  bool crossConvolving_ = false;

  // Heap buffers, allocated once: the delay line (left then right), the
  // per-sample gains of a ramping piece, and the meters' decay by age.
  TAlignedFloats delayStore_, scratchStore_, meterDecayStore_, wetSumStore_;
  // 3 x kLongestPiece: the four paths' wet sums, left and right, and silence.
  float* wetSum_ = nullptr;
  float* scratch_ = nullptr;  // 2 x kLongestPiece: the dry and wet gains of a ramping piece
  float* inputDelay_[2] = {nullptr, nullptr};
  std::int32_t delayPos_ = 0;

  float dryGain_ = 1.0f, wetGain_ = 0.5f;
  float dryGainStart_ = 1.0f, wetGainStart_ = 0.5f;
  std::int32_t dryRampCount_ = 0, wetRampCount_ = 0;
  // The replacements seen (EngineInputs::replacements).
  std::uint32_t replacementsSeen_ = 0;
  // Whether a sample was played since construction or the last suspend reset.
  bool playedSinceReset_ = false;
  float wetPeak_[2] = {0.0f, 0.0f};
  float dryPeak_[2] = {0.0f, 0.0f};

  // Requests from other threads, taken at the start of the next process call:
  // per kind the serial number of the latest one (0: none), so that they are
  // carried out in the order they were made; the suspend's gain targets.
  std::atomic<std::uint32_t> requestSerial_{0};
  std::atomic<std::uint32_t> requests_[kRequestKinds] = {};
  std::atomic<float> suspendDry_{1.0f}, suspendWet_{0.5f};

  // What the other threads read.
  std::atomic<float> wetPeakOut_[2];
  std::atomic<float> dryPeakOut_[2];
  std::atomic<bool> clipped_{false};
  std::atomic<float> dryGainOut_{1.0f}, wetGainOut_{0.5f};
  std::atomic<std::int32_t> dryRampOut_{0}, wetRampOut_{0};
  std::atomic<std::int32_t> partitionsOut_{-1};
  std::atomic<std::int64_t> stepsOut_{0};
};
