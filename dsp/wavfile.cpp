#include "dsp/wavfile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/aligned.h"
#include "dsp/fft.h"
#include "dsp/levels.h"
#include "dsp/spectrum_kernels.h"
#include "dsp/zero_convolver.h"

namespace {

constexpr std::int32_t kBlock = layout::kBlock;
constexpr std::int32_t kSize = layout::kTransformPoints;
constexpr std::int32_t kStride = TPartitionSet::kStride;

}  // namespace

struct TWAVfile::Storage {
  // Channels 0 and 1 from construction, the cross pair's 2 and 3 from the
  // first four-channel load.
  TAlignedFloats raw[4];
  TAlignedFloats shaped[4];
  TAlignedFloats sets[3];
  TAlignedFloats crossSets[3];
  TAlignedFloats crossEarly[3];
  TAlignedFloats work;
  TAlignedFloats gains;
  TAlignedFloats entryGains;
  // The zero-latency kind: the early parts of the three sets and the
  // prepared response ((kPartitions + 1) * kBlock samples per channel).
  TAlignedFloats early[3];
  TAlignedFloats prepared[2];
  // The half spectra keep the bins in the transform's bit-reversed order:
  // entry h holds bin entryBin[h]; bin j (0..8192) or its mirror is held by
  // entry entryOfBin[j].
  std::int32_t entryBin[TPartitionSet::kBins];
  std::int32_t entryOfBin[TPartitionSet::kBins];
};

TWAVfile::TWAVfile(EngineKind kind)
    : kind_(kind), tables_(TransformTables()), storage_(std::make_unique<Storage>()) {
  for (int c = 0; c < 2; ++c) {
    storage_->raw[c].allocate(kArrayLength);
    storage_->shaped[c].allocate(kArrayLength);
    rawIR[c] = storage_->raw[c].data();
    shapedIR[c] = storage_->shaped[c].data();
  }
  for (int k = 0; k < 3; ++k) {
    storage_->sets[k].allocate(static_cast<std::size_t>(TPartitionSet::kPartitions) *
                                   TPartitionSet::kPartitionFloats,
                               TAlignedFloats::Use::Streamed);
    if (kind_ == EngineKind::Zero) storage_->early[k].allocate(zero::kEarlyFloats);
    handover_.Attach(k, storage_->sets[k].data(), storage_->early[k].data());
  }
  if (kind_ == EngineKind::Zero)
    for (auto& channel : storage_->prepared)
      channel.allocate(static_cast<std::size_t>(TPartitionSet::kPartitions + 1) * kBlock);
  storage_->work.allocate(2 * kSize);
  storage_->gains.allocate(kStride);
  storage_->entryGains.allocate(kStride);
  for (std::int32_t h = 0; h < TPartitionSet::kBins; ++h) {
    const std::int32_t bin = spectrum::BitReversedEntryBin(h);
    storage_->entryBin[h] = bin;
    storage_->entryOfBin[std::min(bin, kSize - bin)] = h;
  }
  work_ = storage_->work.data();
  binGains_ = storage_->gains.data();

  // The empty state, as Reset leaves it.
  Reset();
  InitCurve(eqCurve);
  preparationCount.store(0);
}

TWAVfile::~TWAVfile() = default;

bool TWAVfile::EnsureCrossPair() {
  if (crossAllocated_) return true;
  try {
    for (int c = 2; c < 4; ++c) {
      storage_->raw[c].allocate(kArrayLength);
      storage_->shaped[c].allocate(kArrayLength);
    }
    for (int k = 0; k < 3; ++k) {
      storage_->crossSets[k].allocate(static_cast<std::size_t>(TPartitionSet::kPartitions) *
                                          TPartitionSet::kPartitionFloats,
                                      TAlignedFloats::Use::Streamed);
      if (kind_ == EngineKind::Zero) storage_->crossEarly[k].allocate(zero::kEarlyFloats);
    }
  } catch (const std::bad_alloc&) {
    for (int c = 2; c < 4; ++c) {
      storage_->raw[c] = TAlignedFloats();
      storage_->shaped[c] = TAlignedFloats();
    }
    for (int k = 0; k < 3; ++k) {
      storage_->crossSets[k] = TAlignedFloats();
      storage_->crossEarly[k] = TAlignedFloats();
    }
    return false;
  }
  // The engine reads a cross set's arrays only once a direct set with four
  // paths, published after this, is in force.
  for (int k = 0; k < 3; ++k) {
    crossSets_[k].data = storage_->crossSets[k].data();
    crossSets_[k].early = storage_->crossEarly[k].data();
  }
  for (int c = 2; c < 4; ++c) {
    rawIR[c] = storage_->raw[c].data();
    shapedIR[c] = storage_->shaped[c].data();
  }
  crossAllocated_ = true;
  return true;
}

