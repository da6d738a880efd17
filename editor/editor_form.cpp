/*
 * Holds the editor's fixed content as data: a table of the controls, the timer and the dialog on
 * the form, and the text of the help page. EditorForm and HelpText hand out read-only views of
 * these static tables and copy nothing. HelpLines copies the text and edits the copy to suit the
 * engine in use, finding its places by the wording of the lines. Rows refer to their parents by
 * name and to the window's handlers by member pointers, so a control's place, caption and wiring
 * are all changed in its row.
 */
#include "editor/editor_form.h"

#include <algorithm>
#include <array>

#include "plugin/parameters.h"

namespace {

using W = TPluginEditorWindow;
using K = TComponentKind;
namespace param = tarn::param;

// Fill of `Panel2`, the bar at the top of the help page. Its row gives a height of 19 but no place
// or width, because the top alignment supplies them: in a client area 543 wide it spans 0 to 543.
constexpr gfx::Color kHelpBar = 0xFFB2B8;
// Fill of `Panel4`, the "close" key, which sits in that bar and gives only its width of 85.
// Aligned right in a client area of 543 by 19, it lands at left 458 with height 19. Its own row
// does not hide it; it stays unseen as long as the bar or the page around it is hidden.
constexpr gfx::Color kCloseKey = 0xD15258;

// Labels are "Small Fonts" 7 points, white, over the picture, unless a row says
// otherwise; panels used as buttons are grey with white text. Every slider has the
// editor's colours and a scale (the window sets those for the kind).
const TComponentDesc kForm[] = {
    // The background picture (`image1`) is the form's own surface, at the bottom.
    {.name = "Label4", .kind = K::label, .left = 442, .top = 182, .caption = "Dry"},
    {.name = "Label5", .kind = K::label, .left = 502, .top = 182, .caption = "Wet"},
    {.name = "Label13", .kind = K::label, .left = 15, .top = 187, .caption = "Predelay"},
    {.name = "Label42", .kind = K::label, .left = 15, .top = 211, .caption = "Attack"},
    {.name = "Label43", .kind = K::label, .left = 220, .top = 211, .caption = "Time"},
    {.name = "Label20", .kind = K::label, .left = 15, .top = 235, .caption = "Envelope"},
    {.name = "Label2", .kind = K::label, .left = 15, .top = 259, .caption = "Length"},
    {.name = "Label18", .kind = K::label, .left = 15, .top = 283, .caption = "Stereo IN"},
    {.name = "Label10", .kind = K::label, .left = 15, .top = 307, .caption = "Stereo IR"},
    {.name = "Label1", .kind = K::label, .left = 145, .top = 41, .caption = "v0.861",
     .fontName = "MS Sans Serif", .fontSize = 8},
    {.name = "Label16", .kind = K::label, .left = 150, .top = 10, .caption = "Help",
     .fontColor = gfx::clBlack},
    // Above the "Help" label, so that a click on its text reaches the box.
    {.name = "PaintBox5", .kind = K::paintBox, .left = 144, .top = 8, .width = 31, .height = 15,
     .onClick = &W::PaintBox5Click},
    {.name = "PaintBox3", .kind = K::paintBox, .left = 12, .top = 67, .width = 527, .height = 13,
     .onPaint = &W::PaintBox3Paint},
    {.name = "PaintBox1", .kind = K::paintBox, .left = 12, .top = 80, .width = 527, .height = 85,
     .onPaint = &W::PaintBox1Paint},

    {.name = "scrollbar3", .kind = K::slider, .left = 66, .top = 184, .width = 331, .height = 19,
     .vertical = true, .time = true, .parameter = param::Delay,
     .onChanged = &W::scrollbar3Changed},
    {.name = "attackgain_slider", .kind = K::slider, .left = 66, .top = 208, .width = 149,
     .height = 19, .vertical = true, .parameter = param::AttackLevel,
     .onChanged = &W::attackgain_sliderChanged, .onpostChanged = &W::attackgain_sliderpostChanged,
     .onNothingChanged = &W::attackgain_sliderNothingChanged},
    {.name = "attacktime_slider", .kind = K::slider, .left = 248, .top = 208, .width = 149,
     .height = 19, .vertical = true, .time = true, .parameter = param::AttackTime,
     .onChanged = &W::attacktime_sliderChanged, .onpostChanged = &W::attacktime_sliderpostChanged,
     .onNothingChanged = &W::attacktime_sliderNothingChanged},
    {.name = "Scrollbar4", .kind = K::slider, .left = 66, .top = 232, .width = 331, .height = 19,
     .vertical = true, .parameter = param::Envelope, .onChanged = &W::Scrollbar4Changed,
     .onpostChanged = &W::Scrollbar4postChanged, .onNothingChanged = &W::Scrollbar4NothingChanged},
    {.name = "scrollbar6", .kind = K::slider, .left = 66, .top = 256, .width = 331, .height = 19,
     .vertical = true, .parameter = param::Length, .onChanged = &W::scrollbar6Changed,
     .onpostChanged = &W::scrollbar6postChanged, .onNothingChanged = &W::scrollbar6NothingChanged},
    {.name = "velto_blue_slider3", .kind = K::slider, .left = 66, .top = 280, .width = 331,
     .height = 19, .vertical = true, .parameter = param::StereoRouting,
     .onChanged = &W::velto_blue_slider3Changed},
    {.name = "scrollbar5", .kind = K::slider, .left = 66, .top = 304, .width = 331, .height = 19,
     .vertical = true, .parameter = param::Stereo, .onChanged = &W::scrollbar5Changed,
     .onpostChanged = &W::scrollbar5postChanged, .onNothingChanged = &W::scrollbar5NothingChanged},
    {.name = "DryBar", .kind = K::slider, .left = 428, .top = 196, .width = 47, .height = 209,
     .log = true, .parameter = param::Dry, .onChanged = &W::DryBarChanged},
    {.name = "wetbar", .kind = K::slider, .left = 486, .top = 196, .width = 47, .height = 209,
     .log = true, .parameter = param::Wet, .onChanged = &W::wetbarChanged},

    // The EQ editor's place: the box, its level and frequency axes.
    {.name = "p_eq_box", .kind = K::paintBox, .left = 66, .top = 328, .width = 331, .height = 109,
     .onPaint = &W::p_eq_boxPaint, .onMouseDown = &W::p_eq_boxMouseDown,
     .onMouseMove = &W::p_eq_boxMouseMove, .onMouseUp = &W::p_eq_boxMouseUp},
    {.name = "PaintBox6", .kind = K::paintBox, .left = 20, .top = 328, .width = 43, .height = 107,
     .onPaint = &W::PaintBox6Paint},
    {.name = "PaintBox7", .kind = K::paintBox, .left = 66, .top = 438, .width = 331, .height = 13,
     .onPaint = &W::PaintBox7Paint},

    // Windowed controls: above every windowless one.
    {.name = "drypassbtn", .kind = K::panel, .left = 428, .top = 410, .width = 47, .height = 17,
     .caption = "OFF", .fontName = "Small Fonts", .fontSize = 7, .onClick = &W::drypassbtnClick},
    {.name = "bypassbtn", .kind = K::panel, .left = 486, .top = 410, .width = 47, .height = 17,
     .caption = "OFF", .fontName = "Small Fonts", .fontSize = 7, .onClick = &W::bypassbtnClick},
    {.name = "autogainbtn", .kind = K::panel, .left = 428, .top = 432, .width = 105, .height = 17,
     .caption = "AUTO OFF", .fontName = "Verdana", .fontSize = 8,
     .onClick = &W::autogainbtnClick},
    {.name = "Panel6", .kind = K::panel, .left = 20, .top = 438, .width = 41, .height = 11,
     .caption = "reset", .fontName = "Small Fonts", .fontSize = 7, .onClick = &W::Panel6Click},
    {.name = "Panel3", .kind = K::panel, .left = 558, .top = 16, .width = 164, .height = 19,
     .caption = "open file", .fontName = "Verdana", .fontSize = 8, .onClick = &W::Panel3Click},
    {.name = "ScrollBox1", .kind = K::scrollBox, .left = 558, .top = 40, .width = 163,
     .height = 409, .bevelWidth = 2},
    {.name = "PaintBox2", .kind = K::paintBox, .parent = "ScrollBox1", .left = 0, .top = 0,
     .width = 500, .height = 360, .onPaint = &W::PaintBox2Paint,
     .onMouseDown = &W::PaintBox2MouseDown, .onMouseUp = &W::PaintBox2MouseUp},
    {.name = "Panel1", .kind = K::panel, .left = 586, .top = 226, .width = 109, .height = 37,
     .caption = "loading...", .fontName = "Verdana", .fontSize = 8, .visible = false},

    // The help page: off the form and hidden until "Help" is clicked.
    {.name = "help", .kind = K::panel, .left = 98, .top = 500, .width = 543, .height = 265,
     .caption = "", .visible = false, .bevel = TBevel::none},
    {.name = "Panel2", .kind = K::panel, .parent = "help", .height = 19, .caption = "Help",
     .fontName = "Verdana", .fontSize = 8, .fontColor = gfx::clBlack, .color = kHelpBar,
     .visible = false, .align = TAlign::top, .bevel = TBevel::none},
    {.name = "Panel4", .kind = K::panel, .parent = "Panel2", .width = 85, .caption = "close",
     .fontName = "Verdana", .fontSize = 8, .fontColor = gfx::clWhite, .color = kCloseKey,
     .align = TAlign::right, .onClick = &W::Panel4Click},
    {.name = "RichEdit1", .kind = K::textView, .parent = "help", .fontName = "Courier New",
     .fontSize = 10, .fontColor = gfx::clBlack, .color = gfx::rgb(255, 251, 235), .visible = false,
     .align = TAlign::client},

    {.name = "updater", .kind = K::timer, .interval = 100, .onTimer = &W::updaterTimer},
    {.name = "OpenDialog1", .kind = K::openDialog},
};

}  // namespace

