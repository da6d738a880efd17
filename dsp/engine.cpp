#include "dsp/engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "dsp/simd.h"
#include "dsp/wavfile.h"

#if TARN_SIMD_AVX2
#include <immintrin.h>
#endif

namespace {

constexpr std::int32_t kLine = TConvolutionEngine::kDelayLength;
constexpr float kRampStep = 1.0f / static_cast<float>(layout::kRampLength);
constexpr float kMeterFloor = 0.001f;
static_assert(TConvolutionEngine::kMaxDelay == kLine - 1, "the tap stays inside the line");
static_assert((kLine & (kLine - 1)) == 0, "positions in the line wrap with a mask");

}  // namespace

TConvolutionEngine::TConvolutionEngine(EngineInputs& inputs, TWAVfile& store,
                                       std::int32_t sampleRate, EngineKind kind,
                                       std::int32_t offset)
    : inputs_(inputs),
      store_(store),
      kind_(kind),
      convolver_(MakeConvolver(kind, store, offset)),
      cross_(MakeConvolver(kind, store, convolver_->offset(), 1)),
      latency_(convolver_->latency()) {
  delayStore_.allocate(2 * static_cast<std::size_t>(kLine));
  scratchStore_.allocate(2 * static_cast<std::size_t>(kLongestPiece));
  scratch_ = scratchStore_.data();
  wetSumStore_.allocate(3 * static_cast<std::size_t>(kLongestPiece));
  wetSum_ = wetSumStore_.data();
  inputDelay_[0] = delayStore_.data();
  inputDelay_[1] = inputDelay_[0] + kLine;

  // The meters halve in 0.3 s: entry i of the decay table is decay^(L - i)
  // for the longest piece L, so that a piece of n frames finds the decay of
  // its frame j at L - n + 1 + j and that of the peak held before it one
  // entry earlier.
  const double rate = sampleRate > 0 ? sampleRate : 44100;
  const double decay = std::pow(0.5, 1.0 / (0.3 * rate));
  meterDecayStore_.allocate(static_cast<std::size_t>(kLongestPiece) + 1);
  for (std::int32_t i = 0; i <= kLongestPiece; ++i)
    meterDecayStore_.data()[i] = static_cast<float>(std::pow(decay, kLongestPiece - i));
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
void TConvolutionEngine::clearBuffers() {
  convolver_->clear();
  cross_->clear();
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
        convolver_->restart();
        cross_->restart();
        std::fill(delayStore_.data(), delayStore_.data() + delayStore_.size(), 0.0f);
        delayPos_ = 0;
        dryGain_ = dryGainStart_ = suspendDry_.load(std::memory_order_relaxed);
        wetGain_ = wetGainStart_ = suspendWet_.load(std::memory_order_relaxed);
        dryRampCount_ = wetRampCount_ = 0;
        playedSinceReset_ = false;
        break;
      // Before the first sample after a reset nothing has sounded to ramp from: a
      // value set then (a project restored before playback) is in force at once.
      case kDryRampRequest:
        dryGainStart_ = dryGain_;
        dryRampCount_ = playedSinceReset_ ? kRampLength : 0;
        break;
      default:
        wetGainStart_ = wetGain_;
        wetRampCount_ = playedSinceReset_ ? kRampLength : 0;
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
    const std::int32_t tap = (dp - seg.delaySamples + kLine) & (kLine - 1);
    const std::int32_t len = std::min({count, kLine - dp, kLine - tap, kLongestPiece});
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
#if TARN_SIMD_AVX2
// The products stay products: a multiply-add would round once where the
// other paths round twice.
TARN_TARGET_AVX2 inline __m256 unfused(__m256 v) {
  __asm__("" : "+x"(v));
  return v;
}

// Eight frames a step of inputWidth below; returns how many frames it did.
template <bool FromHost>
TARN_TARGET_AVX2 std::int32_t inputWidthAvx2(float* collect, const float* l, const float* r,
                                             std::int32_t n, float routing, float mixShare) {
  const __m256 signBits = _mm256_set1_ps(-0.0f);
  const __m256 largest = _mm256_set1_ps(std::numeric_limits<float>::max());
  const __m256 g = _mm256_set1_ps(routing), share = _mm256_set1_ps(mixShare);
  std::int32_t j = 0;
  for (; j + 8 <= n; j += 8) {
    __m256 lj = _mm256_loadu_ps(l + j), rj = _mm256_loadu_ps(r + j);
    if constexpr (FromHost) {
      lj = _mm256_and_ps(_mm256_cmp_ps(_mm256_andnot_ps(signBits, lj), largest, _CMP_LE_OQ), lj);
      rj = _mm256_and_ps(_mm256_cmp_ps(_mm256_andnot_ps(signBits, rj), largest, _CMP_LE_OQ), rj);
    }
    const __m256 m = unfused(_mm256_mul_ps(_mm256_add_ps(lj, rj), share));
    const __m256 a = _mm256_add_ps(unfused(_mm256_mul_ps(lj, g)), m);
    const __m256 b = _mm256_add_ps(unfused(_mm256_mul_ps(rj, g)), m);
    const __m256 lo = _mm256_unpacklo_ps(a, b), hi = _mm256_unpackhi_ps(a, b);
    _mm256_storeu_ps(collect + 2 * j, _mm256_permute2f128_ps(lo, hi, 0x20));
    _mm256_storeu_ps(collect + 2 * j + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
  }
  return j;
}
#endif

template <bool FromHost>
void inputWidth(float* __restrict collect, const float* __restrict l, const float* __restrict r,
                std::int32_t n, float routing, float mixShare) {
  std::int32_t j = 0;
#if TARN_SIMD_AVX2
  if (simd::UseAvx2()) j = inputWidthAvx2<FromHost>(collect, l, r, n, routing, mixShare);
#endif
  for (; j < n; ++j) {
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
  // The meters' decay by age: frame j's value counts times decay[j], the
  // peak held before the piece times decay[-1] (decay^n for n frames).
  const float* decay;
};

// The four meters (wet left, wet right, dry left, dry right) after a piece:
// the highest of the peak held before it and of the piece's values, each
// decayed by its age at the piece's end. A value that is not a number counts
// as none.
inline void meterTake(float& meter, float value) { meter = std::max(meter, value); }

// One frame of the fused pass (the scalar form of the vector loops below);
// `meters` collects the frames' decayed magnitudes.
// DelayedDry: the dry path plays from the delay line (as old as the line is
// long), otherwise at once.
template <bool Replacing, bool Ramping, bool DelayedDry>
inline int fusedFrame(const PieceBuffers& b, std::int32_t j, float dryGain, float wetGain,
                      bool convolve, float* meters) {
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
  const float age = b.decay[j];
  meterTake(meters[0], std::fabs(wl) * age);
  meterTake(meters[1], std::fabs(wr) * age);
  meterTake(meters[2], std::fabs(dl) * age);
  meterTake(meters[3], std::fabs(dr) * age);
  return static_cast<int>(std::fabs(wl) > 1.0f) | static_cast<int>(std::fabs(wr) > 1.0f);
}

#if TARN_SIMD_SSE
using simd::select;
using simd::splat;
using simd::v4;
using simd::v4i;

inline v4 finiteOrZero(v4 v) {
  return select(simd::magnitude(v) <= splat(std::numeric_limits<float>::max()), v, splat(0.0f));
}
// As clampSum: std::clamp's selections, then 0 for what is not a number.
inline v4 clampSum(v4 v) {
  v4 c = select(v < splat(-1.0f), splat(-1.0f), v);
  c = select(splat(1.0f) < c, splat(1.0f), c);
  return select(v == v, c, splat(0.0f));
}
// As meterTake, per element.
inline v4 meterTake(v4 meter, v4 value) { return select(meter < value, value, meter); }

// The vector loop of fusedPass over the frames 0 .. n - n % 4, four frames a
// vector (the same arithmetic as fusedFrame: no operation is fused).
template <bool Replacing, bool Ramping, bool DelayedDry>
int fusedVectorsSse(const PieceBuffers& b, std::int32_t n, float dryGain, float wetGain,
                    bool convolve, float* meters) {
  using simd::load4;
  using simd::store4;
  const v4i withWet = convolve ? v4i{-1, -1, -1, -1} : v4i{0, 0, 0, 0};
  v4i over = {0, 0, 0, 0};
  v4 mwl = splat(0.0f), mwr = mwl, mdl = mwl, mdr = mwl;
  for (std::int32_t j = 0; j + 4 <= n; j += 4) {
    const v4 il = finiteOrZero(load4(b.inL + j));
    const v4 ir = finiteOrZero(load4(b.inR + j));
    const v4 gd = Ramping ? load4(b.gainD + j) : splat(dryGain);
    const v4 gw = Ramping ? load4(b.gainW + j) : splat(wetGain);
    const v4 dl = (DelayedDry ? load4(b.lineL + j) : il) * gd;
    const v4 dr = (DelayedDry ? load4(b.lineR + j) : ir) * gd;
    store4(b.lineL + j, il);
    store4(b.lineR + j, ir);
    const v4 wl = (load4(b.wetAL + j) + load4(b.wetBL + j)) * gw;
    const v4 wr = (load4(b.wetAR + j) + load4(b.wetBR + j)) * gw;
    const v4 vl = clampSum(select(withWet, wl + dl, dl));
    const v4 vr = clampSum(select(withWet, wr + dr, dr));
    if constexpr (Replacing) {
      store4(b.outL + j, vl);
      store4(b.outR + j, vr);
    } else {
      store4(b.outL + j, load4(b.outL + j) + vl);
      store4(b.outR + j, load4(b.outR + j) + vr);
    }
    const v4 awl = simd::magnitude(wl), awr = simd::magnitude(wr);
    over |= (awl > splat(1.0f)) | (awr > splat(1.0f));
    const v4 age = load4(b.decay + j);
    mwl = meterTake(mwl, awl * age);
    mwr = meterTake(mwr, awr * age);
    mdl = meterTake(mdl, simd::magnitude(dl) * age);
    mdr = meterTake(mdr, simd::magnitude(dr) * age);
  }
  const v4 m[4] = {mwl, mwr, mdl, mdr};
  for (int c = 0; c < 4; ++c)
    for (int k = 0; k < 4; ++k) meterTake(meters[c], m[c][k]);
  return (over[0] | over[1] | over[2] | over[3]) != 0;
}
#endif

#if TARN_SIMD_AVX2
TARN_TARGET_AVX2 inline __m256 finiteOrZeroWide(__m256 v, __m256 signBits) {
  const __m256 finite = _mm256_cmp_ps(_mm256_andnot_ps(signBits, v),
                                      _mm256_set1_ps(std::numeric_limits<float>::max()),
                                      _CMP_LE_OQ);
  return _mm256_and_ps(finite, v);
}
TARN_TARGET_AVX2 inline __m256 clampSumWide(__m256 v) {
  const __m256 lowest = _mm256_set1_ps(-1.0f), highest = _mm256_set1_ps(1.0f);
  __m256 c = _mm256_blendv_ps(v, lowest, _mm256_cmp_ps(v, lowest, _CMP_LT_OQ));
  c = _mm256_blendv_ps(c, highest, _mm256_cmp_ps(highest, c, _CMP_LT_OQ));
  return _mm256_and_ps(_mm256_cmp_ps(v, v, _CMP_EQ_OQ), c);
}
TARN_TARGET_AVX2 inline float highest(__m256 v) {
  alignas(32) float e[8];
  _mm256_store_ps(e, v);
  float m = 0.0f;
  for (float x : e) meterTake(m, x);
  return m;
}

// The same eight frames a vector (no product fused with a sum either).
template <bool Replacing, bool Ramping, bool DelayedDry>
TARN_TARGET_AVX2 int fusedVectorsAvx2(const PieceBuffers& b, std::int32_t n, float dryGain,
                                      float wetGain, bool convolve, float* meters) {
  const __m256 signBits = _mm256_set1_ps(-0.0f);
  const __m256 withWet = _mm256_castsi256_ps(_mm256_set1_epi32(convolve ? -1 : 0));
  const __m256 fullScale = _mm256_set1_ps(1.0f);
  __m256 over = _mm256_setzero_ps();
  __m256 mwl = _mm256_setzero_ps(), mwr = mwl, mdl = mwl, mdr = mwl;
  for (std::int32_t j = 0; j + 8 <= n; j += 8) {
    const __m256 il = finiteOrZeroWide(_mm256_loadu_ps(b.inL + j), signBits);
    const __m256 ir = finiteOrZeroWide(_mm256_loadu_ps(b.inR + j), signBits);
    const __m256 gd = Ramping ? _mm256_loadu_ps(b.gainD + j) : _mm256_set1_ps(dryGain);
    const __m256 gw = Ramping ? _mm256_loadu_ps(b.gainW + j) : _mm256_set1_ps(wetGain);
    const __m256 lineL = DelayedDry ? _mm256_loadu_ps(b.lineL + j) : il;
    const __m256 lineR = DelayedDry ? _mm256_loadu_ps(b.lineR + j) : ir;
    const __m256 dl = unfused(_mm256_mul_ps(lineL, gd)), dr = unfused(_mm256_mul_ps(lineR, gd));
    _mm256_storeu_ps(b.lineL + j, il);
    _mm256_storeu_ps(b.lineR + j, ir);
    const __m256 wl = unfused(_mm256_mul_ps(
        _mm256_add_ps(_mm256_loadu_ps(b.wetAL + j), _mm256_loadu_ps(b.wetBL + j)), gw));
    const __m256 wr = unfused(_mm256_mul_ps(
        _mm256_add_ps(_mm256_loadu_ps(b.wetAR + j), _mm256_loadu_ps(b.wetBR + j)), gw));
    const __m256 vl = clampSumWide(_mm256_blendv_ps(dl, _mm256_add_ps(wl, dl), withWet));
    const __m256 vr = clampSumWide(_mm256_blendv_ps(dr, _mm256_add_ps(wr, dr), withWet));
    if constexpr (Replacing) {
      _mm256_storeu_ps(b.outL + j, vl);
      _mm256_storeu_ps(b.outR + j, vr);
    } else {
      _mm256_storeu_ps(b.outL + j, _mm256_add_ps(_mm256_loadu_ps(b.outL + j), vl));
      _mm256_storeu_ps(b.outR + j, _mm256_add_ps(_mm256_loadu_ps(b.outR + j), vr));
    }
    const __m256 awl = _mm256_andnot_ps(signBits, wl), awr = _mm256_andnot_ps(signBits, wr);
    over = _mm256_or_ps(over, _mm256_or_ps(_mm256_cmp_ps(awl, fullScale, _CMP_GT_OQ),
                                           _mm256_cmp_ps(awr, fullScale, _CMP_GT_OQ)));
    // max takes its second operand where the first is not a number.
    const __m256 age = _mm256_loadu_ps(b.decay + j);
    mwl = _mm256_max_ps(_mm256_mul_ps(awl, age), mwl);
    mwr = _mm256_max_ps(_mm256_mul_ps(awr, age), mwr);
    mdl = _mm256_max_ps(_mm256_mul_ps(_mm256_andnot_ps(signBits, dl), age), mdl);
    mdr = _mm256_max_ps(_mm256_mul_ps(_mm256_andnot_ps(signBits, dr), age), mdr);
  }
  meterTake(meters[0], highest(mwl));
  meterTake(meters[1], highest(mwr));
  meterTake(meters[2], highest(mdl));
  meterTake(meters[3], highest(mdr));
  return _mm256_movemask_ps(over) != 0;
}
#endif

// Dry values from the line (which then takes the new inputs), wet values from
// the block results, the sum, the clamp, the clip test and the meters
// (wet left, wet right, dry left, dry right in `peaks`) in one pass without
// branches, eight or four frames per vector where the processor has them.
// Returns whether a wet value exceeded full scale.
template <bool Replacing, bool Ramping, bool DelayedDry>
bool fusedPass(const PieceBuffers& b, std::int32_t n, float dryGain, float wetGain, bool convolve,
               float* peaks) {
  float meters[4] = {peaks[0] * b.decay[-1], peaks[1] * b.decay[-1], peaks[2] * b.decay[-1],
                     peaks[3] * b.decay[-1]};
  int beyond = 0;
  std::int32_t j = 0;
  bool wide = false;
#if TARN_SIMD_AVX2
  if (simd::UseAvx2()) {
    beyond = fusedVectorsAvx2<Replacing, Ramping, DelayedDry>(b, n, dryGain, wetGain, convolve,
                                                              meters);
    j = n - n % 8;
    wide = true;
  }
#endif
#if TARN_SIMD_SSE
  if (!wide && simd::UseSse()) {
    beyond = fusedVectorsSse<Replacing, Ramping, DelayedDry>(b, n, dryGain, wetGain, convolve,
                                                             meters);
    j = n - n % 4;
  }
#endif
  for (; j < n; ++j)
    beyond |= fusedFrame<Replacing, Ramping, DelayedDry>(b, j, dryGain, wetGain, convolve, meters);
  for (int c = 0; c < 4; ++c) peaks[c] = meters[c];
  return convolve && beyond != 0;
}
}  // namespace

template <bool Replacing, bool Ramping, bool DelayedDry>
bool TConvolutionEngine::runPiece(const Segment& seg, std::int32_t first, std::int32_t len,
                                  bool convolve) {
  const std::int32_t dp = delayPos_;
  const std::int32_t delay = seg.delaySamples;
  const std::int32_t tap = (dp - delay + kLine) & (kLine - 1);
  float* const delayL = inputDelay_[0];
  float* const delayR = inputDelay_[1];
  float* const gainD = scratch_;
  float* const gainW = scratch_ + kLongestPiece;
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
  // The cross convolver's input is the same with its channels swapped.
  float* const swapped = cross_->input();
  for (std::int32_t j = 0; j < len; ++j) {
    swapped[2 * j] = collect[2 * j + 1];
    swapped[2 * j + 1] = collect[2 * j];
  }
  TConvolver::Wet wet = convolver_->wet(len, convolve);
  const bool crossWet = convolve && crossConvolving_;
  const TConvolver::Wet crossPart = cross_->wet(len, crossWet);
  if (crossWet) {
    // Each output the sum of its two paths, then as one wet signal.
    float* const sumL = wetSum_;
    float* const sumR = wetSum_ + kLongestPiece;
    const float* const silence = wetSum_ + 2 * kLongestPiece;
    for (std::int32_t j = 0; j < len; ++j) {
      sumL[j] = (wet.a[0][j] + wet.b[0][j]) + (crossPart.a[0][j] + crossPart.b[0][j]);
      sumR[j] = (wet.a[1][j] + wet.b[1][j]) + (crossPart.a[1][j] + crossPart.b[1][j]);
    }
    wet = {{sumL, sumR}, {silence, silence}};
  }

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
                             gainW,
                             meterDecayStore_.data() + (kLongestPiece - len + 1)};
  float peaks[4] = {wetPeak_[0], wetPeak_[1], dryPeak_[0], dryPeak_[1]};
  const bool overRange =
      fusedPass<Replacing, Ramping, DelayedDry>(buffers, len, dryGain_, wetGain_, convolve, peaks);

  // A peak below the floor counts as 0; applying the floor once per piece
  // gives the same readings, since a peak below the floor can only be followed
  // by values below it until a louder value replaces it.
  auto floor = [](float p) { return p < kMeterFloor ? 0.0f : p; };
  wetPeak_[0] = floor(peaks[0]);
  wetPeak_[1] = floor(peaks[1]);
  dryPeak_[0] = floor(peaks[2]);
  dryPeak_[1] = floor(peaks[3]);

  convolver_->advance(len);
  cross_->advance(len);
  delayPos_ = (dp + len) & (kLine - 1);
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

  // Read first: once it is off, the new response's flags are in force.
  const std::uint32_t replacements = inputs_.replacements.load(std::memory_order_acquire);
  const bool switching = inputs_.replacing.load(std::memory_order_acquire) ||
                         replacements != replacementsSeen_;
  replacementsSeen_ = replacements;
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
  // While a response is replaced, the convolver holds on to the one it has.
  const bool convolveCall = ((ready && !loading) || switching) && bypass == 0.0f;
  const float dryTarget = dry * (1.0f - muteDry);
  const float wetTarget = wet * (1.0f - bypass) * autogainFactor;

  convolver_->beginCall(switching);
  cross_->beginCall(switching);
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
    // After the first, so that it sees a direct set taken here.
    const std::int32_t crossSpan = cross_->beginSpan(convolve, crossConvolving_);
    const std::int32_t count = std::min({span, crossSpan, frames - i});
    clippedNow |= delayedDry ? runSpan<true>(seg, replacing, i, count, convolve)
                             : runSpan<false>(seg, replacing, i, count, convolve);
    i += count;
  }

  if (frames > 0) playedSinceReset_ = true;
  if (clippedNow) clipped_.store(true, std::memory_order_relaxed);
  partitionsOut_.store(convolver_->partitionsInUse(), std::memory_order_relaxed);
  publishMeters();
}
