#include "dsp/partition_set.h"

void TPartitionHandover::Attach(int k, float* data, float* early) {
  sets_[k].data = data;
  sets_[k].early = early;
  sets_[k].N = 0;
  sets_[k].epoch = 0;
}

bool TPartitionHandover::Take(TPartitionSet*& current) {
  if ((published_.load(std::memory_order_acquire) & kFresh) == 0) return false;
  const auto mine = static_cast<std::uint32_t>(current - sets_);
  const std::uint32_t taken = published_.exchange(mine, std::memory_order_acq_rel);
  current = &sets_[taken & 0xFFu];
  return true;
}

void TPartitionHandover::Publish() {
  // The filled set goes to the published slot; whatever was there (a set the
  // engine has given back, or one it never took) becomes free.
  const std::uint32_t filled = free_;
  sets_[filled].epoch = epoch_.load(std::memory_order_acquire);
  const std::uint32_t previous = published_.exchange(filled | kFresh, std::memory_order_acq_rel);
  free_ = previous & 0xFFu;
  lastPublished_ = &sets_[filled];
}