// The view covers static storage, so it stays valid for the life of the program. Row order
// matters: a row that names a parent comes after that parent (`help`, `Panel2`, `Panel4`), and
// `PaintBox5` has to follow `Label16` to lie above it. Places are layout units within the parent,
// on a picture of 736 by 464, so `help` at top 500 starts below its lower edge. Some edges are
// shared and should move together: `autogainbtn` runs from 428 to 533, from the left edge of
// `drypassbtn` to the right edge of `bypassbtn` (486 + 47).
std::span<const TComponentDesc> EditorForm() { return kForm; }

namespace {

// 122 lines: title and credits, what the device does, the latency and stereo notes, a
// line or two per control, the versions, the wishes.
constexpr std::array<const char*, 122> kHelpText = {
    "               T   A   R   N",
    "        Impulse Response Processor",
    "",
    "written and maintained by the TARN developers",
    "free to use in private and commercial productions, no warranty",
    "VST is a plug-in technology by Steinberg Media Technologies GmbH",
    "",
    "TARN is a reverb device that works with impulse responses.",
    "An impulse response is the echo of a room to a short click:",
    "fire a starter pistol or pop a balloon in a hall, a church or a cave",
    "and record what comes back, or play a sine sweep through a speaker",
    "and deconvolve the recording: any WAV file of it turns TARN into that room.",
    "",
    "TARN works with a fixed latency of 16384 samples, which the host",
    "compensates (switch on the host's delay compensation).",
    "",
    "TARN is a stereo plug-in: convert mono tracks to stereo to use",
    "stereo impulse responses.",
    "",
    "Help",
    "====",
    "",
    "- open...",
    "  loading impulse-response wav ( Windows PCM ) file",
    "",
    "- Predelay",
    "  the delay between signal and the first reflections",
    "",
    "- Attack / Time",
    "  these parameters are to adjust the intial of the wave,",
    "  maybe usefull to change early reflections",
    "",
    "- Length",
    "  reducing the length of impuls response",
    "",
    "- Stereo IN",
    "  stereo width of input signal to analyze",
    "",
    "- Stereo IR",
    "  stereo width of impuls response",
    "",
    "- FFT EQ",
    "  to adjust the frequency specrum of impuls-response",
    "  adding poinst with left mouse button, delete with right mouse button.",
    "",
    "Versions history",
    "================",
    "",
    "--- TARN 0.86beta",
    "  the new version is not compatible with older ones:",
    "  projects of earlier versions have to be set up again",
    "  new slider, with Shift fine option",
    "  FFT EQ for the impulse response",
    "  auto gain option",
    "  stereo width of the input signal",
    "  faster loading of long files",
    "  the waveform shows the shaped response",
    "  clip signal on the Wet knob",
    "  help page rewritten",
    "",
    "--- TARN 0.76beta",
    "  the waveform shows the envelope while a slider is dragged",
    "  file list of the response's folder",
    "  fixed: clicks when switching bypass",
    "  level bars for dry and wet",
    "  scroll wheel in the file list",
    "  fixed: first file of a folder not marked",
    "  fixed: list did not follow a new folder",
    "",
    "--- TARN 0.74beta",
    "  attack level and attack time",
    "  fixed: crash with empty wav files",
    "  red Wet knob when the output clips",
    "  fixed: slider text at 100%",
    "  fixed: help page did not scroll",
    "",
    "--- TARN 0.73beta",
    "  length parameter with a short fade at the cut",
    "  fixed: wrong sample rate display",
    "  faster preparation of the response",
    "  fixed: envelope at very short lengths",
    "",
    "--- TARN 0.72beta",
    "  responses at other sample rates are resampled",
    "  fixed: predelay above 300 ms",
    "  autogain from the response's energy",
    "  fixed: right channel of mono files silent",
    "  fixed: noise after loading a new file",
    "",
    "--- TARN 0.71beta",
    "  20, 24 and 32 bit wav files",
    "  float wav files",
    "  8 bit wav files",
    "  fixed: files with extra chunks refused",
    "  fixed: wrong length of odd sized files",
    "",
    "--- TARN 0.7beta",
    "  the response path is stored with the host's project",
    "  mute dry switch",
    "  bypass switch",
    "  fixed: click when loading a file while playing",
    "  fixed: file name lost after renaming a folder",
    "",
    "--- TARN 0.61beta",
    "  envelope parameter",
    "  fixed: distortion at high wet levels",
    "  help page",
    "  fixed: high CPU load in idle",
    "  fixed: editor did not open twice",
    "",
    "--- TARN 0.6beta",
    "  first public version",
    "  stereo convolution with responses up to 20 seconds",
    "  dry and wet levels, predelay",
    "  16 bit wav files only",
    "  file open dialog",
    "",
    "--- Wishlist/ known bugs:",
    "  - more than 8 EQ points",
    "  - a response longer than 21 seconds is cut off",
    "  - mono responses are used on both channels alike",
    "  - no undo for the EQ",
};

}  // namespace