bool TWAVfile::TakePublishedSet(TPartitionSet*& current, int pair) {
  if (pair == 0) {
    const bool taken = handover_.Take(current);
    if (taken) takenIndex_ = handover_.IndexOf(current);
    return taken;
  }
  TPartitionSet* const paired = &crossSets_[takenIndex_];
  if (current == paired) return false;
  current = paired;
  return true;
}

bool TWAVfile::TakePublishedSetKeeping(TPartitionSet*& current, TPartitionSet*& kept,
                                       int pair) {
  if (pair == 0) {
    const bool taken = handover_.TakeKeeping(current, kept);
    if (taken) takenIndex_ = handover_.IndexOf(current);
    return taken;
  }
  TPartitionSet* const paired = &crossSets_[takenIndex_];
  if (current == paired) return false;
  kept = current;
  current = paired;
  return true;
}

bool TWAVfile::SetWaiting(const TPartitionSet* current, int pair) const {
  if (handover_.Waiting()) return true;
  if (pair == 0) return false;
  // A direct set of four paths taken whose cross set the cross convolver has not.
  const TPartitionSet& direct = handover_.At(takenIndex_);
  return current != &crossSets_[takenIndex_] && direct.fourPaths && handover_.IsCurrent(&direct);
}

bool TWAVfile::SetIsCurrent(const TPartitionSet* set, int pair) const {
  if (pair == 0) return handover_.IsCurrent(set);
  // A cross set is as current as the direct set of its index, while that has four paths.
  const auto k = static_cast<int>(set - crossSets_);
  if (k < 0 || k > 2) return false;
  const TPartitionSet& direct = handover_.At(k);
  return direct.fourPaths && handover_.IsCurrent(&direct);
}

void TWAVfile::WithdrawSpectra() {
  ready.store(false, std::memory_order_release);
  handover_.Withdraw();
  WithdrawView();
}

TEnvelopePoint TWAVfile::EnvelopeAt(std::int32_t i, float attackLevel, float attackTime,
                                    float envelope, float length) const {
  return ::EnvelopeAt(TEnvelopeFrame{maxAttackSamples, number_of_Stereo_Samples}, i, attackLevel,
                      attackTime, envelope, length);
}

float TWAVfile::EnvelopeGain(std::int32_t i, float scale, float attackLevel, float attackTime,
                             float envelope, float length, float /*stereo*/) const {
  return ::EnvelopeGain(TEnvelopeFrame{maxAttackSamples, number_of_Stereo_Samples}, i, scale,
                        attackLevel, attackTime, envelope, length);
}

