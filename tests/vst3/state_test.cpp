// The processor's state: every value and the response's path, read back whole by
// either product; streams that are windows into a larger file; a state from a newer
// version, a truncated or a garbage one refused with the instance left as it was; the
// moved-project search; and the tail, which the host hears of when it changes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "fixtures.h"

using namespace vst3test;
namespace param = tarn::param;

namespace {

using Values = std::vector<std::pair<std::int32_t, float>>;

// Every parameter the host sees, at a value of its own.
Values everyValue(IEditController* c, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Values values;
  for (int32 i = 0; i < c->getParameterCount(); ++i) {
    ParameterInfo info{};
    c->getParameterInfo(i, &info);
    float v = std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
    if (info.stepCount == 1) v = v < 0.5f ? 0.0f : 1.0f;
    values.emplace_back(static_cast<std::int32_t>(info.id), v);
  }
  return values;
}

void setEnv(const char* name, const std::string& value) {
#if defined(_WIN32)
  _putenv_s(name, value.c_str());
#else
  if (value.empty())
    unsetenv(name);
  else
    setenv(name, value.c_str(), 1);
#endif
}

class Vst3State : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Module::get().ok()) << "no module at " << binaryPath(); }
  testsupport::TempDir dir{"tarn vst3 state"};
};

}  // namespace

TEST_F(Vst3State, KeepsEveryValueAndThePathAndMovesBetweenTheProducts) {
  const std::string response = writeResponse(dir, "room.wav");
  Plugin tarn(0);
  ASSERT_TRUE(tarn.ok());
  const Values values = everyValue(tarn.controller(), 5);
  ASSERT_EQ(tarn.setState(makeState(values, response)), kResultOk);
  const std::vector<std::uint8_t> saved = tarn.state();
  for (const auto& [index, value] : values) {
    SCOPED_TRACE(index);
    EXPECT_EQ(tarn.controller()->getParamNormalized(static_cast<ParamID>(index)),
              static_cast<double>(value));
  }
  // Read by a fresh instance of either product, the state gives the same state back.
  for (int product : {0, 1}) {
    SCOPED_TRACE(product);
    Plugin other(product);
    ASSERT_TRUE(other.ok());
    ASSERT_EQ(other.setState(saved), kResultOk);
    EXPECT_EQ(other.state(), saved);
    EXPECT_GT(other.processorSide->getTailSamples(), 12000u) << "the response is loaded";
    for (const auto& [index, value] : values)
      EXPECT_EQ(other.controller()->getParamNormalized(static_cast<ParamID>(index)),
                static_cast<double>(value));
  }
  // Our own bytes from a state: its values in the table's order and the path.
  Values ordered = values;
  std::sort(ordered.begin(), ordered.end());
  EXPECT_EQ(saved, makeState(ordered, response));
}

TEST_F(Vst3State, StreamsThatAreWindowsIntoAFileWork) {
  const std::string response = writeResponse(dir, "room.wav");
  Plugin p(1);
  ASSERT_TRUE(p.ok());
  // getState writes on from where the stream stands.
  Stream file(std::vector<std::uint8_t>{'h', 'o', 's', 't'});
  file.pos = 4;
  ASSERT_EQ(p.setState(makeState({{param::Wet, 0.25f}}, response)), kResultOk);
  ASSERT_EQ(p.component->getState(&file), kResultOk);
  EXPECT_EQ(std::string(file.data.begin(), file.data.begin() + 4), "host");
  // setState reads its own part of a file with more after it, a few bytes at a time.
  file.data.insert(file.data.end(), {'m', 'o', 'r', 'e'});
  file.pos = 4;
  file.chunk = 3;
  Plugin q(0);
  ASSERT_TRUE(q.ok());
  ASSERT_EQ(q.component->setState(&file), kResultOk);
  const auto rest = file.data.begin() + static_cast<std::ptrdiff_t>(file.pos);
  EXPECT_EQ(std::string(rest, file.data.end()), "more");
  EXPECT_EQ(q.state(), p.state());
}

