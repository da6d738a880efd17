// The impulse-response store: the raw and the shaped response, the shaping
// values of the last preparation, and the prepared partition spectra that the
// convolution engine multiplies with.
//
// Memory: every array is allocated once in the constructor and never again.
// Hand-over: the prepared spectra live in three partition sets. The engine owns
// one (the set it convolves with), one is published for the engine to take at
// its next block start, and the preparation writes only into the third, which
// it then exchanges with the published slot in one atomic operation. A
// preparation therefore never rewrites spectra that the engine is reading.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "dsp/eqcurve.h"
#include "dsp/layout.h"

// One prepared response in the engine's form. For every partition p the
// non-redundant half of the EQ-weighted 16384-point spectra of the left
// response HL_p and the right response HR_p, as four planes of kStride floats:
// HL real, HL imaginary, HR real, HR imaginary. The 8193 entries hold one bin
// of every pair (k, 16384 - k) in the transform's bit-reversed order (see
// spectrum::BitReversedEntryBin); the other bin of a pair is the conjugate.
// The half sum and half difference spectra S_p and D_p are (HL_p + HR_p)/2 and
// (HL_p - HR_p)/2 (PartitionSpectrumBin gives them bin by bin).
struct TPartitionSet {
  static constexpr std::int32_t kPartitions = layout::kPartitions;
  static constexpr std::int32_t kBins = layout::kHalfBins;
  static constexpr std::int32_t kStride = layout::kStride;  // kBins rounded up to a multiple of 8
  static constexpr std::int32_t kPartitionFloats = layout::kPartitionFloats;

  float* data = nullptr;   // kPartitions * kPartitionFloats, 64-byte aligned
  std::int32_t N = 0;      // index of the last partition in use, 0..117
  std::uint32_t epoch = 0; // the store's reset epoch the set was prepared in

  const float* partition(std::int32_t p) const {
    return data + static_cast<std::ptrdiff_t>(p) * kPartitionFloats;
  }
  float* partition(std::int32_t p) {
    return data + static_cast<std::ptrdiff_t>(p) * kPartitionFloats;
  }
};

class TWAVfile {
 public:
  static constexpr std::int32_t kMaxIndex = layout::kMaxIndex;    // highest sample index
  static constexpr std::int32_t kArrayLength = kMaxIndex + 1;     // 960001 samples per channel
  static constexpr std::int32_t kTableSize = layout::kTableSize;  // FFT work tables ip, w

  // Any thread, once: the empty store (the state Reset leaves), with every
  // array allocated and zeroed, the EQ curve initialised, preparationCount 0.
  TWAVfile();
  ~TWAVfile();
  TWAVfile(const TWAVfile&) = delete;
  TWAVfile& operator=(const TWAVfile&) = delete;

  // --- loading (implemented with the file import) ---------------------------

  // Loading thread (serialised with Prepare by the caller): returns the store
  // to its empty state. Calls WithdrawSpectra() before it touches anything, so
  // that the engine stops convolving with the spectra of the previous response.
  void Reset();
  // Loading thread: Reset, then read the WAV file into rawIR at hostRate.
  // True when the file was read. cut is always written (true when the response
  // was cut to the store's capacity); clip only on success (a raw sample beyond
  // +-1). After a true result: loaded and recalcNeeded true, ready false.
  bool LoadFromFile(const std::string& fileName, std::int32_t hostRate, bool& cut, bool& clip);
  // Loading thread: the same, for callers that ignore cut and clip.
  bool LoadFromFile(const std::string& fileName, std::int32_t hostRate);
  // Any thread: whether the named file exists and can be opened for reading.
  bool CanLoadFromFile(const std::string& fileName) const;

  // --- preparation -----------------------------------------------------------

