// The module as a host meets it before it makes anything: the bundle's layout, the
// entry points, the factory's classes in all three forms, moduleinfo.json against
// the factory, and which interfaces each object answers (and which it must not).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "json_lite.h"
#include "vst3_test_host.h"

using namespace vst3test;

namespace {

// Checks the built module from the outside: its files, its exported symbols, the classes its
// factory lists, and the reference counting and interface queries of the objects it makes. Tests
// on the Vst3Module fixture go through the factory held by Module::get(), so each must give back
// the references it takes. cidText turns a 16-byte identifier into 32 hex digits, which lets
// identifiers be compared with moduleinfo.json and with each other. The class order 0 to 3 checked
// in the factory test is also what other tests rely on when they ask for class 0.
std::string cidText(const char* cid) {
  // The four numbers in order, whatever the platform's byte order of the 16 bytes.
  const auto b = reinterpret_cast<const unsigned char*>(cid);
  // Builds a 32-bit number from four bytes starting at `at`. With `little` set it takes them last
  // to first, so 31 FF 31 E8 gives E831FF31; otherwise it takes them as they stand.
  auto number = [b](int at, bool little) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | b[at + (little ? 3 - i : i)];
    return v;
  };
#if defined(_WIN32)
  const std::uint32_t l1 = number(0, true);
  // The second number is stored as two 16-bit halves, each with its low byte first: D5 F2 01 43
  // gives F2D5 and 4301, together F2D54301.
  const std::uint32_t l2 = (static_cast<std::uint32_t>(b[5]) << 24) |
                           (static_cast<std::uint32_t>(b[4]) << 16) |
                           (static_cast<std::uint32_t>(b[7]) << 8) | b[6];
#else
  const std::uint32_t l1 = number(0, false);
  const std::uint32_t l2 = number(4, false);
#endif
  // 32 hex digits and the terminating null.
  char text[33];
  std::snprintf(text, sizeof text, "%08X%08X%08X%08X", l1, l2, number(8, false), number(12, false));
  return text;
}

// A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests may use
// factory() without checking the module again.
class Vst3Module : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Module::get().ok()) << "no module at " << binaryPath();
  }
  IPluginFactory3* factory() { return Module::get().factory3(); }
};

}  // namespace

// A plain TEST, since it needs no loaded module. Both byte layouts must come out of cidText as the
// same text.
TEST(Vst3Declarations, IdentifiersHaveThePlatformsByteOrder) {
  // IComponent's identifier as its bytes are known on each platform.
#if defined(_WIN32)
  const unsigned char want[16] = {0x31, 0xFF, 0x31, 0xE8, 0xD5, 0xF2, 0x01, 0x43,
                                  0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02};
#else
  const unsigned char want[16] = {0xE8, 0x31, 0xFF, 0x31, 0xF2, 0xD5, 0x43, 0x01,
                                  0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02};
#endif
  EXPECT_TRUE(kIComponentIid.is(want));
  EXPECT_EQ(cidText(kIComponentIid.bytes().data()), "E831FF31F2D54301928EBBEE25697802");
}

TEST_F(Vst3Module, TheBundleHasItsLayout) {
  namespace fs = std::filesystem;
  const fs::path bundle = bundlePath();
  // filename() is empty for a path that ends in a slash, so bundlePath() has to come without one.
  EXPECT_EQ(bundle.filename(), "TARN.vst3");
  EXPECT_TRUE(fs::is_regular_file(binaryPath()));
  EXPECT_TRUE(fs::is_regular_file(bundle / "Contents" / "Resources" / "moduleinfo.json"));
}

TEST_F(Vst3Module, EntryPointsAreTheOnesHostsLookUp) {
#if defined(_WIN32)
  EXPECT_NE(Module::get().symbol("InitDll"), nullptr);
  EXPECT_NE(Module::get().symbol("ExitDll"), nullptr);
  // The other platform's entry point and the decorated stdcall name must not be exported.
  EXPECT_EQ(Module::get().symbol("ModuleEntry"), nullptr);
  EXPECT_EQ(Module::get().symbol("GetPluginFactory@0"), nullptr);
#else
  EXPECT_NE(Module::get().symbol("ModuleEntry"), nullptr);
  EXPECT_NE(Module::get().symbol("ModuleExit"), nullptr);
  EXPECT_EQ(Module::get().symbol("InitDll"), nullptr);
#endif
  // The same factory on every call, with a reference for each caller.
  IPluginFactory* again = Module::get().getFactory();
  EXPECT_EQ(again, Module::get().factory());
  // Returns only the reference taken by this call; the factory itself stays in use by other tests.
  if (again) again->release();
}