bool TWAVfile::Prepare(const float* eqValues, float attackLevel, float attackTime, float envelope,
                       float length, float stereo) {
  if (!loaded.load(std::memory_order_acquire) || holdPreparation.load(std::memory_order_acquire))
    return false;
  // Length is compared as passed, before a zero length is replaced.
  if (!recalcNeeded && InputsUnchanged(eqValues, attackLevel, attackTime, envelope, length, stereo))
    return false;
  if (length == 0.0f) length = 0.001001001f;

  recalcNeeded = false;
  KeepInputs(eqValues, attackLevel, attackTime, envelope, length, stereo);
  const std::int32_t last = std::min(number_of_Stereo_Samples, kMaxIndex);
  ir_length_in_seconds = static_cast<float>(number_of_Stereo_Samples) / sampleRate;
  ready.store(true, std::memory_order_release);

  const float peak = MeasureRaw(last);
  ShapeSamples(last, attackLevel, attackTime, envelope, length);
  SetAutoGain(peak);
  ClearTail(last);
  MixResponseWidth(last, stereo);
  const std::int32_t n = PartitionCount(length);
  ComputeBinGains(eqValues);
  // The cross pair first, into the cross set paired with the free direct set,
  // so that the zero-latency kind's prepared response left behind is the
  // direct pair's; both go to the engine with the direct set.
  TPartitionSet& target = handover_.Free();
  if (fourPaths_) FillPartitions(crossSets_[handover_.IndexOf(&target)], n, 1);
  FillPartitions(target, n, 0);
  target.fourPaths = fourPaths_;
  noOfusedFFTBuffers.store(n, std::memory_order_release);
  handover_.Publish();
  // The views see the preparation before its count tells the editor to redraw.
  PublishView();

  preparationCount.fetch_add(1, std::memory_order_acq_rel);
  return true;
}

bool TWAVfile::InputsUnchanged(const float* eqValues, float attackLevel, float attackTime,
                               float envelope, float length, float stereo) const {
  bool same = envelope == lastEnvelope && length == lastLength && stereo == lastStereo &&
              attackTime == lastAttackTime && attackLevel == lastAttackLevel;
  for (int k = 0; same && k < 16; ++k) same = eqValues[k] == lastEQ[k];
  return same;
}

void TWAVfile::KeepInputs(const float* eqValues, float attackLevel, float attackTime,
                          float envelope, float length, float stereo) {
  lastEnvelope = envelope;
  std::copy(eqValues, eqValues + 16, lastEQ);
  lastLength = length;
  lastStereo = stereo;
  lastAttackTime = attackTime;
  lastAttackLevel = attackLevel;
}

float TWAVfile::MeasureRaw(std::int32_t last) {
  // The sums run channel after channel. A silent response counts as a tiny one.
  energy = 0.0f;
  float peak = 0.0f;
  for (int c = 0; c < Paths(); ++c) {
    const float* raw = rawIR[c];
    for (std::int32_t i = 0; i <= last; ++i) {
      const float a = std::fabs(raw[i]);
      energy += a;
      if (a > peak) peak = a;
    }
  }
  if (energy == 0.0f) energy = 0.0001f;
  return peak == 0.0f ? 0.0001f : peak;
}

void TWAVfile::ShapeSamples(std::int32_t last, float attackLevel, float attackTime,
                            float envelope, float length) {
  // The envelope, the same for every channel, is evaluated once per sample index.
  const bool four = fourPaths_;
  for (std::int32_t i = 0; i <= last; ++i) {
    const TEnvelopePoint e = EnvelopeAt(i, attackLevel, attackTime, envelope, length);
    shapedIR[0][i] = static_cast<float>(e.level * rawIR[0][i] * e.fade);
    shapedIR[1][i] = static_cast<float>(e.level * rawIR[1][i] * e.fade);
    if (four) {
      shapedIR[2][i] = static_cast<float>(e.level * rawIR[2][i] * e.fade);
      shapedIR[3][i] = static_cast<float>(e.level * rawIR[3][i] * e.fade);
    }
  }
}

void TWAVfile::SetAutoGain(float peak) {
  const long double pk = peak;
  const long double g = 1.7L * std::pow(pk / static_cast<long double>(energy), 5.0L / 12.0L) / pk;
  autoGain.store(g > 1.0L ? 1.0f : static_cast<float>(g), std::memory_order_release);
}

void TWAVfile::ClearTail(std::int32_t last) {
  const std::int32_t firstSilent = std::max(last + 1, 0);
  if (firstSilent > kMaxIndex) return;
  for (int c = 0; c < Paths(); ++c)
    std::fill(shapedIR[c] + firstSilent, shapedIR[c] + kArrayLength, 0.0f);
}

