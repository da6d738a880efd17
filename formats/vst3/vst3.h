// Our own declarations of the VST 3 binary interface: the types, identifiers, structures
// and interfaces that a stereo audio effect with an editor meets, and nothing else.
// Written from the interface's published facts (numbers, vtable orders, layouts); the
// static_asserts at the end tie every layout a host reads to its known size.
//
// Interfaces are C++ classes of pure virtual methods without destructors, each in the
// order of its vtable: gcc's and MinGW's layout of such a class is the interface's
// vtable. On 32-bit Windows every method is __stdcall.
//
// Threads: declarations only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(_WIN32)
// On 32-bit x86 a __stdcall method pops its own arguments. A method declared without it would
// leave the stack pointer wrong after a call from the host. 64-bit Windows has one convention and
// ignores the word.
#define TARN_VST3_API __stdcall
#else
#define TARN_VST3_API
#endif

namespace vst3 {

using int8 = std::int8_t;
using int16 = std::int16_t;
using int32 = std::int32_t;
using int64 = std::int64_t;
using uint32 = std::uint32_t;
using uint64 = std::uint64_t;
using TBool = std::uint8_t;
using char8 = char;
using char16 = char16_t;
using String128 = char16[128];
using FIDString = const char8*;
using TUID = char[16];
using tresult = int32;
using ParamID = uint32;
using ParamValue = double;
using SpeakerArrangement = uint64;
using Sample32 = float;
using Sample64 = double;
using SampleRate = double;
using TSamples = int64;

// Results. Windows uses COM's numbers; success is 0 everywhere.
#if defined(_WIN32)
inline constexpr tresult kNoInterface = static_cast<tresult>(0x80004002u);
// These numbers don't fit a positive int32, so the cast makes them negative, while the other
// platforms' kInvalidArgument is 2. Compare results with the names: a test for "less than 0" would
// mean different things on the two sides.
inline constexpr tresult kInvalidArgument = static_cast<tresult>(0x80070057u);
inline constexpr tresult kNotImplemented = static_cast<tresult>(0x80004001u);
inline constexpr tresult kInternalError = static_cast<tresult>(0x80004005u);
inline constexpr tresult kNotInitialized = static_cast<tresult>(0x8000FFFFu);
inline constexpr tresult kOutOfMemory = static_cast<tresult>(0x8007000Eu);
#else
inline constexpr tresult kNoInterface = -1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;
#endif
inline constexpr tresult kResultOk = 0;
// Yes is 0 here, so a result used directly as a condition reads the wrong way round. Compare with
// kResultTrue or kResultOk, which are the same number.
inline constexpr tresult kResultTrue = 0;
// Also the plain "no" of a question such as canResize, not necessarily a failure.
inline constexpr tresult kResultFalse = 1;

// An identifier as its four 32-bit numbers; its 16 bytes in memory depend on the platform:
// Windows stores the first number and both halves of the second little-endian (a COM
// GUID), other systems store all of it big-endian.
struct Uid {
  uint32 l1, l2, l3, l4;

  constexpr std::array<char, 16> bytes() const {
    std::array<char, 16> b{};
    // Writes the low `count` bytes of v from position `at`, lowest byte first if `little`, else
    // highest first. With v = 0x156E and count 2, little uses shifts 0 and 8 and gives 6E 15; big
    // uses 8 and 0 and gives 15 6E.
    auto put = [&b](std::size_t at, uint32 v, int count, bool little) {
      for (int i = 0; i < count; ++i) {
        const int shift = little ? 8 * i : 8 * (count - 1 - i);
        b[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> shift) & 0xFFu);
      }
    };
#if defined(_WIN32)
    constexpr bool kCom = true;
#else
    constexpr bool kCom = false;
#endif
    put(0, l1, 4, kCom);
    // The second number goes in as two separate 16-bit fields, since a GUID swaps the bytes within
    // each half but not the halves themselves. For 0x156E45AE Windows gets 6E 15 AE 45, the others
    // 15 6E 45 AE.
    put(4, l2 >> 16, 2, kCom);
    put(6, l2 & 0xFFFFu, 2, kCom);
    // The last eight bytes of a GUID are a plain byte array, so they keep their written order on
    // Windows as well.
    put(8, l3, 4, false);
    put(12, l4, 4, false);
    return b;
  }
  // The 16 bytes at `id` are this identifier.
  bool is(const void* id) const {
    const std::array<char, 16> b = bytes();
    // A null `id` matches nothing; any other must point to 16 readable bytes. memcmp asks for no
    // alignment and doesn't stop at zero bytes, as a string comparison would.
    return id && std::memcmp(id, b.data(), b.size()) == 0;
  }
  // Writes exactly 16 bytes and no terminator, which fills a TUID.
  void copyTo(char* out) const {
    const std::array<char, 16> b = bytes();
    std::memcpy(out, b.data(), b.size());
  }
  // Compares the four numbers, so the answer doesn't depend on the platform's byte order.
  friend constexpr bool operator==(const Uid&, const Uid&) = default;
};

