// The impulse-response store: the raw and the shaped response, the shaping
// values of the last preparation, and the prepared partition spectra that the
// convolution engine multiplies with.
//
// Memory: every array is allocated once in the constructor and never again.
// Its parts: the loading (wavfile_load.cpp), the preparation (wavfile.cpp:
// shaping with the envelope of response_envelope.h, the automatic gain, the
// EQ's bin gains, the convolver's prepared form), the hand-over of prepared
// sets to the engine (partition_set.h) and the views' snapshot
// (response_view.h).
//
// Thread tags on every operation and field (grep for them):
// - "[audio thread]": the engine's processing call; no allocation, lock, wait
//   or system call.
// - "[work thread]": the one thread at a time that loads or prepares; the
//   plug-in serialises loads and preparations with its work lock, and other
//   threads read these fields only while holding it. May allocate and read
//   files.
// - "[any thread]": atomics and pure functions; no allocation, lock or wait.
// - "[construction only]".
//
// Four paths: a four-channel file holds the paths left to left, left to right,
// right to left and right to right. The direct pair (left to left, right to
// right) is the response of channels 1 and 2 as for a stereo file; the cross
// pair (right to left, left to right) has arrays and prepared sets of its own,
// which the first four-channel load allocates (about 62 MB; the views' copy
// of them 7.7 MB more) and which stay with the store from then on. Each
// preparation prepares both pairs alike; the engine convolves the cross pair
// with the swapped input and adds it to the direct one.
//
// Views (response_view.h, response_view.cpp): every preparation publishes, when it
// has finished, the snapshot that the editor draws from, and a reset withdraws it. It
// costs one more copy of the shaped response (7.7 MB), allocated with the store.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dsp/convolver.h"
#include "dsp/eqcurve.h"
#include "dsp/layout.h"
#include "dsp/partition_set.h"
#include "dsp/resampler.h"
#include "dsp/response_envelope.h"
#include "dsp/response_view.h"
#include "dsp/transform_tables.h"

class TWAVfile {
 public:
  static constexpr std::int32_t kMaxIndex = layout::kMaxIndex;    // highest sample index
  static constexpr std::int32_t kArrayLength = kMaxIndex + 1;     // 960001 samples per channel

  // [construction only] The empty store (the state Reset leaves), with every
  // array allocated and zeroed, the EQ curve initialised, preparationCount 0.
  // Its preparations build the prepared form of the convolver of `kind`.
  explicit TWAVfile(EngineKind kind = EngineKind::Uniform);
  ~TWAVfile();
  TWAVfile(const TWAVfile&) = delete;
  TWAVfile& operator=(const TWAVfile&) = delete;

  // --- loading (implemented with the file import) ---------------------------

  // [work thread] Returns the store to its empty state. Calls WithdrawSpectra()
  // before it touches anything, so that the engine stops convolving with the
  // spectra of the previous response.
  void Reset();
  // [work thread] Reads and checks the whole WAV file, then makes it the raw
  // response at hostRate (FillRawResponse), converted as `conversion` says
  // (resampler.h; a file at the host's rate, and rates the converter does not
  // take, are mapped to the nearest frame). True when the file was taken; a
  // file that cannot be used (or a host rate below 1) leaves the store exactly
  // as it was, the response in force included. cut is always written (true
  // when the response was cut to the store's capacity); clip only on success
  // (a raw sample beyond +-1). After a true result: loaded and recalcNeeded
  // true, ready false.
  bool LoadFromFile(const std::string& fileName, std::int32_t hostRate, bool& cut, bool& clip,
                    RateConversion conversion = RateConversion::NearestSample);
  // Files of 1, 2 and 4 channels are taken; others are failed loads.
  static bool ChannelsTaken(std::int32_t channels) {
    return channels == 1 || channels == 2 || channels == 4;
  }
  // [work thread] The same, for callers that ignore cut and clip.
  bool LoadFromFile(const std::string& fileName, std::int32_t hostRate,
                    RateConversion conversion = RateConversion::NearestSample);
  // [any thread; may read files] Whether the named file is a regular file that
  // can be opened for reading.
  bool CanLoadFromFile(const std::string& fileName) const;

