#include "dsp/partitioned_level.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "dsp/fft.h"
#include "dsp/spectrum_kernels.h"

namespace {

void zero(float* p, std::size_t count) { std::memset(p, 0, count * sizeof(float)); }

constexpr std::int32_t productGroups(std::int32_t n) { return n > 0 ? (n + 1) / 2 : 1; }

}  // namespace

void TPartitionedLevel::allocate(const Config& config, const std::int32_t* ip, const float* w) {
  block_ = config.block;
  size_ = 2 * block_;
  bits_ = 0;
  while ((1 << bits_) < size_) ++bits_;
  stride_ = (block_ + 1 + 7) / 8 * 8;
  slots_ = config.slots;
  parts_ = std::max(config.productParts, 1);
  grain_ = std::max(config.grain, 1);
  immediate_ = config.immediate;
  paired_ = config.paired;
  // An immediate level's transforms are one step each, and all its steps lie
  // at the block's start.
  passes_ = immediate_ ? 1 : cdftPassCount(2 * size_);
  if (immediate_) grain_ = block_;
  outputScale_ = 1.0f / static_cast<float>(size_);
  ip_ = ip;
  w_ = w;

  const auto complexFloats = static_cast<std::size_t>(2 * size_);
  collectStore_.allocate(complexFloats);
  completeStore_.allocate(complexFloats);
  spareStore_.allocate(complexFloats);
  inverseStore_.allocate(complexFloats);
  ringStore_.allocate(static_cast<std::size_t>(slots_) * 4 * static_cast<std::size_t>(stride_),
                      TAlignedFloats::Use::Streamed);
  accumulatorStore_.allocate(4 * static_cast<std::size_t>(stride_));
  if (paired_) pairedStore_.allocate(4 * static_cast<std::size_t>(stride_));
  outStore_.allocate(3 * complexFloats);
  // The shadow: accumulator, paired sum, inverse work, three outputs.
  shadowStore_.allocate(8 * static_cast<std::size_t>(stride_) + 4 * complexFloats);
  slotSilent_ = std::make_unique<bool[]>(static_cast<std::size_t>(slots_));
  collectBlock_ = collectStore_.data();
  completeBlock_ = completeStore_.data();
  spareSpectrum_ = spareStore_.data();
  inverseWork_ = inverseStore_.data();
  accumulator_ = accumulatorStore_.data();
  pairedSum_ = paired_ ? pairedStore_.data() : nullptr;
  outNext_ = outStore_.data();
  outCurrent_ = outNext_ + complexFloats;
  outPrevious_ = outCurrent_ + complexFloats;
  shadowAccumulator_ = shadowStore_.data();
  shadowPairedSum_ = shadowAccumulator_ + 4 * stride_;
  shadowInverse_ = shadowPairedSum_ + 4 * stride_;
  shadowNext_ = shadowInverse_ + complexFloats;
  shadowCurrent_ = shadowNext_ + complexFloats;
  shadowPrevious_ = shadowCurrent_ + complexFloats;
  phase_ = config.phase % (paired_ ? 2 * block_ : block_);
  restart();
}

void TPartitionedLevel::restart() {
  blockPos_ = phase_ % block_;
  ringIndex_ = stepNo_ = nextStepPos_ = 0;
  spectrumDone_ = resultDone_ = false;
  secondOfPair_ = phase_ >= block_;
  clear();
}

void TPartitionedLevel::clear() {
  const auto complexFloats = static_cast<std::size_t>(2 * size_);
  zero(accumulator_, 4 * static_cast<std::size_t>(stride_));
  if (paired_) zero(pairedSum_, 4 * static_cast<std::size_t>(stride_));
  zero(collectBlock_, complexFloats);
  zero(completeBlock_, complexFloats);
  // The transforms' work buffers too: a clear between a transform and the step
  // that reads its result must not let the result through.
  zero(spareSpectrum_, complexFloats);
  zero(inverseWork_, complexFloats);
  zero(outStore_.data(), outStore_.size());  // all three, whatever their roles now
  shadow_ = shadowResultDone_ = scheduled_ = false;
  zero(shadowStore_.data(), shadowStore_.size());
  // The ring is cleared lazily: a silent slot contributes nothing to the
  // accumulator until its next spectrum arrives.
  std::fill(slotSilent_.get(), slotSilent_.get() + slots_, true);
}

