// The response library that comes with TARN: rooms and a plate made by code from a
// fixed design and fixed seeds, the same files on every run.
//
// Each response is built band by band over seven octave bands (125 Hz to 8 kHz). In
// a band it is the sum of
//   - the early reflections of an image-source model of the space (a box room, or the
//     rectangle of a plate), heard at two microphone positions (two pickups on the
//     plate), each image weakened per wall by a reflection factor chosen so that the
//     images decay at the band's reverberation time; on the plate the bending waves
//     travel faster the higher the band, so the highs arrive first;
//   - a diffuse tail of noise that rises while the images thin out and decays at the
//     band's reverberation time, at the level the image density would have, with a
//     coherence between the channels that falls with frequency as it does between two
//     microphones in a diffuse field;
// and the bands are joined by a crossover that adds up to an all-pass. The reverberation
// times fall towards the high bands, as air and walls absorb the highs faster.
//
// Any thread; nothing is shared.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/audiofile.h"

namespace tools {

inline constexpr std::size_t kResponseBands = 7;
// The centres of the octave bands the responses are designed in.
inline constexpr std::array<double, kResponseBands> kResponseBandCentres = {
    125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0};
inline constexpr std::int32_t kResponseRate = 48000;

struct Point {
  double x = 0, y = 0, z = 0;
};

struct ResponseDesign {
  std::string name;         // the file is name + ".wav"
  std::string description;  // one line for listings
  // 3: a box room of size.x by size.y by size.z metres, sound at 343 m/s; 2: a plate of
  // size.x by size.y metres with bending waves, whose speed grows with frequency.
  int dimensions = 3;
  Point size, source;
  std::array<Point, 2> microphones;  // left, right
  std::array<double, kResponseBands> t60{};      // seconds, per band
  std::array<double, kResponseBands> levelDb{};  // the band's level, 0 for flat
  double seconds = 1.0;   // the length of the file
  double diffuse = 0.05;  // seconds after the direct sound when the tail is fully diffuse
  std::uint64_t seed = 1;
};

// The library: small room, studio, chamber, hall, large church and plate.
const std::vector<ResponseDesign>& responseLibrary();

// The response of a design: stereo, kResponseRate, peak at -1 dBFS.
AudioData makeResponse(const ResponseDesign& design);

}  // namespace tools