TEST_F(Vst3Module, FactoryListsAProcessorAndAControllerForEachProduct) {
  PFactoryInfo info{};
  ASSERT_EQ(factory()->getFactoryInfo(&info), kResultOk);
  EXPECT_STREQ(info.vendor, "ZQRT");
  EXPECT_NE(info.flags & kUnicode, 0);
  // Fatal, because the loop below indexes `want` and the factory with the same four numbers.
  ASSERT_EQ(factory()->countClasses(), 4);

  struct Want {
    const char* name;
    const char* category;
    const char* subCategories;
  };
  // Even indices are processors and odd ones their controllers. Controllers have no subcategories,
  // which the factory reports as an empty string.
  const Want want[] = {{"TARN", "Audio Module Class", "Fx|Reverb"},
                       {"TARN", "Component Controller Class", ""},
                       {"TARN Zero", "Audio Module Class", "Fx|Reverb"},
                       {"TARN Zero", "Component Controller Class", ""}};
  std::set<std::string> ids;
  for (int32 i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    PClassInfo c{};
    PClassInfo2 c2{};
    PClassInfoW cw{};
    ASSERT_EQ(factory()->getClassInfo(i, &c), kResultOk);
    ASSERT_EQ(factory()->getClassInfo2(i, &c2), kResultOk);
    ASSERT_EQ(factory()->getClassInfoUnicode(i, &cw), kResultOk);
    EXPECT_STREQ(c.name, want[i].name);
    EXPECT_STREQ(c.category, want[i].category);
    EXPECT_EQ(c.cardinality, kManyInstances);
    // The three forms tell the same class.
    EXPECT_EQ(std::memcmp(c.cid, c2.cid, 16), 0);
    EXPECT_EQ(std::memcmp(c.cid, cw.cid, 16), 0);
    EXPECT_STREQ(c2.name, want[i].name);
    EXPECT_EQ(narrow(cw.name, 64), want[i].name);
    EXPECT_STREQ(c2.subCategories, want[i].subCategories);
    EXPECT_STREQ(cw.subCategories, want[i].subCategories);
    EXPECT_STREQ(c2.vendor, "ZQRT");
    EXPECT_EQ(narrow(cw.vendor, 64), "ZQRT");
    EXPECT_STREQ(c2.sdkVersion, "VST 3.7.14");
    // The two forms are compared with each other and not with a literal, so a new product version
    // needs no change here; the SDK version above does.
    EXPECT_EQ(narrow(cw.version, 64), c2.version);
    EXPECT_EQ(c2.classFlags, 0u);
    // A set drops duplicates, so two classes with the same identifier would leave fewer than four
    // entries.
    ids.insert(cidText(c.cid));
  }
  EXPECT_EQ(ids.size(), 4u) << "every class has an identifier of its own";
  // The nearest indices outside the valid range 0 to 3, one on each side.
  PClassInfo none{};
  EXPECT_EQ(factory()->getClassInfo(4, &none), kInvalidArgument);
  EXPECT_EQ(factory()->getClassInfo(-1, &none), kInvalidArgument);
}