// Interface identifiers.
inline constexpr Uid kFUnknownIid{0x00000000, 0x00000000, 0xC0000000, 0x00000046};
// Hosts ask for interfaces by these values, so a single changed digit makes an interface
// impossible to find. Compare incoming identifiers through Uid::is, which applies the platform's
// byte order, never with the numbers' own memory.
inline constexpr Uid kIPluginBaseIid{0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625};
inline constexpr Uid kIPluginFactoryIid{0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F};
inline constexpr Uid kIPluginFactory2Iid{0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB};
inline constexpr Uid kIPluginFactory3Iid{0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931};
inline constexpr Uid kIComponentIid{0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802};
inline constexpr Uid kIAudioProcessorIid{0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D};
inline constexpr Uid kIProcessContextRequirementsIid{0x2A654303, 0xEF764E3D, 0x95B5FE83,
                                                     0x730EF6D0};
inline constexpr Uid kIEditControllerIid{0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E};
inline constexpr Uid kIEditController2Iid{0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038};
inline constexpr Uid kIConnectionPointIid{0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1};
inline constexpr Uid kIUnitInfoIid{0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1};
inline constexpr Uid kIPlugViewIid{0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29};
inline constexpr Uid kIPlugViewContentScaleSupportIid{0x65ED9690, 0x8AC44525, 0x8AADEF7A,
                                                      0x72EA703F};
inline constexpr Uid kIParameterFinderIid{0x0F618302, 0x215D4587, 0xA512073C, 0x77B9D383};
inline constexpr Uid kIEventHandlerIid{0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983};
inline constexpr Uid kITimerHandlerIid{0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9};
inline constexpr Uid kIMidiMappingIid{0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5};
inline constexpr Uid kIAudioPresentationLatencyIid{0x309ECE78, 0xEB7D4FAE, 0x8B2225D9,
                                                   0x09FD08B6};
inline constexpr Uid kIHostApplicationIid{0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5};
inline constexpr Uid kIComponentHandlerIid{0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6};
inline constexpr Uid kIComponentHandler2Iid{0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC};
inline constexpr Uid kIPlugFrameIid{0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3};
inline constexpr Uid kIRunLoopIid{0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389};
inline constexpr Uid kIBStreamIid{0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B};
inline constexpr Uid kIParameterChangesIid{0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D};
inline constexpr Uid kIParamValueQueueIid{0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA};
inline constexpr Uid kIEventListIid{0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44};
inline constexpr Uid kIMessageIid{0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613};
inline constexpr Uid kIAttributeListIid{0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4};

