// The file list: its scan, its drawing (the control's height, its colours, the
// marked row and SelectedY, drawing at an origin), the click mapping, and its
// reference picture.
#include "wavio/file_selector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/editor/reference_image.h"
#include "tests/wavio/wavio_test_support.h"

namespace {

using wavtest::TempFolder;

constexpr gfx::Color kPaper = gfx::rgb(255, 0, 255);  // what lies outside the control

std::vector<std::string> entries(const TGFileselector& s) {
  return {s.Entries.begin(), s.Entries.begin() + s.EntryCount};
}

// A selector over a folder of empty files with the given names.
struct Listed {
  TempFolder folder;
  TGFileselector selector;
  explicit Listed(const std::vector<std::string>& names) {
    for (const std::string& n : names) folder.file(n, "");
    selector.ScanFolder(folder.path() + "any.wav");
  }
};

// The list drawn into a bitmap of the control's size.
gfx::Bitmap drawn(const TGFileselector& s, int width, const std::string& current,
                  std::int32_t& selectedY) {
  gfx::Bitmap b(width, s.ListHeight(), kPaper);
  gfx::Canvas canvas(b);
  s.DrawList(canvas, gfx::Point{0, 0}, width, current, selectedY);
  return b;
}

// One letter per pixel row of column x: 'm' the marked colour, 'd' the list's
// dark colour, '.' paper, '?' anything else.
std::string rowColours(const gfx::Bitmap& b, int x) {
  std::string rows;
  for (int y = 0; y < b.height(); ++y) {
    const gfx::Color c = b.pixel(x, y);
    rows += c == TGFileselector::kMarkColor  ? 'm'
            : c == TGFileselector::kListColor ? 'd'
            : c == kPaper                     ? '.'
                                              : '?';
  }
  return rows;
}

TEST(FileSelectorScan, ListsTheFolderSortedAndARescanReplacesEverything) {
  TempFolder t;
  t.file("b.wav");
  t.file("A.wav");
  t.file("c.WAV");
  t.file("notes.txt");
  t.folder("sub.wav");
#if !defined(_WIN32)
  t.file(".hidden.wav");
#endif
  TGFileselector s;
  EXPECT_EQ(s.EntryCount, 0);
  EXPECT_EQ(s.ListHeight(), 2);
  s.ScanFolder(t.path() + "b.wav");
  EXPECT_EQ(entries(s), (std::vector<std::string>{"A.wav", "b.wav", "c.WAV"}));
  EXPECT_EQ(s.ListHeight(), 17 * 3 + 2);

  s.ScanFolder(t.path() + "missing" + static_cast<char>(std::filesystem::path::preferred_separator) +
               "x.wav");
  EXPECT_EQ(s.EntryCount, 0);
  for (const std::string& e : s.Entries) EXPECT_TRUE(e.empty());
  EXPECT_EQ(s.ListHeight(), 2);
}

TEST(FileSelectorScan, SixHundredFilesGiveTheLongestList) {
  std::vector<std::string> names;
  for (int i = 0; i < 600; ++i) names.push_back("ir" + std::to_string(1000 + i) + ".wav");
  Listed l(names);
  ASSERT_EQ(l.selector.EntryCount, 501);
  EXPECT_EQ(l.selector.ListHeight(), 8519);
  // The drawing fills the control's 8519 pixel rows and no more.
  gfx::Bitmap b(60, 8530, kPaper);
  gfx::Canvas canvas(b);
  std::int32_t selectedY = -1;
  l.selector.DrawList(canvas, gfx::Point{0, 0}, 60, l.folder.path() + l.selector.Entries[500],
                      selectedY);
  EXPECT_EQ(selectedY, 17 * 500);
  EXPECT_EQ(rowColours(b, 1), std::string(8500, 'd') + std::string(15, 'm') + "dddd" +
                                  std::string(11, '.'));
}

// The current file of each case, relative to the listed folder unless it starts
// with '*' (then it lies in another folder of its own).
struct MarkCase {
  const char* what;
  std::string current;
  std::int32_t selectedY;
  int markedRow;  // -1: nothing marked
};

TEST(FileSelectorDraw, MarksTheCurrentFileOnly) {
  Listed l({"A.wav", "b.wav", "c.WAV", "d.wav", "e.wav"});
  TempFolder elsewhere;
  const MarkCase cases[] = {
      {"in the list", "b.wav", 17, 1},
      {"first entry: marked, and SelectedY 0 all the same", "A.wav", 0, 0},
      {"padded with blanks, as the path parameters hold it", "d.wav   \t", 51, 3},
      {"only the name counts, not its folder", "*e.wav", 68, 4},
      {"another case of letters", "B.WAV", 0, -1},
      {"removed from the folder", "gone.wav", 0, -1},
      {"no file", "", 0, -1},
  };
  constexpr int kWidth = 90;
  for (const MarkCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string current = c.current.empty()         ? std::string()
                                : c.current.front() == '*' ? elsewhere.path() + c.current.substr(1)
                                                           : l.folder.path() + c.current;
    std::int32_t selectedY = -1;
    const gfx::Bitmap b = drawn(l.selector, kWidth, current, selectedY);
    EXPECT_EQ(selectedY, c.selectedY);
    // Left of the texts: the marked bar covers 15 of its row's 17 pixel rows and
    // stops one column short of the right edge.
    std::string left, right;
    for (int row = 0; row < l.selector.EntryCount; ++row) {
      left += row == c.markedRow ? std::string(15, 'm') + "dd" : std::string(17, 'd');
      right += std::string(17, 'd');
    }
    left += "dd";
    right += "dd";
    EXPECT_EQ(rowColours(b, 1), left);
    EXPECT_EQ(rowColours(b, kWidth - 1), right);
  }
}

TEST(FileSelectorDraw, EveryRowShowsItsTextInWhite) {
  Listed l({"A.wav", "b.wav", "c.WAV"});
  std::int32_t selectedY = 0;
  const gfx::Bitmap b = drawn(l.selector, 90, l.folder.path() + "b.wav", selectedY);
  for (int row = 0; row < 3; ++row) {
    // Anti-aliased white on blue: the text's pixels are the only ones with much red,
    // and they start at x = 4.
    int light = 0, firstX = b.width();
    for (int y = 17 * row; y < 17 * row + 17; ++y)
      for (int x = 0; x < b.width(); ++x)
        if (gfx::redOf(b.pixel(x, y)) > 128) {
          ++light;
          firstX = std::min(firstX, x);
        }
    EXPECT_GT(light, 10) << row;
    EXPECT_GE(firstX, 4) << row;
    EXPECT_LE(firstX, 5) << row;
  }
}

TEST(FileSelectorDraw, AtAnOriginItDrawsTheSameControlAndNothingOutsideIt) {
  Listed l({"short.wav", "a name much longer than the control is wide.wav", "b.wav", "c.wav"});
  constexpr int kWidth = 70;
  std::int32_t selectedY = 0;
  const gfx::Bitmap alone = drawn(l.selector, kWidth, l.folder.path() + "b.wav", selectedY);

  // A view of the list scrolled down by 30 rows of pixels, in a wider bitmap.
  const gfx::Point origin{15, -30};
  gfx::Bitmap view(kWidth + 40, 50, kPaper);
  gfx::Canvas canvas(view);
  std::int32_t scrolledY = -1;
  l.selector.DrawList(canvas, origin, kWidth, l.folder.path() + "b.wav", scrolledY);
  EXPECT_EQ(scrolledY, selectedY);
  int mismatches = 0;
  const gfx::Rect control = gfx::boundsRect(origin.x, origin.y, kWidth, l.selector.ListHeight());
  for (int y = 0; y < view.height(); ++y)
    for (int x = 0; x < view.width(); ++x) {
      const gfx::Color expected =
          control.contains(x, y) ? alone.pixel(x - origin.x, y - origin.y) : kPaper;
      mismatches += view.pixel(x, y) != expected;
    }
  EXPECT_EQ(mismatches, 0);
}

TEST(FileSelectorClick, MapsRowsToPathsInTheCurrentFilesFolder) {
  Listed l({"A.wav", "b.wav", "c.WAV", "d.wav", "e.wav"});
  const std::string current = l.folder.path() + "c.WAV";
  const struct {
    std::int32_t y;
    const char* entry;  // null: no file
  } cases[] = {
      {-17, nullptr}, {-16, "A.wav"}, {-1, "A.wav"},   {0, "A.wav"},    {16, "A.wav"},
      {17, "b.wav"},  {84, "e.wav"},  {85, nullptr},   {86, nullptr},   {100000, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.y);
    std::string fileName = "stale";
    EXPECT_EQ(l.selector.FileAt(c.y, current, fileName), c.entry != nullptr);
    EXPECT_EQ(fileName, c.entry ? l.folder.path() + c.entry : std::string());
  }

  // The folder is the current file's, not the scanned one's.
  TempFolder elsewhere;
  std::string fileName;
  ASSERT_TRUE(l.selector.FileAt(17, elsewhere.path() + "current.wav", fileName));
  EXPECT_EQ(fileName, elsewhere.path() + "b.wav");
  ASSERT_TRUE(l.selector.FileAt(17, "current.wav", fileName));
  EXPECT_EQ(fileName, "b.wav");

  TGFileselector empty;
  EXPECT_FALSE(empty.FileAt(0, current, fileName));
  EXPECT_TRUE(fileName.empty());
}

TEST(FileSelectorPicture, ListWithTheMarkedRowInTheMiddle) {
  Listed l({"Tunnel.wav", "Plate.WAV", "spring.wav", "Cathedral.wav", "room-small.wav",
            "Chamber 2.wav", "hall_large.wav"});
  std::int32_t selectedY = 0;
  const gfx::Bitmap b = drawn(l.selector, 160, l.folder.path() + "Plate.WAV", selectedY);
  EXPECT_EQ(selectedY, 51);
  const std::string diff = testing_png::CompareWithReference(b, "view_file_list.png");
  EXPECT_TRUE(diff.empty()) << diff;
}

}  // namespace
