// TEditorHost: everything the editor window asks of the instance it shows, in
// one small interface that each format's editor adapter provides (the VST 2
// bridge, the LV2 UI). The window knows no plug-in object, store or engine
// beyond this; its tests drive it through a fake.
//
// Threads: the user-interface thread calls every operation.
#pragma once

#include <cstdint>
#include <string>

#include "plugin/instance.h"

class TWAVfile;

class TEditorHost {
 public:
  virtual ~TEditorHost() = default;

  // The plug-in format the instance is shown in, which the credits box names.
  enum class Format { vst2, lv2 };
  virtual Format PluginFormat() = 0;

  // Sets a parameter-table value as the user's gesture: the instance takes it
  // and the host hears of it (automation, undo), as of a control moved by hand.
  virtual void SetValueByUser(std::int32_t index, float value) = 0;

  // The engine's level meters, whether the output clipped since the last reading
  // (reading takes the signal), and the wet path's make-up gain in force.
  using Meters = TInstanceMeters;
  virtual Meters TakeMeters() = 0;

  // Loads the user's pick: the file is read once and prepared once, and the
  // format records the path in its state (no load of its own follows from that).
  virtual LoadOutcome LoadResponse(const std::string& path,
                                   TPluginInstance::LoadReport& report) = 0;
  // The response's name as the format keeps it (blank-padded, as the file list
  // compares it), and a count that changes whenever the name or the response
  // in force may have changed, so that a poller need not read the name.
  virtual std::string ResponseName() = 0;
  virtual std::uint64_t ResponseSerial() = 0;
  // The instance's latency in samples, which the help page speaks of.
  virtual std::int32_t Latency() = 0;
  // Whether the response in force was found elsewhere than at the path the
  // format keeps (a moved project); the views show the path actually used.
  virtual bool ResponseFoundElsewhere() = 0;
  // What the last request of the host's found when it did not load (a restored state's
  // file missing, a file refused), which the file-name line tells until a response
  // loads; nothing where the format does not keep it.
  virtual TPluginInstance::LoadProblem ResponseProblem() { return {}; }

  // Holds preparations off while a bulk change is made (counted with every
  // other holder: the last release prepares), and prepares with the values in
  // force now (nothing while anyone holds). Advice, not a promise: a format whose
  // values reach the instance later than the call (LV2's ports, in the host's
  // next cycle) may do nothing here; the instance prepares when they arrive.
  virtual void HoldPreparation(bool hold) = 0;
  virtual void PrepareNow() = 0;

  // The store whose published view the response views draw (one whole
  // preparation at a time) and whose preparation count tells of a new one; null
  // where the format cannot reach it (an LV2 UI without the instance): the views
  // are then left empty.
  virtual const TWAVfile* Store() = 0;
};