// Constants.
enum MediaTypes : int32 { kAudio = 0, kEvent = 1 };
// The structures and methods below carry these choices as plain int32, and the unscoped
// enumerators convert to it without a cast. The compiler therefore won't notice a direction passed
// where a media type belongs.
enum BusDirections : int32 { kInput = 0, kOutput = 1 };
enum BusTypes : int32 { kMain = 0, kAux = 1 };
enum BusFlags : uint32 { kDefaultActive = 1u << 0 };
enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 = 1 };
enum ProcessModes : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
// An arrangement has one bit per speaker, so its channel count is the number of set bits: 0x3 is
// left and right, two channels. Mono is a speaker bit of its own, not the left one, so 0x1 isn't
// kMono.
inline constexpr SpeakerArrangement kStereo = 0x3;
inline constexpr SpeakerArrangement kMono = 0x80000;
// Bits for restartComponent, which can be joined in one call: changed values and a changed latency
// together are 4 | 8 = 12.
enum RestartFlags : int32 {
  kReloadComponent = 1 << 0,
  kParamValuesChanged = 1 << 2,
  kLatencyChanged = 1 << 3,
};
enum FactoryFlags : int32 { kClassesDiscardable = 1 << 0, kUnicode = 1 << 4 };
inline constexpr int32 kManyInstances = 0x7FFFFFFF;
// Bits for ParameterInfo::flags. An automatable bypass is 1 | 65536 = 65537.
enum ParameterFlags : int32 {
  kCanAutomate = 1 << 0,
  kIsReadOnly = 1 << 1,
  kIsList = 1 << 3,
  kIsHidden = 1 << 4,
  kIsBypass = 1 << 16,
};
// The highest ParamID, reserved to mean "no parameter", so no real parameter may take it. ParamID
// is unsigned: a test for a negative id would never hold.
inline constexpr ParamID kNoParamId = 0xFFFFFFFFu;
inline constexpr int32 kRootUnitId = 0;
inline constexpr int32 kIBSeekSet = 0;
inline constexpr int32 kIBSeekCur = 1;
inline constexpr int32 kIBSeekEnd = 2;
// Hosts match these two categories as text. They go into PClassInfo::category, 32 bytes with the
// terminator; the longer one, "Component Controller Class", takes 27.
inline constexpr const char* kAudioEffectClass = "Audio Module Class";
inline constexpr const char* kComponentControllerClass = "Component Controller Class";
// This name and the platform types below arrive as char pointers from the host, so compare their
// characters: == would compare addresses.
inline constexpr const char* kEditorViewType = "editor";
inline constexpr const char* kPlatformTypeHWND = "HWND";
inline constexpr const char* kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";
inline constexpr const char* kSdkVersionString = "VST 3.7.14";

// Structures. The layouts are checked below.
struct PFactoryInfo {
  // The text fields hold their terminator within the fixed size, so at most 63 characters of
  // vendor fit. Sizes and order are part of the interface; 64 + 256 + 128 + 4 leaves no padding.
  char8 vendor[64];
  char8 url[256];
  char8 email[128];
  int32 flags;
};

// cid is 16 raw bytes in the platform's order, not text; Uid::copyTo writes it.
struct PClassInfo {
  TUID cid;
  int32 cardinality;
  char8 category[32];
  char8 name[64];
};

// Starts with the same four fields as PClassInfo, 116 bytes, and adds the rest behind them.
struct PClassInfo2 {
  TUID cid;
  int32 cardinality;
  char8 category[32];
  char8 name[64];
  uint32 classFlags;
  char8 subCategories[128];
  char8 vendor[64];
  char8 version[64];
  char8 sdkVersion[64];
};

// Only name, vendor, version and sdkVersion become UTF-16 here. category and subCategories stay
// 8-bit, so filling this structure from a PClassInfo2 takes a conversion for some fields and a
// plain copy for others.
struct PClassInfoW {
  TUID cid;
  int32 cardinality;
  char8 category[32];
  char16 name[64];
  uint32 classFlags;
  char8 subCategories[128];
  char16 vendor[64];
  char16 version[64];
  char16 sdkVersion[64];
};

struct BusInfo {
  int32 mediaType;
  int32 direction;
  int32 channelCount;
  String128 name;
  int32 busType;
  uint32 flags;
};

struct RoutingInfo {
  int32 mediaType;
  int32 busIndex;
  int32 channel;
};

// Three int32 fill 12 bytes and the double needs an offset divisible by 8, so the compiler leaves
// 4 bytes of padding before sampleRate.
struct ProcessSetup {
  int32 processMode;
  int32 symbolicSampleSize;
  int32 maxSamplesPerBlock;
  SampleRate sampleRate;
};

// One bus: an array of numChannels pointers, each to one channel's samples. silenceFlags has a bit
// per channel, so a silent stereo bus has 0x3. The union's valid member follows from
// symbolicSampleSize in ProcessData; the other would read floats as doubles or the reverse.
struct AudioBusBuffers {
  int32 numChannels;
  uint64 silenceFlags;
  union {
    Sample32** channelBuffers32;
    Sample64** channelBuffers64;
  };
};

