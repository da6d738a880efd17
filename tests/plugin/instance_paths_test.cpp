// The instance's rules for a response path, which every format follows: which path a
// save names, the refusal of relative paths, the reload of a file that changed, and a
// restore's outcome.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "dsp/wavfile.h"
#include "plugin/instance.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wav_builder.h"
#include "wavio/response_search.h"

namespace {

class Host final : public TInstanceHost {
 public:
  bool onRealtimeThread() override { return false; }
  void responseLoaded(const std::string& path, bool) override { loaded.push_back(path); }
  std::vector<std::string> loaded;
};

struct Fixture {
  testsupport::TempDir dir{"tarn paths"};
  Host host;
  TPluginInstance instance{host};

  Fixture() { wavio::responseFolderHistory().clear(); }
  ~Fixture() { wavio::responseFolderHistory().clear(); }

  // A short mono response; `frames` tells one file from another.
  std::string wav(const std::string& name, std::size_t frames = 64) {
    std::vector<float> samples(frames, 0.0f);
    samples[0] = 0.5f;
    const std::string path = dir.file(name);
    EXPECT_TRUE(wavtest::writeFile(path, wavtest::float32(samples, 1, 44100)));
    return path;
  }
  std::string text(const std::string& name) {
    const std::string path = dir.file(name);
    std::ofstream(path) << "not a wave";
    return path;
  }
};

}  // namespace