// Each pair towards its mean: the left and the right channel, and of four paths
// also the cross pair, so that at 0 both inputs are reverberated alike, each
// mirrored.
void TWAVfile::MixResponseWidth(std::int32_t last, float stereo) {
  if (!(stereo < 1.0f)) return;
  for (int pair = 0; pair < Paths() / 2; ++pair) {
    float* const l = shapedIR[2 * pair];
    float* const r = shapedIR[2 * pair + 1];
    for (std::int32_t i = 0; i <= last; ++i) {
      const double m = (static_cast<double>(l[i]) + r[i]) / 2.0;
      l[i] = static_cast<float>(l[i] * static_cast<double>(stereo) + (1.0 - stereo) * m);
      r[i] = static_cast<float>(r[i] * static_cast<double>(stereo) + (1.0 - stereo) * m);
    }
  }
}

std::int32_t TWAVfile::PartitionCount(float length) const {
  // A cut response keeps at least 150 samples past the cut point, beyond the
  // end of its 100-sample fade.
  std::int32_t n;
  if (length < 0.99f) {
    const double nss = number_of_Stereo_Samples;
    const auto reach = static_cast<std::int64_t>(nss - (1.0 - static_cast<double>(length)) * nss + 150.0);
    n = static_cast<std::int32_t>(reach / kBlock);
  } else {
    n = number_of_Stereo_Samples / kBlock;
  }
  return std::clamp(n, 0, TPartitionSet::kPartitions - 1);
}

void TWAVfile::ComputeBinGains(const float* eqValues) {
  // The EQ weights are the same for every partition and channel of one preparation.
  BuildCurve(eqCurve, eqValues);
  for (std::int32_t j = 0; j < kBlock; ++j) {
    const auto f = static_cast<float>(static_cast<double>(j) / kSize * sampleRate);
    binGains_[j] = scaleGain30(CurveValue(eqCurve, FrequencyToPosition(eqCurve, f)));
  }
  binGains_[kBlock] = 1.0f;  // the bin at half the transform size is not weighted
  // A bin and its mirror share their weight.
  float* const entryGains = storage_->entryGains.data();
  for (std::int32_t h = 0; h < TPartitionSet::kBins; ++h) {
    const std::int32_t bin = storage_->entryBin[h];
    entryGains[h] = binGains_[std::min(bin, kSize - bin)];
  }
}

void TWAVfile::FillPartitions(TPartitionSet& target, std::int32_t n, int pair) {
  // Both channels of the pair in one packed transform, split into the half
  // spectra HL and HR, weighted.
  const float* const entryGains = storage_->entryGains.data();
  const float* const left = shapedIR[2 * pair];
  const float* const right = shapedIR[2 * pair + 1];
  for (std::int32_t p = 0; p <= n; ++p) {
    const std::int32_t start = kBlock * p;
    const std::int32_t count = std::clamp(kArrayLength - start, 0, kBlock);
    for (std::int32_t k = 0; k < count; ++k) {
      work_[2 * k] = left[start + k];
      work_[2 * k + 1] = right[start + k];
    }
    std::fill(work_ + 2 * count, work_ + 2 * kSize, 0.0f);
    cdftToBitReversedOnTables(2 * kSize, -1, work_, tables_.ip, tables_.w);
    float* half = target.partition(p);
    spectrum::SplitPackedBitReversed(work_, half, kStride);
    for (int plane = 0; plane < 4; ++plane) {
      float* v = half + plane * kStride;
      for (std::int32_t h = 0; h < TPartitionSet::kBins; ++h) v[h] = flushDenormal(v[h] * entryGains[h]);
    }
  }
  if (kind_ == EngineKind::Zero) FillZeroLatencyForm(target, n);
  target.N = n;
}

const float* TWAVfile::PreparedResponse(int channel) const {
  return kind_ == EngineKind::Zero ? storage_->prepared[channel & 1].data() : nullptr;
}

