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

void TWAVfile::Reset() {
  // First of all the engine must stop using the spectra of the old response.
  WithdrawSpectra();
  loaded.store(false, std::memory_order_release);
  fileSampleRate = 0.0f;
  fileName.clear();
  recalcNeeded = true;
  ready.store(false, std::memory_order_release);
  holdPreparation.store(false);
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
  // Only mono and stereo responses can be used, and a rate of 0 cannot be
  // mapped; both are failed loads rather than silent responses.
  if ((fileChannels != 1 && fileChannels != 2) || fileRate == 0) return false;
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
    std::vector<float> converted[2];
    try {
      const std::size_t count = static_cast<std::size_t>(highestIndex + 1);
      converted[0].resize(count);
      if (fileChannels == 2) converted[1].resize(count);
      float* planes[2] = {converted[0].data(), converted[1].data()};
      resample::TResampler(fileRate, rate)
          .Convert(samples.data(), fileChannels, frames, planes, highestIndex + 1);
    } catch (...) {
      return false;
    }
    samples = std::vector<float>();
    const auto copyFrames = [&](float* left, float* right) {
      std::copy(converted[0].begin(), converted[0].end(), left);
      const std::vector<float>& second = fileChannels == 2 ? converted[1] : converted[0];
      std::copy(second.begin(), second.end(), right);
    };
    FillRawResponse({highestIndex, static_cast<float>(hostRate), static_cast<float>(fileRate),
                     static_cast<std::uint8_t>(fileChannels), path},
                    copyFrames);
    filled = highestIndex;
  } else {
    filled = MapNearest(samples, fileChannels, frames, fileRate, hostRate, path, cut);
  }

  clip = false;
  for (std::int32_t i = 0; i <= filled; ++i) {
    if (rawIR[0][i] > 1.0f || rawIR[0][i] < -1.0f || rawIR[1][i] > 1.0f || rawIR[1][i] < -1.0f) {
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
      if (fileChannels == 2) {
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
