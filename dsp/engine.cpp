#include "dsp/engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "dsp/fft.h"
#include "dsp/spectrum_kernels.h"
#include "dsp/wavfile.h"

namespace {

constexpr std::int32_t kComplexFloats = 2 * TConvolutionEngine::kSize;
constexpr std::int32_t kStride = TPartitionSet::kStride;
constexpr std::int32_t kHalfFloats = TPartitionSet::kPartitionFloats;
constexpr float kRampStep = 1.0f / 5512.0f;
constexpr float kOutputScale = 1.0f / 16384.0f;
constexpr float kMeterFloor = 0.001f;

void zero(float* p, std::size_t count) { std::memset(p, 0, count * sizeof(float)); }

}  // namespace

TConvolutionEngine::TConvolutionEngine(EngineInputs& inputs, TWAVfile& store,
                                       std::int32_t sampleRate)
    : inputs_(inputs), store_(store) {
  collectStore_.allocate(kComplexFloats);
  completeStore_.allocate(kComplexFloats);
  spareStore_.allocate(kComplexFloats);
  inverseStore_.allocate(kComplexFloats);
  ringStore_.allocate(static_cast<std::size_t>(kRingSlots) * kHalfFloats);
  accumulatorStore_.allocate(kHalfFloats);
  outStore_.allocate(3 * 2 * static_cast<std::size_t>(kSize));
  delayStore_.allocate(2 * static_cast<std::size_t>(kSize));
  scratchStore_.allocate(8 * static_cast<std::size_t>(kBlock));
  scratch_ = scratchStore_.data();
  collectBlock_ = collectStore_.data();
  completeBlock_ = completeStore_.data();
  spareSpectrum_ = spareStore_.data();
  inverseWork_ = inverseStore_.data();
  accumulator_ = accumulatorStore_.data();
  outNext_ = outStore_.data();
  outCurrent_ = outNext_ + 2 * kSize;
  outPrevious_ = outCurrent_ + 2 * kSize;
  inputDelay_[0] = delayStore_.data();
  inputDelay_[1] = inputDelay_[0] + kSize;
  set_ = store_.InitialEngineSet();

  // Build the transform tables and settle the processor check here, so that
  // the first block on the audio thread does neither.
  cdft(kComplexFloats, -1, inverseWork_, ip_, w_);
  zero(inverseWork_, kComplexFloats);
  (void)spectrum::MultiplyAccumulatePath();

  const double rate = sampleRate > 0 ? sampleRate : 44100;
  meterDecay_ = static_cast<float>(std::pow(0.5, 1.0 / (0.3 * rate)));
  for (int c = 0; c < 2; ++c) {
    wetPeakOut_[c].store(0.0f);
    dryPeakOut_[c].store(0.0f);
  }
  resetGainsNow();
}

TConvolutionEngine::~TConvolutionEngine() = default;

float TConvolutionEngine::dryTarget() const {
  return inputs_.dry.load(std::memory_order_relaxed) *
         (1.0f - inputs_.muteDry.load(std::memory_order_relaxed));
}
float TConvolutionEngine::wetTarget() const {
  return inputs_.wet.load(std::memory_order_relaxed) *
         (1.0f - inputs_.bypass.load(std::memory_order_relaxed)) *
         inputs_.autogainFactor.load(std::memory_order_relaxed);
}

void TConvolutionEngine::post(Request kind) {
  std::uint32_t serial = requestSerial_.fetch_add(1, std::memory_order_relaxed) + 1;
  if (serial == 0) serial = requestSerial_.fetch_add(1, std::memory_order_relaxed) + 1;
  requests_[kind].store(serial, std::memory_order_release);
}

void TConvolutionEngine::startDryRamp() { post(kDryRampRequest); }
void TConvolutionEngine::startWetRamp() { post(kWetRampRequest); }
void TConvolutionEngine::requestClearBuffers() { post(kClearRequest); }
void TConvolutionEngine::requestSuspendReset() {
  suspendDry_.store(dryTarget(), std::memory_order_relaxed);
  suspendWet_.store(wetTarget(), std::memory_order_relaxed);
  post(kSuspendRequest);
}

