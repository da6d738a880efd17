// The editor's boundary with the format it is shown in, both ways, in format-neutral
// terms (the parameter table's indices and stored 0..1 values, plain paths, the
// response's published view): a format's editor adapter (the VST 2 bridge, the LV2 UI,
// and every newer one) implements TEditorHost, holds a TEditorSession
// (editor/editor_session.h), and tells the session what changed through TEditorView.
//
// - TEditorHost, "out": what the window asks of the instance it shows. The user's
//   values as gestures, the user's pick of a response, the meters, the view of the
//   prepared response, and the few facts the window shows (the values in force, the
//   response's path, the latency).
// - TEditorView, "in": what the format tells the window: a value changed, the
//   response (or the path named for it) changed, the latency, the host's scale.
//
// The window knows no plug-in object, store or engine beyond these; its tests drive it
// through fakes of both.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "dsp/response_view.h"
#include "plugin/instance.h"

// What the window asks of the instance it shows. Threads: the user-interface thread
// calls every operation, except Value.
class TEditorHost {
 public:
  virtual ~TEditorHost() = default;

  // The plug-in format the instance is shown in, which the credits box names.
  enum class Format { vst2, lv2, vst3, clap };
  virtual Format PluginFormat() = 0;

  // [any thread; never waits, never allocates] The value in force of a parameter the
  // editor shows (plugin/parameters.h: hasValue), stored 0..1. The session reads every
  // one when the window opens and when a change it was told of could not be passed on
  // at once (TEditorSession); otherwise the window learns of changes through
  // TEditorView::ValueChanged.
  virtual float Value(std::int32_t index) = 0;
  // Sets a value as the user's gesture, whole (its start, the value and its end): the
  // instance takes it and the host hears of it (automation, undo), as of a control
  // moved by hand.
  virtual void SetValueByUser(std::int32_t index, float value) = 0;

  // The engine's level meters, whether the output clipped since the last reading
  // (reading takes the signal), and the wet path's make-up gain in force.
  using Meters = TInstanceMeters;
  virtual Meters TakeMeters() = 0;

  // Loads the user's pick: the file is read once and prepared once, and the format
  // records the path in its state (no load of its own follows from that).
  virtual LoadOutcome LoadResponse(const std::string& path,
                                   TPluginInstance::LoadReport& report) = 0;
  // The path the file list shows: the folder where the response in force was found,
  // or else the path the format names for it; "" (or blanks) for none. Read after
  // TEditorView::ResponseChanged.
  virtual std::string ResponsePath() = 0;
  // Whether the response in force was found elsewhere than at the path the format
  // names (a moved project); the views show the path actually used.
  virtual bool ResponseFoundElsewhere() = 0;
  // What the last request of the host's found when it did not load (a restored state's
  // file missing, a file refused), which the file-name line tells until a response
  // loads; nothing where the format does not keep it. Read after
  // TEditorView::ResponseChanged.
  virtual TPluginInstance::LoadProblem ResponseProblem() { return {}; }
  // The instance's latency in samples when the window opens; later changes come
  // through TEditorView::LatencyChanged.
  virtual std::int32_t Latency() = 0;
  // Whether the instance maps a response at another rate to its nearest frames
  // (the VST 2 TARN) rather than converting it band-limited; the help page says.
  virtual bool NearestSampleRates() { return false; }

  // Holds preparations off while a bulk change is made (counted with every
  // other holder: the last release prepares), and prepares with the values in
  // force now (nothing while anyone holds). Advice, not a promise: a format whose
  // values reach the instance later than the call (LV2's ports, in the host's
  // next cycle) may do nothing here; the instance prepares when they arrive.
  virtual void HoldPreparation(bool hold) = 0;
  virtual void PrepareNow() = 0;

  // The view of the prepared response that the waveform, the file name line and the
  // open dialog read, held whole for one drawing (dsp/response_view.h), and a count
  // that changes with every preparation it publishes. Where the format cannot reach
  // the instance's view (an LV2 UI without the instance) there is none and the count
  // is kNoView: the views are then left empty.
  static constexpr std::int32_t kNoView = -1;
  virtual std::optional<TResponseViewLock> LockResponseView() = 0;
  virtual std::int32_t PreparationCount() = 0;
};

// What the format tells the window. TEditorSession implements it for the window it
// holds, so a format may call it whether a window is open or not.
class TEditorView {
 public:
  virtual ~TEditorView() = default;

  // [any thread; never waits, never allocates] The parameter at `index` now holds
  // `value` (stored 0..1): the window shows it at its next timer tick. Indices the
  // editor does not show are ignored.
  virtual void ValueChanged(std::int32_t index, float value) = 0;
  // [any thread; never waits, never allocates] The response in force, or the path the
  // format names for it, may have changed: the window reads TEditorHost::ResponsePath
  // again at its next tick (or in the call that loaded it).
  virtual void ResponseChanged() = 0;
  // [user-interface thread] The instance's latency in samples changed (the help page
  // speaks of it).
  virtual void LatencyChanged(std::int32_t samples) = 0;
  // [user-interface thread] The host's display scale (1 for the designed 736 x 464
  // pixels). Kept for the day the window draws at other sizes: it stays at its
  // designed size for now, and a format refuses other sizes.
  virtual void ScaleChanged(double scale) = 0;
};
