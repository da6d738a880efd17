#include "dsp/engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "dsp/simd.h"
#include "dsp/wavfile.h"

namespace {

constexpr std::int32_t kSize = TConvolutionEngine::kSize;  // the delay line's length
constexpr std::int32_t kBlock = TConvolutionEngine::kBlock;
constexpr float kRampStep = 1.0f / static_cast<float>(layout::kRampLength);
constexpr float kMeterFloor = 0.001f;
static_assert(TConvolutionEngine::kMaxDelay == kSize - 1, "the tap stays inside the line");

}  // namespace

TConvolutionEngine::TConvolutionEngine(EngineInputs& inputs, TWAVfile& store,
                                       std::int32_t sampleRate, EngineKind kind,
                                       std::int32_t offset)
    : inputs_(inputs),
      store_(store),
      kind_(kind),
      convolver_(MakeConvolver(kind, store, offset)),
      latency_(convolver_->latency()) {
  delayStore_.allocate(2 * static_cast<std::size_t>(kSize));
  scratchStore_.allocate(2 * static_cast<std::size_t>(kBlock));
  scratch_ = scratchStore_.data();
  inputDelay_[0] = delayStore_.data();
  inputDelay_[1] = inputDelay_[0] + kSize;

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
  stepsOut_.store(convolver_->stepsRun(), std::memory_order_relaxed);
}

// The delay line keeps its contents: the dry path and the predelay tap play
// on through a clear, as they always have.
void TConvolutionEngine::clearBuffers() { convolver_->clear(); }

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
        convolver_->restart();
        std::fill(delayStore_.data(), delayStore_.data() + delayStore_.size(), 0.0f);
        delayPos_ = 0;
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

template <bool Replacing, bool Ramping, bool DelayedDry>
bool TConvolutionEngine::runSamples(const Segment& seg, std::int32_t first, std::int32_t count,
                                    bool convolve) {
  bool clippedNow = false;
  // Pieces in which neither the write position of the delay line nor the
  // predelay tap wraps, so that every loop below runs over plain ranges.
  while (count > 0) {
    const std::int32_t dp = delayPos_;
    const std::int32_t tap = (dp - seg.delaySamples + kSize) & (kSize - 1);
    const std::int32_t len = std::min({count, kSize - dp, kSize - tap});
    clippedNow |= runPiece<Replacing, Ramping, DelayedDry>(seg, first, len, convolve);
    first += len;
    count -= len;
  }
  return clippedNow;
}