void TConvolutionEngine::resetGainsNow() {
  requests_[kDryRampRequest].store(0);
  requests_[kWetRampRequest].store(0);
  suspendDry_.store(dryTarget());
  suspendWet_.store(wetTarget());
  dryGain_ = dryGainStart_ = inputs_.dry.load(std::memory_order_relaxed);
  wetGain_ = wetGainStart_ = inputs_.wet.load(std::memory_order_relaxed);
  dryRampCount_ = wetRampCount_ = 0;
  publishMeters();
}

float TConvolutionEngine::wetPeak(int channel) const {
  return wetPeakOut_[channel & 1].load(std::memory_order_relaxed);
}
float TConvolutionEngine::dryPeak(int channel) const {
  return dryPeakOut_[channel & 1].load(std::memory_order_relaxed);
}
bool TConvolutionEngine::clipped() const { return clipped_.load(std::memory_order_relaxed); }
void TConvolutionEngine::clearClipped() { clipped_.store(false, std::memory_order_relaxed); }
float TConvolutionEngine::dryGain() const { return dryGainOut_.load(std::memory_order_relaxed); }
float TConvolutionEngine::wetGain() const { return wetGainOut_.load(std::memory_order_relaxed); }
std::int32_t TConvolutionEngine::dryRampCount() const {
  // A requested ramp counts from its full length until the engine starts it.
  if (requests_[kDryRampRequest].load(std::memory_order_acquire) != 0) return kRampLength;
  return dryRampOut_.load(std::memory_order_relaxed);
}
std::int32_t TConvolutionEngine::wetRampCount() const {
  if (requests_[kWetRampRequest].load(std::memory_order_acquire) != 0) return kRampLength;
  return wetRampOut_.load(std::memory_order_relaxed);
}
std::int32_t TConvolutionEngine::partitionsInUse() const {
  return partitionsOut_.load(std::memory_order_relaxed);
}
std::int64_t TConvolutionEngine::stepsRun() const {
  return stepsOut_.load(std::memory_order_relaxed);
}

void TConvolutionEngine::publishMeters() {
  for (int c = 0; c < 2; ++c) {
    wetPeakOut_[c].store(wetPeak_[c], std::memory_order_relaxed);
    dryPeakOut_[c].store(dryPeak_[c], std::memory_order_relaxed);
  }
  dryGainOut_.store(dryGain_, std::memory_order_relaxed);
  wetGainOut_.store(wetGain_, std::memory_order_relaxed);
  dryRampOut_.store(dryRampCount_, std::memory_order_relaxed);
  wetRampOut_.store(wetRampCount_, std::memory_order_relaxed);
  stepsOut_.store(steps_, std::memory_order_relaxed);
}

void TConvolutionEngine::clearBuffers() {
  zero(accumulator_, kHalfFloats);
  zero(collectBlock_, kComplexFloats);
  zero(completeBlock_, kComplexFloats);
  // The transforms' work buffers too: a clear between a transform and the step
  // that reads its result must not let the result through.
  zero(spareSpectrum_, kComplexFloats);
  zero(inverseWork_, kComplexFloats);
  zero(outStore_.data(), outStore_.size());  // all three, whatever their roles now
  // The ring is cleared lazily: a silent slot contributes nothing to the
  // accumulator until its next spectrum arrives.
  std::fill(std::begin(slotSilent_), std::end(slotSilent_), true);
}