// The text as it stands in the table, before the changes HelpLines makes. The array's size is
// spelled out in its type, so the 122 has to change along with the number of lines: one line too
// many does not compile, while one too few leaves a null pointer at the end, from which HelpLines
// would construct a `std::string`, and that is undefined behaviour.
std::span<const char* const> HelpText() { return kHelpText; }

// Copies the table and patches the copy in up to three places: a line on sample rates under "-
// open...", the text under "- Stereo IR" and, for `zeroLatency`, the latency paragraph. A line
// that is not found is passed over silently, so rewording one of these in the table needs the same
// change here. From the table's 122 lines come 123, or 129 with `zeroLatency`.
std::vector<std::string> HelpLines(bool zeroLatency, bool nearestSampleRates) {
  // Each `const char*` becomes a `std::string` of its own, so the edits below leave the shared
  // table alone.
  std::vector<std::string> lines(kHelpText.begin(), kHelpText.end());
  // The whole line has to match, dots included. Counting from 0, the heading is entry 22 and its
  // text entry 23.
  const auto open = std::find(lines.begin(), lines.end(), "- open...");
  // The second test makes `open + 2` a valid place to insert, at worst the end of the vector.
  if (open != lines.end() && open + 1 != lines.end()) {
    // One of the two sentences goes in whatever the flag says, at entry 24, before the blank line
    // that ends the section. The insert invalidates `open`, so the next heading is looked up
    // afresh.
    lines.insert(open + 2, nearestSampleRates
                               ? "  at another sample rate, each sample is the file's nearest one"
                               : "  at another sample rate, the file is converted band-limited");
  }
  // Of a four-channel response the width mixes each pair of paths towards its mean.
  const auto width = std::find(lines.begin(), lines.end(), "- Stereo IR");
  // This replaces a line, so the count stays the same. After the insert above, the heading is
  // entry 39 and `width[1]` entry 40; the test for a following line keeps that index inside the
  // vector.
  if (width != lines.end() && width + 1 != lines.end())
    width[1] = "  stereo width of impuls response (four paths: LL with RR, RL with LR)";
  // The changes above apply to both engines; the table's own latency paragraph already fits the
  // one with the fixed 16384 samples.
  if (!zeroLatency) return lines;
  // The line after a match is rewritten too, so it must exist. Written as a sum, the test also
  // holds for an empty vector, where `size() - 1` would wrap around.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    // Searching back from position 0 can match only at the start of the line, which makes this a
    // starts-with test. The match is entry 13, ahead of the line inserted under "- open...", so
    // its index has not moved.
    if (lines[i].rfind("TARN works with a fixed latency", 0) != 0) continue;
    // The paragraph is one sentence over two lines, so both are replaced together; otherwise its
    // second half would still speak of the host's delay compensation.
    lines[i] = "This TARN works without latency: its reverb starts in the processing";
    lines[i + 1] = "call of its input, so you can monitor through it while recording.";
    // The two engines agree to the last bits without EQ; with EQ points they do not,
    // and a user who moves a project between them should know how far.
    const char* const eqNote[] = {
        "Without FFT EQ points it sounds like TARN to the last bits. With EQ",
        "points the two differ: TARN applies the EQ to each 8192-sample part",
        "of the response on its own, which folds a little of each part's end",
        "back onto its start; this TARN applies it to the whole response.",
        "Measured on the hall: three points -48 dB apart (peak), two points",
        "at one position -31 dB, one deep cut up to 1.5 dB (12 % less energy).",
    };
    // The six lines follow the rewritten pair: for a match at 13 they become entries 15 to 20, and
    // the blank line moves from 15 to 21. The cast is there because iterator offsets are signed
    // and `i` is not.
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i + 2), std::begin(eqNote),
                 std::end(eqNote));
    // Only the first match is rewritten, and the table has no second one.
    break;
  }
  return lines;
}
