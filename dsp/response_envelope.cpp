/*
 * Shapes a prepared response sample by sample: a rise over the attack, a fall linear in dB over
 * the rest of the kept length, then a 100-sample linear fade-out.
 */
#include "dsp/response_envelope.h"

#include "dsp/levels.h"

TEnvelopePoint EnvelopeAt(const TEnvelopeFrame& frame, std::int32_t i, float attackLevel,
                          float attackTime, float envelope, float length) {
  const float a = attackTime * frame.maxAttackSamples;
  const double n = frame.number_of_Stereo_Samples;
  // Decay samples left after the attack: n = 48000, length 0.5 and a = 4000 give 20000. The floor
  // of 1 keeps the divisions by l valid when the attack outlasts the length.
  auto l = static_cast<float>(n - (1.0 - static_cast<double>(length)) * n - a);
  if (l < 1.0f) l = 1.0f;
  TEnvelopePoint e{0.0, 1.0};
  const auto fi = static_cast<float>(i);
  // The 60 dB fader law, as for the gains.
  if (fi >= a) {
    const float t = fi - a;
    if (t <= l) {
      // With envelope 1, t = l / 2 gives position 0.5, or -30 dB.
      e.level = scaleGain60(static_cast<float>(1.0 - static_cast<double>(t) / l * envelope));
    } else if (t <= l + 100.0f) {
      e.level = scaleGain60(1.0f - envelope);
      e.fade = 1.0 - (static_cast<double>(t) - l) / 100.0;
    }
  }
  if (attackTime != 0.0f && fi < a) {
    const double rise = 1.0 - static_cast<double>(fi) / a;
    const double fromLevel = 1.0 - static_cast<double>(attackLevel);
    // The position climbs from attackLevel at sample 0 towards 1 at a, where the decay starts at 0
    // dB.
    e.level = scaleGain60(static_cast<float>(1.0 - rise * fromLevel));
    e.fade = 1.0;
  }
  return e;
}

float EnvelopeGain(const TEnvelopeFrame& frame, std::int32_t i, float scale, float attackLevel,
                   float attackTime, float envelope, float length) {
  const TEnvelopePoint e = EnvelopeAt(frame, i, attackLevel, attackTime, envelope, length);
  return static_cast<float>(e.level * scale * e.fade);
}
