// The store's side of the response views: the snapshot that every preparation
// publishes and a reset withdraws. The drawing is the editor's (editor/response_views.cpp).
#include <algorithm>

#include "dsp/wavfile.h"

void TWAVfile::PublishView() {
  std::lock_guard<std::mutex> lock(viewMutex_);
  view_.ready = ready.load(std::memory_order_acquire);
  view_.maxAttackSamples = maxAttackSamples;
  view_.number_of_Stereo_Samples = number_of_Stereo_Samples;
  view_.ir_length_in_seconds = ir_length_in_seconds;
  view_.fileSampleRate = fileSampleRate;
  view_.lastStereo = lastStereo;
  view_.lastLength = lastLength;
  view_.lastEnvelope = lastEnvelope;
  view_.lastAttackTime = lastAttackTime;
  view_.lastAttackLevel = lastAttackLevel;
  view_.fileName = fileName;
  // An inclusive index, hence the + 1 in the copies: 99 copies 100 samples. The clamp keeps them
  // within kArrayLength, and a negative index copies nothing. Samples past it keep the values of
  // an earlier publish.
  const std::int32_t last = std::min(number_of_Stereo_Samples, kMaxIndex);
  for (int c = 0; c < 2; ++c)
    if (last >= 0) std::copy(shapedIR[c], shapedIR[c] + last + 1, view_.shaped[c].data());
  view_.paths = Paths();
  if (!fourPaths_) return;
  for (int c = 0; c < 2; ++c) {
    // Allocates on the first four-path publish; later calls find the size already right.
    view_.cross[c].resize(TResponseView::kArrayLength);
    if (last >= 0) std::copy(shapedIR[2 + c], shapedIR[2 + c] + last + 1, view_.cross[c].data());
  }
}

// Clears only the flag and the name; the samples and shaping values stay, so a reader must check
// ready before using them.
void TWAVfile::WithdrawView() {
  std::lock_guard<std::mutex> lock(viewMutex_);
  view_.ready = false;
  view_.fileName.clear();
}
