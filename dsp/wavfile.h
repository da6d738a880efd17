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
#include <functional>
#include <memory>
#include <string>

#include "dsp/eqcurve.h"

// One prepared response in the engine's form. For every partition p the
// non-redundant half of the EQ-weighted 16384-point spectra of the left
// response HL_p and the right response HR_p, as four planes of kStride floats:
// HL real, HL imaginary, HR real, HR imaginary. The 8193 entries hold one bin
// of every pair (k, 16384 - k) in the transform's bit-reversed order (see
// spectrum::BitReversedEntryBin); the other bin of a pair is the conjugate.
// The half sum and half difference spectra S_p and D_p are (HL_p + HR_p)/2 and
// (HL_p - HR_p)/2 (PartitionSpectrumBin gives them bin by bin).
struct TPartitionSet {
  static constexpr std::int32_t kPartitions = 118;
  static constexpr std::int32_t kBins = 8193;
  static constexpr std::int32_t kStride = 8200;  // kBins rounded up to a multiple of 8
  static constexpr std::int32_t kPartitionFloats = 4 * kStride;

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
  static constexpr std::int32_t kMaxIndex = 960000;           // highest sample index
  static constexpr std::int32_t kArrayLength = kMaxIndex + 1;  // 960001 samples per channel
  static constexpr std::int32_t kTableSize = 8193;             // FFT work tables ip, w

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
  // Loading thread: reads and checks the whole WAV file, then makes it the raw
  // response at hostRate (FillRawResponse). True when the file was taken; a
  // file that cannot be used (or a host rate below 1) leaves the store exactly
  // as it was, the response in force included. cut is always written (true
  // when the response was cut to the store's capacity); clip only on success
  // (a raw sample beyond +-1). After a true result: loaded and recalcNeeded
  // true, ready false.
  bool LoadFromFile(const std::string& fileName, std::int32_t hostRate, bool& cut, bool& clip);
  // Loading thread: the same, for callers that ignore cut and clip.
  bool LoadFromFile(const std::string& fileName, std::int32_t hostRate);
  // Any thread: whether the named file exists and can be opened for reading.
  bool CanLoadFromFile(const std::string& fileName) const;

  // What the record keeps of a response besides its samples.
  struct RawResponseInfo {
    std::int32_t highestIndex = -1;  // number_of_Stereo_Samples: -1 (no frames) .. kMaxIndex
    float sampleRate = 44100.0f;     // the host rate the samples are at
    float fileSampleRate = 0.0f;
    std::uint8_t channels = 0;
    std::string fileName;
  };
  // Loading thread: makes a response the raw response, the way every load
  // does: Reset, all four response arrays zeroed, then `fill` writes the
  // samples into the left and right arrays (kArrayLength each), and the record
  // takes `info` (sampleRate with its maxAttackSamples). Afterwards loaded and
  // recalcNeeded are true and ready false.
  void FillRawResponse(const RawResponseInfo& info,
                       const std::function<void(float* left, float* right)>& fill);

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
  // The steps of Prepare, in the order it runs them.
  bool InputsUnchanged(const float* eqValues, float attackLevel, float attackTime,
                       float envelope, float length, float stereo) const;
  void KeepInputs(const float* eqValues, float attackLevel, float attackTime, float envelope,
                  float length, float stereo);
  float MeasureRaw(std::int32_t last);  // sets energy, returns the peak
  void ShapeSamples(std::int32_t last, float attackLevel, float attackTime, float envelope,
                    float length);
  void SetAutoGain(float peak);
  void ClearTail(std::int32_t last);
  void MixResponseWidth(std::int32_t last, float stereo);
  std::int32_t PartitionCount(float length) const;
  void ComputeBinGains(const float* eqValues);
  void FillPartitions(TPartitionSet& target, std::int32_t n);
  void PublishFreeSet();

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
