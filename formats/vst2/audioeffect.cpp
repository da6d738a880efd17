/*
 * Turns calls through a C record of function pointers into virtual calls on a C++ object. The
 * constructor fills the record and stores the object's address in it, and the entry functions
 * recover the object from there. Opcodes go to the most derived dispatcher: AudioEffectX answers
 * its own set and hands the rest down to AudioEffect. callHost is the way back to the host and
 * passes the same record along. The record is a member of the object, so it is gone once the close
 * opcode has been handled.
 */
#include "formats/vst2/audioeffect.h"

#include <cstring>
#include <exception>

namespace {

// The five C functions placed in the effect record. None lets an exception out:
// a host cannot survive one crossing the C boundary.
vst2::intptr VST2_CALL dispatchEntry(vst2::AEffect* e, std::int32_t opcode, std::int32_t index,
                                     vst2::intptr value, void* ptr, float opt) {
  // Null when the record or its object pointer is null; the call then answers 0, like an unknown
  // opcode.
  AudioEffect* effect = AudioEffect::fromAeffect(e);
  if (!effect) return 0;
  try {
    // Close is handled here and not in the virtual dispatcher because it deletes the object: no
    // member function may still be running on it afterwards. An override of dispatcher therefore
    // never sees effClose from the host.
    if (opcode == vst2::effClose) {
      effect->close();
      delete effect;
      return 1;
    }
    return effect->dispatcher(opcode, index, value, ptr, opt);
  } catch (...) {
    // The host cannot tell a failed operation from an opcode nobody handles, since both answer 0.
    return 0;
  }
}

// When process throws, the output buffers keep whatever had been written up to that point.
void VST2_CALL processEntry(vst2::AEffect* e, float** inputs, float** outputs,
                            std::int32_t frames) {
  if (AudioEffect* effect = AudioEffect::fromAeffect(e)) {
    try {
      effect->process(inputs, outputs, frames);
    } catch (...) {
    }
  }
}

void VST2_CALL processReplacingEntry(vst2::AEffect* e, float** inputs, float** outputs,
                                     std::int32_t frames) {
  if (AudioEffect* effect = AudioEffect::fromAeffect(e)) {
    try {
      effect->processReplacing(inputs, outputs, frames);
    } catch (...) {
    }
  }
}

void VST2_CALL setParameterEntry(vst2::AEffect* e, std::int32_t index, float value) {
  if (AudioEffect* effect = AudioEffect::fromAeffect(e)) {
    try {
      effect->setParameter(index, value);
    } catch (...) {
    }
  }
}

float VST2_CALL getParameterEntry(vst2::AEffect* e, std::int32_t index) {
  if (AudioEffect* effect = AudioEffect::fromAeffect(e)) {
    try {
      return effect->getParameter(index);
    } catch (...) {
    }
  }
  // Reached for a missing object and for a getParameter that threw.
  return 0.0f;
}

}  // namespace

void copyHostText(char* dst, const char* src, std::size_t size) {
  if (!dst || size == 0) return;
  std::size_t n = src ? std::strlen(src) : 0;
  // Cuts text that does not fit and keeps one byte for the terminator: with size 8 and ten
  // characters, n becomes 7 and the zero goes to dst[7]. A null src leaves n at 0 and gives an
  // empty string.
  if (n >= size) n = size - 1;
  if (n) std::memcpy(dst, src, n);
  dst[n] = 0;
}

// One input and two outputs are only starting values; a derived constructor changes them and sets
// its flags through the protected setters before the host gets the record.
AudioEffect::AudioEffect(vst2::HostCallback host, std::int32_t programs, std::int32_t params)
    : audioMaster(host), numPrograms(programs), numParams(params) {
  cEffect.magic = vst2::kEffectMagic;
  cEffect.dispatcher = dispatchEntry;
  cEffect.process = processEntry;
  cEffect.processReplacing = processReplacingEntry;
  cEffect.setParameter = setParameterEntry;
  cEffect.getParameter = getParameterEntry;
  cEffect.numPrograms = programs;
  cEffect.numParams = params;
  cEffect.numInputs = 1;
  cEffect.numOutputs = 2;
  // Here this has the type AudioEffect*, the same type fromAeffect casts back to. Storing a
  // derived pointer instead could give a different address under multiple inheritance.
  cEffect.object = this;
  cEffect.version = 1;
}

AudioEffect::~AudioEffect() {
  // The effect owns its editor from setEditor on; deleting null is harmless for a plug-in without
  // one.
  delete editor;
  editor = nullptr;
}

void AudioEffect::setFlag(std::int32_t flag, bool on) {
  if (on)
    cEffect.flags |= flag;
  else
    cEffect.flags &= ~flag;
}

void AudioEffect::setEditor(AEffEditor* e) {
  editor = e;
  // The flag follows the pointer, so passing null also withdraws the editor from the host's view.
  setFlag(vst2::effFlagsHasEditor, e != nullptr);
}

vst2::intptr AudioEffect::callHost(std::int32_t opcode, std::int32_t index, vst2::intptr value,
                                   void* ptr, float opt) {
  return audioMaster ? audioMaster(&cEffect, opcode, index, value, ptr, opt) : 0;
}

