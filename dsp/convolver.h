// The convolution part of the engine, apart from the mix: what turns the
// convolution input (the predelayed, width-mixed signal) into the wet signal.
// Two kinds share one interface, chosen when the instance is made: the uniform
// convolver (8192-sample partitions, latency 16384) and the zero-latency
// convolver (a direct head and partitions growing towards the tail). Each
// owns its prepared form, which the store builds off the audio thread for the
// kind it was made for and hands over through its three-set mechanism
// (dsp/wavfile.h).
//
// Every operation but construction runs on the audio thread: no allocation,
// lock, wait or system call. Everything is positioned by the stream's sample
// position, never by the host's calls, so that the wet signal is bit-identical
// whatever the host's block sizes.
#pragma once

#include <cstdint>
#include <memory>

class TWAVfile;

enum class EngineKind { Uniform, Zero };

class TConvolver {
 public:
  virtual ~TConvolver() = default;

  // Samples from an input sample to the first output sample it reaches.
  virtual std::int32_t latency() const = 0;
  // The offset of its blocks in use (see MakeConvolver); 0 for the uniform kind.
  virtual std::int32_t offset() const { return 0; }

  // At the start of a processing call: whether the prepared form held may be
  // used. `holdSet`: a response is being replaced, so the one in use plays on
  // (withdrawn) until its successor is taken; the two then cross-fade.
  virtual void beginCall(bool holdSet) = 0;
  // At the current stream position, before the next frames: takes a newly
  // published prepared form where the schedule allows, runs the work due here
  // and tells whether the next frames convolve (`convolveCall`: the call
  // wants the wet signal). Returns how many frames may run before the next
  // event, at least 1.
  virtual std::int32_t beginSpan(bool convolveCall, bool& convolving) = 0;
  // Where the convolution input of the next frames goes (no more than the
  // span): interleaved left and right pairs.
  virtual float* input() = 0;
  // The wet signal of the next `frames` frames, once their input is written:
  // for channel c and frame j, a[c][j] + b[c][j]. Silent unless convolving.
  struct Wet {
    const float* a[2];
    const float* b[2];
  };
  virtual Wet wet(std::int32_t frames, bool convolving) = 0;
  // Moves the stream position on by `frames` (no more than the span).
  virtual void advance(std::int32_t frames) = 0;
  // Every buffer silent: nothing of the earlier input plays after it.
  virtual void clear() = 0;
  // As a fresh convolver: every buffer silent and the stream position back at
  // its start (a host's suspend, after which the instance plays as a new one).
  virtual void restart() = 0;

  // The index of the last 8192-sample partition of the response in use, -1
  // when the convolver holds no usable prepared form.
  virtual std::int32_t partitionsInUse() const = 0;
  // Scheduled steps run since construction.
  virtual std::int64_t stepsRun() const = 0;
};

// Let the convolver pick its instance offset.
constexpr std::int32_t kAutomaticOffset = -1;

// [construction only] The convolver of `kind`, convolving with what `store`
// prepares (std::logic_error when the store was made for another kind).
// `offset`: where the zero-latency convolver's blocks start relative to the
// stream (rounded down to a multiple of 128 samples, taken mod 16384, the
// length of a pair of its last level's blocks); kAutomaticOffset gives the
// instances of a process different ones. The output does not depend on
// it beyond rounding; the uniform convolver has none. `pair`: the store's pair of
// paths it convolves with (0 the direct pair, 1 a four-path response's cross pair).
std::unique_ptr<TConvolver> MakeConvolver(EngineKind kind, TWAVfile& store,
                                          std::int32_t offset = kAutomaticOffset, int pair = 0);
