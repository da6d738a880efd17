// ParameterMirror: the editor window's copy of the parameter cells it shows, named as
// the plug-in's cells. The bridge copies the plug-in's values in from whatever thread
// set a parameter; the window's timer reads them on the user-interface thread. Each
// field is one atomic 32-bit float, so a reader sees the old or the new value of each.
#pragma once

#include <array>
#include <atomic>

struct ParameterMirror {
  std::atomic<float> wet{0.0f};
  std::atomic<float> delay{0.0f};
  std::atomic<float> stereoRouting{0.0f};
  std::atomic<float> bypass{0.0f};
  std::atomic<float> muteDry{0.0f};
  std::atomic<float> dry{0.0f};
  std::atomic<float> envelope{0.0f};
  std::atomic<float> length{0.0f};
  std::atomic<float> attackTime{0.0f};
  std::atomic<float> attackLevel{0.0f};
  std::atomic<float> autogain{0.0f};
  std::atomic<float> stereo{0.0f};
  // Position and gain of EQ points 1 to 8, interleaved.
  std::array<std::atomic<float>, 16> eqValues{};
};
