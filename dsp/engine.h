// The convolution engine: the audio path of the plug-in. It walks the host's
// blocks frame by frame: a 16384-sample dry delay line, a predelay tap and an
// input width mix feeding 8192-sample blocks, each block transformed with both
// channels packed into one complex transform, multiplied with the prepared
// partition spectra and transformed back, the work of a block spread over the
// samples of the next block. Dry and wet gains ramp over 5512 samples; the sum
// is clamped to +-1.
//
// Real-time contract: all memory is taken in the constructor; process() never
// allocates, locks, waits or makes a system call. Work that another thread asks
// for (clearing the buffers, starting a ramp, resetting the gains) is posted as
// an atomic request and carried out by the engine at its next sample.
#pragma once

#include <atomic>
#include <cstdint>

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
};

class TConvolutionEngine {
 public:
  static constexpr std::int32_t kLatency = 16384;
  static constexpr std::int32_t kRampLength = 5512;

  // Any thread, once. `sampleRate` sets the meters' decay (half in 0.3 s).
  TConvolutionEngine(EngineInputs& inputs, TWAVfile& store, std::int32_t sampleRate = 44100);
  ~TConvolutionEngine();
  TConvolutionEngine(const TConvolutionEngine&) = delete;
  TConvolutionEngine& operator=(const TConvolutionEngine&) = delete;

  // Audio thread. replacing: overwrite outputs; otherwise add to them.
  void process(const float* const* inputs, float* const* outputs, std::int32_t frames,
               bool replacing);

  // Any thread; carried out before the engine's next sample.
  void startDryRamp();
  void startWetRamp();
  void requestClearBuffers();
  // clearBuffers, then both gains jump to their targets and the ramps end (host suspend).
  void requestSuspendReset();

  // User-interface thread, only while no processing runs (construction).
  void resetGainsNow();

  // Any thread: the meters and the clip flag for the editor.
  float wetPeak(int channel) const;
  float dryPeak(int channel) const;
  bool clipped() const;
  void clearClipped();

  // Any thread, for tests and displays.
  float dryGain() const;
  float wetGain() const;
  std::int32_t dryRampCount() const;
  std::int32_t wetRampCount() const;
};
