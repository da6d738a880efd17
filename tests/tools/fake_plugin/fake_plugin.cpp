// A minimal VST 2 effect for testing hosts without the real plug-in: two
// inputs and outputs, a latency of kLatency samples, output = input delayed by
// the latency times 2 x "Gain". It asks the host for its version in the entry
// point (and gives no effect to a host that answers 0), asks for MIDI on resume
// and reports a parameter change to the host when "Gain" is set to exactly 1.
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "formats/vst2/vst2.h"

#if defined(_WIN32)
// Implements the effect as one heap object per instance. create fills in the AEffect inside a Fake
// and stores the Fake's address in its object field, where the callbacks find their state again
// through self. The host has to resume the effect through dispatch before it calls
// processReplacing, since that step gives the delay lines their length. effClose deletes the Fake
// and with it the AEffect the host holds.
#define FAKE_EXPORT extern "C" __declspec(dllexport)
#else
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

constexpr vst2::int32 kLatency = 100;
constexpr vst2::int32 kParams = 3;
// Two parameters share a name, so a lookup by "Colour" is ambiguous; the render tests count on
// that.
const char* const kNames[kParams] = {"Gain", "Colour", "Colour"};

struct Fake {
  vst2::AEffect effect{};
  vst2::HostCallback host = nullptr;
  // A Gain of 0.5 gives a factor of 2 x 0.5 = 1, so the untouched effect only delays.
  float params[kParams] = {0.5f, 0.0f, 0.0f};
  char programName[32] = "Default";
  // Empty until the first resume.
  std::vector<float> line[2];
  std::size_t pos = 0;
};

Fake* self(vst2::AEffect* e) { return static_cast<Fake*>(e->object); }

void copy(void* ptr, const char* text, std::size_t size) {
  // strncpy adds no terminator when the text fills the room, hence the next line. A size of 24
  // leaves at most 23 characters.
  std::strncpy(static_cast<char*>(ptr), text, size - 1);
  static_cast<char*>(ptr)[size - 1] = 0;
}

vst2::intptr VST2_CALL dispatch(vst2::AEffect* e, vst2::int32 opcode, vst2::int32 index,
                                vst2::intptr value, void* ptr, float) {
  Fake* f = self(e);
  switch (opcode) {
    case vst2::effClose:
      delete f;
      return 1;
    case vst2::effSetProgramName:
      copy(f->programName, static_cast<const char*>(ptr), sizeof f->programName);
      return 0;
    case vst2::effGetProgramName:
      copy(ptr, f->programName, 24);
      return 0;
    case vst2::effGetParamName:
      copy(ptr, index >= 0 && index < kParams ? kNames[index] : "", 24);
      return 0;
    case vst2::effGetParamLabel:
      copy(ptr, "x", 24);
      return 0;
    case vst2::effGetParamDisplay:
      copy(ptr, "n/a", 24);
      return 0;
    case vst2::effMainsChanged:
      // A nonzero value means resume: the lines start again as silence, so nothing from an earlier
      // run is heard.
      if (value) {
        f->line[0].assign(kLatency, 0.0f);
        f->line[1].assign(kLatency, 0.0f);
        f->pos = 0;
        if (f->host) f->host(e, vst2::audioMasterWantMidi, 0, 1, nullptr, 0.0f);
      }
      return 0;
    case vst2::effGetEffectName:
      copy(ptr, "Fake", 32);
      return 1;
    case vst2::effGetVendorString:
      copy(ptr, "Tests", 64);
      return 1;
    case vst2::effGetProductString:
      copy(ptr, "Fake Delay", 64);
      return 1;
    default:
      return 0;
  }
}

void VST2_CALL processReplacing(vst2::AEffect* e, float** in, float** out, vst2::int32 frames) {
  Fake* f = self(e);
  const float gain = 2.0f * f->params[0];
  for (vst2::int32 i = 0; i < frames; ++i) {
    for (int c = 0; c < 2; ++c) {
      // The slot is read before it is overwritten, so it holds the input of 100 frames ago: frame
      // 10 goes into slot 10 and comes out at frame 110.
      const float delayed = f->line[c][f->pos];
      f->line[c][f->pos] = in[c][i];
      out[c][i] = gain * delayed;
    }
    // Moves once per frame, after both channels, and persists between calls, so the block size
    // does not change the output.
    f->pos = (f->pos + 1) % kLatency;
  }
}

void VST2_CALL process(vst2::AEffect*, float**, float**, vst2::int32) {}

void VST2_CALL setParameter(vst2::AEffect* e, vst2::int32 index, float value) {
  Fake* f = self(e);
  if (index < 0 || index >= kParams) return;
  f->params[index] = value;
  // The value is stored first, so a host that reads it back during the callback gets the new one.
  if (index == 0 && value == 1.0f && f->host) {
    f->host(e, vst2::audioMasterAutomate, index, 0, nullptr, value);
  }
}

float VST2_CALL getParameter(vst2::AEffect* e, vst2::int32 index) {
  return index >= 0 && index < kParams ? self(e)->params[index] : 0.0f;
}

vst2::AEffect* create(vst2::HostCallback host) {
  if (!host || host(nullptr, vst2::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
  // An allocation failure becomes a null result, as no exception may leave through the C entry
  // point.
  Fake* f = new (std::nothrow) Fake;
  if (!f) return nullptr;
  f->host = host;
  vst2::AEffect& e = f->effect;
  e.magic = vst2::kEffectMagic;
  e.dispatcher = dispatch;
  e.process = process;
  e.processReplacing = processReplacing;
  e.setParameter = setParameter;
  e.getParameter = getParameter;
  e.numPrograms = 1;
  e.numParams = kParams;
  e.numInputs = 2;
  e.numOutputs = 2;
  e.flags = vst2::effFlagsCanReplacing;
  e.initialDelay = kLatency;
  e.object = f;
  e.uniqueID = vst2::bigEndianFourCC('F', 'a', 'k', 'e');
  e.version = 3;
  return &e;
}

}  // namespace

FAKE_EXPORT vst2::AEffect* VST2_CALL VSTPluginMain(vst2::HostCallback host) { return create(host); }
