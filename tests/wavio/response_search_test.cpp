// The search for a response whose stored path does not exist: the order of the folders,
// where the installed library is taken from, the history of earlier loads, and the
// name match, which never accepts a file of another name.
#include "wavio/response_search.h"

#include "tests/wavio/wavio_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using wavio::PathStyle;
using wavio::ResponseSearchEnvironment;
using wavtest::TempFolder;

namespace {

const std::string sep(1, static_cast<char>(std::filesystem::path::preferred_separator));

// A machine's layout in one scratch folder: earlier loads, two TARN_RESPONSE_PATH
// folders, the user's folder under a home, and a prefix with the plug-in in lib/lxvst
// (on Windows the DLL with its `responses` folder).
struct Machine {
  TempFolder root;
  ResponseSearchEnvironment environment;
  std::vector<std::string> earlier, folders;

  Machine() {
    for (const char* f : {"earlier", "path1", "path2"}) make(f);
#if defined(_WIN32)
    make("appdata\\TARN\\responses");
    make("vst\\responses");
    root.file("vst\\tarn.dll");
    environment.appData = root.path() + "appdata";
    environment.responsePath = root.path() + "path1;;relative;" + root.path() + "path2";
    environment.modulePath = root.path() + "vst\\tarn.dll";
    folders = {root.path() + "earlier\\", root.path() + "path1\\", root.path() + "path2\\",
               root.path() + "appdata\\TARN\\responses\\", root.path() + "vst\\responses\\"};
#else
    make("home/.local/share/tarn/responses");
    make("prefix/lib/lxvst");
    make("prefix/share/tarn/responses");
    root.file("prefix/lib/lxvst/tarn.so");
    environment.home = root.path() + "home";
    environment.responsePath = root.path() + "path1::relative:" + root.path() + "path2/";
    environment.modulePath = root.path() + "prefix/lib/lxvst/tarn.so";
    folders = {root.path() + "earlier/", root.path() + "path1/", root.path() + "path2/",
               root.path() + "home/.local/share/tarn/responses/", root.path() + "prefix/share/tarn/responses/"};
#endif
    earlier = {root.path() + "earlier" + sep};
  }
  void make(const std::string& folder) { std::filesystem::create_directories(root.path() + folder); }
  std::vector<std::string> searchFolders() const { return wavio::responseSearchFolders(environment, earlier); }
};

TEST(ResponseSearch, FoldersInTheirOrder) {
  Machine m;
  EXPECT_EQ(m.searchFolders(), m.folders);
}

// A file of the name in every folder from the k-th on is found in the k-th; in none,
// nothing is found.
TEST(ResponseSearch, FindsTheFirstInOrder) {
  Machine m;
  const std::vector<std::string> folders = m.searchFolders();
  ASSERT_EQ(folders.size(), 5u);
  for (const std::string& f : folders) std::ofstream(f + "hall.wav") << "RIFF";
  for (std::size_t k = 0; k < folders.size(); ++k) {
    SCOPED_TRACE(folders[k]);
    EXPECT_EQ(wavio::findResponse("/elsewhere/ir/hall.wav", folders), folders[k] + "hall.wav");
    std::filesystem::remove(folders[k] + "hall.wav");
  }
  EXPECT_EQ(wavio::findResponse("/elsewhere/ir/hall.wav", folders), "");
}

// Never a file of another name: another case, a longer or shorter name, the name in a
// subfolder, a folder of the name; and no name at all.
TEST(ResponseSearch, NeverAnotherName) {
  TempFolder dir;
  dir.file("Hall.wav");
  dir.file("hall.wav.bak");
  dir.file("hall.wa");
  dir.file("my hall.wav");
  dir.folder("sub");
  dir.file("sub" + sep + "hall.wav");
  dir.folder("room.wav");
  dir.file("Hall.flac");
  const std::vector<std::string> folders = {dir.path()};
  for (const char* stored : {"/old/hall.wav", "/old/HALL.WAV", "/old/hall", "/old/all.wav", "/old/room.wav",
                             "/old/", "/old/.", "/old/..", "", "/old/Hall.aif"}) {
    SCOPED_TRACE(stored);
    EXPECT_EQ(wavio::findResponse(stored, folders), "");
  }
  // The name as it stands is found.
  EXPECT_EQ(wavio::findResponse("/old/Hall.wav", folders), dir.path() + "Hall.wav");
  EXPECT_EQ(wavio::findResponse("/old/my hall.wav", folders), dir.path() + "my hall.wav");
  // Every response type alike, and never the same name in another type.
  EXPECT_EQ(wavio::findResponse("/old/Hall.flac", folders), dir.path() + "Hall.flac");
}

// A project from Windows opened on Linux, and one from Linux opened on Windows.
TEST(ResponseSearch, PathsOfTheOtherSystem) {
  TempFolder dir;
  dir.file("hall.wav");
  const std::vector<std::string> folders = {dir.path()};
  EXPECT_EQ(wavio::findResponse("C:\\Users\\me\\IR\\hall.wav", folders), dir.path() + "hall.wav");
  EXPECT_EQ(wavio::findResponse("/home/me/ir/hall.wav", folders), dir.path() + "hall.wav");
}

TEST(ResponseSearch, InstalledLibraryBesideTheBinary) {
  struct Case {
    const char* module;
    const char* configured;
    PathStyle style;
    std::vector<std::string> folders;
  };
  const Case cases[] = {
      {"/usr/lib/lxvst/tarn.so", "/usr/share/tarn/responses", PathStyle::posix,
       {"/usr/share/tarn/responses/"}},
      {"/opt/t/lib/lxvst/tarn-zero.so", "/usr/local/share/tarn/responses", PathStyle::posix,
       {"/opt/t/share/tarn/responses/", "/usr/local/share/tarn/responses/"}},
      {"/opt/t/lib/lv2/tarn.lv2/tarn.so", "", PathStyle::posix, {"/opt/t/share/tarn/responses/"}},
      // Too near the root for a prefix; a relative configured folder is no folder.
      {"/tarn.so", "share/tarn", PathStyle::posix, {}},
      {"", "/usr/share/tarn/responses/", PathStyle::posix, {"/usr/share/tarn/responses/"}},
      {"C:\\VST\\tarn64.dll", "", PathStyle::windows, {"C:\\VST\\responses\\"}},
      // A bundle stands where a plain binary would.
      {"/usr/lib/clap/tarn.clap", "", PathStyle::posix, {"/usr/share/tarn/responses/"}},
      {"/opt/t/lib/vst3/TARN.vst3/Contents/x86_64-linux/TARN.so", "", PathStyle::posix,
       {"/opt/t/share/tarn/responses/"}},
      {"C:\\VST3\\TARN.vst3\\Contents\\x86_64-win\\TARN.vst3", "", PathStyle::windows,
       {"C:\\VST3\\responses\\"}},
      // A folder named Contents elsewhere is no bundle.
      {"/opt/t/lib/Contents/x/tarn.so", "", PathStyle::posix, {"/opt/t/lib/share/tarn/responses/"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    ResponseSearchEnvironment e;
    e.modulePath = c.module;
    e.configuredLibrary = c.configured;
    EXPECT_EQ(wavio::installedLibraryFolders(e, c.style), c.folders);
  }
}

TEST(ResponseSearch, ListsAndUserFoldersOfEachSystem) {
  ResponseSearchEnvironment e;
  e.home = "/home/u";
  e.appData = "C:\\Users\\u\\AppData\\Roaming";
  e.responsePath = "/a:/b/::x:/a/";
  EXPECT_EQ(wavio::responseSearchFolders(e, {"/last/"}, PathStyle::posix),
            (std::vector<std::string>{"/last/", "/a/", "/b/", "/home/u/.local/share/tarn/responses/"}));
  e.responsePath = "C:\\IR;D:/more/;relative;\\\\server\\ir";
  EXPECT_EQ(wavio::responseSearchFolders(e, {}, PathStyle::windows),
            (std::vector<std::string>{"C:\\IR\\", "D:/more/", "\\\\server\\ir\\",
                                      "C:\\Users\\u\\AppData\\Roaming\\TARN\\responses\\"}));
  // Without HOME or APPDATA there is no user folder.
  EXPECT_TRUE(wavio::responseSearchFolders({}, {}, PathStyle::posix).empty());
}

TEST(ResponseSearch, InstalledFolderIsTheOneThatExists) {
  Machine m;
  const std::string library = m.folders.back();
  EXPECT_EQ(wavio::installedResponseFolder(m.environment), library);
  std::filesystem::remove(library);
  EXPECT_EQ(wavio::installedResponseFolder(m.environment), "");
}

TEST(ResponseSearch, HistoryLatestFirstBoundedOnce) {
  wavio::ResponseFolderHistory history(3, PathStyle::posix);
  history.add("/a/x.wav");
  history.add("/b/y.wav");
  history.add("/a/z.wav");
  history.add("no-folder.wav");
  EXPECT_EQ(history.folders(), (std::vector<std::string>{"/a/", "/b/"}));
  history.add("/c/1.wav");
  history.add("/d/1.wav");
  EXPECT_EQ(history.folders(), (std::vector<std::string>{"/d/", "/c/", "/a/"}));
  history.clear();
  EXPECT_TRUE(history.folders().empty());
}

TEST(ResponseSearch, HistoryFromManyThreads) {
  wavio::ResponseFolderHistory history(8, PathStyle::posix);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&history, t] {
      for (int i = 0; i < 200; ++i) {
        history.add("/t" + std::to_string(t) + "/" + std::to_string(i % 5) + "/r.wav");
        (void)history.folders();
      }
    });
  }
  for (std::thread& th : threads) th.join();
  const std::vector<std::string> folders = history.folders();
  EXPECT_EQ(folders.size(), 8u);
  for (std::size_t i = 0; i < folders.size(); ++i) {
    for (std::size_t j = i + 1; j < folders.size(); ++j) EXPECT_NE(folders[i], folders[j]);
  }
}

// The process's own environment names this test program as the binary.
TEST(ResponseSearch, ThisBinaryIsFound) {
  const std::string path = wavio::thisBinaryPath();
  ASSERT_FALSE(path.empty());
  EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
}

}  // namespace
