// What the UI adapter reaches of the plug-in when the host gives it the instance
// (the optional instance-access feature): the handle that the plug-in's instantiate
// returns points to this interface. Its operations are virtual, so that the UI binary
// calls the plug-in binary's own code on the plug-in's own objects; both binaries come
// from one build of one bundle.
//
// Threads: the UI's thread calls every operation (a non-audio thread).
#pragma once

#include <cstdint>
#include <string>

#include "editor/editor_host.h"
#include "plugin/instance.h"

class TWAVfile;

namespace tarn::lv2 {

class TInstanceAccess {
 public:
  // The engine's meters, taking the clip signal, and the autogain factor in force.
  virtual TEditorHost::Meters TakeMeters() = 0;
  // The user's pick, read and prepared before the call returns.
  virtual LoadOutcome LoadResponse(const std::string& path,
                                   TPluginInstance::LoadReport& report) = 0;
  // The path of the response in force ("" for none), a count that changes with it, and
  // whether it was found elsewhere than at the path named.
  virtual std::string ResponsePath() = 0;
  virtual std::uint32_t LoadCount() = 0;
  virtual bool FoundElsewhere() = 0;
  // The store whose views the window draws.
  virtual const TWAVfile& Store() = 0;
  // A parameter-table value in force.
  virtual float Value(std::int32_t index) = 0;
  // What the last request of the host's found when it did not load, and a count that
  // changes with every request's outcome.
  virtual TPluginInstance::LoadProblem LastProblem() = 0;
  virtual std::uint32_t OutcomeCount() = 0;

 protected:
  ~TInstanceAccess() = default;
};

// The interface behind an instance's handle (LV2_Handle, and the instance-access data).
inline TInstanceAccess* instanceAccess(void* handle) {
  return static_cast<TInstanceAccess*>(handle);
}

}  // namespace tarn::lv2
