// One uniformly partitioned convolution of stereo input with a prepared
// response segment: blocks of B samples, both channels packed into one complex
// transform of 2B points, a ring of the blocks' input spectra, and partitions
// of B samples. A block's result holds the whole linear convolution of the
// block with every partition and plays from two blocks after the block's
// start: the level's latency is 2B.
//
// An immediate level (for small B) instead does a completed block's whole
// work at once, with whole transforms, at the start of the next block, and
// its result plays from there: its latency is B.
//
// A paired level (for many partitions, whose spectra are read from memory
// rather than cache) takes the blocks two by two: the block after the first
// of a pair computes that block's result and, from the same spectra read
// once, the second block's products with every partition but the first; the
// block after the second adds the second block's product with the first
// partition. Each result keeps its time (latency 2B); every spectrum is read
// once per two blocks instead of once per block. A newly prepared response
// is then taken over only where a pair's work begins, at the start of its
// second block (atSetBoundary), so that both results use one response.
//
// The work of a completed block is otherwise spread over the next block in
// scheduled steps: the forward transform in parts, the split into the ring,
// the products in groups of two partitions (the last group takes three when
// their count is odd) and each group in `productParts` ranges of bins, the
// build of the packed spectrum, the inverse transform in parts and the
// scaling. Step s of S runs at the block position s * B / S rounded down to a
// multiple of the level's grain; steps that fall on the same position run
// together.
//
// Everything here runs on the audio thread once allocated: no allocation,
// lock or system call.
#pragma once

#include <cstdint>
#include <memory>

#include "dsp/aligned.h"

class TPartitionedLevel {
 public:
  struct Config {
    std::int32_t block;         // B: 2B a power of four from 16 points on
    std::int32_t slots;         // ring slots: the most partitions the level multiplies
    std::int32_t productParts;  // bin ranges per product group
    std::int32_t grain;         // step positions are multiples of it (a divisor of B)
    std::int32_t phase;         // the block position at the stream's first sample
                                // (paired: the position in its pair, up to 2B)
    bool immediate = false;     // the whole work at the block's start, latency B
    bool paired = false;        // blocks two by two, every spectrum read once a pair
  };

  // [construction only] Allocates every buffer. ip and w: transform tables
  // already built for 2B points or more, owned by the caller, read only.
  void allocate(const Config& config, const std::int32_t* ip, const float* w);

  // Floats of one half spectrum pair of the level (four planes of stride()).
  std::int32_t stride() const { return stride_; }
  std::int32_t partitionFloats() const { return 4 * stride_; }
  std::int32_t block() const { return block_; }
  std::int32_t transformBits() const { return bits_; }
  // Steps of a block with partitions 0 .. n.
  std::int32_t stepCount(std::int32_t n) const;

  // [audio thread] Every buffer silent; the block position stays.
  void clear();
  // [audio thread] As just allocated: every buffer silent, the block position
  // back at the configured phase.
  void restart();

  std::int32_t blockPos() const { return blockPos_; }
  // Where a newly prepared response may take over: a block start, and in a
  // paired level the start of a pair's second block.
  bool atSetBoundary() const { return blockPos_ == 0 && (!paired_ || secondOfPair_); }
  // [audio thread] Runs the steps due at this block position with the
  // partitions 0 .. n of `spectra` (consecutive half spectrum pairs); returns
  // how many ran.
  std::int32_t runDueSteps(const float* spectra, std::int32_t n);
  // [audio thread] Frames from here to the next step (when convolving) or
  // the block's end.
  std::int32_t framesToEvent(bool convolving) const {
    const std::int32_t end = convolving && nextStepPos_ > blockPos_ ? nextStepPos_ : block_;
    return end - blockPos_;
  }

