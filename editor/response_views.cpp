// The response views, drawn from the store's snapshot.
//
// Every drawing reads the snapshot that the last preparation published, under its lock,
// and nothing else of the store: a preparation on the host's thread rewrites shapedIR
// and the shaping values while the editor paints, and only the snapshot stays whole
// meanwhile.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "editor/response_views.h"

#include "dsp/levels.h"
#include "dsp/user_locale.h"
#include "dsp/wavfile.h"
#include "wavio/folder_list.h"

namespace response_views {

std::string LengthText(double seconds) {
  char number[64];
  // Never "-0.000": no length is below 0 (nor a number that is none).
  if (!(seconds > 0.0)) seconds = 0.0;
  // The user's separator, from where the parameter texts take theirs.
  tarn::formatUserDecimal(seconds, 3, number, sizeof number);
  return std::string(number) + " sec. ";
}

std::string RateText(double rate) {
  // A file's rate is a 32-bit count, so every rate a store can hold fits.
  const std::int64_t rounded = std::isfinite(rate) ? roundHalfEven(std::clamp(rate, -1e15, 1e15)) : 0;
  return std::to_string(rounded) + " hz ";
}

namespace {

const gfx::Font kViewFont{"MS Sans Serif", 9, kTextColor};
// The built-in face is wider and taller than the one the layout was made for. A text
// stays where the layout puts it when it fits its room there; otherwise it moves (left,
// or up) as far as it must, and where moving is not enough it is drawn a point smaller
// at a time, down to this size.
constexpr int kSmallestPoints = 7;

// Sets the canvas's font to the views' font at the largest size, from 9 points down to
// kSmallestPoints, at which `fits` holds for the ink of `text` (the smallest when it
// holds at none); answers the ink at that size.
template <typename Fits>
gfx::Rect fitFont(gfx::Canvas& canvas, std::string_view text, Fits fits) {
  canvas.font = kViewFont;
  gfx::Rect ink = canvas.inkBounds(text);
  while (!fits(ink) && canvas.font.size > kSmallestPoints) {
    --canvas.font.size;
    ink = canvas.inkBounds(text);
  }
  return ink;
}

struct ViewGeometry {
  int width, height;
  int graph;  // columns 0 to graph hold the graph
  int lanes;  // 2, or 4 for four paths
  int barScale;
  int curveScale;