// ProcessData holds only pointers to these, so declaring the names is enough for its layout.
// IParameterChanges is defined further down; the other two remain opaque here, and their pointers
// can be passed on or tested for null but not followed.
class IParameterChanges;
class IEventList;
struct ProcessContext;

// One block of work. inputs and outputs are arrays of numInputs and numOutputs buses. numSamples
// may be 0 when a host only delivers parameter changes, so the buffers can't be assumed present
// before the counts are looked at. The change lists, event lists and context may be null.
struct ProcessData {
  int32 processMode;
  int32 symbolicSampleSize;
  int32 numSamples;
  int32 numInputs;
  int32 numOutputs;
  AudioBusBuffers* inputs;
  AudioBusBuffers* outputs;
  IParameterChanges* inputParameterChanges;
  IParameterChanges* outputParameterChanges;
  IEventList* inputEvents;
  IEventList* outputEvents;
  ProcessContext* processContext;
};

// stepCount is the number of steps, not of states: 0 is continuous, 1 a switch, and 3 gives four
// states at 0, 1/3, 2/3 and 1. The default is normalized, 0 to 1, whatever the parameter's own
// unit.
struct ParameterInfo {
  ParamID id;
  String128 title;
  String128 shortTitle;
  String128 units;
  int32 stepCount;
  ParamValue defaultNormalizedValue;
  int32 unitId;
  int32 flags;
};

// Edges, not a position and a size: the width is right - left. A view of 736 x 464 at the origin
// is 0, 0, 736, 464.
struct ViewRect {
  int32 left, top, right, bottom;
};

// Interfaces, each in its vtable's order.
class FUnknown {
 public:
  // On success *obj carries a reference that the caller must release. A class with several
  // interface bases has a vtable pointer for each, so the object must be cast to the interface
  // asked for before it is stored through the void pointer; otherwise the host calls through the
  // wrong table.
  virtual tresult TARN_VST3_API queryInterface(const TUID iid, void** obj) = 0;
  virtual uint32 TARN_VST3_API addRef() = 0;
  // The last release ends the object. Don't delete through an interface pointer: without a virtual
  // destructor that is undefined, and adding one would shift every later vtable entry.
  virtual uint32 TARN_VST3_API release() = 0;
};

class IPluginFactory : public FUnknown {
 public:
  virtual tresult TARN_VST3_API getFactoryInfo(PFactoryInfo* info) = 0;
  virtual int32 TARN_VST3_API countClasses() = 0;
  virtual tresult TARN_VST3_API getClassInfo(int32 index, PClassInfo* info) = 0;
  // Both identifiers are typed as strings but point to 16 raw bytes, which may contain zeros:
  // kFUnknownIid starts with them. String functions would stop early; Uid::is compares them
  // properly.
  virtual tresult TARN_VST3_API createInstance(FIDString cid, FIDString iid, void** obj) = 0;
};

class IPluginFactory2 : public IPluginFactory {
 public:
  // A later factory version only appends entries, so a host that knows just IPluginFactory can use
  // the same object through the start of its vtable.
  virtual tresult TARN_VST3_API getClassInfo2(int32 index, PClassInfo2* info) = 0;
};

class IPluginFactory3 : public IPluginFactory2 {
 public:
  virtual tresult TARN_VST3_API getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
  virtual tresult TARN_VST3_API setHostContext(FUnknown* context) = 0;
};

class IPluginBase : public FUnknown {
 public:
  // Paired with terminate, by which time references taken from the context have to be given back.
  virtual tresult TARN_VST3_API initialize(FUnknown* context) = 0;
  virtual tresult TARN_VST3_API terminate() = 0;
};

class IBStream : public FUnknown {
 public:
  // May deliver fewer bytes than asked for, so the result alone doesn't tell that the buffer is
  // full; numBytesRead does. readAll in state.cpp is the kind of loop this needs.
  virtual tresult TARN_VST3_API read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
  // The buffer isn't const although it is only read from, so constant data needs a cast or a copy.
  virtual tresult TARN_VST3_API write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
  virtual tresult TARN_VST3_API seek(int64 pos, int32 mode, int64* result) = 0;
  virtual tresult TARN_VST3_API tell(int64* pos) = 0;
};

