// The window's timer and the two operations it shares with the handlers: the file
// list's refresh and the loading of a response chosen in the editor.
#include <array>

#include "dsp/levels.h"
#include "editor/editor_window.h"
#include "plugin/parameters.h"

namespace {

constexpr gfx::Color kActiveFace = 0xFFB2B8;
constexpr gfx::Color kInactiveFace = 0x808080;
constexpr gfx::Color kClipKnob = 0x0000FF;
constexpr gfx::Color kKnob = 0xC46200;

bool blankOrEmpty(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) > ' ') return false;
  return true;
}

}  // namespace

void TPluginEditorWindow::showButton(TPanel& button, bool active, const std::string* caption) {
  button.SetBevel(active ? TBevel::lowered : TBevel::raised);
  button.SetColor(active ? kActiveFace : kInactiveFace);
  gfx::Font f = button.Font();
  f.color = active ? gfx::clBlack : gfx::clWhite;
  if (f.color != button.Font().color) button.SetFont(f);
  if (caption) button.SetCaption(*caption);
}

void TPluginEditorWindow::updaterTimer(TEventSender*) {
  ++timerTicks_;
  if (beforeTick_) beforeTick_();
  if (!host_) {
    ProcessPaints();
    return;
  }
  const TEditorHost::Meters meters = host_->TakeMeters();
  autogainFactor_ = meters.autogainFactor;

  // 1. A new preparation: the waveform, the file name and the gain caption.
  const std::int32_t published = host_->PreparationCount();
  const std::int32_t count =
      published != TEditorHost::kNoView ? published : lastPreparationCount;
  if (count != lastPreparationCount) {
    lastPreparationCount = count;
    RedrawWaveform();
    autogain_check();
  }
  // 2. A new path: the file list.
  SyncFileList(true);
  // 3. The sliders from the mirror, the level bars from the meters.
  for (const auto& [slider, index] : sliders_)
    slider->SetValueSilent(mirror_.cell(index).load(std::memory_order_relaxed));
  DryBar_->set_vu(meters.dry[0], meters.dry[1]);
  wetbar_->set_vu(meters.wet[0], meters.wet[1]);
  // 4, 5. The bypass and mute buttons: "ON" while the path plays.
  static const std::string kOn = "ON", kOff = "OFF", kAutoOff = "AUTO GAIN OFF";
  for (TPanel* button : {bypassbtn_, drypassbtn_}) {
    const float v = mirror_.cell(button == bypassbtn_ ? tarn::param::Bypass : tarn::param::MuteDry)
                        .load(std::memory_order_relaxed);
    if (v == 1.0f && button->Bevel() == TBevel::lowered)
      showButton(*button, false, &kOff);
    else if (v == 0.0f && button->Bevel() == TBevel::raised)
      showButton(*button, true, &kOn);
  }
  // 6. Autogain.
  const float autogain = mirror_.autogain.load(std::memory_order_relaxed);
  if (autogain == 0.0f && autogainbtn_->Bevel() == TBevel::lowered) {
    showButton(*autogainbtn_, false, &kAutoOff);
  } else if (autogain == 1.0f && autogainbtn_->Bevel() == TBevel::raised) {
    showButton(*autogainbtn_, true, nullptr);
    autogain_check();
  }
  // 7. The EQ box, unless a drag in it is going on.
  eqEditor_.updaterTimerStep();
  // 8. The clip signal: a red Wet knob for at least one tick.
  if (meters.clipped) {
    wetbar_->SetSliColor(kClipKnob);
  } else if (wetbar_->sliColor() == kClipKnob) {
    wetbar_->SetSliColor(kKnob);
  }
  ProcessPaints();
}

void TPluginEditorWindow::autogain_check() {
  if (!host_ || mirror_.autogain.load() != 1.0f) return;
  // A response without a sample has no gain worth a figure: its wet path is silent.
  if (const auto view = host_->LockResponseView()) {
    if ((*view)->ready && (*view)->number_of_Stereo_Samples < 1) {
      autogainbtn_->SetCaption("EMPTY RESPONSE");
      return;
    }
  }
  autogainbtn_->SetCaption("GAIN " + gainToDbText(autogainFactor_ / TPluginInstance::kManualGain));
}

void TPluginEditorWindow::SyncFileList(bool scroll) {
  if (!host_) return;
  // The path is read as a whole only when it may have changed since.
  const std::uint64_t changes = responseChanges_.load(std::memory_order_acquire);
  if (changes == checkedChanges_) return;
  checkedChanges_ = changes;
  // The name line may tell another path, or what a request found.
  PaintBox3_->Invalidate();
  const std::string name = host_->ResponsePath();
  // A path still blank shows no responses: the shortcuts to the library, if any.
  if (blankOrEmpty(name)) {
    if (listFolder_.empty() && fileSelector.EntryCount == 0) {
      folderRows_ = LibraryShortcuts();
      if (!folderRows_.empty()) DrawFileList("");
    }
    return;
  }
  listPath = name;
  fileSelector.ScanFolder(listPath);
  listFolder_ = wavio::folderPart(listPath);
  folderRows_ = FolderRows(listFolder_);
  keyRow_ = -1;
  int y = DrawFileList(name);
  y -= ScrollBox1_->Height() / 2;
  if (y < 0) y = 0;
  if (scroll) ScrollBox1_->SetVertScrollPosition(y);
}

void TPluginEditorWindow::LoadImpulseFile(const std::string& path, bool scroll) {
  if (!host_) return;
  TPluginInstance::LoadReport report;
  const LoadOutcome outcome = host_->LoadResponse(path, report);
  if (outcome == LoadOutcome::Missing || outcome == LoadOutcome::Refused) {
    Report(outcome == LoadOutcome::Missing ? "ERROR: \"" + path + "\" file not existent."
                                           : "ERROR: WAV file invalid.",
           true);
    RedrawWaveform();
    return;
  }
  if (report.clip) {
    host_->SetValueByUser(tarn::param::Autogain, 1.0f);
    mirror_.autogain.store(1.0f);
  }
  autogainFactor_ = host_->TakeMeters().autogainFactor;
  autogain_check();
  SyncFileList(scroll);
  if (report.cut) Report("WAV file too long, the rear part is cut off!", true);
  RedrawWaveform();
}
