// Our own declarations of the VST 2 binary interface: the effect record, the
// dispatcher and host opcodes TARN uses or answers, the flags and records.
// Plain C layout; both the plug-in and our hosts (tarn-render, the test host)
// include this file.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define VST2_CALL __cdecl
#else
#define VST2_CALL
#endif

namespace vst2 {

using int32 = std::int32_t;
using int16 = std::int16_t;
using intptr = std::intptr_t;

struct AEffect;

using HostCallback = intptr(VST2_CALL*)(AEffect* effect, int32 opcode, int32 index, intptr value,
                                        void* ptr, float opt);
using DispatcherProc = intptr(VST2_CALL*)(AEffect* effect, int32 opcode, int32 index, intptr value,
                                          void* ptr, float opt);
using ProcessProc = void(VST2_CALL*)(AEffect* effect, float** inputs, float** outputs,
                                     int32 sampleFrames);
using ProcessDoubleProc = void(VST2_CALL*)(AEffect* effect, double** inputs, double** outputs,
                                           int32 sampleFrames);
using SetParameterProc = void(VST2_CALL*)(AEffect* effect, int32 index, float value);
using GetParameterProc = float(VST2_CALL*)(AEffect* effect, int32 index);
using EntryProc = AEffect*(VST2_CALL*)(HostCallback host);

// A four-character code as VST 2 stores IDs and magic numbers: the first character in
// the most significant byte, so that the value reads as the characters when written
// big-endian (as preset files do).
constexpr int32 bigEndianFourCC(char a, char b, char c, char d) {
  return static_cast<int32>((static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24) |
                            (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16) |
                            (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8) |
                            static_cast<std::uint32_t>(static_cast<unsigned char>(d)));
}

constexpr int32 kEffectMagic = bigEndianFourCC('V', 's', 't', 'P');

struct AEffect {
  int32 magic;
  DispatcherProc dispatcher;
  ProcessProc process;  // accumulating
  SetParameterProc setParameter;
  GetParameterProc getParameter;
  int32 numPrograms;
  int32 numParams;
  int32 numInputs;
  int32 numOutputs;
  int32 flags;
  intptr resvd1;
  intptr resvd2;
  int32 initialDelay;
  int32 realQualities;
  int32 offQualities;
  float ioRatio;
  void* object;
  void* user;
  int32 uniqueID;
  int32 version;
  ProcessProc processReplacing;
  ProcessDoubleProc processDoubleReplacing;
  char future[56];
};

static_assert(sizeof(void*) != 4 || sizeof(AEffect) == 144, "AEffect must be 144 bytes on 32-bit");
static_assert(sizeof(void*) != 8 || sizeof(AEffect) == 192, "AEffect must be 192 bytes on 64-bit");

enum EffectFlags : int32 {
  effFlagsHasEditor = 1,
  effFlagsHasClip = 2,
  effFlagsHasVu = 4,
  effFlagsCanMono = 8,
  effFlagsCanReplacing = 16,
  effFlagsProgramChunks = 32,
  effFlagsIsSynth = 256,
  effFlagsNoSoundInStop = 512,
  effFlagsCanDoubleReplacing = 4096,
};

// Dispatcher opcodes (host to plug-in).
enum EffectOpcode : int32 {
  effOpen = 0,
  effClose = 1,
  effSetProgram = 2,
  effGetProgram = 3,
  effSetProgramName = 4,
  effGetProgramName = 5,
  effGetParamLabel = 6,
  effGetParamDisplay = 7,
  effGetParamName = 8,
  effGetVu = 9,
  effSetSampleRate = 10,
  effSetBlockSize = 11,
  effMainsChanged = 12,
  effEditGetRect = 13,
  effEditOpen = 14,
  effEditClose = 15,
  effEditIdle = 19,
  effIdentify = 22,
  effGetChunk = 23,
  effSetChunk = 24,
  effProcessEvents = 25,
  effCanBeAutomated = 26,
  effString2Parameter = 27,
  effGetNumProgramCategories = 28,
  effGetProgramNameIndexed = 29,
  effCopyProgram = 30,
  effConnectInput = 31,
  effConnectOutput = 32,
  effGetInputProperties = 33,
  effGetOutputProperties = 34,
  effGetPlugCategory = 35,
  effSetBlockSizeAndSampleRate = 43,
  effSetBypass = 44,
  effGetEffectName = 45,
  effGetVendorString = 47,
  effGetProductString = 48,
  effGetVendorVersion = 49,
  effCanDo = 51,
  effGetTailSize = 52,
  effKeysRequired = 57,
  effGetVstVersion = 58,
  effEditKeyDown = 59,
  effEditKeyUp = 60,
  effSetEditKnobMode = 61,
  effGetCurrentMidiProgram = 63,
};

// Host opcodes (plug-in to host).
enum HostOpcode : int32 {
  audioMasterAutomate = 0,
  audioMasterVersion = 1,
  audioMasterCurrentId = 2,
  audioMasterIdle = 3,
  audioMasterWantMidi = 6,
  audioMasterGetTime = 7,
  audioMasterProcessEvents = 8,
  audioMasterIOChanged = 13,
  audioMasterSizeWindow = 15,
  audioMasterGetSampleRate = 16,
  audioMasterGetBlockSize = 17,
  audioMasterGetCurrentProcessLevel = 23,
  audioMasterGetAutomationState = 24,
  audioMasterGetVendorString = 32,
  audioMasterGetProductString = 33,
  audioMasterGetVendorVersion = 34,
  audioMasterCanDo = 37,
  audioMasterGetLanguage = 38,
  audioMasterUpdateDisplay = 42,
  audioMasterBeginEdit = 43,
  audioMasterEndEdit = 44,
};

// What a host answers to audioMasterGetCurrentProcessLevel about the calling thread.
enum ProcessLevel : intptr {
  kVstProcessLevelUnknown = 0,   // the host does not say
  kVstProcessLevelUser = 1,      // its user-interface thread
  kVstProcessLevelRealtime = 2,  // its audio thread, playing in real time
  kVstProcessLevelPrefetch = 3,
  kVstProcessLevelOffline = 4,   // rendering offline
};

struct ERect {
  int16 top;
  int16 left;
  int16 bottom;
  int16 right;
};
static_assert(sizeof(ERect) == 8);

enum PinFlags : int32 {
  kVstPinIsActive = 1,
  kVstPinIsStereo = 2,
  kVstPinUseSpeaker = 4,
};

struct VstPinProperties {
  char label[64];
  int32 flags;
  int32 arrangementType;
  char shortLabel[8];
  char future[48];
};
static_assert(sizeof(VstPinProperties) == 128);

struct VstEvent;
struct VstEvents {
  int32 numEvents;
  intptr reserved;
  VstEvent* events[2];
};

// Buffer sizes TARN writes into (terminating zero included).
constexpr std::size_t kParamTextBytes = 24;    // names, labels, displays, program names
constexpr std::size_t kEffectNameBytes = 32;
constexpr std::size_t kVendorTextBytes = 64;  // vendor and product strings

// Preset files: every integer and float big-endian.
constexpr int32 kPresetMagic = bigEndianFourCC('C', 'c', 'n', 'K');
constexpr int32 kProgramParamsMagic = bigEndianFourCC('F', 'x', 'C', 'k');
constexpr int32 kBankParamsMagic = bigEndianFourCC('F', 'x', 'B', 'k');

}  // namespace vst2
