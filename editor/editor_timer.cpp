// The window's timer and the two operations it shares with the handlers: the file
// list's refresh and the loading of a response chosen in the editor.
#include <array>

#include "dsp/levels.h"
#include "dsp/wavfile.h"
#include "editor/editor_window.h"
#include "formats/vst2/aplugin.h"
#include "formats/vst2/filename_codec.h"
#include "wavio/fileplatform.h"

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
  if (!plugin_) {
    ProcessPaints();
    return;
  }
  APlugin& p = *plugin_;
  TWAVfile& store = p.wavFile();
  TConvolutionEngine& engine = p.engine();

  // 1. A new preparation: the waveform, the file name and the gain caption.
  const std::int32_t count = store.preparationCount.load(std::memory_order_acquire);
  if (count != lastPreparationCount) {
    lastPreparationCount = count;
    RedrawWaveform();
    autogain_check();
  }
  // 2. A new path: the file list.
  SyncFileList(true);
  // 3. The sliders from the mirror, the level bars from the meters.
  for (const auto& [slider, index] : sliders_)
    slider->SetValueSilent(mirror.cell(index).load(std::memory_order_relaxed));
  DryBar_->set_vu(engine.dryPeak(0), engine.dryPeak(1));
  wetbar_->set_vu(engine.wetPeak(0), engine.wetPeak(1));
  // 4, 5. The bypass and mute buttons: "ON" while the path plays.
  static const std::string kOn = "ON", kOff = "OFF", kAutoOff = "AUTO GAIN OFF";
  for (TPanel* button : {bypassbtn_, drypassbtn_}) {
    const float v = mirror.cell(button == bypassbtn_ ? tarn::param::Bypass : tarn::param::MuteDry)
                        .load(std::memory_order_relaxed);
    if (v == 1.0f && button->Bevel() == TBevel::lowered)
      showButton(*button, false, &kOff);
    else if (v == 0.0f && button->Bevel() == TBevel::raised)
      showButton(*button, true, &kOn);
  }
  // 6. Autogain.
  const float autogain = mirror.autogain.load(std::memory_order_relaxed);
  if (autogain == 0.0f && autogainbtn_->Bevel() == TBevel::lowered) {
    showButton(*autogainbtn_, false, &kAutoOff);
  } else if (autogain == 1.0f && autogainbtn_->Bevel() == TBevel::raised) {
    showButton(*autogainbtn_, true, nullptr);
    autogain_check();
  }
  // 7. The EQ box, unless a drag in it is going on.
  eqEditor_.updaterTimerStep();
  // 8. The clip signal: a red Wet knob for at least one tick.
  if (engine.clipped()) {
    engine.clearClipped();
    wetbar_->SetSliColor(kClipKnob);
  } else if (wetbar_->sliColor() == kClipKnob) {
    wetbar_->SetSliColor(kKnob);
  }
  ProcessPaints();
}

void TPluginEditorWindow::autogain_check() {
  if (!plugin_ || mirror.autogain.load() != 1.0f) return;
  autogainbtn_->SetCaption("GAIN " + gainToDbText(plugin_->autogainFactor() / APlugin::kManualGain));
}

void TPluginEditorWindow::SyncFileList(bool scroll) {
  if (!plugin_) return;
  APlugin& p = *plugin_;
  // The name is read as a whole only when one of its cells was written since.
  const std::uint32_t writes = p.fileNameWrites();
  if (writes == checkedWrites_ && !p.newFileLoaded()) return;
  checkedWrites_ = writes;
  const std::string name = p.impulsFilename();
  if (listPath == name && !p.newFileLoaded()) return;
  // A path still blank shows no list; the test repeats at every tick.
  if (blankOrEmpty(name)) return;
  if (p.newFileLoaded()) p.clearNewFileLoaded();
  listPath = name;
  fileSelector.ScanFolder(listPath);
  int y = DrawFileList(name);
  y -= ScrollBox1_->Height() / 2;
  if (y < 0) y = 0;
  if (scroll) ScrollBox1_->SetVertScrollPosition(y);
}

void TPluginEditorWindow::LoadImpulseFile(const std::string& path, bool scroll) {
  if (!plugin_) return;
  APlugin& p = *plugin_;
  TWAVfile& store = p.wavFile();
  if (!fileExists(path)) {
    Report("ERROR: \"" + path + "\" file not existent.", true);
    RedrawWaveform();
    return;
  }
  bool cut = false, clip = false, ok = false;
  p.setLoading(true);  // the engine keeps away from the store
  {
    // Loads and preparations of other threads wait meanwhile.
    const auto work = p.holdWork();
    ok = store.LoadFromFile(path, p.samplerate(), cut, clip);
  }
  if (!ok) {
    p.setLoading(false);
    Report("ERROR: WAV file invalid.", true);
    RedrawWaveform();
    return;
  }
  p.setFileNameResolved(true);
  // The checksum first, then the name's cells, as hosts restore them: the plug-in
  // checks the name at every set, and the old name under its own checksum would load
  // the old file again. Under the new checksum no part-written name matches, and the
  // completed one is the response loaded already.
  p.setParameter(tarn::param::CheckSum, tarn::fileNameChecksum(path));
  const auto cells = tarn::encodeFileName(path);
  for (std::size_t k = 0; k < cells.size(); ++k)
    p.setParameter(tarn::param::FirstFileName + static_cast<std::int32_t>(k), cells[k]);
  p.engine().requestClearBuffers();
  {
    std::array<float, tarn::param::NumEQ> eq{};
    for (std::size_t i = 0; i < eq.size(); ++i) eq[i] = mirror.eqValues[i].load();
    const auto work = p.holdWork();
    store.Prepare(eq.data(), mirror.attackLevel.load(), mirror.attackTime.load(),
                  mirror.envelope.load(), mirror.length.load(), mirror.stereo.load());
  }
  if (clip) {
    p.setParameterAutomated(tarn::param::Autogain, 1.0f);
    mirror.autogain.store(1.0f);
  }
  const float autogain = mirror.autogain.load();
  if (autogain == 0.0f)
    p.setAutogainFactor(APlugin::kManualGain);
  else if (autogain == 1.0f)
    p.setAutogainFactor(store.autoGain.load());
  autogain_check();
  p.setFileNameResolved(true);
  SyncFileList(scroll);
  p.setLoading(false);
  if (cut) Report("WAV file too long, the rear part is cut off!", true);
  RedrawWaveform();
}