void TConvolutionEngine::serviceRequests() {
  // The pending requests, oldest first (serial numbers compared across their
  // wrap-around).
  std::uint32_t serial[kRequestKinds];
  int order[kRequestKinds];
  int pending = 0;
  for (int k = 0; k < kRequestKinds; ++k) {
    serial[k] = requests_[k].load(std::memory_order_relaxed) != 0
                    ? requests_[k].exchange(0, std::memory_order_acq_rel)
                    : 0;
    if (serial[k] == 0) continue;
    int at = pending++;
    while (at > 0 && static_cast<std::int32_t>(serial[k] - serial[order[at - 1]]) < 0) {
      order[at] = order[at - 1];
      --at;
    }
    order[at] = k;
  }
  for (int i = 0; i < pending; ++i) {
    switch (order[i]) {
      case kClearRequest:
        clearBuffers();
        break;
      case kSuspendRequest:
        clearBuffers();
        dryGain_ = dryGainStart_ = suspendDry_.load(std::memory_order_relaxed);
        wetGain_ = wetGainStart_ = suspendWet_.load(std::memory_order_relaxed);
        dryRampCount_ = wetRampCount_ = 0;
        break;
      case kDryRampRequest:
        dryGainStart_ = dryGain_;
        dryRampCount_ = kRampLength;
        break;
      default:
        wetGainStart_ = wetGain_;
        wetRampCount_ = kRampLength;
        break;
    }
  }
}

// A block ends: its spectrum and its result move on whether or not its
// schedule ran to the end, and what an unfinished schedule left is dropped.
void TConvolutionEngine::endBlock() {
  blockPos_ = 0;
  std::swap(collectBlock_, completeBlock_);
  stepNo_ = 0;
  nextStepPos_ = 0;
  if (!spectrumDone_) slotSilent_[ringIndex_] = true;
  if (++ringIndex_ == kRingSlots) ringIndex_ = 0;
  float* oldPrevious = outPrevious_;
  outPrevious_ = outCurrent_;
  outCurrent_ = outNext_;
  outNext_ = oldPrevious;
  if (!resultDone_) zero(outCurrent_, 2 * static_cast<std::size_t>(kSize));
  spectrumDone_ = resultDone_ = false;
}

void TConvolutionEngine::runStep(std::int32_t s, std::int32_t n) {
  ++steps_;
  if (s == 0) {
    std::swap(spareSpectrum_, completeBlock_);
    // The spectra stay in the transform's bit-reversed order: products are bin
    // by bin, so no permutation is needed on either side.
    cdftToBitReversed(kComplexFloats, -1, spareSpectrum_, ip_, w_);
    spectrum::SplitPackedBitReversed(spareSpectrum_,
                          ringStore_.data() + static_cast<std::ptrdiff_t>(ringIndex_) * kHalfFloats,
                          kStride);
    slotSilent_[ringIndex_] = false;
    spectrumDone_ = true;
  } else if (s <= n + 1) {
    const std::int32_t slot = (ringIndex_ - s + 1 + kRingSlots) % kRingSlots;
    const float* x = ringStore_.data() + static_cast<std::ptrdiff_t>(slot) * kHalfFloats;
    // The first product starts the sum; a silent slot adds nothing.
    if (s == 1) {
      if (slotSilent_[slot])
        zero(accumulator_, kHalfFloats);
      else
        spectrum::Multiply(accumulator_, x, set_->partition(0), kStride);
    } else if (!slotSilent_[slot]) {
      spectrum::MultiplyAccumulate(accumulator_, x, set_->partition(s - 1), kStride);
    }
  } else if (s == n + 2) {
    spectrum::BuildPackedBitReversed(accumulator_, inverseWork_, kStride);
    cdftFromBitReversed(kComplexFloats, 1, inverseWork_, ip_, w_);
  } else if (s == n + 3) {
    float* left = outNext_;
    float* right = outNext_ + kSize;
    for (std::int32_t k = 0; k < kSize; ++k) {
      left[k] = inverseWork_[2 * k] * kOutputScale;
      right[k] = inverseWork_[2 * k + 1] * kOutputScale;
    }
    resultDone_ = true;
  }
  // s == n + 4: the block's last slot stays free.
}