// What a save names after each kind of request: the project's own path until the user
// picks another file, the response in force beside it, and the problem the editor tells.
TEST(InstancePaths, WhatASaveNames) {
  struct Case {
    const char* name;
    std::function<void(Fixture&, std::string& project, std::string& inForce)> steps;
    LoadOutcome problem;
    // The path the problem names, when it is not the project's.
    const char* problemFile;
  };
  const Case cases[] = {
      {"a host's missing path is kept",
       [](Fixture& f, std::string& project, std::string& inForce) {
         project = f.dir.file("away.wav");
         inForce = "";
         f.instance.loadResponse(project, false);
       },
       LoadOutcome::Missing, nullptr},
      {"a host's missing path while a response plays keeps the one in force",
       [](Fixture& f, std::string& project, std::string& inForce) {
         project = inForce = f.wav("a.wav");
         f.instance.loadResponse(project, false);
         f.instance.loadResponse(f.dir.file("away.wav"), false);
       },
       LoadOutcome::Missing, "away.wav"},
      {"a restore whose file is missing leaves no response and keeps the path",
       [](Fixture& f, std::string& project, std::string& inForce) {
         f.instance.loadResponse(f.wav("a.wav"), false);
         project = f.dir.file("away.wav");
         inForce = "";
         EXPECT_EQ(f.instance.restoreResponse(project), LoadOutcome::Missing);
       },
       LoadOutcome::Missing, nullptr},
      {"a restore whose file is refused leaves no response and keeps the path",
       [](Fixture& f, std::string& project, std::string& inForce) {
         f.instance.loadResponse(f.wav("a.wav"), false);
         project = f.text("text.wav");
         inForce = "";
         EXPECT_EQ(f.instance.restoreResponse(project), LoadOutcome::Refused);
       },
       LoadOutcome::Refused, nullptr},
      {"a host's refused file keeps the response and the project's path",
       [](Fixture& f, std::string& project, std::string& inForce) {
         project = inForce = f.wav("a.wav");
         f.instance.loadResponse(project, false);
         f.instance.loadResponse(f.text("text.wav"), false);
       },
       LoadOutcome::Refused, "text.wav"},
      {"a refused pick changes nothing",
       [](Fixture& f, std::string& project, std::string& inForce) {
         project = inForce = f.wav("a.wav");
         f.instance.loadResponse(project, false);
         f.instance.loadResponse(f.text("text.wav"), true);
         f.instance.loadResponse(f.dir.file("away.wav"), true);
       },
       LoadOutcome::Loaded, nullptr},
      {"a file found elsewhere keeps the project's own path",
       [](Fixture& f, std::string& project, std::string& inForce) {
         // An earlier load's folder holds a file of the name the project asks for.
         inForce = f.wav("room.wav");
         f.instance.loadResponse(f.wav("other.wav"), false);
         project = (f.dir.path() / "gone" / "room.wav").string();
         f.instance.loadResponse(project, false);
         EXPECT_TRUE(f.instance.foundElsewhere());
       },
       LoadOutcome::Loaded, nullptr},
      {"a pick that loads is the project's",
       [](Fixture& f, std::string& project, std::string& inForce) {
         f.instance.loadResponse(f.dir.file("away.wav"), false);
         project = inForce = f.wav("b.wav");
         f.instance.loadResponse(project, true);
       },
       LoadOutcome::Loaded, nullptr},
      {"a restore without a response clears it",
       [](Fixture& f, std::string& project, std::string& inForce) {
         f.instance.loadResponse(f.wav("a.wav"), false);
         project = inForce = "";
         f.instance.restoreResponse("");
       },
       LoadOutcome::Loaded, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    std::string project, inForce;
    c.steps(f, project, inForce);
    EXPECT_EQ(f.instance.projectPath(), project);
    EXPECT_EQ(f.instance.responsePath(), inForce);
    EXPECT_EQ(f.instance.store().loaded.load(), !inForce.empty());
    EXPECT_EQ(f.instance.lastProblem().outcome, c.problem);
    if (c.problem != LoadOutcome::Loaded) {
      EXPECT_EQ(f.instance.lastProblem().path, c.problemFile ? f.dir.file(c.problemFile) : project);
    }
  }
}

// A path relative to the host's working folder is refused, even where that folder holds
// the file; absolute paths of either system are taken (a Windows project's file is
// looked for by its name).
TEST(InstancePaths, RelativePathsAreRefused) {
  Fixture f;
  f.wav("here.wav");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(f.dir.path());
  for (const char* path : {"here.wav", "./here.wav", "../here.wav", "", "C:here.wav"}) {
    for (bool byUser : {false, true})
      EXPECT_EQ(f.instance.loadResponse(path, byUser), LoadOutcome::Refused) << path;
    if (*path) {
      EXPECT_EQ(f.instance.restoreResponse(path), LoadOutcome::Refused) << path;
    }
  }
  std::filesystem::current_path(before);
  EXPECT_FALSE(f.instance.store().loaded.load());
  for (const char* path :
       {"C:\\responses\\nowhere.wav", "D:/nowhere.wav", "\\\\server\\nowhere.wav"})
    EXPECT_EQ(f.instance.loadResponse(path, false), LoadOutcome::Missing) << path;
}

// The same path named again reads its file again once its size or modification time
// changed.
TEST(InstancePaths, ReloadsAFileThatChanged) {
  Fixture f;
  const std::string path = f.wav("a.wav", 64);
  ASSERT_EQ(f.instance.loadResponse(path, false), LoadOutcome::Loaded);
  const std::int32_t shorter = f.instance.store().number_of_Stereo_Samples;
  EXPECT_EQ(f.instance.loadResponse(path, false), LoadOutcome::Unchanged);
  f.wav("a.wav", 200);
  EXPECT_EQ(f.instance.loadResponse(path, false), LoadOutcome::Loaded);
  EXPECT_GT(f.instance.store().number_of_Stereo_Samples, shorter);
  // The same size, a later time.
  const auto time = std::filesystem::last_write_time(path);
  std::filesystem::last_write_time(path, time + std::chrono::seconds(5));
  EXPECT_EQ(f.instance.loadResponse(path, false), LoadOutcome::Loaded);
  EXPECT_EQ(f.instance.loadResponse(path, false), LoadOutcome::Unchanged);
  EXPECT_EQ(f.host.loaded, (std::vector<std::string>{path, path, path}));
}
