// One prepared response in a convolver's form, and the hand-over of such sets
// from the preparation to the engine.
//
// Hand-over: the prepared spectra live in three partition sets. The engine owns
// one (the set it convolves with), one is published for the engine to take at
// its next block start, and the preparation writes only into the third, which
// it then exchanges with the published slot in one atomic operation. A
// preparation therefore never rewrites spectra that the engine is reading. A
// reset advances the epoch: a set prepared before it is never used again.
// While the engine changes from one response to the next it convolves with two
// sets at once (TakeKeeping, Release): the published slot stays empty, and the
// preparation then writes into a set published but not yet taken, or into the
// one the engine gave back.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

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

  // The zero-latency convolver's set (dsp/zero_convolver.h) holds in `data`
  // the spectra of the 8192-sample partitions of its prepared response from
  // sample 16384 on (N of them, partitions 0 .. N - 1), and in `early` the
  // head taps and the smaller levels' spectra (zero::kEarlyFloats); the
  // uniform convolver's set has no early part.
  float* data = nullptr;   // kPartitions * kPartitionFloats, 64-byte aligned
  float* early = nullptr;
  std::int32_t N = 0;      // index of the last partition in use, 0..117
  std::uint32_t epoch = 0; // the store's reset epoch the set was prepared in
  // The response has four paths: the set of the same index among the store's
  // cross sets holds the cross pair of the same preparation.
  bool fourPaths = false;

  const float* partition(std::int32_t p) const {
    return data + static_cast<std::ptrdiff_t>(p) * kPartitionFloats;
  }
  float* partition(std::int32_t p) {
    return data + static_cast<std::ptrdiff_t>(p) * kPartitionFloats;
  }
};

class TPartitionHandover {
 public:
  // [construction only] Set k (0..2) over arrays the store allocated; the
  // engine starts with set 0.
  void Attach(int k, float* data, float* early);
  TPartitionSet* Initial() { return &sets_[0]; }
  // [any thread] Set k, and the index of a set of this hand-over.
  const TPartitionSet& At(int k) const { return sets_[k]; }
  int IndexOf(const TPartitionSet* set) const { return static_cast<int>(set - sets_); }

  // [audio thread] If a set was published since the last call, exchanges it
  // with `current` (the set the engine owns) and returns true. Never waits.
  bool Take(TPartitionSet*& current);
  // [audio thread] As Take, but the engine keeps `current` too (it is passed
  // back in `kept`) until it gives it back with Release.
  bool TakeKeeping(TPartitionSet*& current, TPartitionSet*& kept);
  // [audio thread] Gives back a set kept by TakeKeeping (or a taken one
  // the engine will not use). Never waits.
  void Release(TPartitionSet* set);
  // [any thread] Whether a published set waits for the engine.
  bool Waiting() const { return (published_.load(std::memory_order_acquire) & kFresh) != 0; }
  // [any thread] Whether a set prepared in the current epoch may be used.
  bool IsCurrent(const TPartitionSet* set) const {
    return set != nullptr && set->epoch == epoch_.load(std::memory_order_acquire);
  }

  // [work thread] The set the next preparation fills, stamped with the
  // current epoch by Publish, which hands it to the engine.
  TPartitionSet& Free();
  void Publish();
  // [work thread] Every set prepared so far becomes unusable.
  void Withdraw() { epoch_.fetch_add(1, std::memory_order_acq_rel); }
  // [work thread] The set most recently published (the engine may be reading it).
  const TPartitionSet& LastPublished() const { return *lastPublished_; }

 private:
  TPartitionSet sets_[3];
  // Published slot: index of a set (0..2) plus kFresh when the engine has not
  // taken it yet, or kEmpty; the slot of a set given back while the
  // published one was there.
  static constexpr std::uint32_t kFresh = 0x100u;
  static constexpr std::uint32_t kEmpty = 0xFFu;
  std::atomic<std::uint32_t> published_{1};  // [any thread]
  std::atomic<std::uint32_t> returned_{kEmpty};  // [any thread]
  std::uint32_t free_ = 2;                   // [work thread]; kEmpty: none yet
  TPartitionSet* lastPublished_ = &sets_[1];
  std::atomic<std::uint32_t> epoch_{1};      // [any thread]; sets start at 0: never current
};