TEST_F(Vst3State, RefusedStatesLeaveTheInstanceAsItWas) {
  const std::string response = writeResponse(dir, "room.wav");
  const std::string other = writeResponse(dir, "other.wav", 44100, 3000);
  const std::vector<std::uint8_t> valid = makeState({{param::Wet, 0.7f}, {param::Delay, 0.2f}},
                                                    other);
  auto with = [&](std::size_t at, std::uint8_t value) {
    std::vector<std::uint8_t> b = valid;
    b[at] = value;
    return b;
  };
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Case> cases = {
      {"empty", {}},
      {"a newer version", makeState({{param::Wet, 0.7f}}, other, 2)},
      {"version 0", makeState({{param::Wet, 0.7f}}, other, 0)},
      {"another magic", with(0, 'X')},
      {"the checksum as a value", makeState({{param::CheckSum, 0.5f}}, other)},
      {"a path cell as a value", makeState({{param::FirstFileName, 0.5f}}, other)},
      {"an index beyond the table", makeState({{400, 0.5f}}, other)},
      {"a value twice", makeState({{param::Wet, 0.1f}, {param::Wet, 0.2f}}, other)},
      {"a value above 1", makeState({{param::Wet, 1.5f}}, other)},
      {"a value that is not a number", makeState({{param::Wet, std::nanf("")}}, other)},
      {"more values than the table", with(8, 200)},
      {"a path longer than any", with(valid.size() - other.size() - 2, 0x7F)},
  };
  std::mt19937 rng(9);
  std::vector<std::uint8_t> noise(300);
  for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
  cases.push_back({"noise", noise});
  // Cut anywhere before its end.
  for (std::size_t n = 1; n < valid.size(); ++n)
    cases.push_back({"cut at " + std::to_string(n),
                     {valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(n)}});

  Plugin p(0);
  ASSERT_TRUE(p.ok());
  ASSERT_EQ(p.setState(makeState({{param::Wet, 0.3f}, {param::Length, 0.6f}}, response)),
            kResultOk);
  const std::vector<std::uint8_t> before = p.state();
  const std::uint32_t tail = p.processorSide->getTailSamples();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stream s(c.bytes);
    EXPECT_EQ(p.component->setState(&s), kResultFalse);
    Stream s2(c.bytes);
    EXPECT_EQ(p.controller()->setComponentState(&s2), kResultFalse);
    EXPECT_EQ(p.state(), before);
    EXPECT_EQ(p.processorSide->getTailSamples(), tail);
    EXPECT_EQ(p.controller()->getParamNormalized(param::Wet), static_cast<double>(0.3f));
  }
  EXPECT_EQ(p.component->setState(nullptr), kInvalidArgument);
}

TEST_F(Vst3State, AProjectFromAnotherMachineFindsItsResponseByName) {
  testsupport::TempDir library{"tarn vst3 library"};
  writeResponse(library, "plate.wav");
  const std::string named = (dir.path() / "gone" / "plate.wav").string();
  setEnv("TARN_RESPONSE_PATH", library.path().string());
  Plugin p(1);
  ASSERT_TRUE(p.ok());
  ASSERT_EQ(p.setState(makeState({}, named)), kResultOk);
  setEnv("TARN_RESPONSE_PATH", "");
  EXPECT_GT(p.processorSide->getTailSamples(), 0u) << "found in the library";
  // The project keeps naming its own path.
  const std::vector<std::uint8_t> saved = p.state();
  const std::string tail(saved.end() - static_cast<std::ptrdiff_t>(named.size()), saved.end());
  EXPECT_EQ(tail, named);
}

TEST_F(Vst3State, TheTailIsTheResponseAndThePredelay) {
  const std::string response = writeResponse(dir, "room.wav", 44100, 12000);
  Plugin p(0);
  ASSERT_TRUE(p.ok());
  p.setup(44100.0);
  ASSERT_EQ(p.setState(makeState({{param::Delay, 0.0f}}, response)), kResultOk);
  EXPECT_EQ(p.processorSide->getTailSamples(), 12000u);
  // 100 ms of predelay at 44.1 kHz: 4410 samples more.
  ASSERT_EQ(p.setState(makeState({{param::Delay, 1.0f / 3.0f}}, response)), kResultOk);
  EXPECT_EQ(p.processorSide->getTailSamples(), 12000u + 4410u);
  // A host may hold its locks while it hands a state over: the restart that tells of
  // the new tail comes later (the view's tick, x11_view_test.cpp), never inside.
  EXPECT_TRUE(p.handler.restarts.empty());
  // The latency never changes.
  EXPECT_EQ(p.processorSide->getLatencySamples(), 16384u);
}

TEST_F(Vst3State, WithoutTheLinkTheControllerStillFollowsTheState) {
  const std::string response = writeResponse(dir, "room.wav");
  Plugin p(0, /*connect=*/false);
  ASSERT_TRUE(p.ok());
  ASSERT_EQ(p.setState(makeState({{param::Wet, 0.125f}}, response)), kResultOk);
  EXPECT_EQ(p.controller()->getParamNormalized(param::Wet), 0.125);
  EXPECT_EQ(p.app.messages, 0);
  // Connected, the processor tells its controller where it is, in one message.
  Plugin q(0);
  ASSERT_TRUE(q.ok());
  EXPECT_EQ(q.app.messages, 1);
}
