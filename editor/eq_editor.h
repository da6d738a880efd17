// The graphical editor of the response's FFT EQ: the box `p_eq_box`, in which the user
// adds a point with the left button, drags it while the button is held and deletes a
// point with the right button (eight points at most); the level axis `PaintBox6` to its
// left, the frequency axis `PaintBox7` below it, and the "reset" button `Panel6`.
//
// The edit works on the window's mirror of the 16 EQ values. The parameters are written
// once, at the release (or the reset), only where a value changed and all positions
// before all gains, with the store's preparation held meanwhile; the response is then
// prepared once.
//
// TEQEditor keeps the window's EQ state (its drawing curve, the values at the last
// press, the values last drawn, the drag) and reaches the window and the plug-in only
// through TEQEditorHost. The window forwards the box's mouse events, the paints of the
// box and of the axes, the reset click and its timer's EQ step, with positions relative
// to the box.
//
// Threads: user-interface thread, every operation.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dsp/eqcurve.h"
#include "editor/platform/window_backend.h"
#include "gfx/bitmap.h"
#include "gfx/canvas.h"

// The 16 EQ values: position and gain of points 1 to 8, interleaved. A slot whose
// position and gain are both exactly 0 is free.
using TEQValues = std::array<float, 16>;

// What the EQ editor needs from the window and the plug-in. User-interface thread.
class TEQEditorHost {
 public:
  // Entry i (0..15) of the mirror's EQ values, and a store into it.
  virtual float MirrorEQValue(int i) const = 0;
  virtual void SetMirrorEQValue(int i, float value) = 0;
  // The plug-in's setParameterAutomated (which ends in a mirror update).
  virtual void WriteParameterAutomated(std::int32_t index, float value) = 0;
  // Holds the preparation off while the EQ changes, counted with the other holders.
  virtual void HoldPreparation(bool hold) = 0;
  // The store's Prepare with the mirror's EQ and shaping values.
  virtual void PrepareResponse() = 0;
  // The window's alert box ("Alert", OK).
  virtual void Alert(const std::string& text) = 0;
  // The box is to be drawn anew now: the window repaints `p_eq_box`, whose paint runs
  // TEQEditor::p_eq_boxPaint.
  virtual void RepaintEQBox() = 0;

 protected:
  ~TEQEditorHost() = default;
};

// --- the pure parts -----------------------------------------------------------------

// The box mapping for a box of width w and height h: the box shows the positions 0.4 to
// 1.0 (about 54.6 Hz to 22000 Hz) from left to right and the gains 1 to 0 from top to
// bottom. Nearest integers, halves to even.
int EQBoxX(float position, int w);
int EQBoxY(float gain, int h);

// The point edit shared by the press and the move, for the pointer at (x, y) in a box of
// w x h with fx = x / w and fy = y / h. `index` is the held point (1..8, or -1 for none),
// read and written. With `deleting` a hit point is freed; otherwise the held point, a
// hit point, or else a new point in the highest free slot, goes under the pointer.
void EditPoint(int x, int y, float fx, float fy, int w, int h, TEQValues& values,
               std::int32_t& index, bool deleting);

// The frequency in Hz of position x on the curve's axis (the inverse of
// FrequencyToPosition).
float PositionToFrequency(const TEQCurve& curve, float x);

// Builds the curve from `values` and draws it into `bitmap` (the box): the area under the
// curve filled, the curve and the bottom line, and a ring for each point. What lies above
// the curve is left as it was.
void DrawEQ(TEQCurve& curve, gfx::Bitmap& bitmap, const TEQValues& values);

struct TEQAxisLabel {
  int x = 0;
  int y = 0;
  std::string text;
};
// The labels of the frequency axis of width w (every 34 pixels) and of the level axis of
// height h (seven, from 0 dB down).
std::vector<TEQAxisLabel> FrequencyAxisLabels(const TEQCurve& curve, int w);
std::vector<TEQAxisLabel> LevelAxisLabels(int h);

// --- the editor ---------------------------------------------------------------------

class TEQEditor {
 public:
  static constexpr int kBoxWidth = 331;
  static constexpr int kBoxHeight = 109;
  static constexpr int kMaxPoints = 8;

  // FormCreate's share: the drawing curve's bounds, and a drawn state that no mirror can
  // equal, so that the first timer step draws the box.
  explicit TEQEditor(TEQEditorHost& host);
  TEQEditor(const TEQEditor&) = delete;
  TEQEditor& operator=(const TEQEditor&) = delete;

  // The size of `p_eq_box`, which the mouse positions are relative to.
  void SetBoxSize(int width, int height);

  // FormShow's share: no drag, no point held.
  void FormShow();

  void p_eq_boxMouseDown(platform::MouseButton button, bool shift, int x, int y);
  void p_eq_boxMouseMove(bool shift, int x, int y);
  void p_eq_boxMouseUp(platform::MouseButton button, bool shift, int x, int y);
  // "reset": every point freed, written and prepared once; the next timer step redraws.
  void Panel6Click();

  // The paints of the box and of the two axes. `canvas` spans the paint box's bitmap,
  // which holds the window's picture under the box; the drawing goes over it.
  void p_eq_boxPaint(gfx::Canvas& canvas);
  void PaintBox6Paint(gfx::Canvas& canvas);
  void PaintBox7Paint(gfx::Canvas& canvas);

  // The timer's EQ step: redraws the box when the mirror's values differ from those
  // drawn last, except while the left button is down in the box.
  void updaterTimerStep();

  bool eqDragging() const { return eqDragging_; }
  std::int32_t eqDragIndex() const { return eqDragIndex_; }
  const TEQValues& eqDrawn() const { return eqDrawn_; }
  const TEQCurve& eqDisplayCurve() const { return eqDisplayCurve_; }

 private:
  TEQValues mirrorValues() const;
  // EditPoint on the mirror: only the entries that the edit changed are stored back, so
  // that a host's change to another point that arrives meanwhile stays.
  void editMirror(int x, int y, bool deleting);
  // Holds the preparation, writes every value of `after` that differs from `before`
  // (positions first), releases the hold and prepares once.
  void writeAndPrepare(const TEQValues& before, const TEQValues& after);

  TEQEditorHost& host_;
  TEQCurve eqDisplayCurve_;
  TEQValues eqDrawn_{};
  TEQValues eqBefore_{};
  bool eqDragging_ = false;
  std::int32_t eqDragIndex_ = -1;
  int boxWidth_ = kBoxWidth;
  int boxHeight_ = kBoxHeight;
};
