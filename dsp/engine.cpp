#include "dsp/engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "dsp/fft.h"
#include "dsp/simd.h"
#include "dsp/spectrum_kernels.h"
#include "dsp/wavfile.h"

namespace {

constexpr std::int32_t kComplexFloats = 2 * TConvolutionEngine::kSize;
constexpr std::int32_t kStride = TPartitionSet::kStride;
constexpr std::int32_t kHalfFloats = TPartitionSet::kPartitionFloats;
constexpr float kRampStep = 1.0f / static_cast<float>(layout::kRampLength);
constexpr float kOutputScale = 1.0f / static_cast<float>(layout::kTransformPoints);
constexpr float kMeterFloor = 0.001f;
// Parts of one transform (the radix-4 transform of 16384 points in stages:
// the two largest levels in halves, then the remaining levels a quarter of
// the data at a time).
constexpr std::int32_t kPasses = 8;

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
  scratchStore_.allocate(2 * static_cast<std::size_t>(kBlock));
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
  (void)simd::Available();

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
        // A host suspends to reset: nothing played before it may sound after
        // it, so the dry line goes too, and the stream starts again at block
        // position 0, as in a fresh engine.
        clearBuffers();
        zero(delayStore_.data(), delayStore_.size());
        blockPos_ = delayPos_ = ringIndex_ = stepNo_ = nextStepPos_ = 0;
        spectrumDone_ = resultDone_ = false;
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
  // The new block's upper half is the zero padding of its transform.
  zero(collectBlock_ + 2 * kBlock, 2 * static_cast<std::size_t>(kBlock));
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

// The schedule of a block with partitions 0 .. n:
//   kPasses forward passes of the completed block (the first exchanges it
//     with the spare buffer first), then its split into the ring slot;
//   the products, in groups of two partitions (three in the last group when
//     their count is odd), partition p with the spectrum of the block p blocks
//     back; each group in kProductParts steps, one per range of bins;
//   the build of the packed spectrum, kPasses inverse passes, the scaling into
//     outNext_.
namespace {
constexpr std::int32_t productGroups(std::int32_t n) { return n > 0 ? (n + 1) / 2 : 1; }
constexpr std::int32_t kFixedSteps = 2 * kPasses + 3;
// Parts of a product group: ranges of bins whose bounds are whole vectors, so
// that the parts give exactly the result of one sweep.
constexpr std::int32_t kProductParts = 4;
constexpr std::int32_t partBound(std::int32_t part) {
  return part == kProductParts ? kStride : kStride / 8 * part / kProductParts * 8;
}
static_assert(partBound(1) % 8 == 0 && partBound(1) > 0, "parts are whole vectors");
}  // namespace

std::int32_t TConvolutionEngine::stepCount(std::int32_t n) { return kFixedSteps + productSteps(n); }
std::int32_t TConvolutionEngine::productSteps(std::int32_t n) {
  return productGroups(n) * kProductParts;
}

void TConvolutionEngine::runStep(std::int32_t s, std::int32_t n) {
  ++steps_;
  const std::int32_t products = productSteps(n);
  if (s < kPasses) {
    if (s == 0) std::swap(spareSpectrum_, completeBlock_);
    // The spectra stay in the transform's bit-reversed order: products are bin
    // by bin, so no permutation is needed on either side.
    cdftToBitReversedPass(kComplexFloats, -1, spareSpectrum_, ip_, w_, s);
  } else if (s == kPasses) {
    spectrum::SplitPackedBitReversed(spareSpectrum_, ringSlot(ringIndex_), kStride);
    slotSilent_[ringIndex_] = false;
    spectrumDone_ = true;
  } else if (s <= kPasses + products) {
    // Group g: partitions p and p + 1, and p + 2 in the last group when their
    // count is odd, over one range of bins; the first product starts the sum,
    // a silent slot adds nothing.
    const std::int32_t unit = s - kPasses - 1;
    const std::int32_t g = unit / kProductParts;
    const std::int32_t part = unit % kProductParts;
    const std::int32_t from = partBound(part), to = partBound(part + 1);
    const std::int32_t p = 2 * g;
    const std::int32_t last = g == productGroups(n) - 1 ? n : p + 1;
    const float* x[3];
    const float* h[3];
    std::int32_t count = 0;
    for (std::int32_t q = p; q <= last; ++q) {
      const std::int32_t slot = (ringIndex_ - q + kRingSlots) % kRingSlots;
      if (slotSilent_[slot]) continue;
      x[count] = ringSlot(slot);
      h[count] = set_->partition(q);
      ++count;
    }
    bool accumulate = p > 0;
    if (p == 0 && (count == 0 || slotSilent_[ringIndex_])) {
      for (std::int32_t plane = 0; plane < 4; ++plane)
        zero(accumulator_ + plane * kStride + from, static_cast<std::size_t>(to - from));
      accumulate = true;
    }
    if (count > 0)
      spectrum::MultiplyGroup(accumulator_, x, h, count, kStride, accumulate, from, to);
  } else if (s == kPasses + products + 1) {
    spectrum::BuildPackedBitReversed(accumulator_, inverseWork_, kStride);
  } else if (s < 2 * kPasses + products + 2) {
    cdftFromBitReversedPass(kComplexFloats, 1, inverseWork_, ip_, w_, s - kPasses - products - 2);
  } else {
    spectrum::UnpackScaled(inverseWork_, outNext_, outNext_ + kSize, kSize, kOutputScale);
    resultDone_ = true;
  }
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

// Convolution input from the delay line: the input width mix of the samples at
// l and r.
void inputWidth(float* __restrict collect, const float* __restrict l, const float* __restrict r,
                std::int32_t n, float routing, float mixShare) {
  for (std::int32_t j = 0; j < n; ++j) {
    const float m = (l[j] + r[j]) * mixShare;
    collect[2 * j] = l[j] * routing + m;
    collect[2 * j + 1] = r[j] * routing + m;
  }
}

// The host's sample; one that is not finite counts as silence.
inline float finiteOrZero(float v) {
  return std::fabs(v) <= std::numeric_limits<float>::max() ? v : 0.0f;
}

// The sum clamped to full scale; a sum that is not a number (the transforms'
// sums of values near the float range overflow) gives 0.
inline float clampSum(float v) {
  const float c = std::clamp(v, -1.0f, 1.0f);
  return v == v ? c : 0.0f;
}

// The buffers of one fused pass over a piece. The host's buffers may be the
// same for input and output: every input sample is read before the output
// sample of the same frame is written, and nothing reads the inputs later.
struct PieceBuffers {
  const float* inL;
  const float* inR;
  float* outL;
  float* outR;
  float* lineL;  // the delay line at the write position
  float* lineR;
  const float* curL;  // the two block results that play
  const float* curR;
  const float* prevL;
  const float* prevR;
  const float* gainD;  // per-sample gains while a ramp runs
  const float* gainW;
};

// A meter's step: a value at or above the held peak takes its place,
// otherwise the peak decays.
inline float meterStep(float peak, float value, float decay) {
  return value >= peak ? value : peak * decay;
}

// One frame of the fused pass (the scalar form of the vector loop below).
template <bool Replacing, bool Ramping>
inline int fusedFrame(const PieceBuffers& b, std::int32_t j, float dryGain, float wetGain,
                      bool convolve, float* peaks, float decay) {
  const float il = finiteOrZero(b.inL[j]), ir = finiteOrZero(b.inR[j]);
  const float gd = Ramping ? b.gainD[j] : dryGain;
  const float gw = Ramping ? b.gainW[j] : wetGain;
  const float dl = b.lineL[j] * gd, dr = b.lineR[j] * gd;
  b.lineL[j] = il;
  b.lineR[j] = ir;
  const float wl = (b.curL[j] + b.prevL[j]) * gw, wr = (b.curR[j] + b.prevR[j]) * gw;
  const float vl = clampSum(convolve ? wl + dl : dl), vr = clampSum(convolve ? wr + dr : dr);
  if constexpr (Replacing) {
    b.outL[j] = vl;
    b.outR[j] = vr;
  } else {
    b.outL[j] += vl;
    b.outR[j] += vr;
  }
  peaks[0] = meterStep(peaks[0], std::fabs(wl), decay);
  peaks[1] = meterStep(peaks[1], std::fabs(wr), decay);
  peaks[2] = meterStep(peaks[2], std::fabs(dl), decay);
  peaks[3] = meterStep(peaks[3], std::fabs(dr), decay);
  return static_cast<int>(std::fabs(wl) > 1.0f) | static_cast<int>(std::fabs(wr) > 1.0f);
}

#if TARN_SIMD_SSE
using simd::select;
using simd::splat;
using simd::v4;
using simd::v4i;

// Per element a where the mask is set, otherwise b: with the processor's
// blend on the wide path, with float logic otherwise (the same selection).
template <bool Blend>
[[gnu::always_inline]] inline v4 pick(v4i mask, v4 a, v4 b) {
  if constexpr (Blend)
    return mask ? a : b;
  else
    return select(mask, a, b);
}

template <bool Blend>
[[gnu::always_inline]] inline v4 finiteOrZero(v4 v) {
  return pick<Blend>(simd::magnitude(v) <= splat(std::numeric_limits<float>::max()), v,
                     splat(0.0f));
}
// As clampSum: std::clamp's selections, then 0 for what is not a number.
template <bool Blend>
[[gnu::always_inline]] inline v4 clampSum(v4 v) {
  v4 c = pick<Blend>(v < splat(-1.0f), splat(-1.0f), v);
  c = pick<Blend>(splat(1.0f) < c, splat(1.0f), c);
  return pick<Blend>(v == v, c, splat(0.0f));
}
// The four meters of one frame, (wet left, wet right, dry left, dry right), as
// one vector step.
template <bool Blend>
[[gnu::always_inline]] inline v4 meterStep(v4 peaks, v4 values, v4 decay) {
  return pick<Blend>(values >= peaks, values, peaks * decay);
}

// The vector loop of fusedPass over the frames 0 .. n - n % 4; Blend on the
// wide path, where the code is compiled with the newer instructions (the same
// arithmetic: no operation is fused).
template <bool Replacing, bool Ramping, bool Blend>
[[gnu::always_inline]] inline int fusedVectors(const PieceBuffers& b, std::int32_t n,
                                               float dryGain, float wetGain, bool convolve,
                                               float* peaks, float decay) {
  using simd::load4;
  using simd::store4;
  const v4i withWet = convolve ? v4i{-1, -1, -1, -1} : v4i{0, 0, 0, 0};
  v4i over = {0, 0, 0, 0};
  v4 p = load4(peaks);
  const v4 d = splat(decay);
  for (std::int32_t j = 0; j + 4 <= n; j += 4) {
    const v4 il = finiteOrZero<Blend>(load4(b.inL + j));
    const v4 ir = finiteOrZero<Blend>(load4(b.inR + j));
    const v4 gd = Ramping ? load4(b.gainD + j) : splat(dryGain);
    const v4 gw = Ramping ? load4(b.gainW + j) : splat(wetGain);
    const v4 dl = load4(b.lineL + j) * gd, dr = load4(b.lineR + j) * gd;
    store4(b.lineL + j, il);
    store4(b.lineR + j, ir);
    const v4 wl = (load4(b.curL + j) + load4(b.prevL + j)) * gw;
    const v4 wr = (load4(b.curR + j) + load4(b.prevR + j)) * gw;
    const v4 vl = clampSum<Blend>(pick<Blend>(withWet, wl + dl, dl));
    const v4 vr = clampSum<Blend>(pick<Blend>(withWet, wr + dr, dr));
    if constexpr (Replacing) {
      store4(b.outL + j, vl);
      store4(b.outR + j, vr);
    } else {
      store4(b.outL + j, load4(b.outL + j) + vl);
      store4(b.outR + j, load4(b.outR + j) + vr);
    }
    const v4 awl = simd::magnitude(wl), awr = simd::magnitude(wr);
    const v4 adl = simd::magnitude(dl), adr = simd::magnitude(dr);
    over |= (awl > splat(1.0f)) | (awr > splat(1.0f));
    // Frame by frame: (wl, wr, dl, dr) of frames j .. j + 3.
    const v4 t0 = TARN_SHUFFLE4(awl, awr, 0, 4, 1, 5), t1 = TARN_SHUFFLE4(awl, awr, 2, 6, 3, 7);
    const v4 t2 = TARN_SHUFFLE4(adl, adr, 0, 4, 1, 5), t3 = TARN_SHUFFLE4(adl, adr, 2, 6, 3, 7);
    p = meterStep<Blend>(p, TARN_SHUFFLE4(t0, t2, 0, 1, 4, 5), d);
    p = meterStep<Blend>(p, TARN_SHUFFLE4(t0, t2, 2, 3, 6, 7), d);
    p = meterStep<Blend>(p, TARN_SHUFFLE4(t1, t3, 0, 1, 4, 5), d);
    p = meterStep<Blend>(p, TARN_SHUFFLE4(t1, t3, 2, 3, 6, 7), d);
  }
  store4(peaks, p);
  return (over[0] | over[1] | over[2] | over[3]) != 0;
}

template <bool Replacing, bool Ramping>
int fusedVectorsSse(const PieceBuffers& b, std::int32_t n, float dryGain, float wetGain,
                    bool convolve, float* peaks, float decay) {
  return fusedVectors<Replacing, Ramping, false>(b, n, dryGain, wetGain, convolve, peaks, decay);
}

#if TARN_SIMD_AVX2
template <bool Replacing, bool Ramping>
TARN_TARGET_AVX2 int fusedVectorsAvx2(const PieceBuffers& b, std::int32_t n, float dryGain,
                                      float wetGain, bool convolve, float* peaks, float decay) {
  return fusedVectors<Replacing, Ramping, true>(b, n, dryGain, wetGain, convolve, peaks, decay);
}
#endif
#endif

// Dry values from the line (which then takes the new inputs), wet values from
// the block results, the sum, the clamp, the clip test and the meters
// (wet left, wet right, dry left, dry right in `peaks`) in one pass without
// branches, four frames per vector where the processor has them. The meters
// are a chain from frame to frame; the four of a frame step together, while
// the vector work of the next frames overlaps. Returns whether a wet value
// exceeded full scale.
template <bool Replacing, bool Ramping>
bool fusedPass(const PieceBuffers& b, std::int32_t n, float dryGain, float wetGain, bool convolve,
               float* peaks, float decay) {
  int beyond = 0;
  std::int32_t j = 0;
#if TARN_SIMD_SSE
#if TARN_SIMD_AVX2
  if (simd::UseAvx2())
    beyond = fusedVectorsAvx2<Replacing, Ramping>(b, n, dryGain, wetGain, convolve, peaks, decay);
  else
#endif
    beyond = fusedVectorsSse<Replacing, Ramping>(b, n, dryGain, wetGain, convolve, peaks, decay);
  j = n - n % 4;
#endif
  for (; j < n; ++j)
    beyond |= fusedFrame<Replacing, Ramping>(b, j, dryGain, wetGain, convolve, peaks, decay);
  return convolve && beyond != 0;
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
  float* const gainD = scratch_;
  float* const gainW = scratch_ + kBlock;
  const float routing = seg.routing;
  const float mixShare = 0.5f * (1.0f - routing);

  // Convolution input, first part: the predelay tap reads the line before this
  // piece's inputs are written into it.
  float* const collect = collectBlock_ + 2 * bp;
  const std::int32_t fromLine = std::min(delay, len);
  inputWidth(collect, delayL + tap, delayR + tap, fromLine, routing, mixShare);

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
    dryGain_ = gainD[len - 1];
    wetGain_ = gainW[len - 1];
    dryRampCount_ = std::max(dryRamp - len, 0);
    wetRampCount_ = std::max(wetRamp - len, 0);
  } else {
    dryGain_ = seg.dryTarget;
    wetGain_ = seg.wetTarget;
  }

  const PieceBuffers buffers{seg.inL + first,
                             seg.inR + first,
                             seg.outL + first,
                             seg.outR + first,
                             delayL + dp,
                             delayR + dp,
                             outCurrent_ + bp,
                             outCurrent_ + kSize + bp,
                             outPrevious_ + kBlock + bp,
                             outPrevious_ + kSize + kBlock + bp,
                             gainD,
                             gainW};
  alignas(16) float peaks[4] = {wetPeak_[0], wetPeak_[1], dryPeak_[0], dryPeak_[1]};
  const bool overRange =
      fusedPass<Replacing, Ramping>(buffers, len, dryGain_, wetGain_, convolve, peaks, meterDecay_);

  // Convolution input, second part: a tap that reaches into the piece reads the
  // inputs the line took just now.
  if (len > fromLine)
    inputWidth(collect + 2 * fromLine, delayL + dp + (fromLine - delay),
               delayR + dp + (fromLine - delay), len - fromLine, routing, mixShare);

  // A peak below the floor counts as 0; applying the floor once per piece
  // gives the same readings, since a peak below the floor can only be followed
  // by values below it until a louder value replaces it.
  auto floor = [](float p) { return p < kMeterFloor ? 0.0f : p; };
  wetPeak_[0] = floor(peaks[0]);
  wetPeak_[1] = floor(peaks[1]);
  dryPeak_[0] = floor(peaks[2]);
  dryPeak_[1] = floor(peaks[3]);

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
      const std::int32_t steps = stepCount(n);
      runStep(stepNo_, n);
      ++stepNo_;
      // After the last step the next position lies beyond the block.
      nextStepPos_ = stepNo_ < steps ? stepNo_ * kBlock / steps : kBlock;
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
