// tarn-render end to end, run as a subprocess on WAV files the tests write:
// first against a minimal effect of known behaviour (latency 100, gain 2 x "Gain"),
// then through the built TARN.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/vst2/filename_codec.h"
#include "test_support.h"
#include "tests/support/flac_writer.h"
#include "tools/fxp.h"
#include "tools/vsthost.h"

namespace {

using testsupport::readWav;
using testsupport::runRender;
using testsupport::TempDir;
using testsupport::stereo;
using testsupport::writeWav;

// This must equal the delay the minimal effect really applies, because tests add it to expected
// frame counts and positions. HelpAndInfo separately checks that the effect reports the same 100
// samples.
constexpr std::size_t kFakeLatency = 100;
// The 16384 samples reported by the built plug-in. The compensation tests need it exact, since
// they compare shifted output sample for sample.
constexpr std::size_t kTarnLatency = 16384;

// A linear congruential generator whose unsigned product wraps modulo 2^32, so a seed gives the
// same samples on every run and machine. The top 24 bits, 0 to 16777215, divided by 8388608 and
// lowered by 1 land in [-1, 1), which a float holds exactly before the level scales it. Tests use
// different seeds for left and right so that swapped channels would show.
std::vector<float> noise(std::size_t n, std::uint32_t seed, float level) {
  std::vector<float> v(n);
  std::uint32_t s = seed;
  for (float& x : v) {
    s = s * 1664525u + 1013904223u;
    x = level * (static_cast<float>(s >> 8) / 8388608.0f - 1.0f);
  }
  return v;
}

// Picks one channel out of interleaved samples: frame i of channel c lies at i * channels + c, so
// in stereo frame 3 of channel 1 is sample 7. The index c must be below d.channels; it is not
// checked.
std::vector<float> channel(const tools::AudioData& d, int c) {
  std::vector<float> v(d.frames());
  for (std::size_t i = 0; i < v.size(); ++i) {
    v[i] = d.samples[i * static_cast<std::size_t>(d.channels) + static_cast<std::size_t>(c)];
  }
  return v;
}

// Throws instead of asserting, because the fatal gtest assertions cannot be used in a function
// that returns a value. gtest turns the exception into a failure of the calling test.
tools::FxProgram readPreset(const std::string& path) {
  tools::FxProgram p;
  std::string error;
  if (!tools::readFxpFile(path, p, error)) throw std::runtime_error(error);
  return p;
}

// The options go in front, so whatever a test puts last stays last. The case that ends in a bare
// "--block" relies on this: anything appended after it would be taken as its value.
std::vector<std::string> withPlugin(std::vector<std::string> args, const std::string& plugin) {
  args.insert(args.begin(), {"--quiet", "--plugin", plugin});
  return args;
}

// ---------------------------------------------------------------------------
// Against the minimal effect.

class RenderFake : public ::testing::Test {
 protected:
  std::vector<std::string> fake(std::vector<std::string> args) {
    return withPlugin(std::move(args), TARN_FAKE_PLUGIN_PATH);
  }
  // gtest constructs a new fixture for each test, so tests can reuse names such as in.wav. Within
  // one test the directory is shared by all runs, which is why loops delete out.wav first.
  TempDir dir;
};

// Sends one impulse per channel and checks every output frame. At the default Gain of 0.5 the
// effect's factor is 1, so the impulses must return unchanged, and 0.5 and -0.25 are exact in
// binary, which allows comparison without a tolerance.
TEST_F(RenderFake, OutputLinesUpWithInputUnlessCompensationIsOff) {
  std::vector<float> left(300), right(300);
  left[10] = 0.5f;
  right[10] = -0.25f;
  writeWav(dir.file("in.wav"), stereo(left, right, 44100));

  struct Case {
    bool compensate;
    std::size_t frames, at;
  };
  // With compensation the 300 frames keep their length and the impulse stays at frame 10. Without
  // it the output has 400 frames and the impulse sits at 110.
  for (const Case& c : {Case{true, 300, 10}, Case{false, 300 + kFakeLatency, 10 + kFakeLatency}}) {
    std::vector<std::string> args = {dir.file("in.wav"), dir.file("out.wav")};
    if (!c.compensate) args.insert(args.begin(), "--no-compensate");
    // Without this, a run that wrote nothing could pass on the file left by the previous case.
    std::filesystem::remove(dir.file("out.wav"));
    const auto r = runRender(fake(args), dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const tools::AudioData out = readWav(dir.file("out.wav"));
    EXPECT_EQ(out.sampleRate, 44100);
    ASSERT_EQ(out.channels, 2);
    // The length has to be asserted first: the loop below runs to the output's own length, so it
    // would not notice missing frames.
    ASSERT_EQ(out.frames(), c.frames) << "compensate " << c.compensate;
    for (std::size_t i = 0; i < out.frames(); ++i) {
      EXPECT_EQ(out.samples[2 * i], i == c.at ? 0.5f : 0.0f) << i;
      EXPECT_EQ(out.samples[2 * i + 1], i == c.at ? -0.25f : 0.0f) << i;
    }
  }
}

// The input is read in pieces of 65536 frames: this one ends inside its third, and
// a block may take frames of two pieces or more.
TEST_F(RenderFake, MonoInputFeedsBothChannelsAndTailAddsFrames) {
  // 150000 frames are two pieces of 65536 and a third of 18928. The effect works in stereo, so the
  // renderer must copy the single channel to both inputs.
  tools::AudioData mono;
  mono.sampleRate = 8000;
  mono.channels = 1;
  mono.samples = noise(150000, 7, 0.5f);
  writeWav(dir.file("in.wav"), mono);
  // A block of 512 divides a piece evenly, 128 to a piece, so it never straddles a boundary. A
  // block of 100000 takes the whole first piece and 34464 frames of the second.
  for (const char* block : {"512", "100000"}) {
    std::filesystem::remove(dir.file("out.wav"));
    const auto r = runRender(
        fake({"--block", block, "--tail", "0.25", dir.file("in.wav"), dir.file("out.wav")}), dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const tools::AudioData out = readWav(dir.file("out.wav"));
    ASSERT_EQ(out.channels, 2);
    // The tail of 0.25 s at 8000 Hz is 2000 frames. The latency must not appear in the length,
    // because compensation is on.
    ASSERT_EQ(out.frames(), 150000u + 2000u);
    for (std::size_t i = 0; i < out.frames(); ++i) {
      // The effect is a plain delay with a gain, so once the latency is removed nothing but
      // silence may follow the input.
      const float want = i < mono.samples.size() ? mono.samples[i] : 0.0f;
      ASSERT_EQ(out.samples[2 * i], want) << "block " << block << " frame " << i;
      ASSERT_EQ(out.samples[2 * i + 1], want) << "block " << block << " frame " << i;
    }
  }
}

// An output that names the input replaces it only once it is whole.
TEST_F(RenderFake, OutputMayReplaceTheInput) {
  const std::vector<float> left = noise(1000, 25, 0.4f), right = noise(1000, 26, 0.4f);
  writeWav(dir.file("in.wav"), stereo(left, right, 44100));
  // Gain 0.25 gives a factor of 2 x 0.25 = 0.5. Halving these floats is exact, so the checks below
  // need no tolerance, and the changed level proves that the file was rewritten and not merely
  // left alone.
  const auto r =
      runRender(fake({"--set", "Gain=0.25", dir.file("in.wav"), dir.file("in.wav")}), dir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const tools::AudioData out = readWav(dir.file("in.wav"));
  ASSERT_EQ(out.frames(), 1000u);
  for (std::size_t i = 0; i < out.frames(); ++i) {
    ASSERT_EQ(out.samples[2 * i], 0.5f * left[i]) << i;
    ASSERT_EQ(out.samples[2 * i + 1], 0.5f * right[i]) << i;
  }
  // Nothing is left beside it.
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    // Searches for ".wav" anywhere in the name, so a temporary such as in.wav with a further
    // suffix counts too. Files without ".wav" in their name do not matter here.
    files += name.find(".wav") != std::string::npos;
  }
  EXPECT_EQ(files, 1u);
}

// The progress bar is for people at a terminal: never in captured output, never
// with --quiet.
TEST_F(RenderFake, ProgressBarOnlyOnATerminal) {
  tools::AudioData mono;
  mono.sampleRate = 8000;
  mono.channels = 1;
  // 400 frames at 8000 Hz are 0.05 s; with the 6 s tail that makes 48400 frames, or 6.05 s, the
  // figures expected in the summary.
  mono.samples = noise(400, 21, 0.5f);
  writeWav(dir.file("in.wav"), mono);
  // Built by hand and not through fake(), which would add --quiet and so suppress the bar this
  // test looks for.
  const std::vector<std::string> args = {"--plugin", TARN_FAKE_PLUGIN_PATH, "--tail", "6",
                                         dir.file("in.wav"), dir.file("out.wav")};
  const auto captured = runRender(args, dir);
  ASSERT_EQ(captured.exitCode, 0) << captured.err;
  EXPECT_EQ(captured.err, "");
  // Noise of level 0.5 peaks just under 0.5, which is a little below -6.02 dBFS. The text stops
  // after "-6." because the decimals depend on the noise.
  const std::string summary = dir.file("out.wav") + ": 48400 frames (6.05 s), 2 channels, 8000 Hz, peak -6.";
  // Searching backwards from position 0 can match at the start alone, so this tests for a prefix.
  // The ending is checked separately, which leaves the decimals of the peak free.
  EXPECT_EQ(captured.out.rfind(summary, 0), 0u) << captured.out;
  EXPECT_EQ(captured.out.substr(captured.out.size() - 6), " dBFS\n") << captured.out;

#if defined(_WIN32)
  // The checks on captured output above have already run by now; the skip gives up just the
  // terminal half.
  GTEST_SKIP() << "no pseudo-terminal to run under here";
#else
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "script(1) is missing";
  // script(1) gives the renderer a pseudo-terminal and copies what it shows into a file.
  auto onTerminal = [&](bool quiet) {
    std::string command = testsupport::quote(TARN_RENDER_PATH);
    if (quiet) command += " --quiet";
    for (const std::string& a : args) {
      command += ' ';
      command += testsupport::quote(a);
    }
    // Separate files keep the quiet run from being judged by what the loud run left behind.
    const std::string typescript = dir.file(quiet ? "quiet.txt" : "loud.txt");
    // The -e option makes script return the renderer's exit status, so the check below covers the
    // renderer and not just script itself.
    const std::string run = "script -qec " + testsupport::quote(command) + " " +
                            testsupport::quote(typescript) + " </dev/null >/dev/null 2>&1";
    EXPECT_EQ(std::system(run.c_str()), 0);
    return testsupport::readText(typescript);
  };
  const std::string loud = onTerminal(false);
  // The summary line shows that the renderer really ran. If it is absent the environment is at
  // fault, and the test is skipped instead of blaming the progress bar.
  if (loud.find("48400 frames") == std::string::npos) {
    GTEST_SKIP() << "script(1) could not run the renderer on a pseudo-terminal here";
  }
  EXPECT_NE(loud.find("rendering ["), std::string::npos) << loud;
  EXPECT_NE(loud.find("] 100%"), std::string::npos) << loud;
  // The absence of a bar here means something because the loud run has just shown one under the
  // same conditions.
  const std::string quiet = onTerminal(true);
  EXPECT_EQ(quiet.find("rendering ["), std::string::npos) << quiet;
#endif
}

// The sizes lie below, at and above the effect's latency of 100; 7 does not divide the 5000
// frames, and 65536 exceeds the entire input. Samples must match exactly, so even a rounding
// difference between block sizes fails.
TEST_F(RenderFake, ResultDoesNotDependOnTheBlockSize) {
  writeWav(dir.file("in.wav"), stereo(noise(5000, 1, 0.4f), noise(5000, 2, 0.4f), 48000));
  std::vector<float> reference;
  for (const char* block : {"512", "1", "7", "100", "4096", "65536"}) {
    std::filesystem::remove(dir.file("out.wav"));
    const auto r = runRender(fake({"--block", block, dir.file("in.wav"), dir.file("out.wav")}), dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const tools::AudioData out = readWav(dir.file("out.wav"));
    // The first pass stores the reference and later passes compare with it. The size assertion
    // also guarantees that the reference is not empty, so the second pass cannot become a new
    // reference by mistake.
    if (reference.empty()) {
      reference = out.samples;
      ASSERT_EQ(reference.size(), 2u * 5000u);
    } else {
      EXPECT_EQ(out.samples, reference) << "block " << block;
    }
  }
}

// Puts a single sample of 0.5 at frame 0 and reads the gain back from the first output sample.
// Gain 0.125, for example, gives a factor of 0.25 and an output of 0.125.
TEST_F(RenderFake, SetsParametersByNameOrIndexAndTheFormatApplies) {
  std::vector<float> left(200, 0.0f);
  left[0] = 0.5f;
  writeWav(dir.file("in.wav"), stereo(left, left, 44100));
  struct Case {
    std::vector<std::string> sets;
    float gain;
  };
  const Case cases[] = {
      {{"Gain=0.25"}, 0.5f},
      {{"gain=0.125"}, 0.25f},  // names match without regard to case
      {{"0=1"}, 2.0f},
      {{"Gain=1", "Gain=0"}, 0.0f},  // in order, the last wins
  };
  for (const Case& c : cases) {
    std::vector<std::string> args;
    // Each setting becomes its own --set option in the listed order, which the case with two
    // settings for Gain depends on: the later 0 must silence the output.
    for (const std::string& s : c.sets) args.insert(args.end(), {"--set", s});
    args.insert(args.end(), {"--format", "s24", dir.file("in.wav"), dir.file("out.wav")});
    std::filesystem::remove(dir.file("out.wav"));
    const auto r = runRender(fake(args), dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const tools::AudioData out = readWav(dir.file("out.wav"));
    // The tolerance covers 24-bit rounding, where one step is about 1.2e-7. It also admits a
    // full-scale sample stored as the largest 24-bit code, just below 1.0, which matters for
    // "0=1", where 0.5 x 2 reaches exactly 1.
    EXPECT_NEAR(out.samples[0], 0.5f * c.gain > 1.0f ? 1.0f : 0.5f * c.gain, 1e-6f) << c.sets[0];
  }
}

TEST_F(RenderFake, PresetWrittenAndReadBackKeepsTheParameters) {
  // No WAV files are named: saving a preset is a complete job by itself. One parameter is set by
  // name and one by index, so both ways must reach the saved file.
  const auto saved = runRender(fake({"--set", "Gain=0.3", "--set", "2=0.75", "--save-fxp", dir.file("a.fxp")}), dir);
  ASSERT_EQ(saved.exitCode, 0) << saved.err;
  const tools::FxProgram a = readPreset(dir.file("a.fxp"));
  EXPECT_EQ(a.fxID, vst2::bigEndianFourCC('F', 'a', 'k', 'e'));
  EXPECT_EQ(a.fxVersion, 3);
  EXPECT_EQ(a.name, "Default");
  // Index 1 was not set and keeps its default of 0. Exact comparison requires the text "0.3" to be
  // parsed to the nearest float and stored without loss.
  EXPECT_EQ(a.params, (std::vector<float>{0.3f, 0.0f, 0.75f}));

  const auto again = runRender(fake({"--fxp", dir.file("a.fxp"), "--save-fxp", dir.file("b.fxp")}), dir);
  ASSERT_EQ(again.exitCode, 0) << again.err;
  // The files are compared byte by byte, so header fields such as the name and version must
  // survive the round trip as well as the parameters.
  EXPECT_EQ(testsupport::readText(dir.file("a.fxp")), testsupport::readText(dir.file("b.fxp")));
}

// Bad arguments are exit code 2, failing files and plug-ins exit code 1; each is one
// line on stderr and writes no output file.
TEST_F(RenderFake, BadArgumentsAndBadFilesGiveTheirErrorAndExitCode) {
  writeWav(dir.file("in.wav"), stereo(noise(100, 3, 0.1f), noise(100, 4, 0.1f), 44100));
  tools::AudioData four;
  // 40 samples in 4 channels are 10 whole frames: a readable file whose channel count is its one
  // fault, so the run gets as far as the channel check.
  four.channels = 4;
  four.samples.assign(40, 0.0f);
  writeWav(dir.file("four.wav"), four);
  testsupport::writeBytes(dir.file("garbage.wav"), "RIFF\x10\0\0\0WAVEjunk");
  testsupport::writeBytes(dir.file("garbage.fxp"), "CcnK");
  tools::FxProgram other;
  // The parameter count matches the effect's, so that the ID is what gets refused. The message
  // shows the ID as characters too: 0x34, 0x56 and 0x78 are '4', 'V' and 'x', and the unprintable
  // 0x12 becomes a dot.
  other.fxID = 0x12345678;
  other.params = {0.1f, 0.2f, 0.3f};
  std::string error;
  ASSERT_TRUE(tools::writeFxpFile(dir.file("other.fxp"), other, error));
  tools::FxProgram shortPreset;
  // Here the ID is right and the count is wrong, which takes the run past the ID check to the
  // count check.
  shortPreset.fxID = vst2::bigEndianFourCC('F', 'a', 'k', 'e');
  shortPreset.params = {0.1f};
  ASSERT_TRUE(tools::writeFxpFile(dir.file("short.fxp"), shortPreset, error));

  const std::string in = dir.file("in.wav");
  const std::string out = dir.file("out.wav");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string message;
    // False for rows that name a plug-in themselves; fake() would put a second --plugin in front
    // of theirs.
    bool withFake = true;
  };
  // Each row is meant to have one fault, with the rest of its arguments valid, so that the
  // expected message is the one reached. The effect has three parameters, Gain and two called
  // Colour, hence the ambiguous name and the index range 0..2.
  const Case cases[] = {
      {{}, 2, "INPUT.wav and OUTPUT.wav are needed"},
      {{in}, 2, "INPUT.wav and OUTPUT.wav are needed"},
      {{in, out, "extra"}, 2, "too many arguments"},
      {{"--bogus", in, out}, 2, "unknown option --bogus"},
      {{in, out, "--block"}, 2, "option --block needs a value"},
      {{"--block", "0", in, out}, 2, "--block needs a whole number"},
      {{"--block", "12x", in, out}, 2, "--block needs a whole number"},
      {{"--tail", "-1", in, out}, 2, "--tail needs a number of seconds"},
      {{"--tail", "nan", in, out}, 2, "--tail needs a number of seconds"},
      {{"--format", "f64", in, out}, 2, "--format must be f32, s16 or s24"},
      {{"--quiet=1", in, out}, 2, "option --quiet takes no value"},
      {{"--info", in}, 2, "--info takes no INPUT or OUTPUT"},
      {{"--set", "Gain", in, out}, 2, "--set needs NAME=VALUE"},
      {{"--set", "Gain=1.5", in, out}, 2, "the value must be a number from 0 to 1"},
      {{"--set", "Gain=loud", in, out}, 2, "the value must be a number from 0 to 1"},
      {{"--set", "Volume=0.5", in, out}, 2, "no parameter named 'Volume'"},
      {{"--set", "Colour=0.5", in, out}, 2, "2 parameters are named 'Colour'; give the index"},
      {{"--set", "3=0.5", in, out}, 2, "parameter index 3 is outside 0..2"},
      {{"--ir", in, in, out}, 2, "--ir needs TARN"},
      {{dir.file("missing.wav"), out}, 1, "cannot read input " + dir.file("missing.wav") + ": no such file"},
      {{dir.file("garbage.wav"), out}, 1, "cannot read input " + dir.file("garbage.wav")},
      {{dir.file("four.wav"), out}, 1, "has 4 channels; the plug-in takes 2"},
      {{"--fxp", dir.file("missing.fxp"), in, out}, 1, "cannot open preset"},
      {{"--fxp", dir.file("garbage.fxp"), in, out}, 1, "not a VST 2 preset file"},
      {{"--fxp", dir.file("other.fxp"), in, out}, 1, "is for plug-in '.4Vx' (0x12345678)"},
      {{"--fxp", dir.file("short.fxp"), in, out}, 1, "holds 1 parameters, the plug-in has 3"},
      {{in, dir.file("no/such/dir/out.wav")}, 1, "cannot create"},
      {{"--quiet", "--plugin", dir.file("none.so"), in, out}, 1, "cannot open plug-in", false},
      {{"--quiet", "--plugin", in, in, out}, 1, "cannot open plug-in", false},
  };
  for (const Case& c : cases) {
    // Makes the check at the end of the loop speak for this case alone.
    std::filesystem::remove(out);
    const auto r = runRender(c.withFake ? fake(c.args) : c.args, dir);
    // Used in failure messages, since the rows have no names by which to tell them apart.
    std::string joined;
    for (const std::string& a : c.args) {
      joined += ' ';
      joined += a;
    }
    EXPECT_EQ(r.exitCode, c.exitCode) << joined << "\n" << r.err;
    EXPECT_EQ(r.err.rfind("tarn-render: error: ", 0), 0u) << joined << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << joined << "\n" << r.err;
    // Counting newlines enforces the single line: a usage text or a second message after the error
    // would fail here.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << joined << "\n" << r.err;
    EXPECT_FALSE(std::filesystem::exists(out)) << joined;
  }
}

TEST_F(RenderFake, HelpAndInfo) {
  // Help is asked for without a plug-in, so it must work before any plug-in is opened.
  const auto help = runRender({"--help"}, dir);
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("usage: tarn-render [options] INPUT.wav OUTPUT.wav"), std::string::npos);

  const auto info = runRender(fake({"--info"}), dir);
  ASSERT_EQ(info.exitCode, 0) << info.err;
  // The column spacing is part of each text, so a change to the layout of --info fails here. The
  // hexadecimal ID is the four characters' ASCII codes: 46 61 6B 65 for 'Fake'.
  for (const char* text : {"effect:      Fake", "vendor:      Tests", "product:     Fake Delay",
                           "unique ID:   'Fake' (0x46616B65)", "channels:    2 in, 2 out",
                           "latency:     100 samples", "parameters:  3", "\"Gain\"", "0.5"}) {
    EXPECT_NE(info.out.find(text), std::string::npos) << text << "\n" << info.out;
  }
}

// ---------------------------------------------------------------------------
// Through the built TARN.

class RenderTarn : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so the tests may assume that plugin_ is set.
  void SetUp() override {
    plugin_ = testsupport::pluginPath();
    if (plugin_.empty()) GTEST_SKIP() << "TARN_PLUGIN is not set";
  }
  std::vector<std::string> tarn(std::vector<std::string> args) {
    return withPlugin(std::move(args), plugin_);
  }

  // A response of a few known taps, different on the two sides. The loader never
  // uses a file's final frame, so the taps stay clear of it.
  void writeTaps(const std::string& path) {
    // The left and right taps differ in place and size, so exchanged channels cannot pass. The
    // last tap is at 1000, well before the unused final frame 1099.
    std::vector<float> left(kIrFrames), right(kIrFrames);
    left[0] = 0.5f;
    left[100] = 0.25f;
    left[1000] = -0.125f;
    right[0] = 0.4f;
    right[700] = 0.2f;
    writeWav(path, stereo(left, right, 44100));
    // Kept so that a test can compute the expected output from the very values it wrote;
    // convolve() gets them only after writeTaps() has run.
    irLeft_ = left;
    irRight_ = right;
  }

  // Direct convolution in double precision, as an independent reference for the plug-in. Both
  // inputs must hold at least one sample, because the length is their sum less one: 2000 and 1100
  // give 3099.
  static std::vector<double> convolve(const std::vector<float>& x, const std::vector<float>& h) {
    std::vector<double> y(x.size() + h.size() - 1);
    for (std::size_t i = 0; i < x.size(); ++i) {
      for (std::size_t j = 0; j < h.size(); ++j) {
        // Skipping zero taps changes nothing in the sum and leaves at most three useful taps out
        // of 1100 per input sample.
        if (h[j] != 0.0f) y[i + j] += static_cast<double>(x[i]) * h[j];
      }
    }
    return y;
  }

  static constexpr std::size_t kIrFrames = 1100;
  std::string plugin_;
  std::vector<float> irLeft_, irRight_;
  TempDir dir;
};

// Predicts each output sample as the dry input plus the scaled convolution, delayed by the
// predelay, and compares it with the render. It covers both engines and both compensation
// settings.
TEST_F(RenderTarn, AResponseOfKnownTapsGivesTheExpectedOutput) {
  writeTaps(dir.file("ir.wav"));
  const std::vector<float> inL = noise(2000, 11, 0.3f), inR = noise(2000, 12, 0.3f);
  writeWav(dir.file("in.wav"), stereo(inL, inR, 44100));
  const std::vector<double> wetL = convolve(inL, irLeft_), wetR = convolve(inR, irRight_);

  // Autogain off makes the wet make-up gain the fixed 0.1, so wet = 0.5 x 0.1.
  const double wetGain = 0.5 * 0.1;
  struct Case {
    bool compensate;
    const char* delay;
    std::size_t predelay;  // 0.1 x 300 ms at 44.1 kHz
    bool zero;             // --engine zero: TARN Zero, found beside the tool
  };
  // The two cases that turn compensation off differ in what they expect: the normal engine then
  // starts 16384 frames late, while TARN Zero has no latency to leave in.
  for (const Case& c : {Case{true, "0", 0, false}, Case{false, "0", 0, false},
                        Case{true, "0.1", 1323, false}, Case{false, "0", 0, true},
                        Case{true, "0.1", 1323, true}}) {
    std::vector<std::string> args = {"--ir", dir.file("ir.wav"), "--set", "Autogain=0",
                                     "--set", std::string("Delay=") + c.delay,
                                     dir.file("in.wav"), dir.file("out.wav")};
    if (!c.compensate) args.insert(args.begin(), "--no-compensate");
    if (c.zero) args.insert(args.begin(), {"--engine", "zero"});
    std::filesystem::remove(dir.file("out.wav"));
    // The Zero cases are run without --plugin, because the renderer has to locate that engine on
    // its own.
    const auto r = runRender(c.zero ? args : tarn(args), dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const tools::AudioData out = readWav(dir.file("out.wav"));
    const std::size_t shift = c.compensate || c.zero ? 0 : kTarnLatency;
    // Without shift or predelay this is 2000 + 1100 = 3100 frames, one more than the convolution's
    // 3099, so the last frame must be silent. The predelay of 1323 frames extends it to 4423.
    ASSERT_EQ(out.channels, 2);
    // The default tail is the response's length plus the predelay.
    ASSERT_EQ(out.frames(), shift + inL.size() + kIrFrames + c.predelay);
    const std::vector<float> outL = channel(out, 0), outR = channel(out, 1);
    double worst = 0.0;
    for (std::size_t t = 0; t < out.frames(); ++t) {
      double wantL = 0.0, wantR = 0.0;
      if (t >= shift) {
        // Here u counts frames from where the input begins in the output. Anything before the
        // shift is expected to be silent.
        const std::size_t u = t - shift;
        if (u < inL.size()) {
          wantL += inL[u];
          wantR += inR[u];
        }
        // The first comparison must come first: with u below the predelay the unsigned subtraction
        // would wrap to a huge number.
        if (u >= c.predelay && u - c.predelay < wetL.size()) {
          wantL += wetGain * wetL[u - c.predelay];
          wantR += wetGain * wetR[u - c.predelay];
        }
      }
      // Keeping the largest error and testing it once gives a single failure per case instead of
      // thousands of lines.
      worst = std::max({worst, std::fabs(outL[t] - wantL), std::fabs(outR[t] - wantR)});
    }
    EXPECT_LT(worst, 1e-5) << "compensate " << c.compensate << " delay " << c.delay << " zero "
                           << c.zero;
  }
}

TEST_F(RenderTarn, CompensationShiftsByExactlyTheReportedLatency) {
  writeTaps(dir.file("ir.wav"));
  writeWav(dir.file("in.wav"), stereo(noise(3000, 5, 0.3f), noise(3000, 6, 0.3f), 44100));
  const auto a = runRender(tarn({"--ir", dir.file("ir.wav"), dir.file("in.wav"), dir.file("on.wav")}), dir);
  ASSERT_EQ(a.exitCode, 0) << a.err;
  const auto b = runRender(
      tarn({"--no-compensate", "--ir", dir.file("ir.wav"), dir.file("in.wav"), dir.file("off.wav")}), dir);
  ASSERT_EQ(b.exitCode, 0) << b.err;
  const tools::AudioData on = readWav(dir.file("on.wav"));
  const tools::AudioData off = readWav(dir.file("off.wav"));
  // This also guards the code below, which indexes and slices the first 2 x 16384 samples of the
  // uncompensated file.
  ASSERT_EQ(off.frames(), on.frames() + kTarnLatency);
  for (std::size_t i = 0; i < 2 * kTarnLatency; ++i) ASSERT_EQ(off.samples[i], 0.0f) << i;
  // Two samples make a frame, so 32768 samples are dropped for 16384 frames. The rest must equal
  // the compensated file exactly: compensation may discard leading frames but not alter a sample.
  const std::vector<float> shifted(off.samples.begin() + 2 * kTarnLatency, off.samples.end());
  EXPECT_EQ(shifted, on.samples);
}

TEST_F(RenderTarn, ResultDoesNotDependOnTheBlockSize) {
  writeTaps(dir.file("ir.wav"));
  writeWav(dir.file("in.wav"), stereo(noise(20000, 8, 0.3f), noise(20000, 9, 0.3f), 44100));
  std::vector<float> reference;
  // 333 divides neither the latency nor the input, and 20000 is larger than the latency of 16384,
  // so a single block spans the point where the output begins to sound.
  for (const char* block : {"512", "1", "333", "8192", "20000"}) {
    std::filesystem::remove(dir.file("out.wav"));
    const auto r = runRender(
        tarn({"--block", block, "--ir", dir.file("ir.wav"), dir.file("in.wav"), dir.file("out.wav")}),
        dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const tools::AudioData out = readWav(dir.file("out.wav"));
    if (reference.empty()) {
      reference = out.samples;
    } else {
      EXPECT_EQ(out.samples, reference) << "block " << block;
    }
  }
}

TEST_F(RenderTarn, PresetWrittenAndReadBackGivesTheSameParametersAndOutput) {
  writeTaps(dir.file("ir.wav"));
  writeWav(dir.file("in.wav"), stereo(noise(3000, 13, 0.3f), noise(3000, 14, 0.3f), 44100));
  // One run both saves the preset and renders, so direct.wav is the sound of exactly the settings
  // in a.fxp.
  const auto saved = runRender(
      tarn({"--ir", dir.file("ir.wav"), "--set", "Wet=0.3", "--set", "Delay=0.05", "--save-fxp",
            dir.file("a.fxp"), dir.file("in.wav"), dir.file("direct.wav")}),
      dir);
  ASSERT_EQ(saved.exitCode, 0) << saved.err;
  const tools::FxProgram a = readPreset(dir.file("a.fxp"));
  EXPECT_EQ(a.fxID, vst2::bigEndianFourCC('4', '5', '6', 'c'));
  ASSERT_EQ(a.params.size(), 173u);
  // The indices pin the parameter layout: Wet is 1 and Delay is 8. Presets store values by
  // position, so moving a parameter would change the meaning of existing files.
  EXPECT_EQ(a.params[1], 0.3f);
  EXPECT_EQ(a.params[8], 0.05f);
  // The path travels in the preset: checksum and name cells.
  const std::string path = std::filesystem::absolute(dir.file("ir.wav")).lexically_normal().string();
  const auto cells = tarn::encodeFileName(path);
  // A cell holds two characters, and an odd length rounds up: a path of 5 characters takes 3
  // cells. The cells follow the checksum, which is parameter 45, and the checksum is computed over
  // the padded name.
  for (std::size_t k = 0; k < (path.size() + 1) / 2; ++k) EXPECT_EQ(a.params[46 + k], cells[k]) << k;
  EXPECT_TRUE(tarn::fileNameChecksumMatches(tarn::padFileName(path), a.params[45]));

  // No --ir is given here, so the response can come from nowhere but the path in the preset.
  const auto again = runRender(
      tarn({"--fxp", dir.file("a.fxp"), "--save-fxp", dir.file("b.fxp"), dir.file("in.wav"),
            dir.file("restored.wav")}),
      dir);
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(readPreset(dir.file("b.fxp")).params, a.params);
  EXPECT_EQ(readWav(dir.file("restored.wav")).samples, readWav(dir.file("direct.wav")).samples);
}

TEST_F(RenderTarn, AnotherResponseAfterAPresetReplacesThePresetsResponse) {
  writeTaps(dir.file("ir.wav"));
  std::vector<float> one(10, 0.0f);
  // A unit impulse that leaves the input's shape unchanged, in a file of 10 frames so that the tap
  // stays clear of the final one.
  one[0] = 1.0f;
  writeWav(dir.file("unit.wav"), stereo(one, one, 44100));
  writeWav(dir.file("in.wav"), stereo(noise(3000, 15, 0.3f), noise(3000, 16, 0.3f), 44100));
  ASSERT_EQ(runRender(tarn({"--ir", dir.file("ir.wav"), "--save-fxp", dir.file("a.fxp")}), dir).exitCode, 0);
  const auto viaPreset = runRender(tarn({"--fxp", dir.file("a.fxp"), "--ir", dir.file("unit.wav"),
                                         dir.file("in.wav"), dir.file("a.wav")}),
                                   dir);
  ASSERT_EQ(viaPreset.exitCode, 0) << viaPreset.err;
  const auto direct = runRender(tarn({"--ir", dir.file("unit.wav"), dir.file("in.wav"), dir.file("b.wav")}), dir);
  ASSERT_EQ(direct.exitCode, 0) << direct.err;
  // Comparing the vectors compares their lengths too. The default tail follows the response, so a
  // tail still taken from the preset's 1100 frames instead of the new 10 would fail as well.
  EXPECT_EQ(readWav(dir.file("a.wav")).samples, readWav(dir.file("b.wav")).samples);
}

TEST_F(RenderTarn, BadResponsesAreErrorsNeverADryRender) {
  // No response folder of this machine can hold a file these cases name.
  TempDir home;
  testsupport::ScopedEnvironment searchPath("TARN_RESPONSE_PATH", "");
  testsupport::ScopedEnvironment homeFolder("HOME", home.path().string());
  testsupport::ScopedEnvironment appData("APPDATA", home.path().string());
  writeWav(dir.file("in.wav"), stereo(noise(100, 17, 0.1f), noise(100, 18, 0.1f), 44100));
  testsupport::writeBytes(dir.file("garbage.wav"), "RIFF\x04\0\0\0WAVE");
  writeTaps(dir.file("gone.wav"));
  // The response has to exist while the preset is saved, and is removed afterwards. That leaves a
  // valid preset whose path leads nowhere.
  ASSERT_EQ(runRender(tarn({"--ir", dir.file("gone.wav"), "--save-fxp", dir.file("gone.fxp")}), dir).exitCode, 0);
  std::filesystem::remove(dir.file("gone.wav"));
  tools::AudioData three;
  three.channels = 3;
  // 100 whole frames of a steady, audible level, so that the channel count is the sole reason to
  // refuse the file. The file with five channels is built the same way.
  three.samples.assign(300, 0.25f);
  writeWav(dir.file("three.wav"), three);
  tools::AudioData five;
  five.channels = 5;
  five.samples.assign(500, 0.25f);
  writeWav(dir.file("five.wav"), five);
  // Since the final frame of a file is not used, a single frame leaves nothing to play and must be
  // reported just like an empty file.
  writeWav(dir.file("one-frame.wav"), stereo({0.5f}, {0.5f}, 44100));
  writeWav(dir.file("empty.wav"), stereo({}, {}, 44100));

  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--ir", dir.file("missing.wav")}, "cannot find response " + dir.file("missing.wav")},
      {{"--ir", dir.file("garbage.wav")}, "cannot read response"},
      {{"--fxp", dir.file("gone.fxp")}, "cannot find response " + dir.file("gone.wav")},
      {{"--ir", dir.file("three.wav")}, "has 3 channels; TARN takes 1, 2 or 4"},
      {{"--ir", dir.file("five.wav")}, "has 5 channels; TARN takes 1, 2 or 4"},
      {{"--ir", dir.file("one-frame.wav")}, "holds no usable samples"},
      {{"--ir", dir.file("empty.wav")}, "holds no usable samples"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {dir.file("in.wav"), dir.file("out.wav")});
    const auto r = runRender(tarn(args), dir);
    EXPECT_EQ(r.exitCode, 1) << c.args[1] << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // An output here would mean that the input had been rendered without its response and passed
    // off as a result.
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav")));
  }
}

// The renderer reads a response as the plug-in does, whatever its file type.
TEST_F(RenderTarn, AFlacResponsePlaysAsTheSameResponseInAWavFile) {
  std::vector<std::int32_t> left(kIrFrames), right(kIrFrames);
  left[0] = 16000;
  left[90] = -8000;
  right[3] = 12000;
  std::vector<float> leftWav(kIrFrames), rightWav(kIrFrames);
  for (std::size_t i = 0; i < kIrFrames; ++i) {
    // The divisor depends on the sign: 16000 becomes 16000/32767 and -8000 becomes -8000/32768.
    // The comparison at the end needs the 16-bit WAV to hold the same integers as the FLAC, so
    // this must agree with how the writer scales.
    leftWav[i] = static_cast<float>(left[i]) / (left[i] > 0 ? 32767.0f : 32768.0f);
    rightWav[i] = static_cast<float>(right[i]) / (right[i] > 0 ? 32767.0f : 32768.0f);
  }
  writeWav(dir.file("ir.wav"), stereo(leftWav, rightWav, 44100), tools::SampleFormat::s16);
  const flactest::Bytes flac = flactest::write(flactest::Stream{}, {left, right});
  testsupport::writeBytes(dir.file("ir.flac"), std::string(flac.begin(), flac.end()));
  writeWav(dir.file("in.wav"), stereo(noise(3000, 27, 0.3f), noise(3000, 28, 0.3f), 44100));
  for (const char* ir : {"ir.wav", "ir.flac"}) {
    const auto r = runRender(tarn({"--ir", dir.file(ir), dir.file("in.wav"),
                                   dir.file(std::string(ir) + ".out.wav")}),
                             dir);
    ASSERT_EQ(r.exitCode, 0) << ir << "\n" << r.err;
  }
  const tools::AudioData wav = readWav(dir.file("ir.wav.out.wav"));
  // 3000 input frames plus 1100 of tail. As the FLAC render must match sample for sample, its
  // length has to be read correctly from that format too.
  EXPECT_EQ(wav.frames(), 3000u + kIrFrames);
  EXPECT_EQ(readWav(dir.file("ir.flac.out.wav")).samples, wav.samples);
}

// A response that is not at the path a preset or --ir names plays as the plug-in
// finds it, by its name in the response folders; the renderer says which file that is.
TEST_F(RenderTarn, AResponseThatMovedIsFoundAsThePluginFindsIt) {
  TempDir first, second, home;
#if defined(_WIN32)
  const char separator = ';';
#else
  const char separator = ':';
#endif
  // The order matters: `first` is searched before `second`, which decides the case where both
  // folders hold the same name.
  testsupport::ScopedEnvironment searchPath(
      "TARN_RESPONSE_PATH", first.path().string() + separator + second.path().string());
  testsupport::ScopedEnvironment homeFolder("HOME", home.path().string());
  testsupport::ScopedEnvironment appData("APPDATA", home.path().string());

  // The names are unusual, so that no installed library holds them. The preset's
  // response lies in `second` alone; another response lies in both folders, each
  // copy different.
  const std::string taps = "render-moved-taps.wav", other = "render-moved-other.wav";
  std::filesystem::create_directories(dir.file("old"));
  writeTaps(dir.file("old/" + taps));
  // The preset must be saved before the file is moved, so that it records the old path. No
  // parameter is set, so its render can later be compared with one that uses no preset.
  const auto saved =
      runRender(tarn({"--ir", dir.file("old/" + taps), "--save-fxp", dir.file("old.fxp")}), dir);
  ASSERT_EQ(saved.exitCode, 0) << saved.err;
  std::filesystem::rename(dir.file("old/" + taps), second.file(taps));
  // An impulse at frame 0 and one of half the size at frame 30 sound different, so the audio
  // itself tells which copy was played.
  std::vector<float> a(50, 0.0f), b(50, 0.0f);
  a[0] = 1.0f;
  b[30] = 0.5f;
  writeWav(first.file(other), stereo(a, a, 44100));
  writeWav(second.file(other), stereo(b, b, 44100));
  writeWav(dir.file("in.wav"), stereo(noise(3000, 23, 0.3f), noise(3000, 24, 0.3f), 44100));

  struct Case {
    std::vector<std::string> args;
    std::string found;  // the file that must play
  };
  // The second name never existed in the old folder. By itself it resolves to the copy in `first`;
  // after the preset, whose response was found in `second`, it must resolve to the one there.
  const Case cases[] = {
      {{"--fxp", dir.file("old.fxp")}, second.file(taps)},
      {{"--ir", dir.file("old/" + taps)}, second.file(taps)},
      {{"--ir", dir.file("old/" + other)}, first.file(other)},
      // The folder of the preset's response, found before, is searched first.
      {{"--fxp", dir.file("old.fxp"), "--ir", dir.file("old/" + other)}, second.file(other)},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {dir.file("in.wav"), dir.file("moved.wav")});
    const auto moved = runRender(tarn(args), dir);
    ASSERT_EQ(moved.exitCode, 0) << c.found << "\n" << moved.err;
    // The note is expected although the arguments include --quiet, and the run still succeeds: the
    // user must learn that another file was played.
    const std::string note =
        "is not there; the plug-in plays " + c.found + ", found in the response folders\n";
    EXPECT_NE(moved.err.find(note), std::string::npos) << moved.err;
    EXPECT_EQ(std::count(moved.err.begin(), moved.err.end(), '\n'), 1) << moved.err;
    // Naming the found file directly gives the reference, and its empty stderr shows that the note
    // is kept for responses that moved.
    const auto direct =
        runRender(tarn({"--ir", c.found, dir.file("in.wav"), dir.file("direct.wav")}), dir);
    ASSERT_EQ(direct.exitCode, 0) << direct.err;
    EXPECT_EQ(direct.err, "");
    EXPECT_EQ(readWav(dir.file("moved.wav")).samples, readWav(dir.file("direct.wav")).samples)
        << c.found;
  }

  // Found nowhere: an error that says where the renderer looked.
  std::filesystem::remove(dir.file("out.wav"));
  const auto r = runRender(tarn({"--ir", dir.file("old/render-moved-none.wav"), dir.file("in.wav"),
                                 dir.file("out.wav")}),
                           dir);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("no such file, nor one of its name in the response folders ("),
            std::string::npos)
      << r.err;
  // The message must list the searched folders themselves, so that the user can see where the file
  // would have been found.
  EXPECT_NE(r.err.find(second.path().string()), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav")));
}

TEST_F(RenderTarn, InfoShowsIdentityLatencyAndEveryParameter) {
  const auto info = runRender(tarn({"--info"}), dir);
  ASSERT_EQ(info.exitCode, 0) << info.err;
  for (const char* text : {"effect:      TARN", "vendor:      ZQRT",
                           "product:     TARN Impulse Response Processor",
                           "unique ID:   '456c' (0x34353663)", "channels:    2 in, 2 out",
                           "latency:     16384 samples", "parameters:  173", "\"Wet\"",
                           "\"CheckSumDoNotTouch\"", "\"FFT EQ1 gain \""}) {
    EXPECT_NE(info.out.find(text), std::string::npos) << text << "\n" << info.out;
  }
  // Ten lines of general facts and then one line for each of the 173 parameters. A new line in
  // either part changes this count.
  EXPECT_EQ(std::count(info.out.begin(), info.out.end(), '\n'), 10 + 173);
}

// A response loaded at one rate, then a host that switches its rate, plays the
// same as a fresh instance at the new rate.
TEST_F(RenderTarn, SampleRateChangeReloadsTheResponse) {
  writeTaps(dir.file("ir.wav"));
  const std::string path = std::filesystem::absolute(dir.file("ir.wav")).lexically_normal().string();
  const std::vector<float> inL = noise(30000, 19, 0.3f), inR = noise(30000, 20, 0.3f);

  // Both calls end at 96000 Hz and differ in the rate at which the response is first loaded. Any
  // difference in the result therefore comes from state kept across the switch.
  auto render = [&](float firstRate) {
    vsthost::VstHost host;
    std::string error;
    if (!host.load(plugin_, error)) throw std::runtime_error(error);
    host.open();
    host.setSampleRate(firstRate);
    host.setBlockSize(512);
    host.setParameter(8, 0.2f);  // a predelay, which must follow the rate as well
    // Loads the response as a host restoring parameters would: the checksum in 45, then the name
    // cells from 46 on. Here every cell is set, including those beyond the end of the path.
    host.setParameter(45, tarn::fileNameChecksum(tarn::padFileName(path)));
    const auto cells = tarn::encodeFileName(path);
    for (std::size_t k = 0; k < cells.size(); ++k) {
      host.setParameter(46 + static_cast<vst2::int32>(k), cells[k]);
    }
    // For the fresh instance this repeats the rate it already has. It comes before resume(), so
    // processing starts at the new rate.
    host.setSampleRate(96000.0f);
    host.resume();
    std::vector<float> l = inL, r = inR;
    std::vector<float> outL(l.size()), outR(r.size());
    float* in[2] = {l.data(), r.data()};
    float* out[2] = {outL.data(), outR.data()};
    host.processReplacing(in, out, static_cast<vst2::int32>(l.size()));
    host.close();
    // The right channel is appended to the left, so one comparison covers both. Indices below the
    // input length therefore address the left channel, which the checks below rely on.
    outL.insert(outL.end(), outR.begin(), outR.end());
    return outL;
  };
  const std::vector<float> switched = render(44100.0f);
  const std::vector<float> fresh = render(96000.0f);
  EXPECT_EQ(switched, fresh);
  // The wet path is there, 16384 + 0.2 x 300 ms at 96 kHz after the input: equal
  // dry-only outputs would prove nothing.
  const std::size_t wetStart = kTarnLatency + 5760;
  double wetLevel = 0.0;
  for (std::size_t t = wetStart; t < inL.size(); ++t) {
    // Subtracting the dry input, delayed by the latency, leaves the wet part alone.
    wetLevel = std::max(wetLevel, std::fabs(static_cast<double>(fresh[t]) - inL[t - kTarnLatency]));
  }
  EXPECT_GT(wetLevel, 0.01);
  // Between the latency and the start of the wet part the output must be the dry input by itself.
  // A predelay that came out too short would let the response in early and fail here.
  for (std::size_t t = kTarnLatency; t < wetStart; ++t) {
    ASSERT_NEAR(fresh[t], inL[t - kTarnLatency], 1e-6f) << t;
  }
}

}  // namespace
