// The uniform convolver: one partitioned level of 8192-sample blocks over the
// whole prepared response, latency 16384 (the schedule is described in
// dsp/engine.h).
#include <memory>

#include "dsp/layout.h"
#include "dsp/owned_set_convolver.h"
#include "dsp/partitioned_level.h"

namespace {

class TUniformConvolver final : public TOwnedSetConvolver {
 public:
  explicit TUniformConvolver(TWAVfile& store) : TOwnedSetConvolver(store) {
    level_.allocate({layout::kBlock, layout::kRingSlots, 4, 1, 0}, tables_.ip, tables_.w);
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
