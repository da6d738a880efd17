// Parameters fuzzed with every kind of bad value while the instance processes,
// the texts it writes into host buffers guarded by canaries, and many
// instances driven through their lifecycle in any order.
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "torture_host.h"

using namespace torture;

namespace {

TEST(TortureParameters, BadValuesWhileProcessing) {
  TORTURE_REQUIRE_PLUGIN();
  Folder folder;
  const std::string response = folder.file("response.wav");
  ASSERT_TRUE(writeResponse(response, 20000));
  Instance p;
  ASSERT_TRUE(p.ok());
  p.restorePath(response);
  p.resume();
  std::mt19937 rng(17);
  Block b(1024);
  std::uniform_real_distribution<float> noise(-0.9f, 0.9f);
  // This thread processes, so its shaping and name sets go to the worker, and
  // now and then it is not the audio thread and they run at once.
  audioThread = true;
  for (int step = 0; step < 1500; ++step) {
    const vst2::int32 index = fuzzIndex(rng);
    const float value = fuzzValue(rng);
    if (step % 97 == 0) audioThread = !audioThread;
    p.set(index, value);
    const float back = p.get(index);
    ASSERT_TRUE(back >= 0.0f && back <= 1.0f) << index << " " << value << " gave " << back;
    const auto n = static_cast<vst2::int32>(1 + rng() % 1024);
    for (vst2::int32 i = 0; i < n; ++i) {
      b.l[static_cast<std::size_t>(i)] = noise(rng);
      b.r[static_cast<std::size_t>(i)] = noise(rng);
    }
    ASSERT_TRUE(run(p, b, n, step % 5 != 0, step % 2 == 0)) << "step " << step;
    // The name is written back now and then, as a host restoring a state does.
    if (step % 400 == 399) p.restorePath(response);
  }
  audioThread = false;
}

// A buffer with canary bytes after the part the plug-in may write.
class Guarded {
 public:
  explicit Guarded(std::size_t limit) : limit_(limit), bytes_(limit + kCanary, kFill) {}
  char* data() { return bytes_.data(); }
  // The text ends within the limit and nothing after the limit changed.
  ::testing::AssertionResult intact() const {
    if (std::find(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(limit_), '\0') ==
        bytes_.begin() + static_cast<std::ptrdiff_t>(limit_))
      return ::testing::AssertionFailure() << "no terminating zero within " << limit_ << " bytes";
    for (std::size_t i = limit_; i < bytes_.size(); ++i)
      if (bytes_[i] != kFill) return ::testing::AssertionFailure() << "byte " << i << " written";
    return ::testing::AssertionSuccess();
  }

