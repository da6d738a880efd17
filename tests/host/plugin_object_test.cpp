/*
 * Drives whole plug-in instances as a host would, through parameter sets, program calls and block
 * processing, and checks what they store, load, display and play. Restoring a response is the main
 * path: the checksum goes in first, then the name cells two characters at a time, and the set that
 * completes a matching name loads the file. Tests read the outcome from wavFile(), newFileLoaded()
 * and loading(); the loaded flag stays up until a test clears it. No instance processes audio
 * before its sets, so their work is done when they return and nothing waits for a worker. The
 * environment and the locale are shared by the whole process, so tests that change them undo it.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "dsp/wavfile.h"
#include "formats/vst2/aplugin.h"
#include "formats/vst2/filename_codec.h"
#include "dsp/user_locale.h"
#include "host_test_support.h"
#include "tests/support/wav_builder.h"

using namespace tarn;
using namespace hosttest;
namespace fs = std::filesystem;


TEST(PluginObject, ConstructionDefaults) {
  auto p = makePlugin();
  EXPECT_EQ(p->samplerate(), 44100);
  EXPECT_FLOAT_EQ(p->autogainFactor(), 0.1f);
  EXPECT_EQ(p->getParameter(param::Autogain), 1.0f);
  EXPECT_FALSE(p->newFileLoaded());
  EXPECT_FALSE(p->editorClosed());
  // The name always has its full length: 127 cells of two characters make 254, of which 253 are
  // kept, and no name at all is 253 blanks.
  EXPECT_EQ(p->impulsFilename(), std::string(253, ' '));
  for (std::int32_t i = 0; i < kNumParams; ++i)
    EXPECT_EQ(p->getParameter(i), parameterInfo(i).defaultValue) << i;
  EXPECT_FLOAT_EQ(p->engine().dryGain(), 1.0f);
  EXPECT_EQ(p->engine().dryRampCount(), 0);
  EXPECT_EQ(p->engine().wetRampCount(), 0);

  char name[64];
  EXPECT_TRUE(p->getProgramNameIndexed(0, 0, name));
  EXPECT_STREQ(name, "Programm");
  EXPECT_FALSE(p->getProgramNameIndexed(0, 1, name));
}

// Values are limited to 0..1 on the way in, and NaN becomes 0 rather than reaching the engine.
// Sets at the reserved indices 2 and 44 and at the out-of-range 200 and -1 are dropped: 0.7 goes
// in and 0 reads back.
TEST(PluginObject, SetParameterClampsAndReservedIndices) {
  auto p = makePlugin();
  struct Case {
    std::int32_t index;
    float in, stored;
  } cases[] = {{param::Wet, 1.7f, 1.0f},
               {param::Dry, -0.2f, 0.0f},
               {param::Envelope, std::numeric_limits<float>::quiet_NaN(), 0.0f},
               {param::Length, 0.25f, 0.25f},
               {2, 0.7f, 0.0f},
               {44, 0.7f, 0.0f},
               {200, 0.7f, 0.0f},
               {-1, 0.7f, 0.0f}};
  for (const Case& c : cases) {
    p->setParameter(c.index, c.in);
    EXPECT_EQ(p->getParameter(c.index), c.stored) << c.index;
    // An index without a cell has no slot in the program, so asking for one is left out for those
    // cases.
    if (hasCell(c.index)) {
      EXPECT_EQ(p->program().slot(c.index), c.stored) << c.index;
    }
  }
  char text[64];
  for (std::int32_t i : {2, 44, 200, -1}) {
    p->getParameterName(i, text);
    EXPECT_STREQ(text, "reserved");
    p->getParameterLabel(i, text);
    EXPECT_STREQ(text, "%");
  }
  // Two parameters per band run from 16 to 31, position before gain, which gives bands 1 to 8. The
  // blank at the end belongs to the expected text.
  p->getParameterName(16, text);
  EXPECT_STREQ(text, "FFT EQ1 Position ");
  p->getParameterName(31, text);
  EXPECT_STREQ(text, "FFT EQ8 gain ");
  p->setParameter(param::Wet, 0.5f);
  p->getParameterDisplay(param::Wet, text);
  EXPECT_STREQ(text, "0.50");
}

// The instance limits the predelay to the delay line (tests/plugin/instance_test.cpp);
// the program's slot keeps the value in effect, as getParameter reports it.
TEST(PluginObject, TheProgramKeepsTheDelayInEffect) {
  auto p = makePlugin();
  p->setSampleRate(96000.0f);
  p->setParameter(param::Delay, 1.0f);
  // The full range fits 0.3 s, which at 96 kHz is 28800 samples, more than the line holds. The
  // delay stops at 16383 samples, and 16383 / 28800 = 0.5689 is what reads back instead of the 1.0
  // that was set.
  EXPECT_EQ(p->delaySamples(), 16383);
  EXPECT_NEAR(p->getParameter(param::Delay), 0.5689, 1e-4);
  EXPECT_EQ(p->program().slot(param::Delay), p->getParameter(param::Delay));
}

TEST(PluginObject, ProgramCallsAndEditorClosed) {
  auto p = makePlugin();
  char name[] = "My Hall";
  p->setProgramName(name);
  char out[64];
  p->getProgramName(out);
  EXPECT_STREQ(out, "My Hall");

  // setProgram re-applies the program, but not while the editor is closed.
  p->setParameter(param::Wet, 0.25f);
  // Writing the slot directly leaves the parameter alone, so the program holds 0.75 while 0.25 is
  // in effect. Only a setProgram that really applies the program can bring the parameter to 0.75.
  p->program().setSlot(param::Wet, 0.75f);
  p->setEditorClosed(true);
  p->setProgram(0);
  EXPECT_EQ(p->getParameter(param::Wet), 0.25f);
  p->setEditorClosed(false);
  p->setProgram(0);
  EXPECT_EQ(p->getParameter(param::Wet), 0.75f);
}

TEST(StateRestore, LoadsOnceAtTheLastNameCellThatChangesTheText) {
  TempDir dir;
  const fs::path file = dir.path() / "hall.wav";
  ASSERT_TRUE(writeResponse(file));
  const std::string path = file.string();

  // A host writes the name into a fresh instance, up to the cell that completes it:
  // that set loads the file and re-encodes the whole 253-character name.
  auto source = makePlugin();
  source->setParameter(param::Wet, 0.3f);
  source->setParameter(param::CheckSum, fileNameChecksum(padFileName(path)));
  const auto cells = encodeFileName(path);
  // Rounds up, because an odd last character shares its cell with a blank: 5 characters take 3
  // cells.
  const auto pathCells = (path.size() + 1) / 2;
  for (std::size_t k = 0; k < pathCells; ++k)
    source->setParameter(param::FirstFileName + static_cast<std::int32_t>(k), cells[k]);
  ASSERT_TRUE(source->wavFile().loaded.load());
  ASSERT_TRUE(source->newFileLoaded());
  // These cells were never set here, so their value comes from the load. Two blanks encode as (32
  // * 256 + 32) / 65536 = 0.12548828125; the last cell holds character 253 and the appended blank,
  // so it has the same value.
  for (std::int32_t i = param::FirstFileName + static_cast<std::int32_t>(pathCells);
       i <= param::LastFileName; ++i)
    ASSERT_EQ(source->getParameter(i), 0.12548828125f) << i;

  std::vector<float> saved(kNumParams);
  for (std::int32_t i = 0; i < kNumParams; ++i) saved[static_cast<std::size_t>(i)] = source->getParameter(i);

  auto restored = makePlugin();
  std::vector<std::int32_t> loadsAt;
  // The first round restores into a fresh instance, the second repeats the same values over the
  // loaded response. Clearing the flag after each hit makes every load show up at the index that
  // caused it.
  for (int round = 0; round < 2; ++round) {
    for (std::int32_t i = 0; i < kNumParams; ++i) {
      restored->setParameter(i, saved[static_cast<std::size_t>(i)]);
      if (restored->newFileLoaded()) {
        loadsAt.push_back(i);
        restored->clearNewFileLoaded();
      }
    }
  }
  ASSERT_EQ(loadsAt.size(), 1u);  // the second round loads nothing
  // The cells after this one hold only blanks, which leave the trimmed name as it is, so the load
  // comes here and not at the last cell.
  EXPECT_EQ(loadsAt[0], param::FirstFileName + static_cast<std::int32_t>(pathCells) - 1);
  EXPECT_EQ(trimFileName(restored->impulsFilename()), path);
  EXPECT_FALSE(restored->loading());
}

// A host that restores a preset or an undo step naming another response while
// one is loaded: the sound must follow the name the cells hold.
TEST(StateRestore, EveryCompleteNewNameLoadsOnceAndAFailedNameWaitsForAChange) {
  TempDir dir;
  const std::string a = (dir.path() / "a.wav").string();
  const std::string b = (dir.path() / "b.wav").string();
  const std::string c = (dir.path() / "c.wav").string();
  ASSERT_TRUE(writeResponse(a));
  ASSERT_TRUE(writeResponse(b));
  writeText(c, "not a wave file");
  auto p = makePlugin();
  // Clears the flag first, so the result tells whether this restore loaded something and not an
  // earlier one. While the cells still mix the old and the new name, the new checksum does not
  // match them and nothing loads.
  const auto restore = [&](const std::string& path) {
    p->clearNewFileLoaded();
    setPathParameters(*p, path);
    return p->newFileLoaded();
  };

  EXPECT_TRUE(restore(a));
  EXPECT_EQ(p->wavFile().fileName, a);
  EXPECT_TRUE(restore(b));  // no program change in between
  EXPECT_EQ(p->wavFile().fileName, b);
  EXPECT_FALSE(restore(b)) << "the same name never loads twice";
  // Writes every parameter back with the value it already has. Neither a load nor a preparation
  // may follow, otherwise a host that repeats its state would cause needless work.
  std::vector<float> state(kNumParams);
  for (std::int32_t i = 0; i < kNumParams; ++i) state[static_cast<std::size_t>(i)] = p->getParameter(i);
  const int prepared = p->wavFile().preparationCount.load();
  for (std::int32_t i = 0; i < kNumParams; ++i) p->setParameter(i, state[static_cast<std::size_t>(i)]);
  EXPECT_FALSE(p->newFileLoaded());
  EXPECT_EQ(p->wavFile().preparationCount.load(), prepared);

  // The file exists but cannot be read as a response, so the name counts as tried. Making the file
  // valid does not reopen the check, nor does setting the checksum again; only passing through
  // another name, here a, does.
  EXPECT_FALSE(restore(c));
  EXPECT_EQ(p->wavFile().fileName, b);  // refused: the response stays
  ASSERT_TRUE(writeResponse(c));        // now it could load, but the name did not change
  EXPECT_FALSE(restore(c)) << "a failed name is not retried";
  p->setParameter(param::CheckSum, p->getParameter(param::CheckSum));
  EXPECT_FALSE(p->newFileLoaded());
  EXPECT_EQ(p->wavFile().fileName, b);
  EXPECT_TRUE(restore(a));
  EXPECT_TRUE(restore(c)) << "after a change of name it loads";
  EXPECT_EQ(p->wavFile().fileName, c);
  EXPECT_FALSE(p->loading());
}

// A host that hands values over as text with six decimals restores the
// response even when the checksum's seventh decimal is not 0.
TEST(StateRestore, ChecksumKeptToSixDecimalsRestoresTheResponse) {
  TempDir dir;
  std::string path;
  // Looks for a name whose checksum loses something at six decimals. A checksum of 0.0030298 is
  // 30298 units of 1e-7, which ends in 8 and is taken; 0.0030290 would end in 0 and is passed
  // over.
  for (int k = 0; path.empty(); ++k) {
    const std::string candidate = (dir.path() / ("hall" + std::to_string(k) + ".wav")).string();
    const double units = static_cast<double>(fileNameChecksum(padFileName(candidate))) * 1e7;
    if (std::llround(units) % 10 != 0) path = candidate;
  }
  ASSERT_TRUE(writeResponse(path));
  char text[32];
  std::snprintf(text, sizeof text, "%.6f",
                static_cast<double>(fileNameChecksum(padFileName(path))));
  auto p = makePlugin();
  p->setParameter(param::CheckSum, std::strtof(text, nullptr));
  const auto cells = encodeFileName(path);
  for (std::size_t k = 0; k < kFileNameCells; ++k)
    p->setParameter(param::FirstFileName + static_cast<std::int32_t>(k), cells[k]);
  EXPECT_TRUE(p->wavFile().loaded.load());
  EXPECT_EQ(p->wavFile().fileName, path);
}

// A missing file is treated differently from an unreadable one: the name is not marked as tried,
// so after the file appears, setting the checksum to its present value is enough to load it.
TEST(StateRestore, MissingFileKeepsTheCheckOpenUntilItAppears) {
  TempDir dir;
  const fs::path file = dir.path() / "later.wav";
  auto p = makePlugin();
  setPathParameters(*p, file.string());
  EXPECT_FALSE(p->wavFile().loaded.load());
  EXPECT_FALSE(p->newFileLoaded());

  ASSERT_TRUE(writeResponse(file));
  p->setParameter(param::CheckSum, p->getParameter(param::CheckSum));
  EXPECT_TRUE(p->wavFile().loaded.load());
  EXPECT_TRUE(p->newFileLoaded());
}

TEST(StateRestore, UnreadableFileClosesTheCheck) {
  TempDir dir;
  const fs::path file = dir.path() / "broken.wav";
  writeText(file, "not a wave file at all");
  auto p = makePlugin();
  setPathParameters(*p, file.string());
  EXPECT_FALSE(p->wavFile().loaded.load());
  EXPECT_FALSE(p->newFileLoaded());
  EXPECT_FALSE(p->loading());
}

namespace {

// Sends an impulse of 1.0 at frame 0 on the left and one of 0.5 at frame 5 on the right through a
// single call. The result holds the left channel and then the right, so index i below `frames` is
// left frame i.
std::vector<float> renderLeft(APlugin& p, std::size_t frames) {
  std::vector<float> inL(frames, 0.0f), inR(frames, 0.0f), outL(frames), outR(frames);
  inL[0] = 1.0f;
  inR[5] = 0.5f;
  float* in[2] = {inL.data(), inR.data()};
  float* out[2] = {outL.data(), outR.data()};
  p.processReplacing(in, out, static_cast<std::int32_t>(frames));
  outL.insert(outL.end(), outR.begin(), outR.end());
  return outL;
}

}  // namespace

// A response at another rate than the host's: TARN takes the nearest frame, as its
// projects were made with, and TARN Zero converts it band-limited; after a change of the
// host's rate as well.
TEST(SampleRateChange, TarnTakesTheNearestFrameAndTarnZeroConverts) {
  TempDir dir;
  const fs::path file = dir.path() / "room.wav";
  std::vector<float> s(2 * 3000);
  std::uint32_t seed = 17;
  // Repeatable noise from -0.25 up to just under 0.25. Neighbouring frames differ, so taking
  // another frame or converting in another way changes the stored samples.
  for (float& v : s) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<float>(seed >> 8) / 33554432.0f - 0.25f;
  }
  ASSERT_TRUE(wavtest::writeFile(file.string(), wavtest::float32(s, 2, 44100)));
  auto reference = std::make_unique<TWAVfile>();
  for (const TVst2Product* product : {&kTarnProduct, &kTarnZeroProduct}) {
    SCOPED_TRACE(product->effectName);
    const RateConversion conversion =
        product == &kTarnProduct ? RateConversion::NearestSample : RateConversion::BandLimited;
    auto p = std::make_unique<APlugin>(quietHost, EditorFactory{}, *product);
    p->setSampleRate(48000.0f);
    setPathParameters(*p, file.string());
    // The first rate was in force before the file was loaded, the second is set afterwards, so
    // both the load and the reload after a rate change must use the product's conversion.
    for (const std::int32_t rate : {48000, 96000}) {
      if (rate != 48000) p->setSampleRate(static_cast<float>(rate));
      ASSERT_TRUE(p->wavFile().loaded.load());
      ASSERT_TRUE(reference->LoadFromFile(file.string(), rate, conversion));
      const TWAVfile& got = p->wavFile();
      EXPECT_EQ(got.number_of_Stereo_Samples, reference->number_of_Stereo_Samples);
      // Compares the whole array bit for bit, including the part beyond the response's last frame.
      for (int c = 0; c < 2; ++c)
        ASSERT_EQ(std::memcmp(got.rawIR[c], reference->rawIR[c],
                              sizeof(float) * TWAVfile::kArrayLength),
                  0)
            << rate;
    }
  }
}

TEST(StateRestore, RefusedFileKeepsTheResponseInForce) {
  TempDir dir;
  const fs::path good = dir.path() / "good.wav";
  const fs::path bad = dir.path() / "bad.wav";
  ASSERT_TRUE(writeResponse(good));
  writeText(bad, "RIFF but not a wave file");
  auto reference = makePlugin();
  setPathParameters(*reference, good.string());
  auto p = makePlugin();
  setPathParameters(*p, good.string());
  ASSERT_TRUE(p->wavFile().loaded.load());
  // Applies the program again before the bad name arrives; this must not drop the loaded response
  // either.
  p->setProgram(0);  // a host restoring another state
  setPathParameters(*p, bad.string());
  EXPECT_FALSE(p->loading());
  EXPECT_TRUE(p->wavFile().loaded.load());
  EXPECT_EQ(p->wavFile().fileName, good.string());
  // The good response still sounds, exactly as in an instance that never saw the bad file.
  const auto a = renderLeft(*p, 20000);
  const auto b = renderLeft(*reference, 20000);
  EXPECT_EQ(a, b);
  // Input frame 0 comes out 16384 frames later, so this sample shows that the two equal renders
  // are not both silent.
  EXPECT_NE(a[16384], 0.0f);
}

TEST(PluginObject, DisplayUsesTheUsersDecimalSeparator) {
  auto p = makePlugin();
  p->setParameter(param::Wet, 0.25f);
  char text[64];
  p->getParameterDisplay(param::Wet, text);
  const std::string expected = std::string("0") + userDecimalSeparator() + "25";
  EXPECT_EQ(std::string(text), expected);
#if !defined(_WIN32)
  // Where the process runs in a decimal-comma locale, the host's text follows it.
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  // The second locale is tried only if the first is not installed. A failed setlocale changes
  // nothing, so the skip has no locale to restore.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr &&
      std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") == nullptr)
    GTEST_SKIP() << "no decimal-comma locale installed";
  p->getParameterDisplay(param::Wet, text);
  // Put back before the comparison, since the locale applies to the whole process and later tests
  // format numbers too.
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_STREQ(text, "0,25");
#endif
}

namespace {

// An empty value removes the variable on both platforms: _putenv_s does so by itself, while setenv
// would keep it with an empty text, hence unsetenv.
void setEnvironment(const char* name, const std::string& value) {
#if defined(_WIN32)
  _putenv_s(name, value.c_str());
#else
  if (value.empty())
    unsetenv(name);
  else
    setenv(name, value.c_str(), 1);
#endif
}

}  // namespace

// A project moved to another machine names a path that does not exist there: the
// response of that name in the response folders plays, the file-name cells keep the
// project's path, and the next check of the same name loads nothing.
TEST(StateRestore, AMovedProjectFindsItsResponseByNameAndKeepsItsPath) {
  TempDir library;
  const fs::path found = library.path() / "moved-project-response.wav";
  ASSERT_TRUE(writeResponse(found));
  const std::string named =
      (fs::path(library.path()) / "gone" / "elsewhere" / "moved-project-response.wav").string();
  // The folder is searched during the sets below, so the variable has to be in place before them
  // and can go as soon as they return.
  setEnvironment("TARN_RESPONSE_PATH", library.path().string());
  auto p = makePlugin();
  setPathParameters(*p, named);
  setEnvironment("TARN_RESPONSE_PATH", "");
  ASSERT_TRUE(p->wavFile().loaded.load());
  // Two names are kept apart: wavFile() has the path that was really read, while the cells keep
  // the project's path, so saving again does not rewrite the project for this machine.
  EXPECT_EQ(p->wavFile().fileName, found.string());
  EXPECT_TRUE(p->instance().foundElsewhere());
  EXPECT_EQ(trimFileName(p->impulsFilename()), named);
  // Setting the checksum again checks the project's path, which differs from the file that was
  // read. An unchanged load count shows that this difference alone does not trigger another search
  // and load.
  const std::uint32_t loads = p->instance().loadCount();
  p->setParameter(param::CheckSum, p->getParameter(param::CheckSum));
  EXPECT_EQ(p->instance().loadCount(), loads);

  // Another name is never taken for it.
  auto q = makePlugin();
  setEnvironment("TARN_RESPONSE_PATH", library.path().string());
  // Differs from the file in the library only by capital letters, and that is enough for it not to
  // be taken.
  setPathParameters(*q, (fs::path(library.path()) / "gone" / "Moved-Project-Response.wav").string());
  setEnvironment("TARN_RESPONSE_PATH", "");
  EXPECT_FALSE(q->wavFile().loaded.load());
}