  ViewGeometry(const gfx::Bitmap& b, int paths)
      : width(b.units().width),
        height(b.units().height),
        graph(width - kTextColumns),
        lanes(paths == 4 ? 4 : 2),
        barScale(height / lanes - 1),
        curveScale((height - 4 * lanes) / lanes) {}
  // The baseline of lane k: the last one on the bitmap's last row.
  int baseline(int k) const { return k == lanes - 1 ? height - 1 : height * (k + 1) / lanes; }
};

// The samples of lane k: the channels, or the four paths in the file's order.
const float* laneSamples(const TResponseView& v, int k) {
  if (v.paths != 4) return v.shaped[k].data();
  const float* const lanes[4] = {v.shaped[0].data(), v.cross[1].data(), v.cross[0].data(),
                                 v.shaped[1].data()};
  return lanes[k];
}

// The largest magnitude of samples [first, last]. With the sign bit cleared, a
// float's bit pattern orders as the float does (a NaN above infinity), and an
// integer maximum vectorises where a float one would not.
float peakMagnitude(const float* s, std::int32_t first, std::int32_t last) {
  std::int32_t peak = 0;
  for (std::int32_t i = first; i <= last; ++i)
    peak = std::max(peak, std::bit_cast<std::int32_t>(s[i]) & 0x7FFFFFFF);
  return std::bit_cast<float>(peak);
}

// Bar height in pixels for a peak magnitude; samples far beyond full scale are
// held at a height that already leaves the bitmap.
int barHeight(float magnitude, int scale) {
  constexpr int limit = 1 << 20;
  const double h = std::fabs(static_cast<double>(scale) * static_cast<double>(magnitude));
  return h <= limit ? static_cast<int>(roundHalfEven(h)) : limit;  // a NaN too
}

// The two envelope curves of the given shaping values, one over each baseline.
void DrawEnvelopeCurves(gfx::Canvas& canvas, const TResponseView& v, float length,
                        float envelope, float attackTime, float attackLevel) {
  const ViewGeometry g(canvas.bitmap(), v.paths);
  const std::int64_t n = v.number_of_Stereo_Samples;
  const TEnvelopeFrame frame{v.maxAttackSamples, v.number_of_Stereo_Samples};
  canvas.pen = gfx::Pen{kCurveColor, 2, gfx::PenStyle::solid};
  for (int lane = 0; lane < g.lanes; ++lane) {
    const int base = g.baseline(lane);
    // One envelope evaluation per column, at the column's first sample.
    auto y = [&](std::int64_t p) {
      const float gain = EnvelopeGain(frame, static_cast<std::int32_t>(p), 1.0f, attackLevel,
                                      attackTime, envelope, length);
      return static_cast<int>(base - g.curveScale * static_cast<double>(gain));
    };
    canvas.moveTo(0, y(0));
    for (int x = 1; x <= g.graph; ++x) canvas.lineTo(x, y(n * x / g.graph));
  }
}

// A text of the column right of the graph: at W - 60 where it fits between the graph
// (a column apart from it) and the bitmap's last column, else moved left or made
// smaller; a text too wide even so keeps its end and loses its beginning.
void DrawViewText(gfx::Canvas& canvas, const ViewGeometry& g, int top, const std::string& text) {
  const int left = g.graph + 2, right = g.width - 1;
  const gfx::Rect ink =
      fitFont(canvas, text, [&](const gfx::Rect& r) { return r.width() <= right - left; });
  int x = g.width - kTextLeftFromRight;
  if (x + ink.right > right) x = right - ink.right;
  canvas.textRect(gfx::Rect{left, 0, g.width, g.height}, x, top, text);
}

// The two texts: the response's length times `length`, and the file's rate.
void DrawViewTexts(gfx::Canvas& canvas, const TResponseView& v, float length) {
  const ViewGeometry g(canvas.bitmap(), v.paths);
  canvas.pen.width = 1;
  canvas.brush.style = gfx::BrushStyle::clear;
  DrawViewText(canvas, g, kLengthTextTop,
               LengthText(static_cast<double>(v.ir_length_in_seconds) * static_cast<double>(length)));
  DrawViewText(canvas, g, kRateTextTop, RateText(static_cast<double>(v.fileSampleRate)));
  canvas.brush.style = gfx::BrushStyle::solid;
}

}  // namespace

void DrawResponse(const TResponseView& v, gfx::Bitmap& bitmap) {
  if (!v.ready) return;
  const ViewGeometry g(bitmap, v.paths);
  gfx::Canvas canvas(bitmap);
  canvas.pen = gfx::Pen{kBarColor, 1, gfx::PenStyle::solid};
  canvas.brush = gfx::Brush{kBarColor, gfx::BrushStyle::solid};

  for (int lane = 0; lane < g.lanes; ++lane) {
    canvas.moveTo(0, g.baseline(lane));
    canvas.lineTo(g.graph, g.baseline(lane));
  }

  // Sample i lies in column graph * i / n (truncated toward zero; a single
  // sample in column 0). A column's bar is drawn when its first sample arrives,
  // with the peak of the samples since the previous bar, that first sample
  // included; sample 0 alone makes the first bar. So the bars stand at the
  // first samples of the columns that have samples, found by one division each,
  // and each shows the peak of the run of samples up to it. Rounding the
  // scaled magnitude is monotonic, so the rounded peak is the largest rounded
  // sample.
  const std::int32_t n = std::min(v.number_of_Stereo_Samples, TResponseView::kArrayLength - 1);
  if (n >= 0) {
    const std::int64_t columns = std::abs(g.graph);
    const int sign = g.graph < 0 ? -1 : 1;
    auto bar = [&](std::int64_t column, std::int32_t first, std::int32_t last) {
      const int x = sign * static_cast<int>(column);
      for (int lane = 0; lane < g.lanes; ++lane) {
        const int a = barHeight(peakMagnitude(laneSamples(v, lane), first, last), g.barScale);
        canvas.moveTo(x, g.baseline(lane) - a);
        canvas.lineTo(x, g.baseline(lane));
      }
    };
    bar(0, 0, 0);
    std::int64_t column = 0;
    std::int32_t previous = 0;  // the sample of the previous bar
    while (n > 0 && columns > 0) {
      // The first sample past the current column.
      const std::int64_t next = ((column + 1) * n + columns - 1) / columns;
      if (next > n) break;
      column = columns * next / n;
      bar(column, previous + 1, static_cast<std::int32_t>(next));
      previous = static_cast<std::int32_t>(next);
    }
  }

  const bool shaped = (v.lastAttackLevel != 1.0f && v.lastAttackTime != 0.0f) ||
                      v.lastLength != 1.0f || v.lastEnvelope != 0.0f;
  if (shaped)
    DrawEnvelopeCurves(canvas, v, v.lastLength, v.lastEnvelope, v.lastAttackTime,
                       v.lastAttackLevel);
  DrawViewTexts(canvas, v, v.lastLength);
}

void DrawEnvelopePreview(const TResponseView& v, gfx::Bitmap& bitmap, float /*Stereo*/, float Length,
                         float Envelope, float AttackTime, float AttackLevel) {
  gfx::Canvas canvas(bitmap);
  DrawEnvelopeCurves(canvas, v, Length, Envelope, AttackTime, AttackLevel);
  DrawViewTexts(canvas, v, Length);
}

void DrawFileName(const TResponseView& v, gfx::Canvas& canvas, const gfx::Rect& box,
                  const std::string& note) {
  const std::string path = wavio::trimBlanks(v.fileName);
  if (path.empty()) return;
  DrawNameLine(canvas, box, path + note);
}

std::string ProblemText(LoadOutcome outcome, const std::string& path) {
  switch (outcome) {
    case LoadOutcome::Missing:
      return "ERROR: \"" + path + "\" file not existent.";
    case LoadOutcome::Refused:
      return "ERROR: \"" + path + "\" WAV file invalid.";
    default:
      return {};
  }
}

void DrawNameLine(gfx::Canvas& canvas, const gfx::Rect& box, const std::string& text) {
  if (text.empty()) return;
  canvas.brush.style = gfx::BrushStyle::clear;
  // Its top at the box's top where its ink fits the box's height there, else moved up
  // (descenders) or down (accents), or made smaller; its end at the margin, or left of
  // it by what its last glyph reaches past its advance.
  const gfx::Rect ink =
      fitFont(canvas, text, [&](const gfx::Rect& r) { return r.height() <= box.height(); });
  int y = box.top;
  if (y + ink.bottom > box.bottom) y = box.bottom - ink.bottom;
  if (y + ink.top < box.top) y = box.top - ink.top;
  const int right = box.right - kFileNameRightMargin;
  const int x = right - std::max(canvas.textWidth(text), ink.right);
  canvas.textRect(gfx::Rect{box.left, box.top, right, box.bottom}, x, y, text);
}

}  // namespace response_views