template <bool Replacing, bool Ramping>
bool TConvolutionEngine::runSamples(const Segment& seg, std::int32_t first, std::int32_t count,
                                    bool convolve) {
  bool clippedNow = false;
  // Pieces in which neither the write position of the delay line nor the
  // predelay tap wraps, so that every loop below runs over plain ranges.
  while (count > 0) {
    const std::int32_t dp = delayPos_;
    const std::int32_t tap = (dp - seg.delaySamples + kSize) & (kSize - 1);
    const std::int32_t len = std::min({count, kSize - dp, kSize - tap});
    clippedNow |= runPiece<Replacing, Ramping>(seg, first, len, convolve);
    first += len;
    count -= len;
  }
  return clippedNow;
}

namespace {

// The loops of a piece, over buffers that do not overlap (the host's buffers
// are copied in first, since a host may pass the same buffer for input and
// output).

void inputWidth(float* __restrict collect, const float* __restrict l, const float* __restrict r,
                std::int32_t n, float routing, float mixShare) {
  for (std::int32_t j = 0; j < n; ++j) {
    const float m = (l[j] + r[j]) * mixShare;
    collect[2 * j] = l[j] * routing + m;
    collect[2 * j + 1] = r[j] * routing + m;
  }
}

// Dry values from the line (which then takes the new inputs) and wet values
// from the two output blocks, at constant gains.
void pathValues(float* __restrict line, const float* __restrict in, const float* __restrict cur,
                const float* __restrict prev, float* __restrict wet, float* __restrict dry,
                std::int32_t n, float dryGain, float wetGain) {
  for (std::int32_t j = 0; j < n; ++j) {
    dry[j] = line[j] * dryGain;
    line[j] = in[j];
    wet[j] = (cur[j] + prev[j]) * wetGain;
  }
}

void pathValuesRamped(float* __restrict line, const float* __restrict in,
                      const float* __restrict cur, const float* __restrict prev,
                      float* __restrict wet, float* __restrict dry, const float* __restrict dryGain,
                      const float* __restrict wetGain, std::int32_t n) {
  for (std::int32_t j = 0; j < n; ++j) {
    dry[j] = line[j] * dryGain[j];
    line[j] = in[j];
    wet[j] = (cur[j] + prev[j]) * wetGain[j];
  }
}

// The host's samples; one that is not finite counts as silence.
void copyInput(float* __restrict to, const float* __restrict from, std::int32_t n) {
  constexpr float kLargest = std::numeric_limits<float>::max();
  for (std::int32_t j = 0; j < n; ++j) to[j] = std::fabs(from[j]) <= kLargest ? from[j] : 0.0f;
}

// The sum clamped to full scale; a sum that is not a number (the transforms'
// sums of values near the float range overflow) gives 0.
inline float clampSum(float v) {
  const float c = std::clamp(v, -1.0f, 1.0f);
  return v == v ? c : 0.0f;
}

template <bool Replacing>
void mixOut(float* out, const float* __restrict wet, const float* __restrict dry, std::int32_t n,
            bool convolve) {
  if (convolve) {
    for (std::int32_t j = 0; j < n; ++j) {
      const float v = clampSum(wet[j] + dry[j]);
      if constexpr (Replacing)
        out[j] = v;
      else
        out[j] += v;
    }
  } else {
    for (std::int32_t j = 0; j < n; ++j) {
      const float v = clampSum(dry[j]);
      if constexpr (Replacing)
        out[j] = v;
      else
        out[j] += v;
    }
  }
}

bool beyondFullScale(const float* __restrict v, std::int32_t n) {
  int beyond = 0;
  for (std::int32_t j = 0; j < n; ++j) beyond |= static_cast<int>(std::fabs(v[j]) > 1.0f);
  return beyond != 0;
}

}  // namespace