  // [audio thread] Where the input of the next frames goes: interleaved left
  // and right pairs from the current block position, as many as remain before
  // the block's end.
  float* input() { return collectBlock_ + 2 * blockPos_; }
  // [audio thread] The level's output at the current block position for the
  // channel c: the sum of current[k] and previous[k] (k = 0, 1, ...).
  const float* current(int c) const { return outCurrent_ + c * size_ + blockPos_; }
  const float* previous(int c) const { return outPrevious_ + c * size_ + block_ + blockPos_; }
  // [audio thread] At a block start, before its first step: a second response
  // beside the one given to runDueSteps. From here on every block result is also computed with the
  // partitions 0 .. n of `spectra` (n may be -1: none) from the same input
  // spectra, into outputs of their own that start as copies of the level's
  // outputs, until endShadow. The steps of a block are scheduled for the larger
  // of the two partition counts. The spectra must stay as they are meanwhile.
  void beginShadow(const float* spectra, std::int32_t n);
  // [audio thread] No more shadow work; its outputs stay as they are (readable
  // until beginShadow or a clear).
  void endShadow() { shadow_ = false; }
  // [audio thread] The shadow's output at the current block position, as
  // current() and previous().
  const float* shadowCurrent(int c) const { return shadowCurrent_ + c * size_ + blockPos_; }
  const float* shadowPrevious(int c) const {
    return shadowPrevious_ + c * size_ + block_ + blockPos_;
  }
  // [audio thread] Moves on by `frames` (no further than the block's end).
  void advance(std::int32_t frames) {
    blockPos_ += frames;
    if (blockPos_ == block_) endBlock();
  }

 private:
  void endBlock();
  std::int32_t productSteps(std::int32_t n) const;
  void runStep(std::int32_t s, const float* spectra, std::int32_t n);
  void multiplyStep(float* accumulator, float* pairedSum, const float* spectra, std::int32_t n,
                    std::int32_t g, std::int32_t from, std::int32_t to);
  std::int32_t partBound(std::int32_t part) const;
  float* ringSlot(std::int32_t slot) {
    return ringStore_.data() + static_cast<std::ptrdiff_t>(slot) * 4 * stride_;
  }
  const float* partition(const float* spectra, std::int32_t p) const {
    return spectra + static_cast<std::ptrdiff_t>(p) * 4 * stride_;
  }

  std::int32_t block_ = 0, size_ = 0, bits_ = 0, stride_ = 0, slots_ = 0;
  std::int32_t passes_ = 0, parts_ = 1, grain_ = 1, phase_ = 0;
  bool immediate_ = false;
  bool paired_ = false;
  // Paired: whether the block now running is the second of its pair, so that
  // its steps are the first one's whole result and the partial products of
  // this one (else: the completion of the previous block's result).
  bool secondOfPair_ = false;
  float outputScale_ = 1.0f;
  const std::int32_t* ip_ = nullptr;
  const float* w_ = nullptr;

  // A "complex" buffer is 2B interleaved pairs; a ring slot and the
  // accumulator are half spectrum pairs of the left and right input.
  TAlignedFloats collectStore_, completeStore_, spareStore_, inverseStore_;
  TAlignedFloats ringStore_, accumulatorStore_, pairedStore_, outStore_;
  float* collectBlock_ = nullptr;
  float* completeBlock_ = nullptr;
  float* spareSpectrum_ = nullptr;
  float* inverseWork_ = nullptr;
  float* accumulator_ = nullptr;
  float* pairedSum_ = nullptr;  // paired: the products of the second block of a pair
  float* outNext_ = nullptr;  // 2 x 2B: left then right
  float* outCurrent_ = nullptr;
  float* outPrevious_ = nullptr;
  std::unique_ptr<bool[]> slotSilent_;

  // The shadow (beginShadow): its spectra and partitions, its accumulators,
  // inverse work and outputs, whether it works; whether the current block's
  // steps are scheduled with it, for how many partitions, and the count in use.
  TAlignedFloats shadowStore_;
  const float* shadowSpectra_ = nullptr;
  std::int32_t shadowN_ = -1;
  float* shadowAccumulator_ = nullptr;
  float* shadowPairedSum_ = nullptr;
  float* shadowInverse_ = nullptr;
  float* shadowNext_ = nullptr;
  float* shadowCurrent_ = nullptr;
  float* shadowPrevious_ = nullptr;
  bool shadow_ = false;
  bool shadowResultDone_ = false;
  bool scheduled_ = false;
  std::int32_t scheduleN_ = 0, blockN_ = 0;  // per ring slot: cleared since its last spectrum

  std::int32_t blockPos_ = 0;
  std::int32_t ringIndex_ = 0;
  std::int32_t stepNo_ = 0;
  std::int32_t nextStepPos_ = 0;
  // Whether this block's spectrum reached its ring slot and its result outNext_.
  bool spectrumDone_ = false;
  bool resultDone_ = false;
};