  // What the record keeps of a response besides its samples.
  struct RawResponseInfo {
    std::int32_t highestIndex = -1;  // number_of_Stereo_Samples: -1 (no frames) .. kMaxIndex
    float sampleRate = 44100.0f;     // the host rate the samples are at
    float fileSampleRate = 0.0f;
    std::uint8_t channels = 0;
    std::string fileName;
  };
  // [work thread] Makes a response the raw response, the way every load
  // does: Reset, all four response arrays zeroed, then `fill` writes the
  // samples into the left and right arrays (kArrayLength each), and the record
  // takes `info` (sampleRate with its maxAttackSamples). Afterwards loaded and
  // recalcNeeded are true and ready false.
  void FillRawResponse(const RawResponseInfo& info,
                       const std::function<void(float* left, float* right)>& fill);
  // [work thread] Allocates the cross pair's arrays and sets unless it has them;
  // false when memory ran out (nothing in force changes). Once it has them, a
  // FillRawResponse of 4 channels makes a four-path response, whose `fill`
  // writes rawIR[2] and rawIR[3] as well.
  bool EnsureCrossPair();

  // --- preparation -----------------------------------------------------------

  // [work thread] Shapes the raw response, computes autoGain and fills a free
  // partition set, which it then publishes for the engine. eqValues: 16 values,
  // the (position, gain) pairs of EQ points 1 to 8. Returns true when it
  // prepared, false when it skipped (nothing loaded, on hold, nothing changed).
  bool Prepare(const float* eqValues, float attackLevel, float attackTime, float envelope,
               float length, float stereo);
  // [any thread] The shaping gain of sample index i times scale (stereo
  // unused), and its envelope, with the record's sample count and attack length
  // (response_envelope.h).
  float EnvelopeGain(std::int32_t i, float scale, float attackLevel, float attackTime,
                     float envelope, float length, float stereo) const;
  TEnvelopePoint EnvelopeAt(std::int32_t i, float attackLevel, float attackTime, float envelope,
                            float length) const;

  // [work thread] Makes every prepared set unusable for the engine (ready
  // false, the reset epoch advanced) and takes the response off the views.
  // Reset calls it.
  void WithdrawSpectra();

  // --- response views (response_view.cpp) ------------------------------------
  // [any non-audio thread; locks the view] The view the last preparation published,
  // held whole until the lock goes (see TResponseViewLock). It is the views' only
  // source: a preparation on the host's thread rewrites shapedIR and the shaping
  // values while the editor paints.
  TResponseViewLock LockView() const { return TResponseViewLock(viewMutex_, view_); }

  // --- engine side -------------------------------------------------------------

  // [any thread] The kind of convolver the preparations are for.
  EngineKind Kind() const { return kind_; }

  // [audio thread] If a set was published since the last call, exchanges it
  // with `current` (the set the engine owns) and returns true. Never waits.
  bool TakePublishedSet(TPartitionSet*& current) { return handover_.Take(current); }
  // [audio thread] The same, keeping the set owned so far as `kept` until
  // ReleaseSet (the engine fades from one response to the next).
  bool TakePublishedSetKeeping(TPartitionSet*& current, TPartitionSet*& kept) {
    return handover_.TakeKeeping(current, kept);
  }
  void ReleaseSet(TPartitionSet* set) { handover_.Release(set); }
  // [any thread] Whether a published set waits for the engine.
  bool SetWaiting() const { return handover_.Waiting(); }
  // [any thread] Whether a set prepared in the current reset epoch may be used.
  bool SetIsCurrent(const TPartitionSet* set) const { return handover_.IsCurrent(set); }
  // [construction only] The engine's initial set.
  TPartitionSet* InitialEngineSet() { return handover_.Initial(); }
  // The same for a pair of paths: 0 the direct pair (as above), 1 the cross pair.
  // The cross sets travel with the direct ones: cross set k holds the cross pair
  // of the preparation whose direct pair is in direct set k, and the cross
  // convolver takes the cross set of the direct set taken last, which is current
  // while that one is and has four paths. So no block is convolved with the
  // paths of two preparations, however fast they follow each other.
  // [audio thread]
  bool TakePublishedSet(TPartitionSet*& current, int pair);
  bool TakePublishedSetKeeping(TPartitionSet*& current, TPartitionSet*& kept, int pair);
  void ReleaseSet(TPartitionSet* set, int pair) {
    if (pair == 0) handover_.Release(set);
  }
  // Whether a set waits for the convolver that holds `current`.
  bool SetWaiting(const TPartitionSet* current, int pair) const;
  bool SetIsCurrent(const TPartitionSet* set, int pair) const;
  // [construction only]
  TPartitionSet* InitialEngineSet(int pair) {
    return pair == 0 ? handover_.Initial() : &crossSets_[0];
  }