template <bool Replacing, bool Ramping>
bool TConvolutionEngine::runPiece(const Segment& seg, std::int32_t first, std::int32_t len,
                                  bool convolve) {
  const std::int32_t bp = blockPos_, dp = delayPos_;
  const std::int32_t delay = seg.delaySamples;
  const std::int32_t tap = (dp - delay + kSize) & (kSize - 1);
  float* const delayL = inputDelay_[0];
  float* const delayR = inputDelay_[1];
  float* const wetL = scratch_;
  float* const wetR = scratch_ + kBlock;
  float* const dryL = scratch_ + 2 * kBlock;
  float* const dryR = scratch_ + 3 * kBlock;
  float* const inL = scratch_ + 4 * kBlock;
  float* const inR = scratch_ + 5 * kBlock;
  float* const gainD = scratch_ + 6 * kBlock;
  float* const gainW = scratch_ + 7 * kBlock;
  copyInput(inL, seg.inL + first, len);
  copyInput(inR, seg.inR + first, len);
  const float routing = seg.routing;
  const float mixShare = 0.5f * (1.0f - routing);

  // Convolution input: the predelay tap and the input width. The tap reads the
  // line before this piece's inputs are written into it; a tap that reaches
  // into the piece reads those inputs directly.
  float* const collect = collectBlock_ + 2 * bp;
  const std::int32_t fromLine = std::min(delay, len);
  inputWidth(collect, delayL + tap, delayR + tap, fromLine, routing, mixShare);
  if (len > fromLine)
    inputWidth(collect + 2 * fromLine, inL + (fromLine - delay), inR + (fromLine - delay),
               len - fromLine, routing, mixShare);
  std::memset(collectBlock_ + 2 * (kBlock + bp), 0, sizeof(float) * 2 * static_cast<std::size_t>(len));

  // Dry and wet values.
  const float* const curL = outCurrent_ + bp;
  const float* const curR = outCurrent_ + kSize + bp;
  const float* const prevL = outPrevious_ + kBlock + bp;
  const float* const prevR = outPrevious_ + kSize + kBlock + bp;
  if constexpr (Ramping) {
    // Both counts step down by one per sample before the gains are formed.
    const float dryTarget = seg.dryTarget, wetTarget = seg.wetTarget;
    const float dryStart = dryGainStart_, wetStart = wetGainStart_;
    const std::int32_t dryRamp = dryRampCount_, wetRamp = wetRampCount_;
    for (std::int32_t j = 0; j < len; ++j) {
      const float rd = static_cast<float>(std::max(dryRamp - 1 - j, 0)) * kRampStep;
      const float rw = static_cast<float>(std::max(wetRamp - 1 - j, 0)) * kRampStep;
      gainD[j] = static_cast<float>((1.0 - rd) * dryTarget + static_cast<double>(rd) * dryStart);
      gainW[j] = static_cast<float>((1.0 - rw) * wetTarget + static_cast<double>(rw) * wetStart);
    }
    pathValuesRamped(delayL + dp, inL, curL, prevL, wetL, dryL, gainD, gainW, len);
    pathValuesRamped(delayR + dp, inR, curR, prevR, wetR, dryR, gainD, gainW, len);
    dryGain_ = gainD[len - 1];
    wetGain_ = gainW[len - 1];
    dryRampCount_ = std::max(dryRamp - len, 0);
    wetRampCount_ = std::max(wetRamp - len, 0);
  } else {
    dryGain_ = seg.dryTarget;
    wetGain_ = seg.wetTarget;
    pathValues(delayL + dp, inL, curL, prevL, wetL, dryL, len, dryGain_, wetGain_);
    pathValues(delayR + dp, inR, curR, prevR, wetR, dryR, len, dryGain_, wetGain_);
  }

  // The sum and the clamp.
  mixOut<Replacing>(seg.outL + first, wetL, dryL, len, convolve);
  mixOut<Replacing>(seg.outR + first, wetR, dryR, len, convolve);
  const bool overRange = convolve && (beyondFullScale(wetL, len) || beyondFullScale(wetR, len));

  // Meters: a value at or above the held peak takes its place, otherwise the
  // peak decays. A peak below the floor counts as 0; applying the floor once
  // per piece gives the same readings, since a peak below the floor can only
  // be followed by values below it until a louder value replaces it.
  const float decay = meterDecay_;
  float pwL = wetPeak_[0], pwR = wetPeak_[1], pdL = dryPeak_[0], pdR = dryPeak_[1];
  for (std::int32_t j = 0; j < len; ++j) {
    // Four independent chains in one loop, so that their latencies overlap.
    const float awL = std::fabs(wetL[j]), awR = std::fabs(wetR[j]);
    const float adL = std::fabs(dryL[j]), adR = std::fabs(dryR[j]);
    pwL = awL >= pwL ? awL : pwL * decay;
    pwR = awR >= pwR ? awR : pwR * decay;
    pdL = adL >= pdL ? adL : pdL * decay;
    pdR = adR >= pdR ? adR : pdR * decay;
  }
  auto floor = [](float p) { return p < kMeterFloor ? 0.0f : p; };
  wetPeak_[0] = floor(pwL);
  wetPeak_[1] = floor(pwR);
  dryPeak_[0] = floor(pdL);
  dryPeak_[1] = floor(pdR);

  blockPos_ = bp + len;
  delayPos_ = (dp + len) & (kSize - 1);
  return overRange;
}

