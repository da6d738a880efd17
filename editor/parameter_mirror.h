// ParameterMirror: the editor window's copy of the parameter cells it shows. It holds a
// cell for every parameter of the plug-in's table that the editor shows (everything
// except the response path and its checksum), indexed as the table is, so that the
// bindings of the controls and the bridge's copy name a parameter only through the
// table's own indices; the named fields are views of those cells.
//
// The format's changes (TEditorView::ValueChanged, through the editor session) store
// into it from whatever thread set a parameter; the window's timer and handlers read and
// write them on the user-interface thread. Each
// cell is one atomic 32-bit float, so a reader sees the old or the new value of each.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

#include "plugin/parameters.h"

struct ParameterMirror {
  // Any thread: whether the editor shows the parameter at `index` (and so mirrors it).
  static constexpr bool Mirrors(std::int32_t index) { return tarn::hasValue(index); }

  // Any thread. The cell of a mirrored parameter; index must satisfy Mirrors.
  std::atomic<float>& cell(std::int32_t index) { return cells[static_cast<std::size_t>(index)]; }
  const std::atomic<float>& cell(std::int32_t index) const {
    return cells[static_cast<std::size_t>(index)];
  }

  // Any thread: every mirrored cell from `read` (index -> value), a plain copy.
  template <typename Read>
  void CopyFrom(Read&& read) {
    for (std::int32_t i : tarn::kValueIndices) cell(i).store(read(i), std::memory_order_relaxed);
  }

  std::array<std::atomic<float>, tarn::kNumParams> cells{};

  std::atomic<float>& wet = cell(tarn::param::Wet);
  std::atomic<float>& delay = cell(tarn::param::Delay);
  std::atomic<float>& stereoRouting = cell(tarn::param::StereoRouting);
  std::atomic<float>& bypass = cell(tarn::param::Bypass);
  std::atomic<float>& muteDry = cell(tarn::param::MuteDry);
  std::atomic<float>& dry = cell(tarn::param::Dry);
  std::atomic<float>& envelope = cell(tarn::param::Envelope);
  std::atomic<float>& length = cell(tarn::param::Length);
  std::atomic<float>& attackTime = cell(tarn::param::AttackTime);
  std::atomic<float>& attackLevel = cell(tarn::param::AttackLevel);
  std::atomic<float>& autogain = cell(tarn::param::Autogain);
  std::atomic<float>& stereo = cell(tarn::param::Stereo);
  // Position and gain of EQ points 1 to 8, interleaved.
  std::span<std::atomic<float>, tarn::param::NumEQ> eqValues{&cells[tarn::param::FirstEQ],
                                                             tarn::param::NumEQ};

  ParameterMirror() = default;
  ParameterMirror(const ParameterMirror&) = delete;
  ParameterMirror& operator=(const ParameterMirror&) = delete;
};