  // [work thread] The zero-latency convolver's prepared response of the last
  // preparation (channel 0 left, 1 right): PreparedLength() samples, the
  // EQ-weighted partitions transformed back and overlapped at their starts
  // (dsp/zero_convolver.h). Length 0 in a store made for the uniform kind.
  const float* PreparedResponse(int channel) const;
  // [work thread] Whether the response in the store has four paths (its cross
  // pair prepared with every preparation).
  bool FourPaths() const { return fourPaths_; }
  // [work thread] For tests and displays: the cross set most recently prepared.
  const TPartitionSet& LastPreparedCrossSet() const {
    return crossSets_[handover_.IndexOf(&handover_.LastPublished())];
  }
  std::int32_t PreparedLength() const { return preparedLength_; }

  // [work thread] The set most recently filled by Prepare (for tests and
  // displays; the engine may be reading it).
  const TPartitionSet& LastPreparedSet() const { return handover_.LastPublished(); }
  // [work thread] For tests: the sum (which = 0) or difference (which = 1)
  // spectrum of partition p of the last prepared set at bin k (0..16383), as the
  // pair (re, im).
  void PartitionSpectrumBin(std::int32_t p, int which, std::int32_t k, float& re,
                            float& im) const;

  // --- the record ----------------------------------------------------------------
  // rawIR[0] and shapedIR[0] are channel 1 (left), [1] channel 2 (right), each
  // kArrayLength floats. For a four-path response [0] is left to left, [1] right
  // to right, [2] right to left and [3] left to right; [2] and [3] are null until
  // the first four-channel load. The plain fields are [work thread]; the atomics are
  // [any thread], written by the work thread (holdPreparation by the owner that
  // counts the holds, before each preparation) and read by the engine and
  // displays.

  std::atomic<bool> loaded{false};  // [any thread]
  std::uint8_t channels = 0;        // [work thread], like every plain field below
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
  TEQCurve eqCurve;
  float maxAttackSamples = 44100.0f * 300.0f / 1000.0f;
  std::int32_t number_of_Stereo_Samples = 0;
  std::atomic<bool> ready{false};      // [any thread]
  std::atomic<float> autoGain{0.2f};  // [any thread]
  float* rawIR[4] = {nullptr, nullptr, nullptr, nullptr};
  float* shapedIR[4] = {nullptr, nullptr, nullptr, nullptr};
  std::atomic<std::int32_t> noOfusedFFTBuffers{0};  // [any thread]
  std::atomic<bool> holdPreparation{false};         // [any thread]
  std::atomic<std::int32_t> preparationCount{0};    // [any thread]

 private:
  // [work thread] The nearest-neighbour mapping of a load's frames (the first
  // `frames` of the interleaved samples) into the raw response; sets cut when
  // the mapped response exceeds the capacity. Returns the highest index filled.
  std::int32_t MapNearest(const std::vector<float>& samples, std::int32_t fileChannels,
                          std::int32_t frames, std::uint32_t fileRate, std::int32_t hostRate,
                          const std::string& path, bool& cut);
  // [work thread] The paths of the response in the store: 2 or 4.
  int Paths() const { return fourPaths_ ? 4 : 2; }
  // [work thread] The steps of Prepare, in the order it runs them.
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
  void FillPartitions(TPartitionSet& target, std::int32_t n, int pair);
  void FillZeroLatencyForm(TPartitionSet& target, std::int32_t n);
  void SegmentSpectrum(const float* left, const float* right, std::int32_t count,
                       std::int32_t block, float* half);

  struct Storage;
  const EngineKind kind_;
  const TTransformTables& tables_;  // the process's transform tables
  std::unique_ptr<Storage> storage_;
  TPartitionHandover handover_;
  // The cross pair's sets, paired by index with the direct ones; their arrays
  // attached by EnsureCrossPair, written only while the direct set of the same
  // index is the free one.
  TPartitionSet crossSets_[3];
  bool fourPaths_ = false;       // [work thread]
  bool crossAllocated_ = false;  // [work thread]
  // [audio thread] The index of the direct set the engine took last.
  int takenIndex_ = 0;
  float* work_ = nullptr;     // [work thread] 32768 floats: one packed complex transform
  float* binGains_ = nullptr; // [work thread] 8193 EQ weights of one preparation
  std::int32_t preparedLength_ = 0;  // [work thread]

  // [work thread] When a preparation has finished, copies the shaped
  // response and the values the views show into the view.
  void PublishView();
  // [work thread] The views show no response (and no file name) until the
  // next preparation.
  void WithdrawView();
  mutable std::mutex viewMutex_;
  TResponseView view_;  // guarded by viewMutex_
};
