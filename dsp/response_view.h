// The response as the views show it: what every preparation publishes when it has
// finished (a copy of the shaped response and of the values the views show), and what a
// reset withdraws. The editor draws from it (editor/response_views.h); dsp/ keeps only
// the snapshot, none of its pixels.
//
// The store keeps one view behind a mutex of its own, which only non-audio threads
// take: the preparing thread while it copies, a drawing thread for as long as it holds a
// TResponseViewLock. A drawing made under one lock therefore shows one whole
// preparation, never a mix of two, and never reads the arrays that a preparation on
// another thread is rewriting.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "dsp/layout.h"

struct TResponseView {
  static constexpr std::int32_t kArrayLength = layout::kMaxIndex + 1;

  bool ready = false;  // a prepared response is shown; otherwise only the texts' values
  // The two values the envelope depends on (TEnvelopeFrame).
  float maxAttackSamples = 44100.0f * 300.0f / 1000.0f;
  std::int32_t number_of_Stereo_Samples = 0;
  float ir_length_in_seconds = 0.0f;
  float fileSampleRate = 0.0f;
  // The shaping values of the preparation.
  float lastStereo = 0.0f;
  float lastLength = 0.0f;
  float lastEnvelope = 0.0f;
  float lastAttackTime = 0.0f;
  float lastAttackLevel = 0.0f;
  std::string fileName;  // empty once withdrawn
  // The shaped response, channel 1 and 2: kArrayLength floats each, of which 0 to
  // number_of_Stereo_Samples are in use.
  std::vector<float> shaped[2] = {std::vector<float>(kArrayLength),
                                  std::vector<float>(kArrayLength)};
  // 4 when the response has four paths: then shaped holds the direct pair (left to
  // left, right to right) and cross the cross pair (right to left, left to right),
  // whose arrays are empty until the first four-path preparation.
  int paths = 2;
  std::vector<float> cross[2];
};

// [any non-audio thread; may wait] Holds the store's view mutex for its lifetime and
// gives the view read-only. Taken for one drawing (a preparation on another thread
// waits meanwhile, and the holder may wait about a millisecond for a preparation's
// copy); the holder takes no other lock of the store's or the plug-in's while it holds
// this one, so a preparation's caller may hold its own lock around the preparation.
class TResponseViewLock {
 public:
  TResponseViewLock(std::mutex& mutex, const TResponseView& view) : lock_(mutex), view_(view) {}
  const TResponseView& operator*() const { return view_; }
  const TResponseView* operator->() const { return &view_; }

 private:
  std::unique_lock<std::mutex> lock_;
  const TResponseView& view_;
};