void TConvolutionEngine::process(const float* const* inputs, float* const* outputs,
                                 std::int32_t frames, bool replacing) {
  serviceRequests();

  const bool ready = store_.ready.load(std::memory_order_acquire);
  const bool loading = inputs_.loading.load(std::memory_order_acquire);
  const float dry = inputs_.dry.load(std::memory_order_relaxed);
  const float wet = inputs_.wet.load(std::memory_order_relaxed);
  const float bypass = inputs_.bypass.load(std::memory_order_relaxed);
  const float muteDry = inputs_.muteDry.load(std::memory_order_relaxed);
  const float routing = inputs_.stereoRouting.load(std::memory_order_relaxed);
  const float autogainFactor = inputs_.autogainFactor.load(std::memory_order_relaxed);
  const std::int32_t delaySamples =
      std::clamp(inputs_.delaySamples.load(std::memory_order_relaxed), 0, kSize - 1);
  const bool convolveCall = ready && !loading && bypass == 0.0f;
  const float dryTarget = dry * (1.0f - muteDry);
  const float wetTarget = wet * (1.0f - bypass) * autogainFactor;

  bool setUsable = store_.SetIsCurrent(set_);
  bool clippedNow = false;

  const Segment seg{inputs[0], inputs[1], outputs[0], outputs[1], dryTarget, wetTarget, routing,
                    delaySamples};
  std::int32_t i = 0;
  while (i < frames) {
    // A newly prepared set takes effect at a block start, before the block's
    // first step, so that a block is computed wholly with one response.
    if (blockPos_ == 0 && store_.TakePublishedSet(set_)) setUsable = store_.SetIsCurrent(set_);
    const bool convolve = convolveCall && setUsable;

    // The scheduled step of this block position.
    if (convolve && blockPos_ == nextStepPos_) {
      const std::int32_t n = set_->N;
      runStep(stepNo_, n);
      ++stepNo_;
      if (stepNo_ >= n + 5) stepNo_ = 0;
      nextStepPos_ = stepNo_ * kBlock / (n + 5);
    }

    // The samples up to the next event (a step, the block end, the call end)
    // run without further checks.
    std::int32_t end = kBlock;
    if (convolve && nextStepPos_ > blockPos_) end = nextStepPos_;
    const std::int32_t count = std::min(end - blockPos_, frames - i);
    const bool ramping = dryRampCount_ > 0 || wetRampCount_ > 0;
    if (replacing) {
      if (ramping)
        clippedNow |= runSamples<true, true>(seg, i, count, convolve);
      else
        clippedNow |= runSamples<true, false>(seg, i, count, convolve);
    } else {
      if (ramping)
        clippedNow |= runSamples<false, true>(seg, i, count, convolve);
      else
        clippedNow |= runSamples<false, false>(seg, i, count, convolve);
    }
    i += count;

    if (blockPos_ == kBlock) endBlock();
  }

  if (clippedNow) clipped_.store(true, std::memory_order_relaxed);
  partitionsOut_.store(setUsable ? set_->N : -1, std::memory_order_relaxed);
  publishMeters();
}