TEST_F(Vst3Module, ModuleInfoTellsWhatTheFactoryTells) {
  std::ifstream file(bundlePath() + "/Contents/Resources/moduleinfo.json");
  std::stringstream text;
  text << file.rdbuf();
  const jsonlite::Reader json(text.str());
  // Also catches a missing file: the text is then empty, and an empty text clears ok().
  ASSERT_TRUE(json.ok());
  const jsonlite::Value& root = json.root();
  EXPECT_EQ(root["Name"].string, "TARN");
  PFactoryInfo info{};
  factory()->getFactoryInfo(&info);
  const jsonlite::Value& f = root["Factory Info"];
  EXPECT_EQ(f["Vendor"].string, info.vendor);
  EXPECT_EQ(f["URL"].string, info.url);
  EXPECT_EQ(f["E-Mail"].string, info.email);
  EXPECT_TRUE(f["Flags"]["Unicode"].boolean);
  EXPECT_FALSE(f["Flags"]["Classes Discardable"].boolean);
  // A missing flag reads as false just like one set to false, so the number of flags is checked as
  // well.
  EXPECT_EQ(f["Flags"].object.size(), 3u);

  const auto& classes = root["Classes"].array;
  // Fatal, because the loop uses the factory's indices on the JSON array.
  ASSERT_EQ(static_cast<int32>(classes.size()), factory()->countClasses());
  for (int32 i = 0; i < factory()->countClasses(); ++i) {
    SCOPED_TRACE(i);
    PClassInfo2 c{};
    factory()->getClassInfo2(i, &c);
    const jsonlite::Value& j = classes[static_cast<std::size_t>(i)];
    EXPECT_EQ(j["CID"].string, cidText(c.cid));
    EXPECT_EQ(j["Category"].string, c.category);
    EXPECT_EQ(j["Name"].string, c.name);
    EXPECT_EQ(j["Vendor"].string, c.vendor);
    EXPECT_EQ(j["Version"].string, c.version);
    EXPECT_EQ(j["SDKVersion"].string, c.sdkVersion);
    // The reader keeps every number as a double, so the factory's integers are converted for the
    // comparison.
    EXPECT_EQ(j["Class Flags"].number, static_cast<double>(c.classFlags));
    EXPECT_EQ(j["Cardinality"].number, static_cast<double>(c.cardinality));
    // The JSON holds the subcategories as an array and the factory as one string: "Fx" and
    // "Reverb" are joined to "Fx|Reverb". A missing member has an empty array and gives an empty
    // string.
    std::string sub;
    for (const auto& part : j["Sub Categories"].array)
      sub += (sub.empty() ? "" : "|") + part.string;
    EXPECT_EQ(sub, c.subCategories);
    // A class without subcategories must leave the member out altogether; an empty array would
    // pass the check above but fail here.
    EXPECT_EQ(j.has("Sub Categories"), c.subCategories[0] != '\0');
  }
}