// The value is set before the host hears of it, so a host that reads the parameter back from
// inside the callback gets the new one.
void AudioEffect::setParameterAutomated(std::int32_t index, float value) {
  setParameter(index, value);
  if (audioMaster) callHost(vst2::audioMasterAutomate, index, 0, nullptr, value);
}

vst2::intptr AudioEffect::dispatcher(std::int32_t opcode, std::int32_t index, vst2::intptr value,
                                     void* ptr, float opt) {
  using namespace vst2;
  switch (opcode) {
    case effOpen:
      open();
      return 0;
    case effSetProgram:
      // Program numbers count from 0: with numPrograms 1, a value of 1 is ignored and the current
      // program stays.
      if (value < numPrograms) setProgram(static_cast<std::int32_t>(value));
      return 0;
    case effGetProgram:
      return getProgram();
    case effSetProgramName:
      if (ptr) setProgramName(static_cast<char*>(ptr));
      return 0;
    case effGetProgramName:
      if (ptr) getProgramName(static_cast<char*>(ptr));
      return 0;
    case effGetParamLabel:
      if (ptr) getParameterLabel(index, static_cast<char*>(ptr));
      return 0;
    case effGetParamDisplay:
      if (ptr) getParameterDisplay(index, static_cast<char*>(ptr));
      return 0;
    case effGetParamName:
      if (ptr) getParameterName(index, static_cast<char*>(ptr));
      return 0;
    case effGetVu:
      // The level is asked for and scaled, but the answer of this opcode stays 0.
      static_cast<void>(static_cast<std::int32_t>(getVu() * 32767.0f));
      return 0;
    case effSetSampleRate:
      setSampleRate(opt);
      return 0;
    case effSetBlockSize:
      setBlockSize(static_cast<std::int32_t>(value));
      return 0;
    case effMainsChanged:
      if (value)
        resume();
      else
        suspend();
      return 0;
    case effEditGetRect:
      // The host gets a pointer to a rectangle it does not own, so the editor must keep that
      // storage alive after the call.
      if (editor && ptr) return editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
      return 0;
    case effEditOpen:
      return editor && editor->open(ptr) ? 1 : 0;
    case effEditClose:
      if (editor) editor->close();
      return 0;
    case effEditIdle:
      if (editor) editor->idle();
      return 0;
    case effIdentify:
      return bigEndianFourCC('N', 'v', 'E', 'f');
    default:
      return 0;
  }
}

// Opcodes listed here take precedence over the base class. The default branch must keep
// delegating, or open, program, parameter and editor opcodes would go unanswered.
vst2::intptr AudioEffectX::dispatcher(std::int32_t opcode, std::int32_t index, vst2::intptr value,
                                      void* ptr, float opt) {
  using namespace vst2;
  switch (opcode) {
    case effProcessEvents:
      return processEvents(static_cast<VstEvents*>(ptr));
    case effCanBeAutomated:
      return canParameterBeAutomated(index) ? 1 : 0;
    case effString2Parameter:
      return 0;
    case effGetNumProgramCategories:
      return 1;
    case effGetProgramNameIndexed:
      // The two numbers change places: value, the category in VST 2, is passed first and index,
      // the program, second.
      return ptr && getProgramNameIndexed(static_cast<std::int32_t>(value), index,
                                          static_cast<char*>(ptr))
                 ? 1
                 : 0;
    case effCopyProgram:
      return 0;
    case effConnectInput:
    case effConnectOutput:
      return 1;
    case effGetInputProperties:
      return 0;
    case effGetOutputProperties:
      return ptr && getOutputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetPlugCategory:
      return 0;
    case effSetBlockSizeAndSampleRate:
      blockSize = static_cast<std::int32_t>(value);
      sampleRate = opt;
      return 1;
    case effSetBypass:
      return 0;
    case effGetEffectName:
      return ptr && getEffectName(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetVendorString:
      return ptr && getVendorString(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetProductString:
      return ptr && getProductString(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetVendorVersion:
      return getVendorVersion();
    case effCanDo:
      // In VST 2 a canDo answer of 1 means yes, 0 don't know and -1 no, so a query without text is
      // answered with no.
      return ptr ? canDo(static_cast<const char*>(ptr)) : -1;
    case effGetTailSize:
      return getGetTailSize();
    case effKeysRequired:
      // The answer is inverted: 1 tells the host that no keys are required, which is what the
      // default keysRequired gives.
      return keysRequired() ? 0 : 1;
    case effGetVstVersion:
      return getVstVersion();
    case effEditKeyDown:
      return editor ? editor->onKeyDown(index, static_cast<std::int32_t>(value)) : -1;
    case effEditKeyUp:
      return editor ? editor->onKeyUp() : -1;
    case effSetEditKnobMode:
      if (editor) editor->setKnobMode(static_cast<std::int32_t>(value));
      return 0;
    case effGetCurrentMidiProgram:
      return -1;
    default:
      return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
  }
}

void AudioEffectX::wantEvents(std::int32_t filter) {
  // The filter travels in the value argument; index is unused and stays 0.
  if (audioMaster) callHost(vst2::audioMasterWantMidi, 0, filter, nullptr, 0.0f);
}
