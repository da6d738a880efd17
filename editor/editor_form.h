// The form description of the editor window: one row per component with its name, kind,
// container, position, settings and handlers, in stacking order. The window builds its
// components from it (editor_window.cpp); the handlers are the window's, bound here by
// name.
//
// Threads: the table is constant; the window reads it on the user-interface thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "editor/editor_window.h"
#include "gfx/color.h"

enum class TComponentKind { label, paintBox, slider, panel, scrollBox, textView, timer, openDialog };

using TNotifyHandler = void (TPluginEditorWindow::*)(TEventSender*);
using TMouseHandler = void (TPluginEditorWindow::*)(TEventSender*, platform::MouseButton, bool,
                                                    int, int);
using TPaintHandler = void (TPluginEditorWindow::*)(TPaintBox&, gfx::Canvas&);

// A colour that a row leaves at the kind's default.
constexpr gfx::Color kDefaultColor = 0xFFFFFFFFu;

struct TComponentDesc {
  const char* name;
  TComponentKind kind;
  const char* parent = nullptr;  // a container named above, or the form
  int left = 0, top = 0, width = 0, height = 0;

  // Settings; what a row leaves out takes the kind's default.
  const char* caption = nullptr;
  const char* fontName = nullptr;
  int fontSize = 0;
  gfx::Color fontColor = kDefaultColor;
  gfx::Color color = kDefaultColor;
  bool visible = true;
  TAlign align = TAlign::none;
  TBevel bevel = TBevel::raised;
  int bevelWidth = 1;
  // Sliders: the layout (`Vertical` True is the horizontal strip), the curve and the
  // value text, and the parameter of the plug-in's table the slider is bound to.
  bool vertical = false;
  bool log = false;
  bool time = false;
  std::int32_t parameter = -1;
  // Timers.
  int interval = 0;

  // Handlers.
  TNotifyHandler onClick = nullptr;
  TPaintHandler onPaint = nullptr;
  TMouseHandler onMouseDown = nullptr;
  TMouseHandler onMouseMove = nullptr;
  TMouseHandler onMouseUp = nullptr;
  TNotifyHandler onChanged = nullptr;
  TNotifyHandler onpostChanged = nullptr;
  TNotifyHandler onNothingChanged = nullptr;
  TNotifyHandler onTimer = nullptr;
};

// The whole form, bottom of the stack first.
std::span<const TComponentDesc> EditorForm();

// The help page's fixed text, one entry per line.
std::span<const char* const> HelpText();
// The help page's lines: the fixed text, whose latency note speaks of TARN's 16384
// samples, or for an instance without latency the same text with a note of its own;
// and under "open..." a line on how a file at another sample rate is taken.
std::vector<std::string> HelpLines(bool zeroLatency, bool nearestSampleRates);
