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
#include <memory>

#include "dsp/layout.h"
#include "dsp/owned_set_convolver.h"
#include "dsp/partitioned_level.h"

namespace {

class TUniformConvolver final : public TOwnedSetConvolver {
 public:
  explicit TUniformConvolver(TWAVfile& store) : TOwnedSetConvolver(store) {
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
    if (level_.blockPos() == 0) takePublishedSet();
    convolving = convolveCall && setUsable_;
    if (convolving) steps_ += level_.runDueSteps(set_->data, set_->N);
    return level_.framesToEvent(convolving);
  }

  float* input() override { return level_.input(); }

  Wet wet(std::int32_t, bool) override {
    return {{level_.current(0), level_.current(1)}, {level_.previous(0), level_.previous(1)}};
  }

  void advance(std::int32_t frames) override { level_.advance(frames); }
  void clear() override { level_.clear(); }
  void restart() override { level_.restart(); }

 private:
  TPartitionedLevel level_;
};

}  // namespace

std::unique_ptr<TConvolver> MakeUniformConvolver(TWAVfile& store) {
  return std::make_unique<TUniformConvolver>(store);
}
