// Loading a WAV file into the response store: the store's empty state, the
// filling of the raw response, and the read, the conversion to the host's rate
// (band-limited, or the nearest-neighbour mapping) and the capacity.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "dsp/levels.h"
#include "dsp/resampler.h"
#include "dsp/wavfile.h"
#include "wavio/fileplatform.h"
#include "wavio/responsereader.h"

namespace {

// The file's channel of each path array of a four-path response: the file holds
// left to left, left to right, right to left, right to right; the store the
// direct pair (left to left, right to right), then the cross pair (right to
// left, left to right).
constexpr int kPathChannel[4] = {0, 3, 2, 1};

}  // namespace

void TWAVfile::Reset() {
  // First of all the engine must stop using the spectra of the old response.
  WithdrawSpectra();
  loaded.store(false, std::memory_order_release);
  fileSampleRate = 0.0f;
  fileName.clear();
  recalcNeeded = true;
  ready.store(false, std::memory_order_release);
  holdPreparation.store(false);
  fourPaths_ = false;
  // Values outside the range of every parameter, so that the next preparation
  // cannot be skipped as unchanged.
  lastEnvelope = 5.0f;
  lastEQ[2] = 5.0f;
  autoGain.store(0.2f);
}

bool TWAVfile::CanLoadFromFile(const std::string& path) const {
  std::FILE* file = nullptr;
  std::int64_t size = -1;
  if (openRegularFile(path, file, size) != OpenResult::Opened) return false;
  std::fclose(file);
  return true;
}

bool TWAVfile::LoadFromFile(const std::string& path, std::int32_t hostRate,
                            RateConversion conversion) {
  bool cut = false;
  bool clip = false;
  return LoadFromFile(path, hostRate, cut, clip, conversion);
}

void TWAVfile::FillRawResponse(const RawResponseInfo& info,
                               const std::function<void(float* left, float* right)>& fill) {
  Reset();
  for (int c = 0; c < 2; ++c) {
    std::fill(rawIR[c], rawIR[c] + kArrayLength, 0.0f);
    std::fill(shapedIR[c], shapedIR[c] + kArrayLength, 0.0f);
  }
  // A four-path response's cross pair is written by `fill` itself.
  fourPaths_ = info.channels == 4 && crossAllocated_;
  if (fourPaths_)
    for (int c = 2; c < 4; ++c) {
      std::fill(rawIR[c], rawIR[c] + kArrayLength, 0.0f);
      std::fill(shapedIR[c], shapedIR[c] + kArrayLength, 0.0f);
    }
  fill(rawIR[0], rawIR[1]);
  fileName = info.fileName;
  channels = info.channels;
  fileSampleRate = info.fileSampleRate;
  sampleRate = info.sampleRate;
  maxAttackSamples = static_cast<float>(static_cast<double>(sampleRate) * 300.0 / 1000.0);
  number_of_Stereo_Samples = std::clamp(info.highestIndex, -1, kMaxIndex);
  recalcNeeded = true;
  loaded.store(true, std::memory_order_release);
}