class IComponent : public IPluginBase {
 public:
  // An array parameter is really a pointer: sizeof classId here is the size of a pointer, not 16.
  // Copy a fixed 16 bytes, as Uid::copyTo does.
  virtual tresult TARN_VST3_API getControllerClassId(TUID classId) = 0;
  virtual tresult TARN_VST3_API setIoMode(int32 mode) = 0;
  virtual int32 TARN_VST3_API getBusCount(int32 type, int32 dir) = 0;
  virtual tresult TARN_VST3_API getBusInfo(int32 type, int32 dir, int32 index, BusInfo* bus) = 0;
  virtual tresult TARN_VST3_API getRoutingInfo(RoutingInfo* inInfo, RoutingInfo* outInfo) = 0;
  virtual tresult TARN_VST3_API activateBus(int32 type, int32 dir, int32 index, TBool state) = 0;
  virtual tresult TARN_VST3_API setActive(TBool state) = 0;
  virtual tresult TARN_VST3_API setState(IBStream* state) = 0;
  virtual tresult TARN_VST3_API getState(IBStream* state) = 0;
};

class IAudioProcessor : public FUnknown {
 public:
  // The arrays hold one arrangement for each bus. A refused proposal isn't the end of the talk:
  // the host can ask getBusArrangement what is in force instead.
  virtual tresult TARN_VST3_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                   SpeakerArrangement* outputs, int32 numOuts) = 0;
  virtual tresult TARN_VST3_API getBusArrangement(int32 dir, int32 index,
                                                  SpeakerArrangement* arr) = 0;
  virtual tresult TARN_VST3_API canProcessSampleSize(int32 symbolicSampleSize) = 0;
  virtual uint32 TARN_VST3_API getLatencySamples() = 0;
  // Comes while the component is inactive. setActive, then setProcessing, then the process calls
  // follow, so memory that depends on maxSamplesPerBlock or sampleRate can be made before audio
  // runs.
  virtual tresult TARN_VST3_API setupProcessing(ProcessSetup* setup) = 0;
  virtual tresult TARN_VST3_API setProcessing(TBool state) = 0;
  // Runs on the audio thread, where locks, allocation and file access risk a dropout.
  virtual tresult TARN_VST3_API process(ProcessData* data) = 0;
  virtual uint32 TARN_VST3_API getTailSamples() = 0;
};

class IProcessContextRequirements : public FUnknown {
 public:
  virtual uint32 TARN_VST3_API getProcessContextRequirements() = 0;
};

class IParamValueQueue : public FUnknown {
 public:
  virtual ParamID TARN_VST3_API getParameterId() = 0;
  virtual int32 TARN_VST3_API getPointCount() = 0;
  // sampleOffset counts from the start of the current block and value is normalized.
  virtual tresult TARN_VST3_API getPoint(int32 index, int32* sampleOffset, ParamValue* value) = 0;
  virtual tresult TARN_VST3_API addPoint(int32 sampleOffset, ParamValue value, int32* index) = 0;
};

class IParameterChanges : public FUnknown {
 public:
  virtual int32 TARN_VST3_API getParameterCount() = 0;
  // The queue stays the list's own, so the caller doesn't release it or keep it after the process
  // call.
  virtual IParamValueQueue* TARN_VST3_API getParameterData(int32 index) = 0;
  virtual IParamValueQueue* TARN_VST3_API addParameterData(const ParamID* id, int32* index) = 0;
};

class IAttributeList : public FUnknown {
 public:
  virtual tresult TARN_VST3_API setInt(const char* id, int64 value) = 0;
  virtual tresult TARN_VST3_API getInt(const char* id, int64* value) = 0;
  virtual tresult TARN_VST3_API setFloat(const char* id, double value) = 0;
  virtual tresult TARN_VST3_API getFloat(const char* id, double* value) = 0;
  virtual tresult TARN_VST3_API setString(const char* id, const char16* string) = 0;
  // The size is in bytes, not characters: for a String128 it is 256, and 128 would offer only half
  // the room.
  virtual tresult TARN_VST3_API getString(const char* id, char16* string, uint32 sizeInBytes) = 0;
  virtual tresult TARN_VST3_API setBinary(const char* id, const void* data, uint32 sizeInBytes) = 0;
  // Hands out a pointer into the list's own memory, so the data must be copied before the list
  // goes away.
  virtual tresult TARN_VST3_API getBinary(const char* id, const void** data,
                                          uint32* sizeInBytes) = 0;
};

