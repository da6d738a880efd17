#include "dsp/partition_set.h"

void TPartitionHandover::Attach(int k, float* data, float* early) {
  sets_[k].data = data;
  sets_[k].early = early;
  sets_[k].N = 0;
  sets_[k].epoch = 0;
}

bool TPartitionHandover::Take(TPartitionSet*& current) {
  // The preparation may take a published set back meanwhile (Free): the
  // exchange holds only for the value seen.
  const auto mine = static_cast<std::uint32_t>(current - sets_);
  std::uint32_t slot = published_.load(std::memory_order_acquire);
  while ((slot & kFresh) != 0)
    if (published_.compare_exchange_weak(slot, mine, std::memory_order_acq_rel,
                                         std::memory_order_acquire)) {
      current = &sets_[slot & 0xFFu];
      return true;
    }
  return false;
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

bool TPartitionHandover::TakeKeeping(TPartitionSet*& current, TPartitionSet*& kept) {
  std::uint32_t slot = published_.load(std::memory_order_acquire);
  while ((slot & kFresh) != 0)
    if (published_.compare_exchange_weak(slot, kEmpty, std::memory_order_acq_rel,
                                         std::memory_order_acquire)) {
      kept = current;
      current = &sets_[slot & 0xFFu];
      return true;
    }
  return false;
}

void TPartitionHandover::Release(TPartitionSet* set) {
  // The engine holds two sets: the third is in the published slot, with the
  // preparation or given back before; so where the slot is taken, the other
  // place is free.
  const auto index = static_cast<std::uint32_t>(set - sets_);
  std::uint32_t expected = kEmpty;
  if (!published_.compare_exchange_strong(expected, index, std::memory_order_acq_rel))
    returned_.store(index, std::memory_order_release);
}

TPartitionSet& TPartitionHandover::Free() {
  // After a publication that found the slot empty the preparation has no set
  // of its own: it takes the one given back, or the published one (taken or
  // not: a newer preparation replaces it). One of them holds a set, since the
  // engine holds two at most.
  while (free_ == kEmpty) {
    const std::uint32_t back = returned_.exchange(kEmpty, std::memory_order_acq_rel);
    if (back != kEmpty) {
      free_ = back;
      break;
    }
    std::uint32_t slot = published_.load(std::memory_order_acquire);
    if (slot != kEmpty &&
        published_.compare_exchange_strong(slot, kEmpty, std::memory_order_acq_rel))
      free_ = slot & 0xFFu;
  }
  return sets_[free_];
}
