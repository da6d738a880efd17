// What both convolvers keep besides their levels: the store they take their
// prepared sets from, the set they own and convolve with (dsp/partition_set.h)
// and whether it may be used, the set they fade from while one response
// replaces another, the transform tables and the count of steps run.
#pragma once

#include <cstdint>

#include "dsp/convolver.h"
#include "dsp/transform_tables.h"
#include "dsp/wavfile.h"

class TOwnedSetConvolver : public TConvolver {
 public:
  void beginCall(bool holdSet) override {
    // A response being replaced plays on, withdrawn, until its successor is
    // taken (or the replacement ends with none waiting). A response withdrawn
    // otherwise stops at once.
    const bool current = store_.SetIsCurrent(set_, pair_);
    holding_ = !current && setUsable_ && (holdSet || (holding_ && store_.SetWaiting(set_, pair_)));
    setUsable_ = current || holding_;
  }
  std::int32_t partitionsInUse() const override { return setUsable_ ? set_->N : -1; }
  std::int64_t stepsRun() const override { return steps_; }

 protected:
  // pair: the store's pair of paths convolved (0 the direct, 1 the cross pair).
  TOwnedSetConvolver(TWAVfile& store, int pair)
      : store_(store), pair_(pair), set_(store.InitialEngineSet(pair)) {}
  // [audio thread] Takes a newly published set, if there is one.
  void takePublishedSet() {
    if (store_.TakePublishedSet(set_, pair_)) setUsable_ = store_.SetIsCurrent(set_, pair_);
  }
  // [audio thread] While holding a replaced response: takes its successor and
  // keeps the replaced set as fadeFrom_; true when a fade begins.
  bool takeSuccessor() {
    if (!store_.TakePublishedSetKeeping(set_, fadeFrom_, pair_)) return false;
    if (!store_.SetIsCurrent(set_, pair_)) {
      // Withdrawn already: a newer response is on its way.
      store_.ReleaseSet(set_, pair_);
      set_ = fadeFrom_;
      fadeFrom_ = nullptr;
      return false;
    }
    holding_ = false;
    setUsable_ = true;
    return true;
  }
  // [audio thread] Gives the set faded from back, if it is held.
  void releaseFadeFrom() {
    if (fadeFrom_) store_.ReleaseSet(fadeFrom_, pair_);
    fadeFrom_ = nullptr;
  }

  TWAVfile& store_;
  const int pair_;
  TPartitionSet* set_;  // the set the convolver owns and convolves with
  bool setUsable_ = false;
  // Whether set_ is a withdrawn response that plays on until its successor.
  bool holding_ = false;
  TPartitionSet* fadeFrom_ = nullptr;  // the replaced set, while a fade needs it
  const TTransformTables& tables_ = TransformTables();
  std::int64_t steps_ = 0;
};