// A block ends: its spectrum and its result move on whether or not its
// schedule ran to the end, and what an unfinished schedule left is dropped.
void TPartitionedLevel::endBlock() {
  blockPos_ = 0;
  std::swap(collectBlock_, completeBlock_);
  // The new block's upper half is the zero padding of its transform.
  zero(collectBlock_ + 2 * block_, 2 * static_cast<std::size_t>(block_));
  stepNo_ = 0;
  nextStepPos_ = 0;
  if (!spectrumDone_) slotSilent_[ringIndex_] = true;
  if (++ringIndex_ == slots_) ringIndex_ = 0;
  if (immediate_) {
    // The block just ended plays from now on, once its steps have run: they
    // all run at this block position and write the whole result, and while
    // they do not (not convolving) nothing is played and every buffer is
    // cleared before convolving resumes.
    std::swap(outPrevious_, outCurrent_);
  } else {
    float* oldPrevious = outPrevious_;
    outPrevious_ = outCurrent_;
    outCurrent_ = outNext_;
    outNext_ = oldPrevious;
    if (!resultDone_) zero(outCurrent_, 2 * static_cast<std::size_t>(size_));
  }
  if (shadow_) {
    if (immediate_) {
      std::swap(shadowPrevious_, shadowCurrent_);
    } else {
      float* oldPrevious = shadowPrevious_;
      shadowPrevious_ = shadowCurrent_;
      shadowCurrent_ = shadowNext_;
      shadowNext_ = oldPrevious;
      if (!shadowResultDone_) zero(shadowCurrent_, 2 * static_cast<std::size_t>(size_));
    }
  }
  spectrumDone_ = resultDone_ = shadowResultDone_ = false;
  secondOfPair_ = !secondOfPair_;
}

void TPartitionedLevel::beginShadow(const float* spectra, std::int32_t n) {
  const auto complexFloats = static_cast<std::size_t>(2 * size_) * sizeof(float);
  std::memcpy(shadowNext_, outNext_, complexFloats);
  std::memcpy(shadowCurrent_, outCurrent_, complexFloats);
  std::memcpy(shadowPrevious_, outPrevious_, complexFloats);
  shadowSpectra_ = spectra;
  shadowN_ = n;
  shadowResultDone_ = false;
  shadow_ = true;
}

std::int32_t TPartitionedLevel::productSteps(std::int32_t n) const {
  // A pair's completion multiplies one partition only.
  return (paired_ && !secondOfPair_ ? 1 : productGroups(n)) * parts_;
}

std::int32_t TPartitionedLevel::stepCount(std::int32_t n) const {
  return 2 * passes_ + 3 + productSteps(n);
}

// Ranges of bins whose bounds are whole vectors, so that the parts give
// exactly the result of one sweep.
std::int32_t TPartitionedLevel::partBound(std::int32_t part) const {
  return part == parts_ ? stride_ : stride_ / 8 * part / parts_ * 8;
}

std::int32_t TPartitionedLevel::runDueSteps(const float* spectra, std::int32_t n) {
  // A block keeps the schedule it started with, whatever becomes of the shadow.
  if (stepNo_ == 0) {
    scheduled_ = shadow_;
    scheduleN_ = std::max(n, shadowN_);
  }
  blockN_ = scheduled_ ? scheduleN_ : n;
  const std::int32_t steps = stepCount(blockN_);
  std::int32_t ran = 0;
  while (stepNo_ < steps && blockPos_ == nextStepPos_) {
    runStep(stepNo_, spectra, n);
    ++ran;
    ++stepNo_;
    // After the last step the next position lies beyond the block.
    nextStepPos_ = stepNo_ < steps
                       ? static_cast<std::int32_t>(static_cast<std::int64_t>(stepNo_) * block_ /
                                                   steps / grain_ * grain_)
                       : block_;
  }
  return ran;
}