class IMessage : public FUnknown {
 public:
  virtual FIDString TARN_VST3_API getMessageID() = 0;
  virtual void TARN_VST3_API setMessageID(FIDString id) = 0;
  virtual IAttributeList* TARN_VST3_API getAttributes() = 0;
};

class IConnectionPoint : public FUnknown {
 public:
  // The host may put an object of its own between the two halves, so `other` can't be cast to a
  // known class; talk to it through notify.
  virtual tresult TARN_VST3_API connect(IConnectionPoint* other) = 0;
  virtual tresult TARN_VST3_API disconnect(IConnectionPoint* other) = 0;
  virtual tresult TARN_VST3_API notify(IMessage* message) = 0;
};

class IHostApplication : public FUnknown {
 public:
  virtual tresult TARN_VST3_API getName(String128 name) = 0;
  // The identifiers aren't const, so they need a writable TUID each, filled with Uid::copyTo.
  virtual tresult TARN_VST3_API createInstance(TUID cid, TUID iid, void** obj) = 0;
};

class IComponentHandler : public FUnknown {
 public:
  // A user's gesture is beginEdit, any number of performEdit calls, then endEdit for the same id.
  // Without the end a host may go on treating the control as held.
  virtual tresult TARN_VST3_API beginEdit(ParamID id) = 0;
  virtual tresult TARN_VST3_API performEdit(ParamID id, ParamValue valueNormalized) = 0;
  virtual tresult TARN_VST3_API endEdit(ParamID id) = 0;
  virtual tresult TARN_VST3_API restartComponent(int32 flags) = 0;
};

class IComponentHandler2 : public FUnknown {
 public:
  virtual tresult TARN_VST3_API setDirty(TBool state) = 0;
  virtual tresult TARN_VST3_API requestOpenEditor(FIDString name) = 0;
  virtual tresult TARN_VST3_API startGroupEdit() = 0;
  virtual tresult TARN_VST3_API finishGroupEdit() = 0;
};

class IPlugView;

class IEditController : public IPluginBase {
 public:
  // Gets the bytes that the component's getState wrote, so that the controller can show the same
  // values. The controller's own setState and getState are a separate pair.
  virtual tresult TARN_VST3_API setComponentState(IBStream* state) = 0;
  virtual tresult TARN_VST3_API setState(IBStream* state) = 0;
  virtual tresult TARN_VST3_API getState(IBStream* state) = 0;
  virtual int32 TARN_VST3_API getParameterCount() = 0;
  // Takes a position from 0 to getParameterCount() - 1, while the methods below take a ParamID.
  // The two need not be equal.
  virtual tresult TARN_VST3_API getParameterInfo(int32 paramIndex, ParameterInfo* info) = 0;
  virtual tresult TARN_VST3_API getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                                      String128 string) = 0;
  virtual tresult TARN_VST3_API getParamValueByString(ParamID id, char16* string,
                                                      ParamValue* valueNormalized) = 0;
  virtual ParamValue TARN_VST3_API normalizedParamToPlain(ParamID id,
                                                          ParamValue valueNormalized) = 0;
  virtual ParamValue TARN_VST3_API plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
  virtual ParamValue TARN_VST3_API getParamNormalized(ParamID id) = 0;
  // The host's way of telling the controller a value. Answering it with performEdit would send the
  // host's own change back as a user's edit.
  virtual tresult TARN_VST3_API setParamNormalized(ParamID id, ParamValue value) = 0;
  virtual tresult TARN_VST3_API setComponentHandler(IComponentHandler* handler) = 0;
  // The view returned already carries a reference for the caller, who releases it.
  virtual IPlugView* TARN_VST3_API createView(FIDString name) = 0;
};

class IPlugFrame;

