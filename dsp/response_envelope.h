// The shaping envelope of a response, sample by sample: an attack segment from
// "Attack Level" up to full level over "Attack Time", then a decay by
// "Envelope" over the response's length times "Length", a 100-sample fade
// after it, and silence beyond. The store's preparation shapes the samples
// with it and the views draw it, from the values of the preparation they show:
// one envelope for both. Pure functions, any thread.
#pragma once

#include <cstdint>

// The two values of a loaded response that its envelope depends on.
struct TEnvelopeFrame {
  float maxAttackSamples;                // the longest attack, 300 ms at the response's rate
  std::int32_t number_of_Stereo_Samples; // the response's highest sample index
};

// The shaping of sample index i without the sample: the gain is
// level * scale * fade, evaluated in that order.
struct TEnvelopePoint {
  double level;
  double fade;
};

TEnvelopePoint EnvelopeAt(const TEnvelopeFrame& frame, std::int32_t i, float attackLevel,
                          float attackTime, float envelope, float length);
float EnvelopeGain(const TEnvelopeFrame& frame, std::int32_t i, float scale, float attackLevel,
                   float attackTime, float envelope, float length);
