// The uniform convolver: one partitioned level (dsp/partitioned_level.h) of
// 8192-sample blocks over the whole prepared response, latency 16384.
//
// The response in 8192-sample partitions, blocks of 8192 input samples, each
// block transformed with both channels packed into one complex transform,
// multiplied with the prepared partition spectra and transformed back, the
// work of a block spread over the samples of the next block. The schedule of
// a block with partitions 0 .. N: the forward transform in eight parts, the
// split into the ring, the products in groups of two partitions (the last
// group takes three when their count is odd), each group in four steps over a
// quarter of the bins each, the build of the packed spectrum, the inverse
// transform in eight parts and the scaling. That makes 23 to 255 steps at
// evenly spread block positions, at least 32 samples apart. One step costs at
// most half of one of the two largest radix-4 levels of the 16384-point
// transform, the remaining levels of a quarter of its data (in cache), the
// split, the build or the scaling of one block (each a sweep over one packed
// spectrum), or the products of two or three partitions over a quarter of the
// bins for both signals (a sweep over a quarter of two or three ring slots,
// partition spectra and the accumulator); so no processing call carries a
// whole transform, a call of up to 32 frames runs at most one step and a
// 64-frame call at most two.
//
// A response that replaces another while it plays (the other held, withdrawn,
// until the new one is published) is taken at a block start k with the ring of
// input spectra kept, so that the new response has its whole tail at once. The
// level then computes the block results of blocks k and k + 1 with both sets
// (its shadow, the old set's outputs), which makes those blocks' products,
// builds and inverse transforms twice as costly; the old response plays alone
// until the first block whose output is wholly the new set's (k + 2), where
// the two cross-fade linearly over switchfade::kLength samples.
#include <algorithm>
#include <memory>

#include "dsp/aligned.h"
#include "dsp/layout.h"
#include "dsp/owned_set_convolver.h"
#include "dsp/partitioned_level.h"
#include "dsp/switch_fade.h"

namespace {

class TUniformConvolver final : public TOwnedSetConvolver {
 public:
  TUniformConvolver(TWAVfile& store, int pair) : TOwnedSetConvolver(store, pair) {
    fadeStore_.allocate(3 * static_cast<std::size_t>(layout::kBlock));
    level_.allocate({.block = layout::kBlock,
                     .slots = layout::kRingSlots,
                     .productParts = 4,
                     .grain = 1,
                     .phase = 0},
                    tables_.ip, tables_.w);
  }

  std::int32_t latency() const override { return layout::kLatency; }

  std::int32_t beginSpan(bool convolveCall, bool& convolving) override {
    // A newly prepared set takes effect at a block start, before the block's
    // first step, so that a block is computed wholly with one response.
    if (level_.blockPos() == 0) {
      if (fadeBlock_ >= 0) nextFadeBlock();
      if (fadeBlock_ < 0) {
        if (holding_ && convolveCall) {
          if (takeSuccessor()) {
            level_.beginShadow(fadeFrom_->data, fadeFrom_->N);
            fadeBlock_ = 0;
          }
        } else {
          takePublishedSet();
        }
      }
    }
    convolving = convolveCall && setUsable_;
    if (!convolving && fadeBlock_ >= 0) endFade();
    if (convolving) steps_ += level_.runDueSteps(set_->data, set_->N);
    return level_.framesToEvent(convolving);
  }

  float* input() override { return level_.input(); }

  Wet wet(std::int32_t frames, bool) override {
    if (fadeBlock_ == 0 || fadeBlock_ == 1)
      return {{level_.shadowCurrent(0), level_.shadowCurrent(1)},
              {level_.shadowPrevious(0), level_.shadowPrevious(1)}};
    const Wet now = {{level_.current(0), level_.current(1)},
                     {level_.previous(0), level_.previous(1)}};
    if (fadeBlock_ != 2 || level_.blockPos() >= switchfade::kLength) return now;
    float* const mixed[2] = {fadeStore_.data(), fadeStore_.data() + layout::kBlock};
    for (int c = 0; c < 2; ++c)
      switchfade::Mix(level_.shadowCurrent(c), level_.shadowPrevious(c), now.a[c], now.b[c],
                      level_.blockPos(), frames, mixed[c]);
    const float* silence = fadeStore_.data() + 2 * layout::kBlock;
    return {{mixed[0], mixed[1]}, {silence, silence}};
  }

  void advance(std::int32_t frames) override { level_.advance(frames); }
  void clear() override {
    endFade();
    level_.clear();
  }
  void restart() override {
    endFade();
    level_.restart();
  }

 private:
  // At a block start during a fade: the old set is needed no more once the
  // results of blocks k and k + 1 are made; the fade ends with block k + 2.
  void nextFadeBlock() {
    ++fadeBlock_;
    if (fadeBlock_ == 2) {
      level_.endShadow();
      releaseFadeFrom();
    } else if (fadeBlock_ == 3) {
      fadeBlock_ = -1;
    }
  }
  void endFade() {
    level_.endShadow();
    releaseFadeFrom();
    fadeBlock_ = -1;
  }

  TPartitionedLevel level_;
  // The block of a fade since the take (0 .. 2), -1 when none runs.
  std::int32_t fadeBlock_ = -1;
  // Two channels of mixed wet signal, then a block of silence.
  TAlignedFloats fadeStore_;
};

}  // namespace

std::unique_ptr<TConvolver> MakeUniformConvolver(TWAVfile& store, int pair) {
  return std::make_unique<TUniformConvolver>(store, pair);
}