namespace {

// The host's sample; one that is not finite counts as silence.
inline float finiteOrZero(float v) {
  return std::fabs(v) <= std::numeric_limits<float>::max() ? v : 0.0f;
}

// Convolution input: the input width mix of the samples at l and r, from the
// delay line (FromHost false) or from the host's buffers, whose samples count
// as the line holds them (FromHost true).
template <bool FromHost>
void inputWidth(float* __restrict collect, const float* __restrict l, const float* __restrict r,
                std::int32_t n, float routing, float mixShare) {
  for (std::int32_t j = 0; j < n; ++j) {
    const float lj = FromHost ? finiteOrZero(l[j]) : l[j];
    const float rj = FromHost ? finiteOrZero(r[j]) : r[j];
    const float m = (lj + rj) * mixShare;
    collect[2 * j] = lj * routing + m;
    collect[2 * j + 1] = rj * routing + m;
  }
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
  const float* wetAL;  // the wet signal: the sum of two parts per channel
  const float* wetAR;
  const float* wetBL;
  const float* wetBR;
  const float* gainD;  // per-sample gains while a ramp runs
  const float* gainW;
};

// A meter's step: a value at or above the held peak takes its place,
// otherwise the peak decays.
inline float meterStep(float peak, float value, float decay) {
  return value >= peak ? value : peak * decay;
}

// One frame of the fused pass (the scalar form of the vector loop below).
// DelayedDry: the dry path plays from the delay line (as old as the line is
// long), otherwise at once.
template <bool Replacing, bool Ramping, bool DelayedDry>
inline int fusedFrame(const PieceBuffers& b, std::int32_t j, float dryGain, float wetGain,
                      bool convolve, float* peaks, float decay) {
  const float il = finiteOrZero(b.inL[j]), ir = finiteOrZero(b.inR[j]);
  const float gd = Ramping ? b.gainD[j] : dryGain;
  const float gw = Ramping ? b.gainW[j] : wetGain;
  const float dl = (DelayedDry ? b.lineL[j] : il) * gd, dr = (DelayedDry ? b.lineR[j] : ir) * gd;
  b.lineL[j] = il;
  b.lineR[j] = ir;
  const float wl = (b.wetAL[j] + b.wetBL[j]) * gw, wr = (b.wetAR[j] + b.wetBR[j]) * gw;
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
template <bool Replacing, bool Ramping, bool DelayedDry, bool Blend>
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
    const v4 dl = (DelayedDry ? load4(b.lineL + j) : il) * gd;
    const v4 dr = (DelayedDry ? load4(b.lineR + j) : ir) * gd;
    store4(b.lineL + j, il);
    store4(b.lineR + j, ir);
    const v4 wl = (load4(b.wetAL + j) + load4(b.wetBL + j)) * gw;
    const v4 wr = (load4(b.wetAR + j) + load4(b.wetBR + j)) * gw;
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

template <bool Replacing, bool Ramping, bool DelayedDry>
int fusedVectorsSse(const PieceBuffers& b, std::int32_t n, float dryGain, float wetGain,
                    bool convolve, float* peaks, float decay) {
  return fusedVectors<Replacing, Ramping, DelayedDry, false>(b, n, dryGain, wetGain, convolve,
                                                             peaks, decay);
}

#if TARN_SIMD_AVX2
template <bool Replacing, bool Ramping, bool DelayedDry>
TARN_TARGET_AVX2 int fusedVectorsAvx2(const PieceBuffers& b, std::int32_t n, float dryGain,
                                      float wetGain, bool convolve, float* peaks, float decay) {
  return fusedVectors<Replacing, Ramping, DelayedDry, true>(b, n, dryGain, wetGain, convolve,
                                                            peaks, decay);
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
template <bool Replacing, bool Ramping, bool DelayedDry>
bool fusedPass(const PieceBuffers& b, std::int32_t n, float dryGain, float wetGain, bool convolve,
               float* peaks, float decay) {
  int beyond = 0;
  std::int32_t j = 0;
#if TARN_SIMD_SSE
#if TARN_SIMD_AVX2
  if (simd::UseAvx2())
    beyond = fusedVectorsAvx2<Replacing, Ramping, DelayedDry>(b, n, dryGain, wetGain, convolve,
                                                              peaks, decay);
  else
#endif
    beyond = fusedVectorsSse<Replacing, Ramping, DelayedDry>(b, n, dryGain, wetGain, convolve,
                                                             peaks, decay);
  j = n - n % 4;
#endif
  for (; j < n; ++j)
    beyond |=
        fusedFrame<Replacing, Ramping, DelayedDry>(b, j, dryGain, wetGain, convolve, peaks, decay);
  return convolve && beyond != 0;
}

}  // namespace

template <bool Replacing, bool Ramping, bool DelayedDry>
bool TConvolutionEngine::runPiece(const Segment& seg, std::int32_t first, std::int32_t len,
                                  bool convolve) {
  const std::int32_t dp = delayPos_;
  const std::int32_t delay = seg.delaySamples;
  const std::int32_t tap = (dp - delay + kSize) & (kSize - 1);
  float* const delayL = inputDelay_[0];
  float* const delayR = inputDelay_[1];
  float* const gainD = scratch_;
  float* const gainW = scratch_ + kBlock;
  const float routing = seg.routing;
  const float mixShare = 0.5f * (1.0f - routing);

  // Convolution input, before the line takes this piece's inputs and before
  // any output is written (the host's buffers may be the same): the predelay
  // tap reads the line, and a tap that reaches into the piece reads this
  // piece's inputs.
  float* const collect = convolver_->input();
  const std::int32_t fromLine = std::min(delay, len);
  inputWidth<false>(collect, delayL + tap, delayR + tap, fromLine, routing, mixShare);
  if (len > fromLine)
    inputWidth<true>(collect + 2 * fromLine, seg.inL + first + (fromLine - delay),
                     seg.inR + first + (fromLine - delay), len - fromLine, routing, mixShare);
  const TConvolver::Wet wet = convolver_->wet(len, convolve);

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
                             wet.a[0],
                             wet.a[1],
                             wet.b[0],
                             wet.b[1],
                             gainD,
                             gainW};
  alignas(16) float peaks[4] = {wetPeak_[0], wetPeak_[1], dryPeak_[0], dryPeak_[1]};
  const bool overRange = fusedPass<Replacing, Ramping, DelayedDry>(buffers, len, dryGain_, wetGain_,
                                                                   convolve, peaks, meterDecay_);

  // A peak below the floor counts as 0; applying the floor once per piece
  // gives the same readings, since a peak below the floor can only be followed
  // by values below it until a louder value replaces it.
  auto floor = [](float p) { return p < kMeterFloor ? 0.0f : p; };
  wetPeak_[0] = floor(peaks[0]);
  wetPeak_[1] = floor(peaks[1]);
  dryPeak_[0] = floor(peaks[2]);
  dryPeak_[1] = floor(peaks[3]);

  convolver_->advance(len);
  delayPos_ = (dp + len) & (kSize - 1);
  return overRange;
}

template <bool DelayedDry>
bool TConvolutionEngine::runSpan(const Segment& seg, bool replacing, std::int32_t first,
                                 std::int32_t count, bool convolve) {
  const bool ramping = dryRampCount_ > 0 || wetRampCount_ > 0;
  if (replacing) {
    if (ramping) return runSamples<true, true, DelayedDry>(seg, first, count, convolve);
    return runSamples<true, false, DelayedDry>(seg, first, count, convolve);
  }
  if (ramping) return runSamples<false, true, DelayedDry>(seg, first, count, convolve);
  return runSamples<false, false, DelayedDry>(seg, first, count, convolve);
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
      std::clamp(inputs_.delaySamples.load(std::memory_order_relaxed), 0, kMaxDelay);
  const bool convolveCall = ready && !loading && bypass == 0.0f;
  const float dryTarget = dry * (1.0f - muteDry);
  const float wetTarget = wet * (1.0f - bypass) * autogainFactor;

  convolver_->beginCall();
  bool clippedNow = false;

  const Segment seg{inputs[0], inputs[1], outputs[0], outputs[1], dryTarget, wetTarget, routing,
                    delaySamples};
  // The dry path is as late as the wet one: by the whole line, or not at all.
  const bool delayedDry = latency_ != 0;
  std::int32_t i = 0;
  while (i < frames) {
    // The samples up to the convolver's next event (a step, a block end) or
    // the call's end run without further checks.
    bool convolve = false;
    const std::int32_t span = convolver_->beginSpan(convolveCall, convolve);
    const std::int32_t count = std::min(span, frames - i);
    clippedNow |= delayedDry ? runSpan<true>(seg, replacing, i, count, convolve)
                             : runSpan<false>(seg, replacing, i, count, convolve);
    i += count;
  }

  if (clippedNow) clipped_.store(true, std::memory_order_relaxed);
  partitionsOut_.store(convolver_->partitionsInUse(), std::memory_order_relaxed);
  publishMeters();
}
