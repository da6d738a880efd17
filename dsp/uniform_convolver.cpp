// The uniform convolver: one partitioned level of 8192-sample blocks over the
// whole prepared response, latency 16384 (the schedule is described in
// dsp/engine.h).
#include <memory>

#include "dsp/convolver.h"
#include "dsp/fft.h"
#include "dsp/layout.h"
#include "dsp/partitioned_level.h"
#include "dsp/simd.h"
#include "dsp/transform_tables.h"
#include "dsp/wavfile.h"

namespace {

class TUniformConvolver final : public TConvolver {
 public:
  explicit TUniformConvolver(TWAVfile& store) : store_(store), set_(store.InitialEngineSet()) {
    level_.allocate({layout::kBlock, layout::kRingSlots, 4, 1, 0}, tables_.ip, tables_.w);
  }

  std::int32_t latency() const override { return layout::kLatency; }

  void beginCall() override { setUsable_ = store_.SetIsCurrent(set_); }

  std::int32_t beginSpan(bool convolveCall, bool& convolving) override {
    // A newly prepared set takes effect at a block start, before the block's
    // first step, so that a block is computed wholly with one response.
    if (level_.blockPos() == 0 && store_.TakePublishedSet(set_))
      setUsable_ = store_.SetIsCurrent(set_);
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
  std::int32_t partitionsInUse() const override { return setUsable_ ? set_->N : -1; }
  std::int64_t stepsRun() const override { return steps_; }

 private:
  TWAVfile& store_;
  TPartitionSet* set_;  // the set the convolver owns and convolves with
  bool setUsable_ = false;
  TTransformTables tables_;
  TPartitionedLevel level_;
  std::int64_t steps_ = 0;
};

}  // namespace

std::unique_ptr<TConvolver> MakeUniformConvolver(TWAVfile& store) {
  return std::make_unique<TUniformConvolver>(store);
}