bool TWAVfile::LoadFromFile(const std::string& path, std::int32_t hostRate, bool& cut, bool& clip,
                            RateConversion conversion) {
  cut = false;
  // Without a host rate there is nothing to map to.
  if (hostRate <= 0) return false;

  // The whole file is read and checked before the store is touched, so that a
  // file that cannot be used leaves the response in force.
  std::vector<float> samples;
  std::uint32_t fileRate = 0;
  std::int32_t fileChannels = 0;
  std::int32_t sampleCount = 0;
  try {
    // One frame beyond the capacity is enough to know the file was longer; the
    // rest of a long file is never held in memory.
    samples = ReadResponseFile(path, fileRate, fileChannels, sampleCount, kMaxIndex + 1);
  } catch (...) {
    // Every failure of the read, whatever raised it, is a failed load.
    return false;
  }
  // Only mono, stereo and four-path responses can be used, and a rate of 0
  // cannot be mapped; both are failed loads rather than silent responses.
  if (!ChannelsTaken(fileChannels) || fileRate == 0) return false;
  // The cross pair's memory comes with the first four-path response; without
  // it the load fails and the response in force stays.
  if (fileChannels == 4 && !EnsureCrossPair()) return false;
  sampleCount = std::min<std::int32_t>(sampleCount, static_cast<std::int32_t>(samples.size()));

  std::int32_t frames = sampleCount / fileChannels;
  if (frames > kMaxIndex) {
    frames = kMaxIndex;
    cut = true;
  }
  std::int32_t filled = -1;
  const auto rate = static_cast<std::uint32_t>(hostRate);
  // A file at the host's rate is taken frame by frame in every product, as it always was,
  // so that the products sound alike for it.
  if (conversion == RateConversion::BandLimited && fileRate != rate &&
      resample::Supported(fileRate, rate)) {
    // Every frame of the file is used, and the response keeps its duration: the output
    // positions are those before the end of its last frame.
    const std::int64_t length = resample::ConvertedLength(frames, fileRate, rate);
    if (length - 1 > kMaxIndex) cut = true;
    const auto highestIndex =
        static_cast<std::int32_t>(std::min<std::int64_t>(length - 1, kMaxIndex));
    // Converted before the store is touched: a conversion that runs out of memory is a
    // failed load, and the response in force stays.
    // Four paths are converted as the two pairs of the store.
    std::vector<float> converted[4];
    try {
      const std::size_t count = static_cast<std::size_t>(highestIndex + 1);
      const resample::TResampler resampler(fileRate, rate);
      if (fileChannels == 4) {
        for (auto& plane : converted) plane.resize(count);
        std::vector<float> pair(2 * static_cast<std::size_t>(frames));
        for (int p = 0; p < 2; ++p) {
          for (std::int32_t k = 0; k < frames; ++k) {
            const std::size_t frame = 4 * static_cast<std::size_t>(k);
            pair[2 * static_cast<std::size_t>(k)] = samples[frame + kPathChannel[2 * p]];
            pair[2 * static_cast<std::size_t>(k) + 1] = samples[frame + kPathChannel[2 * p + 1]];
          }
          float* planes[2] = {converted[2 * p].data(), converted[2 * p + 1].data()};
          resampler.Convert(pair.data(), 2, frames, planes, highestIndex + 1);
        }
      } else {
        converted[0].resize(count);
        if (fileChannels == 2) converted[1].resize(count);
        float* planes[2] = {converted[0].data(), converted[1].data()};
        resampler.Convert(samples.data(), fileChannels, frames, planes, highestIndex + 1);
      }
    } catch (...) {
      return false;
    }
    samples = std::vector<float>();
    const auto copyFrames = [&](float* left, float* right) {
      std::copy(converted[0].begin(), converted[0].end(), left);
      const std::vector<float>& second = fileChannels == 1 ? converted[0] : converted[1];
      std::copy(second.begin(), second.end(), right);
      if (fileChannels == 4) {
        std::copy(converted[2].begin(), converted[2].end(), rawIR[2]);
        std::copy(converted[3].begin(), converted[3].end(), rawIR[3]);
      }
    };
    FillRawResponse({highestIndex, static_cast<float>(hostRate), static_cast<float>(fileRate),
                     static_cast<std::uint8_t>(fileChannels), path},
                    copyFrames);
    filled = highestIndex;
  } else {
    filled = MapNearest(samples, fileChannels, frames, fileRate, hostRate, path, cut);
  }

  clip = false;
  for (int c = 0; c < Paths() && !clip; ++c)
    for (std::int32_t i = 0; i <= filled; ++i) {
      if (rawIR[c][i] > 1.0f || rawIR[c][i] < -1.0f) {
        clip = true;
        break;
      }
    }
  return true;
}

// The nearest-neighbour mapping, with its own length and its unused last frame.
std::int32_t TWAVfile::MapNearest(const std::vector<float>& samples, std::int32_t fileChannels,
                                  std::int32_t frames, std::uint32_t fileRate,
                                  std::int32_t hostRate, const std::string& path, bool& cut) {
  const std::int32_t last = frames - 1;

  // The highest index of the resampled response: the quotient first, then the
  // product, each in double precision, truncated toward zero.
  const double ratio = static_cast<double>(static_cast<float>(fileRate));
  const double highest = std::trunc(static_cast<double>(last) / ratio * static_cast<double>(hostRate));
  std::int32_t highestIndex = 0;
  if (highest > kMaxIndex) {
    highestIndex = kMaxIndex;
    cut = true;
  } else {
    highestIndex = static_cast<std::int32_t>(highest);
  }

  // Nearest-neighbour mapping: position i takes frame k = i / hostRate *
  // fileRate, rounded half to even. Frames at or past `last` are never taken,
  // so the file's final frame stays unused. Every position up to the highest
  // index is mapped, so that a file slower than the host fills its whole
  // resampled duration.
  const std::int32_t end = std::min<std::int32_t>(std::max(last, highestIndex), kMaxIndex);
  const float* s = samples.data();
  std::int32_t filled = -1;
  const auto mapFrames = [&](float* left, float* right) {
    for (std::int32_t i = 0; i <= end; ++i) {
      const std::int64_t k = roundHalfEven(static_cast<double>(i) / hostRate * ratio);
      if (!(k < last)) break;  // k grows with i
      const auto frame = static_cast<std::size_t>(k);
      if (fileChannels == 4) {
        for (int c = 0; c < 4; ++c) rawIR[c][i] = s[4 * frame + kPathChannel[c]];
      } else if (fileChannels == 2) {
        left[i] = s[2 * frame];
        right[i] = s[2 * frame + 1];
      } else {
        left[i] = s[frame];
        right[i] = s[frame];
      }
      filled = i;
    }
  };
  FillRawResponse({highestIndex, static_cast<float>(hostRate), static_cast<float>(fileRate),
                   static_cast<std::uint8_t>(fileChannels), path},
                  mapFrames);
  return filled;
}