TEST_F(Vst3Module, ObjectsAnswerTheirInterfacesAndNoOthers) {
  Plugin p(0);
  ASSERT_TRUE(p.ok());
  PlugFrame frame;
  IPlugView* view = p.controller()->createView("editor");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(p.controller()->createView("other"), nullptr);
  EXPECT_EQ(p.controller()->createView(nullptr), nullptr);

  // The pointers in `unknown` are borrowed; only references gained through queryInterface are
  // released in the loop.
  struct Case {
    const char* object;
    FUnknown* unknown;
    std::vector<Uid> answers;
    std::vector<Uid> refuses;
  };
  // Added to the refusals of every object, so that a case lists only the refusals particular to
  // it.
  const std::vector<Uid> foreign = {kIMidiMappingIid, kIUnitInfoIid, kIAudioPresentationLatencyIid,
                                    kIBStreamIid, kIPluginFactoryIid, kIHostApplicationIid};
  const Case cases[] = {
      {"factory", Module::get().factory(),
       {kFUnknownIid, kIPluginFactoryIid, kIPluginFactory2Iid, kIPluginFactory3Iid},
       {kIComponentIid, kIEditControllerIid, kIPlugViewIid}},
      {"processor", p.component,
       {kFUnknownIid, kIPluginBaseIid, kIComponentIid, kIAudioProcessorIid,
        kIProcessContextRequirementsIid, kIConnectionPointIid},
       {kIEditControllerIid, kIEditController2Iid, kIPlugViewIid}},
      {"controller", p.controller(),
       {kFUnknownIid, kIPluginBaseIid, kIEditControllerIid, kIConnectionPointIid},
       {kIComponentIid, kIAudioProcessorIid, kIEditController2Iid, kIParameterFinderIid}},
      {"view", view,
#if defined(_WIN32)
       {kFUnknownIid, kIPlugViewIid, kIPlugViewContentScaleSupportIid},
#else
       {kFUnknownIid, kIPlugViewIid, kIPlugViewContentScaleSupportIid, kIEventHandlerIid,
        kITimerHandlerIid},
#endif
       {kIParameterFinderIid, kIEditControllerIid}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.object);
    for (const Uid& iid : c.answers) {
      void* obj = nullptr;
      EXPECT_EQ(c.unknown->queryInterface(iid.bytes().data(), &obj), kResultOk);
      // Fatal, because the pointer is used right below.
      ASSERT_NE(obj, nullptr);
      // Each interface is a reference of its own, and reaches the same object back.
      auto* got = static_cast<FUnknown*>(obj);
      // Asking any interface for FUnknown must give the same pointer as asking the object
      // directly, as this is how a host tells whether two interfaces belong to one object. The
      // three successful queries are matched by three releases.
      void* back = nullptr;
      EXPECT_EQ(got->queryInterface(kFUnknownIid.bytes().data(), &back), kResultOk);
      void* first = nullptr;
      c.unknown->queryInterface(kFUnknownIid.bytes().data(), &first);
      EXPECT_EQ(back, first);
      static_cast<FUnknown*>(first)->release();
      static_cast<FUnknown*>(back)->release();
      got->release();
    }
    std::vector<Uid> refused = c.refuses;
    refused.insert(refused.end(), foreign.begin(), foreign.end());
    for (const Uid& iid : refused) {
      // The factory does answer IPluginFactory, which is in the foreign list, so an interface the
      // case expects is skipped here.
      if (std::find(c.answers.begin(), c.answers.end(), iid) != c.answers.end()) continue;
      // Starts non-null so that the check below proves that the refusal itself wrote the null.
      void* obj = reinterpret_cast<void*>(1);
      EXPECT_EQ(c.unknown->queryInterface(iid.bytes().data(), &obj), kNoInterface);
      EXPECT_EQ(obj, nullptr);
    }
  }
  // The host's content scale sets the size the view asks for and accepts.
  void* scaling = nullptr;
  ASSERT_EQ(view->queryInterface(kIPlugViewContentScaleSupportIid.bytes().data(), &scaling),
            kResultOk);
  auto* scale = static_cast<IPlugViewContentScaleSupport*>(scaling);
  EXPECT_EQ(scale->setContentScaleFactor(0.0f), kInvalidArgument);
  // The designed size is 736 by 464, so a factor of 2 gives 1472 by 928.
  EXPECT_EQ(scale->setContentScaleFactor(2.0f), kResultOk);
  ViewRect size{};
  ASSERT_EQ(view->getSize(&size), kResultOk);
  EXPECT_EQ(size.right - size.left, 1472);
  EXPECT_EQ(size.bottom - size.top, 928);
  // Asks for 490 by 490; the constraint must replace that width with the scaled one.
  ViewRect wish{10, 10, 500, 500};
  view->checkSizeConstraint(&wish);
  EXPECT_EQ(wish.right - wish.left, 1472);
  EXPECT_EQ(view->onSize(&size), kResultOk);
  // The unscaled size no longer fits once the factor is 2, so the view must turn it down.
  ViewRect designed{0, 0, 736, 464};
  EXPECT_EQ(view->onSize(&designed), kResultFalse);
  // Has to come before the counts below, which expect createView's reference to be the only one
  // left.
  scale->release();
  // A reference count that goes up and down by one.
  EXPECT_EQ(view->addRef(), 2u);
  EXPECT_EQ(view->release(), 1u);
  EXPECT_EQ(view->release(), 0u);
}

TEST_F(Vst3Module, CreateInstanceRefusesUnknownClassesAndInterfaces) {
  PClassInfo processor{};
  // Class 0 is the first product's processor, by the order checked in the factory test.
  factory()->getClassInfo(0, &processor);
  const TUID nonsense = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  void* obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory()->createInstance(nonsense, kIComponentIid.bytes().data(), &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);
  // Set again because the refusal before left it null, and a null start would prove nothing about
  // this call.
  obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory()->createInstance(processor.cid, kIPlugViewIid.bytes().data(), &obj),
            kNoInterface);
  EXPECT_EQ(obj, nullptr);
  // A class made through another of its interfaces: one reference, the caller's.
  ASSERT_EQ(factory()->createInstance(processor.cid, kIAudioProcessorIid.bytes().data(), &obj),
            kResultOk);
  auto* audio = static_cast<IAudioProcessor*>(obj);
  // An extra reference left behind by createInstance would make this 1.
  EXPECT_EQ(audio->release(), 0u);
}
