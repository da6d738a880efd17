// The reverberation time of a response in one octave band, measured the usual way:
// the band filtered out of each channel, the energy decay curve of both channels
// together by backward integration (Schroeder's method), and a straight line fitted
// to the curve between two levels (-5 and -35 dB: T30) and extended to 60 dB.
// Any thread; nothing is shared.
#pragma once

#include "tools/audiofile.h"

namespace tools {

struct DecayRange {
  double fromDb = -5.0;
  double toDb = -35.0;
};

// Seconds for the octave band around `centre` Hz to fall by 60 dB; NaN when the
// decay curve does not reach range.toDb or the response is silent in the band. The
// band filter is a fourth-order Butterworth high-pass at centre / sqrt(2) followed by
// a fourth-order low-pass at centre * sqrt(2).
double octaveDecayTime(const AudioData& response, double centre, DecayRange range = {});

}  // namespace tools
