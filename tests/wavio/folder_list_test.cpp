// The folder list: path splits under both separator rules, the response-name match,
// enumeration with its skips and its limit, and the sorted scan.
#include "wavio/folder_list.h"

#include "tests/wavio/wavio_test_support.h"
#include "wavio/fileplatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;
using wavio::PathStyle;
using wavtest::TempFolder;

namespace {

// One path with the two parts expected from it under the given separator rule. The folder keeps
// its closing separator, and either part may be empty.
struct SplitCase {
  const char* path;
  PathStyle style;
  const char* folder;
  const char* name;
};

TEST(FolderListPaths, FolderAndNameParts) {
  const SplitCase cases[] = {
      {"", PathStyle::posix, "", ""},
      {"a.wav", PathStyle::posix, "", "a.wav"},
      {"/a.wav", PathStyle::posix, "/", "a.wav"},
      {"/data/ir/hall.wav", PathStyle::posix, "/data/ir/", "hall.wav"},
      {"/data/ir/", PathStyle::posix, "/data/ir/", ""},
      {"rel/dir/x.WAV", PathStyle::posix, "rel/dir/", "x.WAV"},
      // Back-slashes and colons are ordinary characters in POSIX names.
      {"/data/ir\\x.wav", PathStyle::posix, "/data/", "ir\\x.wav"},
      {"/data/C:x.wav", PathStyle::posix, "/data/", "C:x.wav"},
      {"C:\\Impulses\\Hall A.wav", PathStyle::windows, "C:\\Impulses\\", "Hall A.wav"},
      {"C:\\a.wav", PathStyle::windows, "C:\\", "a.wav"},
      {"C:a.wav", PathStyle::windows, "C:", "a.wav"},
      {"C:", PathStyle::windows, "C:", ""},
      {"C:/mixed\\dir/x.wav", PathStyle::windows, "C:/mixed\\dir/", "x.wav"},
      {"\\\\server\\share\\x.wav", PathStyle::windows, "\\\\server\\share\\", "x.wav"},
      {"x.wav", PathStyle::windows, "", "x.wav"},
      {"D:\\dir\\sub\\", PathStyle::windows, "D:\\dir\\sub\\", ""},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(wavio::folderPart(c.path, c.style), c.folder);
    EXPECT_EQ(wavio::namePart(c.path, c.style), c.name);
    // The two parts joined must give back the path exactly, so a split neither drops nor adds a
    // separator. "C:a.wav" splits into "C:" and "a.wav" with nothing inserted, which matters
    // because "C:\a.wav" would name a different file.
    EXPECT_EQ(wavio::folderPart(c.path, c.style) + wavio::namePart(c.path, c.style), c.path);
  }
}

// The calls here leave out the style argument, so they show which separator rule a caller gets by
// default on each platform.
TEST(FolderListPaths, NativeStyleFollowsThePlatform) {
#if defined(_WIN32)
  EXPECT_EQ(wavio::nativePathStyle, PathStyle::windows);
  EXPECT_EQ(wavio::folderPart("C:\\x\\y.wav"), "C:\\x\\");
#else
  EXPECT_EQ(wavio::nativePathStyle, PathStyle::posix);
  // With no slash in it, the whole string is a file name under the POSIX rule, so the folder part
  // is empty.
  EXPECT_EQ(wavio::folderPart("C:\\x\\y.wav"), "");
#endif
  // A slash separates under both rules, so this result holds on either platform.
  EXPECT_EQ(wavio::folderPart("/x/y.wav"), "/x/");
}

// The match looks at the end of the name alone, without regard to case, and the dot belongs to it:
// "awav" fails, while ".wav" with nothing before the dot passes. Nothing is trimmed first, so the
// blank after "a .wav " makes it fail.
TEST(FolderListPaths, ResponseNameMatch) {
  const struct {
    const char* name;
    bool matches;
  } cases[] = {
      {"a.wav", true},    {"A.WAV", true},   {"b.Wav", true},      {".wav", true},
      {"x.y.wav", true},  {"wav", false},    {"a.wave", false},    {"a.wav.txt", false},
      {"awav", false},    {"a.wa", false},   {"", false},          {"a .wav ", false},
      {"a.aif", true},    {"a.AIFF", true},  {"a.aifc", true},     {"a.Flac", true},
      {"a.fla", false},   {"a.aiffx", false}, {"a.flac.txt", false}, {"flac", false},
      {"a.aif.wav", true}, {".flac", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wavio::isResponseFileName(c.name), c.matches) << '"' << c.name << '"';
  }
}

// Only the ends are touched: the blank inside "a b.wav" stays, and a text of nothing but blanks
// becomes empty.
TEST(FolderListPaths, TrimBlanksRemovesBlanksAndControlCharactersAtBothEnds) {
  const struct {
    const char* text;
    const char* trimmed;
  } cases[] = {
      {"", ""},           {"   ", ""},           {"a.wav", "a.wav"},
      {"  a b.wav  ", "a b.wav"},                {"\t\r\na.wav\x01\x1f ", "a.wav"},
      {"x\x7f", "x\x7f"},  // only codes up to 32 count: DEL stays
  };
  for (const auto& c : cases) EXPECT_EQ(wavio::trimBlanks(c.text), c.trimmed) << '"' << c.text << '"';
}

TEST(FolderListSort, CaseInsensitiveWithAFixedOrderForTies) {
  // "." collates before the digits in every collation used here; "B.wav" and
  // "b.wav" collate equal and keep their byte order, whatever order they came in.
  const std::vector<std::string> expected = {"A.wav", "a10.wav", "a2.wav", "B.wav", "b.wav", "c.WAV"};
  // Digits are compared as characters, not as numbers, so "a10.wav" comes before "a2.wav" ('1' is
  // below '2').
  std::vector<std::string> names = {"c.WAV", "b.wav", "A.wav", "B.wav", "a2.wav", "a10.wav"};
  wavio::sortFileNames(names);
  EXPECT_EQ(names, expected);
  // A second input order must give the same result. Here "b.wav" again stands before "B.wav", so a
  // sort that left ties as they came would fail.
  std::reverse(names.begin(), names.end());
  wavio::sortFileNames(names);
  EXPECT_EQ(names, expected);
  std::vector<std::string> none;
  wavio::sortFileNames(none);
  EXPECT_TRUE(none.empty());
}

// Puts names into plain byte order, so that a listing can be compared without relying on the order
// in which the file system hands out its entries. It sorts its own copy.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The names that must stay out fail for two reasons: "d.wave", "e.wav.bak" and "g.ogg" by their
// endings, "sub.wav" and "h.flac" because they are folders. "empty.Wav" holds no bytes and is
// still listed, since contents play no part in the choice.
TEST(FolderListScan, ListsResponseFilesOfEitherCaseSorted) {
  TempFolder t;
  t.file("b.wav");
  t.file("A.wav");
  t.file("c.WAV");
  t.file("notes.txt");
  t.file("d.wave");
  t.file("e.wav.bak");
  t.folder("sub.wav");
  t.file("empty.Wav", "");
  t.file("d.AIFF");
  t.file("e.aif");
  t.file("f.flac");
  t.file("g.ogg");
  t.folder("h.flac");

  EXPECT_EQ(sorted(wavio::listResponseFiles(t.path())),
            (std::vector<std::string>{"A.wav", "b.wav", "c.WAV", "d.AIFF", "e.aif", "empty.Wav",
                                      "f.flac"}));
  // The scan lists the folder of the path it is given, whether or not the named
  // file itself exists.
  const std::vector<std::string> expected = {"A.wav", "b.wav", "c.WAV", "d.AIFF",
                                             "e.aif", "empty.Wav", "f.flac"};
  EXPECT_EQ(wavio::scanResponseFolder(t.path() + "b.wav"), expected);
  EXPECT_EQ(wavio::scanResponseFolder(t.path() + "gone.wav"), expected);
  // A path that ends in a separator has an empty name part, so the folder alone is enough to scan
  // it.
  EXPECT_EQ(wavio::scanResponseFolder(t.path()), expected);
}

TEST(FolderListScan, SkipsHiddenAndSpecialEntries) {
  TempFolder t;
  t.file("plain.wav");
#if defined(_WIN32)
  const std::string hidden = t.file("hidden.wav");
  const std::string system = t.file("system.wav");
  const std::string readOnly = t.file("readonly.wav");
  ASSERT_TRUE(SetFileAttributesA(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(SetFileAttributesA(system.c_str(), FILE_ATTRIBUTE_SYSTEM));
  ASSERT_TRUE(SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
  const std::vector<std::string> expected = {"plain.wav", "readonly.wav"};
  EXPECT_EQ(wavio::scanResponseFolder(t.path() + "plain.wav"), expected);
  // The attributes are put back before the folder goes out of scope, because Windows refuses a
  // plain delete of a read-only file.
  SetFileAttributesA(hidden.c_str(), FILE_ATTRIBUTE_NORMAL);
  SetFileAttributesA(system.c_str(), FILE_ATTRIBUTE_NORMAL);
  SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
#else
  t.file(".hidden.wav");
  // The target's own name does not match, so it can only show up through the link, which is listed
  // under the link's name.
  const std::string target = t.file("target.dat");
  std::error_code ec;
  fs::create_symlink(target, t.path() + "link.wav", ec);
  // Saved at once, because the next two calls reuse ec and overwrite it. Their own results are not
  // checked: "dangling.wav" and "dirlink.wav" must be absent from the list whether or not they
  // could be made.
  const bool haveLinks = !ec;
  fs::create_symlink(t.path() + "missing.dat", t.path() + "dangling.wav", ec);
  fs::create_directory_symlink(t.path(), t.path() + "dirlink.wav", ec);
  ASSERT_EQ(mkfifo((t.path() + "pipe.wav").c_str(), 0600), 0);
  std::vector<std::string> expected = {"plain.wav"};
  // Goes in front because "link.wav" sorts before "plain.wav".
  if (haveLinks) expected.insert(expected.begin(), "link.wav");
  EXPECT_EQ(wavio::scanResponseFolder(t.path() + "plain.wav"), expected);
#endif
}

TEST(FolderListScan, MissingOrUnreadableFolderGivesNothing) {
  TempFolder t;
  EXPECT_TRUE(wavio::listResponseFiles(t.path() + "no_such_folder" +
                                   static_cast<char>(fs::path::preferred_separator))
                  .empty());
  EXPECT_TRUE(wavio::scanResponseFolder(t.path() + "no_such_folder/x.wav").empty());
  // A folder part that names a file, not a folder.
  t.file("afile");
  // "afile" exists but cannot be enumerated as a folder. The result is an empty list, just as for
  // a folder that does not exist.
  EXPECT_TRUE(wavio::scanResponseFolder(t.path() + "afile/x.wav").empty());
  // A folder without WAV files.
  t.file("readme.txt");
  EXPECT_TRUE(wavio::scanResponseFolder(t.path() + "x.wav").empty());
}

// The limit cuts the enumeration, not the sorted list, so which 501 of the 600 names remain
// depends on the file system. The test therefore checks their number, order and uniqueness, never
// particular names.
TEST(FolderListScan, TakesAtMostTheLimitBeforeSorting) {
  TempFolder t;
  for (int i = 0; i < 600; ++i) t.file("ir" + std::to_string(1000 + i) + ".wav", "");
  const std::vector<std::string> names = wavio::scanResponseFolder(t.path() + "ir1000.wav");
  ASSERT_EQ(names.size(), wavio::maxFolderEntries);
  EXPECT_EQ(wavio::maxFolderEntries, 501u);
  // Plain byte order is a fair check here because the names differ only in four digits, 1000 to
  // 1599.
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // Looking at neighbours finds every duplicate only because the list is sorted.
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  EXPECT_EQ(wavio::listResponseFiles(t.path(), 7).size(), 7u);
  // A limit of 0 means no entries, not an unlimited listing.
  EXPECT_TRUE(wavio::listResponseFiles(t.path(), 0).empty());
}

#if defined(_WIN32)
TEST(FolderListScan, WindowsPathsWithSlashesAndDriveLetters) {
  TempFolder t;
  t.file("one.wav");
  t.file("Two.WAV");
  // The order shows that case is ignored: by bytes, "Two.WAV" would come first, as 'T' (0x54) is
  // below 'o' (0x6F).
  const std::vector<std::string> expected = {"one.wav", "Two.WAV"};
  std::string forward = t.path();
  std::replace(forward.begin(), forward.end(), '\\', '/');
  EXPECT_EQ(wavio::scanResponseFolder(forward + "one.wav"), expected);
  std::string back = t.path();
  std::replace(back.begin(), back.end(), '/', '\\');
  EXPECT_EQ(wavio::scanResponseFolder(back + "one.wav"), expected);
  // A long name whose 8.3 alias would end in ".WAV" is not a WAV file.
  t.file("longer name.wave");
  EXPECT_EQ(wavio::scanResponseFolder(back + "one.wav"), expected);
  // Must stop the test when it fails, since the next line reads the second character.
  ASSERT_GE(back.size(), 2u);
  EXPECT_EQ(back[1], ':');  // the temporary folder lies on a drive
}
#endif

#if defined(_WIN32)
// Existence and size as the file-name check sees them, with the path forms a
// Windows host hands over.
TEST(FilePlatformWindows, PathFormsDevicesAndFolders) {
  TempFolder t;
  std::string back = t.file("ir.wav", std::string(1234, 'x'));
  std::replace(back.begin(), back.end(), '/', '\\');
  std::string forward = back;
  std::replace(forward.begin(), forward.end(), '\\', '/');
  std::string upper = back;
  // Changes the letters a to z only and leaves other bytes alone. The result names the same file
  // because Windows ignores case in names.
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; });
  for (const std::string& p : {back, forward, upper}) {
    SCOPED_TRACE(p);
    EXPECT_TRUE(fileExists(p));
    EXPECT_EQ(fileSize(p), 1234);
  }
  const std::string hidden = t.file("hidden.wav", "abc");
  // A hidden file is left out of the folder list, yet a path that names it directly must still be
  // found and measured.
  ASSERT_TRUE(SetFileAttributesA(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(fileExists(hidden));
  EXPECT_EQ(fileSize(hidden), 3);
  SetFileAttributesA(hidden.c_str(), FILE_ATTRIBUTE_NORMAL);

  std::string folder = t.path();
  EXPECT_FALSE(fileExists(folder));
  // Drops the closing separator, so the folder is tried in both spellings and refused in both.
  folder.pop_back();
  EXPECT_FALSE(fileExists(folder));
  EXPECT_EQ(fileSize(folder), -1);
  // Windows reserves device names in either case and even with an extension, so "nul.wav" stands
  // for the device although it looks like a response file.
  for (const char* device : {"NUL", "CON", "nul.wav"}) {
    EXPECT_FALSE(fileExists(device)) << device;
  }
  EXPECT_FALSE(fileExists(""));
  EXPECT_FALSE(fileExists(t.path() + "missing.wav"));
  // A missing file gives -1 rather than 0, which keeps it apart from a file that exists but is
  // empty.
  EXPECT_EQ(fileSize(t.path() + "missing.wav"), -1);
}
#endif

}  // namespace