class IPlugView : public FUnknown {
 public:
  virtual tresult TARN_VST3_API isPlatformTypeSupported(FIDString type) = 0;
  // `type` says how to read `parent`: a window handle for kPlatformTypeHWND, or a window id stored
  // in the pointer itself for X11, which must not be followed.
  virtual tresult TARN_VST3_API attached(void* parent, FIDString type) = 0;
  virtual tresult TARN_VST3_API removed() = 0;
  virtual tresult TARN_VST3_API onWheel(float distance) = 0;
  virtual tresult TARN_VST3_API onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;
  virtual tresult TARN_VST3_API onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;
  virtual tresult TARN_VST3_API getSize(ViewRect* size) = 0;
  virtual tresult TARN_VST3_API onSize(ViewRect* newSize) = 0;
  virtual tresult TARN_VST3_API onFocus(TBool state) = 0;
  virtual tresult TARN_VST3_API setFrame(IPlugFrame* frame) = 0;
  virtual tresult TARN_VST3_API canResize() = 0;
  // `rect` goes both ways: the view changes it in place to a size it accepts.
  virtual tresult TARN_VST3_API checkSizeConstraint(ViewRect* rect) = 0;
};

// The host's scale for the view's pixels (a monitor's density).
class IPlugViewContentScaleSupport : public FUnknown {
 public:
  // A factor, not a percentage: at 1.5 a view of 736 x 464 takes 1104 x 696 pixels.
  virtual tresult TARN_VST3_API setContentScaleFactor(float factor) = 0;
};

class IPlugFrame : public FUnknown {
 public:
  virtual tresult TARN_VST3_API resizeView(IPlugView* view, ViewRect* newSize) = 0;
};

// The Linux run loop of the host and the two handlers a plug-in registers with it.
class IEventHandler : public FUnknown {
 public:
  virtual void TARN_VST3_API onFDIsSet(int fd) = 0;
};

class ITimerHandler : public FUnknown {
 public:
  virtual void TARN_VST3_API onTimer() = 0;
};

class IRunLoop : public FUnknown {
 public:
  // The loop identifies a registration by the handler, so unregister with the same pointer and
  // before the descriptor is closed. Until then the loop may still call onFDIsSet for it.
  virtual tresult TARN_VST3_API registerEventHandler(IEventHandler* handler, int fd) = 0;
  virtual tresult TARN_VST3_API unregisterEventHandler(IEventHandler* handler) = 0;
  virtual tresult TARN_VST3_API registerTimer(ITimerHandler* handler, uint64 milliseconds) = 0;
  virtual tresult TARN_VST3_API unregisterTimer(ITimerHandler* handler) = 0;
};

// The layouts a host reads and writes.
static_assert(sizeof(PFactoryInfo) == 452);
static_assert(sizeof(PClassInfo) == 116);
static_assert(sizeof(PClassInfo2) == 440);
static_assert(sizeof(PClassInfoW) == 696);
// Offsets catch what a total can miss, such as two swapped fields. classFlags follows 16 + 4 + 32
// + 128 = 180 bytes, and vendor comes after 4 + 128 more, at 312.
static_assert(offsetof(PClassInfoW, classFlags) == 180 && offsetof(PClassInfoW, vendor) == 312);
static_assert(sizeof(BusInfo) == 276 && offsetof(BusInfo, busType) == 268);
static_assert(sizeof(RoutingInfo) == 12);
static_assert(sizeof(ProcessSetup) == 24 && offsetof(ProcessSetup, sampleRate) == 16);
// Holds for 4-byte pointers too: the union then ends at 20 and the 8-byte alignment of
// silenceFlags rounds the size up to 24.
static_assert(sizeof(AudioBusBuffers) == 24 && offsetof(AudioBusBuffers, channelBuffers32) == 16);
static_assert(sizeof(ParameterInfo) == 792 && offsetof(ParameterInfo, stepCount) == 772 &&
              offsetof(ParameterInfo, defaultNormalizedValue) == 776 &&
              offsetof(ParameterInfo, flags) == 788);
static_assert(sizeof(ViewRect) == 16);
#if defined(_WIN32) && !defined(_WIN64)
// Five int32 end at 20, where a 4-byte pointer can follow directly; seven pointers make 20 + 28 =
// 48.
static_assert(sizeof(ProcessData) == 48 && offsetof(ProcessData, inputs) == 20 &&
              offsetof(ProcessData, processContext) == 44);
#else
// With 8-byte pointers, 4 bytes of padding move inputs from 20 to 24, and 24 + 56 = 80.
static_assert(sizeof(ProcessData) == 80 && offsetof(ProcessData, inputs) == 24 &&
              offsetof(ProcessData, processContext) == 72);
#endif

}  // namespace vst3
