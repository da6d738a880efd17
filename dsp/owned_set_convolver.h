// What both convolvers keep besides their levels: the store they take their
// prepared sets from, the set they own and convolve with (dsp/partition_set.h)
// and whether it may be used, the transform tables and the count of steps run.
#pragma once

#include <cstdint>

#include "dsp/convolver.h"
#include "dsp/transform_tables.h"
#include "dsp/wavfile.h"

class TOwnedSetConvolver : public TConvolver {
 public:
  void beginCall() override { setUsable_ = store_.SetIsCurrent(set_); }
  std::int32_t partitionsInUse() const override { return setUsable_ ? set_->N : -1; }
  std::int64_t stepsRun() const override { return steps_; }

 protected:
  explicit TOwnedSetConvolver(TWAVfile& store) : store_(store), set_(store.InitialEngineSet()) {}
  // [audio thread] Takes a newly published set, if there is one.
  void takePublishedSet() {
    if (store_.TakePublishedSet(set_)) setUsable_ = store_.SetIsCurrent(set_);
  }

  TWAVfile& store_;
  TPartitionSet* set_;  // the set the convolver owns and convolves with
  bool setUsable_ = false;
  const TTransformTables& tables_ = TransformTables();
  std::int64_t steps_ = 0;
};