// The schedule of a block with partitions 0 .. n:
//   passes_ forward passes of the completed block (the first exchanges it
//     with the spare buffer first), then its split into the ring slot;
//   the products, partition p with the spectrum of the block p blocks back;
//   the build of the packed spectrum, passes_ inverse passes, the scaling into
//     outNext_.
void TPartitionedLevel::runStep(std::int32_t s, const float* spectra, std::int32_t n) {
  const std::int32_t complexFloats = 2 * size_;
  const std::int32_t products = productSteps(blockN_);
  // n < 0: no partitions, no result (the shadow's may be wanted).
  const bool main = n >= 0;
  const bool shadow = shadow_ && shadowN_ >= 0;
  if (s < passes_) {
    if (s == 0) std::swap(spareSpectrum_, completeBlock_);
    // The spectra stay in the transform's bit-reversed order: products are bin
    // by bin, so no permutation is needed on either side.
    if (immediate_)
      cdftToBitReversedOnTables(complexFloats, -1, spareSpectrum_, ip_, w_);
    else
      cdftToBitReversedPass(complexFloats, -1, spareSpectrum_, ip_, w_, s);
  } else if (s == passes_) {
    spectrum::SplitPackedBitReversed(spareSpectrum_, ringSlot(ringIndex_), stride_, bits_);
    slotSilent_[ringIndex_] = false;
    spectrumDone_ = true;
  } else if (s <= passes_ + products) {
    const std::int32_t unit = s - passes_ - 1;
    const std::int32_t g = unit / parts_;
    const std::int32_t part = unit % parts_;
    const std::int32_t from = partBound(part), to = partBound(part + 1);
    if (main) multiplyStep(accumulator_, pairedSum_, spectra, n, g, from, to);
    if (shadow)
      multiplyStep(shadowAccumulator_, shadowPairedSum_, shadowSpectra_, shadowN_, g, from, to);
  } else if (s == passes_ + products + 1) {
    const bool completion = paired_ && !secondOfPair_;
    if (main)
      spectrum::BuildPackedBitReversed(completion ? pairedSum_ : accumulator_, inverseWork_,
                                       stride_, bits_);
    if (shadow)
      spectrum::BuildPackedBitReversed(completion ? shadowPairedSum_ : shadowAccumulator_,
                                       shadowInverse_, stride_, bits_);
  } else if (s < 2 * passes_ + products + 2) {
    for (float* work : {main ? inverseWork_ : nullptr, shadow ? shadowInverse_ : nullptr}) {
      if (!work) continue;
      if (immediate_)
        cdftFromBitReversedOnTables(complexFloats, 1, work, ip_, w_);
      else
        cdftFromBitReversedPass(complexFloats, 1, work, ip_, w_, s - passes_ - products - 2);
    }
  } else {
    if (main) {
      float* const result = immediate_ ? outCurrent_ : outNext_;
      spectrum::UnpackScaled(inverseWork_, result, result + size_, size_, outputScale_);
      resultDone_ = true;
    }
    if (shadow) {
      float* const result = immediate_ ? shadowCurrent_ : shadowNext_;
      spectrum::UnpackScaled(shadowInverse_, result, result + size_, size_, outputScale_);
      shadowResultDone_ = true;
    }
  }
}

// Product group g of a block over the bins from .. to, for the partitions
// 0 .. n of `spectra`: partitions p and p + 1, and p + 2 in the last group
// when their count is odd; the first product starts the sum, a silent slot
// adds nothing. A group beyond the last of n (the block is scheduled for more
// partitions) does nothing.
void TPartitionedLevel::multiplyStep(float* accumulator, float* pairedSum, const float* spectra,
                                     std::int32_t n, std::int32_t g, std::int32_t from,
                                     std::int32_t to) {
  if (paired_ && !secondOfPair_) {
    // The completion of the pair's second block: its product with the
    // first partition joins the products with the others made before.
    if (g == 0 && !slotSilent_[ringIndex_]) {
      const float* x[1] = {ringSlot(ringIndex_)};
      const float* h[1] = {partition(spectra, 0)};
      spectrum::MultiplyGroup(pairedSum, x, h, 1, stride_, true, from, to);
    }
    return;
  }
  if (g >= productGroups(n)) return;
  const std::int32_t p = 2 * g;
  const std::int32_t last = g == productGroups(n) - 1 ? n : p + 1;
  const float* x[3];
  const float* h[3];
  std::int32_t count = 0;
  for (std::int32_t q = p; q <= last; ++q) {
    const std::int32_t slot = (ringIndex_ - q + slots_) % slots_;
    if (slotSilent_[slot]) continue;
    x[count] = ringSlot(slot);
    h[count] = partition(spectra, q);
    ++count;
  }
  bool accumulate = p > 0;
  if (p == 0 && (count == 0 || slotSilent_[ringIndex_])) {
    for (std::int32_t plane = 0; plane < 4; ++plane)
      zero(accumulator + plane * stride_ + from, static_cast<std::size_t>(to - from));
    accumulate = true;
  }
  if (count > 0)
    spectrum::MultiplyGroup(accumulator, x, h, count, stride_, accumulate, from, to);
  if (paired_) {
    // The same input spectra, while in cache, with the next partitions: the
    // pair's second block, whose input spectrum comes one block later,
    // meets each of them one partition further on.
    if (p == 0)
      for (std::int32_t plane = 0; plane < 4; ++plane)
        zero(pairedSum + plane * stride_ + from, static_cast<std::size_t>(to - from));
    // x holds the group's spectra in order: its first entries are those of
    // the partitions before the last one.
    const float* hn[3];
    std::int32_t countNext = 0;
    for (std::int32_t q = p; q <= last && q < n; ++q)
      if (!slotSilent_[(ringIndex_ - q + slots_) % slots_])
        hn[countNext++] = partition(spectra, q + 1);
    if (countNext > 0)
      spectrum::MultiplyGroup(pairedSum, x, hn, countNext, stride_, true, from, to);
  }
}
