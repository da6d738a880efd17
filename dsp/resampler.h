// Band-limited rate conversion of a response, from its file's rate to the host's.
//
// Each output sample is the response's band-limited value at the output instant: the input
// frames weighted by a Kaiser-windowed sinc, centred on the instant, with its cut-off
// between 0.9 and 1.0 of the lower rate's Nyquist frequency (flat within 0.0001 dB below,
// more than 120 dB down above; linear phase, no delay). The filter is designed in double
// precision when the converter is made, as a table of phases: one row per distinct output
// phase where the two rates have a small enough common measure (44.1 kHz to 48 kHz: 160
// rows), otherwise 4096 or fewer rows per input period, between which each output
// interpolates linearly. Outside the response the input counts as silence.
//
// Threads: made and used on the work thread (a load); it allocates when made and in
// Convert, and never touches the audio path.
#pragma once

#include <cstdint>
#include <vector>

// How a load brings a response at another rate to the host's: the band-limited converter
// below, or the nearest frame of the file for each output position (the mapping that the
// VST 2 TARN's projects were made with, which aliases and, upward, leaves the response's
// end silent; kept for them bit for bit).
enum class RateConversion { BandLimited, NearestSample };

namespace resample {

// The edges of the filter, as fractions of the lower rate's Nyquist frequency, and the
// attenuation the window is designed for.
constexpr double kPassbandEdge = 0.9;
constexpr double kStopbandEdge = 1.0;
constexpr double kDesignAttenuationDb = 130.0;

// [any thread] Whether the converter handles the pair: positive rates whose downward ratio
// is at most 256 to 1 (8 kHz and 384 kHz are 48 to 1). Beyond that the filter would span
// too many input frames per output.
bool Supported(std::uint32_t fromRate, std::uint32_t toRate);

// [any thread] The frames at toRate of a response of `frames` frames at fromRate: every
// output instant before the end of the response's last frame, so that the duration is
// kept to within one output period (exactly where it is a whole number of them).
std::int64_t ConvertedLength(std::int64_t frames, std::uint32_t fromRate, std::uint32_t toRate);

class TResampler {
 public:
  // [work thread] Designs the filter for a Supported pair of rates.
  TResampler(std::uint32_t fromRate, std::uint32_t toRate);

  // [work thread] Converts `channels` (1 or 2) interleaved channels of `frames` frames
  // into the first `count` output frames, planar: outputs[c][0 .. count - 1].
  void Convert(const float* interleaved, int channels, std::int64_t frames, float* const* outputs,
               std::int64_t count) const;

  // --- the design, for measurements ---------------------------------------------------
  // [any thread] Whether each output phase has a row of its own (rather than lying
  // between two rows).
  bool Exact() const { return exact_; }
  // [any thread] Rows of the phase table and the taps of each. Row r holds the filter at
  // the input frames around an output instant that lies r / PhaseRows() of an input period
  // past a frame (exact tables: r / PhaseRows() is the phase; interpolated tables have one
  // row more, for the phase 1). Tap j weighs the frame at offset j - (Taps() / 2 - 1).
  std::int32_t PhaseRows() const { return phases_; }
  std::int32_t Taps() const { return taps_; }
  const float* Row(std::int32_t r) const { return &table_[static_cast<std::size_t>(r) * stride_]; }
  // [any thread] The filter's continuous impulse response (no normalisation of rows), at
  // `t` input periods from the output instant, in double precision.
  double Kernel(double t) const;

 private:
  std::uint32_t from_;
  std::uint32_t to_;
  double cutoff_;      // cycles per input period: the middle of the transition band
  double halfWidth_;   // the window's half length, in input periods
  double beta_;        // the Kaiser window's shape
  double windowNorm_;  // 1 / I0(beta)
  bool exact_ = false;
  std::int32_t phases_ = 0;
  std::int32_t taps_ = 0;        // even: taps_ / 2 frames each side of the instant
  std::size_t stride_ = 0;       // taps_ rounded up to whole vectors, the rest zero
  std::uint32_t phaseUnit_ = 1;  // exact tables: the remainder's step from one row to the next
  std::vector<float> table_;
};

}  // namespace resample