  // Preparing thread (one caller at a time, serialised with loads by the
  // caller): shapes the raw response, computes autoGain and fills a free
  // partition set, which it then publishes for the engine. eqValues: 16 values,
  // the (position, gain) pairs of EQ points 1 to 8. Returns true when it
  // prepared, false when it skipped (nothing loaded, on hold, nothing changed).
  bool Prepare(const float* eqValues, float attackLevel, float attackTime, float envelope,
               float length, float stereo);
  // Any thread: the shaping gain of sample index i times scale (stereo unused).
  float EnvelopeGain(std::int32_t i, float scale, float attackLevel, float attackTime,
                     float envelope, float length, float stereo) const;

  // The shaping of sample index i without the sample: EnvelopeGain(i, scale)
  // is level * scale * fade, evaluated in that order.
  struct EnvelopePoint {
    double level;
    double fade;
  };
  // Any thread.
  EnvelopePoint EnvelopeAt(std::int32_t i, float attackLevel, float attackTime, float envelope,
                           float length) const;

  // Loading thread: makes every prepared set unusable for the engine (ready
  // false, the reset epoch advanced). Reset calls it.
  void WithdrawSpectra();

  // --- engine side -------------------------------------------------------------

  // Audio thread: if a set was published since the last call, exchanges it
  // with `current` (the set the engine owns) and returns true. Never waits.
  bool TakePublishedSet(TPartitionSet*& current);
  // Any thread: whether a set prepared in the current reset epoch may be used.
  bool SetIsCurrent(const TPartitionSet* set) const {
    return set != nullptr && set->epoch == epoch_.load(std::memory_order_acquire);
  }
  // Constructor only, for the engine's construction: the engine's initial set.
  TPartitionSet* InitialEngineSet() { return &sets_[0]; }

  // The set most recently filled by Prepare (for tests and displays on the
  // preparing thread; the engine may be reading it).
  const TPartitionSet& LastPreparedSet() const { return *lastPrepared_; }
  // Preparing thread, for tests: the sum (which = 0) or difference (which = 1)
  // spectrum of partition p of the last prepared set at bin k (0..16383), as the
  // pair (re, im).
  void PartitionSpectrumBin(std::int32_t p, int which, std::int32_t k, float& re,
                            float& im) const;

  // --- the record ----------------------------------------------------------------
  // rawIR[0] and shapedIR[0] are channel 1 (left), [1] channel 2 (right), each
  // kArrayLength floats.

  std::atomic<bool> loaded{false};
  std::uint8_t channels = 0;
  float ir_length_in_seconds = 0.0f;
  float sampleRate = 44100.0f;
  float fileSampleRate = 0.0f;
  std::string fileName;
  float energy = 0.0f;
  bool recalcNeeded = true;
  float lastEnvelope = 5.0f;
  float lastLength = 0.0f;
  float lastStereo = 0.0f;
  float lastAttackTime = 0.0f;
  float lastAttackLevel = 0.0f;
  float lastEQ[16] = {};
  std::int32_t ip[kTableSize] = {};
  float w[kTableSize] = {};
  TEQCurve eqCurve;
  float maxAttackSamples = 44100.0f * 300.0f / 1000.0f;
  std::int32_t number_of_Stereo_Samples = 0;
  std::atomic<bool> ready{false};
  std::atomic<float> autoGain{0.2f};
  float* rawIR[2] = {nullptr, nullptr};
  float* shapedIR[2] = {nullptr, nullptr};
  std::atomic<std::int32_t> noOfusedFFTBuffers{0};
  std::atomic<bool> holdPreparation{false};
  std::atomic<std::int32_t> preparationCount{0};

 private:
  struct Storage;
  std::unique_ptr<Storage> storage_;
  TPartitionSet sets_[3];
  // Published slot: index of a set (0..2) plus kFresh when the engine has not
  // taken it yet.
  static constexpr std::uint32_t kFresh = 0x100u;
  std::atomic<std::uint32_t> published_{1};
  std::uint32_t freeSet_ = 2;  // owned by the preparing thread
  TPartitionSet* lastPrepared_ = nullptr;
  std::atomic<std::uint32_t> epoch_{1};
  float* work_ = nullptr;     // 32768 floats: one packed complex transform
  float* binGains_ = nullptr; // 8193 EQ weights of one preparation
};