 private:
  static constexpr std::size_t kCanary = 64;
  static constexpr char kFill = static_cast<char>(0xA5);
  std::size_t limit_;
  std::vector<char> bytes_;
};

TEST(TortureParameters, TextsStayInsideTheirBuffers) {
  TORTURE_REQUIRE_PLUGIN();
  Instance p;
  ASSERT_TRUE(p.ok());
  std::mt19937 rng(23);
  for (int round = 0; round < 3; ++round) {
    for (vst2::int32 index = -5; index < tarn::kNumParams + 5; ++index) {
      SCOPED_TRACE(index);
      p.set(index, fuzzValue(rng));
      for (vst2::int32 opcode : {vst2::effGetParamName, vst2::effGetParamLabel, vst2::effGetParamDisplay}) {
        Guarded text(vst2::kParamTextBytes);
        p.dispatch(opcode, index, 0, text.data());
        EXPECT_TRUE(text.intact()) << "opcode " << opcode;
      }
    }
    // A program name far longer than any buffer.
    std::string longName(500, static_cast<char>('a' + round));
    p.dispatch(vst2::effSetProgramName, 0, 0, longName.data());
    for (vst2::int32 index : {-1, 0, 1, 7}) {
      Guarded text(vst2::kParamTextBytes);
      p.dispatch(vst2::effGetProgramNameIndexed, 0, index, text.data());
      EXPECT_TRUE(text.intact()) << "program " << index;
    }
    Guarded program(vst2::kParamTextBytes);
    p.dispatch(vst2::effGetProgramName, 0, 0, program.data());
    EXPECT_TRUE(program.intact());
    Guarded effect(vst2::kEffectNameBytes), vendor(vst2::kVendorTextBytes),
        product(vst2::kVendorTextBytes);
    p.dispatch(vst2::effGetEffectName, 0, 0, effect.data());
    p.dispatch(vst2::effGetVendorString, 0, 0, vendor.data());
    p.dispatch(vst2::effGetProductString, 0, 0, product.data());
    EXPECT_TRUE(effect.intact());
    EXPECT_TRUE(vendor.intact());
    EXPECT_TRUE(product.intact());
    for (vst2::int32 pin : {-1, 0, 1, 2, 1000}) {
      struct {
        vst2::VstPinProperties props;
        unsigned char canary[64];
      } guarded;
      std::memset(&guarded, 0xA5, sizeof guarded);
      p.dispatch(vst2::effGetOutputProperties, pin, 0, &guarded.props);
      for (unsigned char c : guarded.canary) ASSERT_EQ(c, 0xA5) << "pin " << pin;
    }
  }
}

// Instances made, driven and closed in any order, with every call a host may
// make in any state. At most six live at once (each holds some 90 MB).
TEST(TortureParameters, ManyInstancesAndLifecyclesOutOfOrder) {
  TORTURE_REQUIRE_PLUGIN();
  Folder folder;
  const std::string response = folder.file("response.wav");
  ASSERT_TRUE(writeResponse(response, 5000));
  constexpr std::size_t kLive = 6;
  std::vector<std::unique_ptr<Instance>> slots(kLive);
  std::mt19937 rng(31);
  Block b(2048);
  int made = 0;
  for (int step = 0; step < 700; ++step) {
    const std::size_t s = rng() % kLive;
    if (!slots[s]) {
      if (made >= 50) continue;
      slots[s] = std::make_unique<Instance>();
      ASSERT_TRUE(slots[s]->ok());
      ++made;
      continue;
    }
    Instance& p = *slots[s];
    switch (rng() % 16) {
      case 0: p.dispatch(vst2::effOpen); break;
      case 1: p.resume(); break;
      case 2: p.suspend(); break;
      case 3: p.setRate(kBadValues[rng() % std::size(kBadValues)] * 96000.0f); break;
      case 4: p.setRate(static_cast<float>(8000 + rng() % 184000)); break;
      case 5: p.dispatch(vst2::effSetBlockSize, 0, static_cast<vst2::intptr>(rng() % 40000) - 100); break;
      case 6: p.dispatch(vst2::effSetProgram, 0, static_cast<vst2::intptr>(rng() % 4) - 1); break;
      case 7: p.dispatch(vst2::effSetBypass, 0, static_cast<vst2::intptr>(rng() % 2)); break;
      case 8: p.restorePath(response); break;
      case 9: p.set(fuzzIndex(rng), fuzzValue(rng)); break;
      case 10: {
        vst2::ERect* rect = nullptr;
        p.dispatch(vst2::effEditGetRect, 0, 0, &rect);
        p.dispatch(vst2::effEditIdle);
        p.dispatch(vst2::effEditClose);
        break;
      }
      case 11:
        slots[s].reset();  // effClose in any state
        break;
      default: {
        const auto n = static_cast<vst2::int32>(rng() % 2048);
        std::fill(b.l.begin(), b.l.end(), 0.25f);
        std::fill(b.r.begin(), b.r.end(), -0.25f);
        const bool inPlace = rng() % 2 == 0;
        ASSERT_TRUE(run(p, b, n, rng() % 2 == 0, inPlace)) << "step " << step;
        break;
      }
    }
  }
  // The rest closed in random order.
  while (std::any_of(slots.begin(), slots.end(), [](const auto& x) { return x != nullptr; }))
    slots[rng() % kLive].reset();
  EXPECT_GT(made, 10);
}

}  // namespace