// The spectrum of `count` samples of both channels (zero-padded to a block of
// `block`, then to the transform of 2 block points) as a half spectrum pair
// in the transform's bit-reversed order, unweighted.
void TWAVfile::SegmentSpectrum(const float* left, const float* right, std::int32_t count,
                               std::int32_t block, float* half) {
  for (std::int32_t k = 0; k < count; ++k) {
    work_[2 * k] = left[k];
    work_[2 * k + 1] = right[k];
  }
  std::fill(work_ + 2 * count, work_ + 4 * block, 0.0f);
  cdftToBitReversedOnTables(4 * block, -1, work_, tables_.ip, tables_.w);
  int bits = 0;
  while ((1 << bits) < 2 * block) ++bits;
  spectrum::SplitPackedBitReversed(work_, half, (block + 1 + 7) / 8 * 8, bits);
}

// The zero-latency form, from the uniform form just built in target: the
// prepared response (every weighted partition spectrum transformed back and
// overlapped at its start), then the head taps, the levels' spectra and the
// last level's spectra of it. The last level's spectra replace the uniform
// ones in target.data, which are no longer needed once the response is built.
void TWAVfile::FillZeroLatencyForm(TPartitionSet& target, std::int32_t n) {
  float* const out[2] = {storage_->prepared[0].data(), storage_->prepared[1].data()};
  preparedLength_ = (n + 2) * kBlock;
  for (float* channel : out) std::fill(channel, channel + preparedLength_, 0.0f);
  const float scale = 1.0f / static_cast<float>(kSize);
  for (std::int32_t p = 0; p <= n; ++p) {
    spectrum::BuildPackedBitReversed(target.partition(p), work_, kStride);
    cdftFromBitReversedOnTables(2 * kSize, 1, work_, tables_.ip, tables_.w);
    float* l = out[0] + static_cast<std::ptrdiff_t>(p) * kBlock;
    float* r = out[1] + static_cast<std::ptrdiff_t>(p) * kBlock;
    for (std::int32_t k = 0; k < kSize; ++k) {
      l[k] += work_[2 * k] * scale;
      r[k] += work_[2 * k + 1] * scale;
    }
  }

  // Subnormal samples would only slow the direct head down.
  for (float* channel : out)
    for (std::int32_t k = 0; k < preparedLength_; ++k) channel[k] = flushDenormal(channel[k]);

  float* const early = target.early;
  for (std::int32_t j = 0; j < zero::kHead; ++j) {
    early[j] = out[0][zero::kHead - 1 - j];
    early[zero::kHead + j] = out[1][zero::kHead - 1 - j];
  }
  for (int l = 0; l < zero::kLevels; ++l) {
    const std::int32_t block = zero::kLevelBlock[l];
    for (std::int32_t p = 0; p < zero::kLevelPartitions[l]; ++p) {
      const std::int32_t start = zero::levelStart(l) + p * block;
      SegmentSpectrum(out[0] + start, out[1] + start, block, block,
                      early + zero::levelOffset(l) + p * 4 * zero::levelStride(l));
    }
  }
  // Partitions 0 .. n - 1 of the last level cover samples 16384 .. (n + 2) * 8192 - 1.
  for (std::int32_t q = 0; q < n; ++q) {
    const std::int32_t start = zero::kTailStart + q * kBlock;
    SegmentSpectrum(out[0] + start, out[1] + start, kBlock, kBlock, target.partition(q));
  }
}

void TWAVfile::PartitionSpectrumBin(std::int32_t p, int which, std::int32_t k, float& re,
                                    float& im) const {
  const float* half = handover_.LastPublished().partition(p);
  const std::int32_t lower = std::min(k, kSize - k);
  const std::int32_t h = storage_->entryOfBin[lower];
  // The entry holds the bin itself or its mirror, whose value is the conjugate.
  const float sign = storage_->entryBin[h] == k ? 1.0f : -1.0f;
  const float hlr = half[h], hli = half[kStride + h];
  const float hrr = half[2 * kStride + h], hri = half[3 * kStride + h];
  if (which == 0) {
    re = (hlr + hrr) * 0.5f;
    im = sign * (hli + hri) * 0.5f;
  } else {
    re = (hlr - hrr) * 0.5f;
    im = sign * (hli - hri) * 0.5f;
  }
}
