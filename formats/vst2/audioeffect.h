// The base layer between the VST 2 C interface and the plug-in object:
// AudioEffect owns the effect record and turns the C entry points and the
// dispatcher opcodes into virtual operations, AudioEffectX adds the 2.x
// opcodes, AEffEditor is the base of the editor bridge.
//
// Threads: the dispatcher and the editor operations run on the host's
// user-interface thread; setParameter/getParameter on any host thread;
// process/processReplacing on the audio thread. No exception leaves a C entry
// point.
#pragma once

#include <cstdint>

#include "formats/vst2/vst2.h"

class AudioEffect;

class AEffEditor {
 public:
  explicit AEffEditor(AudioEffect* effect) : effect_(effect) {}
  virtual ~AEffEditor() = default;
  AEffEditor(const AEffEditor&) = delete;
  AEffEditor& operator=(const AEffEditor&) = delete;

  // User-interface thread.
  virtual bool getRect(vst2::ERect** rect) {
    *rect = nullptr;
    return false;
  }
  virtual bool open(void* parentWindow) {
    systemWindow_ = parentWindow;
    return false;
  }
  virtual void close() { systemWindow_ = nullptr; }
  virtual void idle() {}
  // A key the host passes on (effEditKeyDown: the character, the virtual key code): 1
  // when the editor used it.
  virtual std::int32_t onKeyDown(std::int32_t /*character*/, std::int32_t /*virtualKey*/) {
    return -1;
  }
  virtual std::int32_t onKeyUp() { return -1; }
  virtual bool setKnobMode(std::int32_t) { return false; }
  // Any thread that sets a parameter.
  virtual void update() {}

  AudioEffect* getEffect() const { return effect_; }

 protected:
  AudioEffect* effect_;
  void* systemWindow_ = nullptr;
};

class AudioEffect {
 public:
  AudioEffect(vst2::HostCallback host, std::int32_t numPrograms, std::int32_t numParams);
  virtual ~AudioEffect();
  AudioEffect(const AudioEffect&) = delete;
  AudioEffect& operator=(const AudioEffect&) = delete;

  vst2::AEffect* getAeffect() { return &cEffect; }
  static AudioEffect* fromAeffect(vst2::AEffect* e) {
    return e ? static_cast<AudioEffect*>(e->object) : nullptr;
  }

  // One switch for every opcode; everything not listed answers 0.
  virtual vst2::intptr dispatcher(std::int32_t opcode, std::int32_t index, vst2::intptr value,
                                  void* ptr, float opt);

  // VST 1 operations with the kit's default answers.
  virtual void open() {}
  virtual void close() {}
  virtual void setProgram(std::int32_t program) { curProgram = program; }
  virtual std::int32_t getProgram() { return curProgram; }
  virtual void setProgramName(char*) {}
  virtual void getProgramName(char* name) { *name = 0; }
  virtual void getParameterLabel(std::int32_t, char* label) { *label = 0; }
  virtual void getParameterDisplay(std::int32_t, char* text) { *text = 0; }
  virtual void getParameterName(std::int32_t, char* text) { *text = 0; }
  virtual float getVu() { return 0.0f; }
  virtual void setSampleRate(float rate) { sampleRate = rate; }
  virtual void setBlockSize(std::int32_t size) { blockSize = size; }
  virtual void suspend() {}
  virtual void resume() {}

  virtual void setParameter(std::int32_t, float) {}
  virtual float getParameter(std::int32_t) { return 0.0f; }
  virtual void setParameterAutomated(std::int32_t index, float value);
  virtual void process(float** inputs, float** outputs, std::int32_t frames) = 0;
  virtual void processReplacing(float**, float**, std::int32_t) {}

  vst2::intptr callHost(std::int32_t opcode, std::int32_t index = 0, vst2::intptr value = 0,
                        void* ptr = nullptr, float opt = 0.0f);

  void setEditor(AEffEditor* e);
  AEffEditor* getEditor() const { return editor; }

 protected:
  void setUniqueID(std::int32_t id) { cEffect.uniqueID = id; }
  void setNumInputs(std::int32_t n) { cEffect.numInputs = n; }
  void setNumOutputs(std::int32_t n) { cEffect.numOutputs = n; }
  void setInitialDelay(std::int32_t d) { cEffect.initialDelay = d; }
  void setFlag(std::int32_t flag, bool on);
  void hasVu(bool on) { setFlag(vst2::effFlagsHasVu, on); }
  void canMono(bool on) { setFlag(vst2::effFlagsCanMono, on); }
  void canProcessReplacing(bool on) { setFlag(vst2::effFlagsCanReplacing, on); }
  void isSynth(bool on) { setFlag(vst2::effFlagsIsSynth, on); }

  vst2::AEffect cEffect{};
  vst2::HostCallback audioMaster;
  AEffEditor* editor = nullptr;
  std::int32_t numPrograms;
  std::int32_t numParams;
  std::int32_t curProgram = 0;
  std::int32_t blockSize = 1024;
  float sampleRate = 44100.0f;
};

class AudioEffectX : public AudioEffect {
 public:
  using AudioEffect::AudioEffect;

  vst2::intptr dispatcher(std::int32_t opcode, std::int32_t index, vst2::intptr value, void* ptr,
                          float opt) override;

  virtual std::int32_t processEvents(vst2::VstEvents*) { return 0; }
  virtual bool canParameterBeAutomated(std::int32_t) { return true; }
  virtual bool getProgramNameIndexed(std::int32_t, std::int32_t, char*) { return false; }
  virtual bool getOutputProperties(std::int32_t, vst2::VstPinProperties*) { return false; }
  virtual bool getEffectName(char*) { return false; }
  virtual bool getVendorString(char*) { return false; }
  virtual bool getProductString(char*) { return false; }
  virtual std::int32_t getVendorVersion() { return 0; }
  virtual std::int32_t canDo(const char*) { return 0; }
  virtual std::int32_t getVstVersion() { return 2200; }
  virtual std::int32_t getGetTailSize() { return 0; }
  virtual bool keysRequired() { return false; }

  // Asks the host to deliver MIDI events (audioMasterWantMidi).
  void wantEvents(std::int32_t filter = 1);
};

// Copies text into a host buffer of `size` bytes, always zero-terminated.
void copyHostText(char* dst, const char* src, std::size_t size);
