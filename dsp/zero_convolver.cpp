// The zero-latency convolver (the schedule and its cost: dsp/zero_convolver.h).
#include "dsp/zero_convolver.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "dsp/aligned.h"
#include "dsp/layout.h"
#include "dsp/owned_set_convolver.h"
#include "dsp/partitioned_level.h"
#include "dsp/simd.h"
#include "dsp/switch_fade.h"

#if TARN_SIMD_AVX2
#include <immintrin.h>
#endif

namespace {

using zero::kHead;
using zero::kLevels;
using zero::kTick;

// The head's history: the kHead - 1 samples before the tick, then the tick's own.
constexpr std::int32_t kHistory = kHead - 1 + kTick;
// Instances made without an offset take the next of these steps (mod 16384):
// eight instances spread over a pair of the last level's blocks, about half
// of them in each block of the pair (so that the pairs' heavier first halves
// take turns), and off each other's block starts in every level.
constexpr std::int32_t kTailGrain = 32;
constexpr std::int32_t kOffsetStep = 19 * kTick;
std::atomic<std::int32_t> nextInstance{0};

// sum over j of taps[j] * x[j], for j = 0 .. kHead - 1, in one fixed order per
// path (the same for every frame, so that the block schedule changes nothing).
float headGeneric(const float* taps, const float* x) {
  float acc[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  for (std::int32_t j = 0; j < kHead; j += 4)
    for (int k = 0; k < 4; ++k) acc[k] += taps[j + k] * x[j + k];
  return (acc[0] + acc[1]) + (acc[2] + acc[3]);
}

#if TARN_SIMD_SSE
float headSse(const float* taps, const float* x) {
  using simd::load4;
  using simd::v4;
  v4 a0 = simd::splat(0.0f), a1 = a0;
  for (std::int32_t j = 0; j < kHead; j += 8) {
    a0 += load4(taps + j) * load4(x + j);
    a1 += load4(taps + j + 4) * load4(x + j + 4);
  }
  const v4 s = a0 + a1;
  return (s[0] + s[1]) + (s[2] + s[3]);
}
#endif

#if TARN_SIMD_AVX2
TARN_TARGET_AVX2 inline float sum8(__m256 s8) {
  const __m128 s4 = _mm_add_ps(_mm256_castps256_ps128(s8), _mm256_extractf128_ps(s8, 1));
  const __m128 s2 = _mm_add_ps(s4, _mm_movehl_ps(s4, s4));
  return _mm_cvtss_f32(_mm_add_ss(s2, _mm_shuffle_ps(s2, s2, 1)));
}

// Frames outputs from x, x + 1, ...: Frames frames at once share the loads of
// the taps; every frame's sum runs in the same order as for one frame alone.
template <int Frames>
TARN_TARGET_AVX2 inline void headAvx2(const float* taps, const float* x, float* out) {
  __m256 a0[Frames], a1[Frames];
  for (int f = 0; f < Frames; ++f) a0[f] = a1[f] = _mm256_setzero_ps();
  for (std::int32_t j = 0; j < kHead; j += 16) {
    const __m256 t0 = _mm256_loadu_ps(taps + j), t1 = _mm256_loadu_ps(taps + j + 8);
    for (int f = 0; f < Frames; ++f) {
      a0[f] = _mm256_fmadd_ps(t0, _mm256_loadu_ps(x + f + j), a0[f]);
      a1[f] = _mm256_fmadd_ps(t1, _mm256_loadu_ps(x + f + j + 8), a1[f]);
    }
  }
  for (int f = 0; f < Frames; ++f) out[f] = sum8(_mm256_add_ps(a0[f], a1[f]));
}

// Both channels' head outputs of `frames` frames.
TARN_TARGET_AVX2 void headFramesAvx2(const float* tapsL, const float* tapsR, const float* xL,
                                     const float* xR, float* outL, float* outR,
                                     std::int32_t frames) {
  std::int32_t j = 0;
  for (; j + 4 <= frames; j += 4) {
    headAvx2<4>(tapsL, xL + j, outL + j);
    headAvx2<4>(tapsR, xR + j, outR + j);
  }
  for (; j < frames; ++j) {
    headAvx2<1>(tapsL, xL + j, outL + j);
    headAvx2<1>(tapsR, xR + j, outR + j);
  }
}
#endif

void headFrames(const float* tapsL, const float* tapsR, const float* xL, const float* xR,
                float* outL, float* outR, std::int32_t frames) {
#if TARN_SIMD_AVX2
  if (simd::UseAvx2()) {
    headFramesAvx2(tapsL, tapsR, xL, xR, outL, outR, frames);
    return;
  }
#endif
#if TARN_SIMD_SSE
  if (simd::UseSse()) {
    for (std::int32_t j = 0; j < frames; ++j) {
      outL[j] = headSse(tapsL, xL + j);
      outR[j] = headSse(tapsR, xR + j);
    }
    return;
  }
#endif
  for (std::int32_t j = 0; j < frames; ++j) {
    outL[j] = headGeneric(tapsL, xL + j);
    outR[j] = headGeneric(tapsR, xR + j);
  }
}

// The levels' outputs added to the head's, level by level in order, each
// level's two parts first (as the uniform convolver sums them).
constexpr int kSummed = kLevels + 1;
static_assert(kSummed == 4, "addLevels names every level's parts");
void addLevels(float* __restrict sum, const float* const* a, const float* const* b,
               std::int32_t frames) {
  const float* __restrict a0 = a[0];
  const float* __restrict b0 = b[0];
  const float* __restrict a1 = a[1];
  const float* __restrict b1 = b[1];
  const float* __restrict a2 = a[2];
  const float* __restrict b2 = b[2];
  const float* __restrict a3 = a[3];
  const float* __restrict b3 = b[3];
  for (std::int32_t j = 0; j < frames; ++j)
    sum[j] = (((sum[j] + (a0[j] + b0[j])) + (a1[j] + b1[j])) + (a2[j] + b2[j])) + (a3[j] + b3[j]);
}

// Interleaved pairs into the two channels' histories.
void deinterleave(const float* __restrict in, float* __restrict left, float* __restrict right,
                  std::int32_t frames) {
  for (std::int32_t j = 0; j < frames; ++j) {
    left[j] = in[2 * j];
    right[j] = in[2 * j + 1];
  }
}

class TZeroConvolver final : public TOwnedSetConvolver {
 public:
  TZeroConvolver(TWAVfile& store, std::int32_t offset, int pair)
      : TOwnedSetConvolver(store, pair) {
    if (offset < 0) offset = nextInstance.fetch_add(1, std::memory_order_relaxed) * kOffsetStep;
    // Whole ticks, so that every level's blocks start on a tick.
    offset = offset / kTick * kTick % (2 * layout::kBlock);
    offset_ = offset;
    for (int l = 0; l < kLevels; ++l) {
      const std::int32_t block = zero::kLevelBlock[l];
      // The smaller levels do little per step: two product parts at most.
      levels_[l].allocate({.block = block,
                           .slots = zero::kLevelPartitions[l],
                           .productParts = block >= 2048 ? 2 : 1,
                           .grain = kTick,
                           .phase = offset % block,
                           .immediate = zero::kLevelImmediate[l]},
                          tables_.ip, tables_.w);
    }
    // The last level's steps keep their own positions (at least 32 samples
    // apart), so that a call of up to 32 frames runs at most one of them.
    tail_.allocate({.block = layout::kBlock,
                    .slots = layout::kRingSlots,
                    .productParts = 4,
                    .grain = kTailGrain,
                    .phase = offset,
                    .paired = true},
                   tables_.ip, tables_.w);
    buffers_.allocate(
        static_cast<std::size_t>(2 * kHistory + 2 * kTick + 2 * kTick + kTick + 2 * kTick));
    history_[0] = buffers_.data();
    history_[1] = history_[0] + kHistory;
    input_ = history_[1] + kHistory;
    sum_[0] = input_ + 2 * kTick;
    sum_[1] = sum_[0] + kTick;
    silence_ = sum_[1] + kTick;
    oldSum_[0] = silence_ + kTick;
    oldSum_[1] = oldSum_[0] + kTick;
  }

  std::int32_t latency() const override { return 0; }
  std::int32_t offset() const override { return offset_; }

  std::int32_t beginSpan(bool convolveCall, bool& convolving) override {
    if (fadePos_ >= kFadeEnd) endFade();
    if (fadePos_ < 0 && (idle_ || tail_.atSetBoundary())) {
      if (holding_ && convolveCall && !idle_) {
        if (takeSuccessor()) beginFade();
      } else {
        takePublishedSet();
      }
    }
    convolving = convolveCall && setUsable_;
    if (!convolving) {
      if (fadePos_ >= 0) endFade();
      idle_ = true;
      return kTick - tick_;
    }
    if (idle_) {
      clear();
      idle_ = false;
    }
    if (tick_ == 0)
      for (int l = 0; l < kLevels; ++l)
        steps_ += levels_[l].runDueSteps(set_->early + zero::levelOffset(l),
                                         zero::kLevelPartitions[l] - 1);
    // The spans end where the fade's phases change.
    std::int32_t span = kTick - tick_;
    if (fadePos_ >= 0) span = std::min(span, (fadePos_ < kFadeStart ? kFadeStart : kFadeEnd) -
                                                 fadePos_);
    const bool tail = set_->N > 0 || (fadePos_ >= 0 && fadeFrom_->N > 0);
    if (!tail) return span;
    steps_ += tail_.runDueSteps(set_->data, set_->N - 1);
    return std::min(span, tail_.framesToEvent(true));
  }

  float* input() override { return input_ + 2 * tick_; }

  Wet wet(std::int32_t frames, bool convolving) override {
    if (!convolving) return {{silence_, silence_}, {silence_, silence_}};
    const float* in = input_ + 2 * tick_;
    deinterleave(in, history_[0] + kHead - 1 + tick_, history_[1] + kHead - 1 + tick_, frames);
    const auto bytes = 2 * static_cast<std::size_t>(frames) * sizeof(float);
    for (auto& level : levels_) std::memcpy(level.input(), in, bytes);
    std::memcpy(tail_.input(), in, bytes);

    const float* taps = set_->early;
    headFrames(taps, taps + kHead, history_[0] + tick_, history_[1] + tick_, sum_[0], sum_[1],
               frames);
    for (int c = 0; c < 2; ++c) {
      const float* a[kSummed];
      const float* b[kSummed];
      for (int l = 0; l < kLevels; ++l) {
        a[l] = levels_[l].current(c);
        b[l] = levels_[l].previous(c);
      }
      a[kLevels] = tail_.current(c);
      b[kLevels] = tail_.previous(c);
      addLevels(sum_[c], a, b, frames);
    }
    if (fadePos_ < 0) return {{sum_[0], sum_[1]}, {silence_, silence_}};

    // The replaced response, from its own head taps and the levels' shadows.
    const float* oldTaps = fadeFrom_->early;
    headFrames(oldTaps, oldTaps + kHead, history_[0] + tick_, history_[1] + tick_, oldSum_[0],
               oldSum_[1], frames);
    for (int c = 0; c < 2; ++c) {
      const float* a[kSummed];
      const float* b[kSummed];
      for (int l = 0; l < kLevels; ++l) {
        a[l] = levels_[l].shadowCurrent(c);
        b[l] = levels_[l].shadowPrevious(c);
      }
      a[kLevels] = tail_.shadowCurrent(c);
      b[kLevels] = tail_.shadowPrevious(c);
      addLevels(oldSum_[c], a, b, frames);
    }
    if (fadePos_ < kFadeStart) return {{oldSum_[0], oldSum_[1]}, {silence_, silence_}};
    for (int c = 0; c < 2; ++c)
      switchfade::Mix(oldSum_[c], silence_, sum_[c], silence_, fadePos_ - kFadeStart, frames,
                      sum_[c]);
    return {{sum_[0], sum_[1]}, {silence_, silence_}};
  }

  void advance(std::int32_t frames) override {
    for (auto& level : levels_) level.advance(frames);
    tail_.advance(frames);
    if (fadePos_ >= 0) fadePos_ += frames;
    tick_ += frames;
    if (tick_ == kTick) {
      tick_ = 0;
      for (float* h : history_) std::memmove(h, h + kTick, (kHead - 1) * sizeof(float));
    }
  }

  void clear() override {
    endFade();
    for (auto& level : levels_) level.clear();
    tail_.clear();
    std::fill(buffers_.data(), buffers_.data() + buffers_.size(), 0.0f);
  }

  void restart() override {
    endFade();
    for (auto& level : levels_) level.restart();
    tail_.restart();
    std::fill(buffers_.data(), buffers_.data() + buffers_.size(), 0.0f);
    tick_ = 0;
    idle_ = true;
  }

 private:
  // A fade from the replaced response (fadeFrom_) to set_ begins at a
  // boundary of the last level, where every level starts a block: each level
  // computes its results with both sets from there on. The new response's
  // output is wholly its own after two blocks of the last level (its
  // latency), where the cross-fade starts.
  static constexpr std::int32_t kFadeStart = zero::kTailStart;
  static constexpr std::int32_t kFadeEnd = kFadeStart + switchfade::kLength;
  void beginFade() {
    for (int l = 0; l < kLevels; ++l)
      levels_[l].beginShadow(fadeFrom_->early + zero::levelOffset(l),
                             zero::kLevelPartitions[l] - 1);
    tail_.beginShadow(fadeFrom_->data, fadeFrom_->N - 1);
    fadePos_ = 0;
  }
  void endFade() {
    for (auto& level : levels_) level.endShadow();
    tail_.endShadow();
    releaseFadeFrom();
    fadePos_ = -1;
  }

  // Samples since a fade began, -1 when none runs.
  std::int32_t fadePos_ = -1;
  // Nothing convolved since the last span that did not convolve (or ever):
  // the buffers are cleared before convolving resumes.
  bool idle_ = true;
  std::int32_t offset_ = 0;
  TPartitionedLevel levels_[kLevels];
  TPartitionedLevel tail_;
  std::int32_t tick_ = 0;  // the stream position within its tick

  TAlignedFloats buffers_;
  float* history_[2] = {nullptr, nullptr};  // kHistory per channel
  float* input_ = nullptr;                  // one tick of interleaved input
  float* sum_[2] = {nullptr, nullptr};      // one tick of wet signal per channel
  float* silence_ = nullptr;                // one tick of zeros
  float* oldSum_[2] = {nullptr, nullptr};   // one tick of the replaced response's wet
};

}  // namespace

std::unique_ptr<TConvolver> MakeZeroConvolver(TWAVfile& store, std::int32_t offset, int pair) {
  return std::make_unique<TZeroConvolver>(store, offset, pair);
}
