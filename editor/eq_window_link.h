// TEQWindowLink: the EQ editor's way into the editor window and the plug-in. The window
// owns one next to its TEQEditor; the EQ values are the window's mirror, the alert is
// the window's Report, and the writes, the hold and the preparation go to the window's
// host (nothing happens before it has one).
//
// The preparation after a release or a reset is the plug-in's own (prepareResponse):
// it takes the plug-in's work lock, which keeps it apart from a host thread's load or
// preparation, and it prepares with the plug-in's cells, which the writes just made
// equal to the mirror's EQ values.
//
// Threads: user-interface thread.
#pragma once

#include <functional>
#include <string>

#include "editor/eq_editor.h"

class TPluginEditorWindow;

class TEQWindowLink final : public TEQEditorHost {
 public:
  // `repaintBox` repaints the window's `p_eq_box`.
  TEQWindowLink(TPluginEditorWindow& window, std::function<void()> repaintBox);

  float MirrorEQValue(int i) const override;
  void SetMirrorEQValue(int i, float value) override;
  void WriteParameterAutomated(std::int32_t index, float value) override;
  void HoldPreparation(bool hold) override;
  void PrepareResponse() override;
  void Alert(const std::string& text) override;
  void RepaintEQBox() override;

 private:
  TPluginEditorWindow& window_;
  std::function<void()> repaintBox_;
};
