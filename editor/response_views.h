// The response views of the editor: the prepared response as peak bars with its
// envelope curves and its length and rate (the waveform box), the envelope alone for
// slider values being dragged, and the response's path (the file-name line). Each draws
// from the store's snapshot (dsp/response_view.h) and nothing else; the caller holds the
// snapshot's lock for the drawing, so a drawing shows one whole preparation:
//
//   response_views::DrawResponse(*store.LockView(), bitmap);
//
// Threads: any non-audio thread (the editor's user-interface thread); they allocate.
#pragma once

#include <string>

#include "dsp/response_view.h"
#include "gfx/bitmap.h"
#include "gfx/canvas.h"
#include "plugin/instance.h"

namespace response_views {

// Geometry and colours of the waveform view, for a bitmap W x H: the graph spans
// columns 0 to W - 75, the texts stand at W - 60.
constexpr int kTextColumns = 75;
constexpr int kTextLeftFromRight = 60;
constexpr int kLengthTextTop = 32;
constexpr int kRateTextTop = 51;
constexpr int kFileNameRightMargin = 10;
constexpr gfx::Color kBarColor = gfx::rgb(184, 178, 255);
constexpr gfx::Color kCurveColor = gfx::rgb(192, 192, 192);
constexpr gfx::Color kTextColor = gfx::clWhite;

// Draws the prepared response into `bitmap`, over what the caller put there (the
// background under the view): the baselines at H / 2 and H - 1, one peak bar per column
// and channel, the envelope curves when the preparation shaped the response, and the
// length and rate texts. A four-path response has four lanes, in the file's order (left
// to left, left to right, right to left, right to right), with baselines at H / 4, H / 2,
// 3 H / 4 and H - 1, bars and curves scaled to a lane. Without a prepared response
// nothing is drawn. A response of one sample draws it in column 0.
void DrawResponse(const TResponseView& view, gfx::Bitmap& bitmap);
// Draws only the envelope curves and the texts for the given slider values, whether or
// not a response is prepared; the length text shows the response's length times
// `Length`.
void DrawEnvelopePreview(const TResponseView& view, gfx::Bitmap& bitmap, float Stereo,
                         float Length, float Envelope, float AttackTime, float AttackLevel);
// Writes the path of the prepared response (trimmed) with its top at box.top and its
// right end 10 pixels inside the right edge of `box` (canvas coordinates), clipped to
// the box less those 10 pixels: a path wider than the box loses its beginning. An empty
// path draws nothing.
// `note`, when given, follows the path: the end of the line always shows.
void DrawFileName(const TResponseView& view, gfx::Canvas& canvas, const gfx::Rect& box,
                  const std::string& note = std::string());
// Draws `text` on the file-name line as DrawFileName draws a path.
void DrawNameLine(gfx::Canvas& canvas, const gfx::Rect& box, const std::string& text);
// Any thread. What the file-name line says after a request of the host's that did not
// load: "ERROR: "path" file not existent." for a missing file, "ERROR: "path" WAV file
// invalid." for a refused one, as the editor's alerts put it; "" for any other outcome.
std::string ProblemText(LoadOutcome outcome, const std::string& path);

// Any thread. The view's texts, "1.250 sec. " with the user's decimal separator (an
// empty response's length, which its highest index of -1 makes negative, is 0) and
// "44100 hz ".
std::string LengthText(double seconds);
std::string RateText(double rate);

}  // namespace response_views
