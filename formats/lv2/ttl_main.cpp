// tarn-lv2-ttl OUTDIR: writes the bundle's manifest.ttl, tarn.ttl and tarn_ui.ttl from
// the parameter table and the LV2 facts of formats/lv2/ports.h. It runs at build time and
// fails the build when the two tables disagree: every parameter with a value, apart from
// the response path's cells and checksum, must have exactly one port.
#include <cstdio>
#include <cstring>
#include <string>

#include "dsp/layout.h"
#include "formats/lv2/ports.h"
#include "plugin/parameters.h"

using namespace tarn;
using namespace tarn::lv2;

namespace {

// Decided by exclusion on the parameter's action, so a parameter added with any other action
// counts as needing a port, and tablesAgree fails until kControlPorts has an entry for it.
bool wantsPort(std::int32_t index) {
  const ParamAction a = parameterInfo(index).action;
  return a != ParamAction::Reserved && a != ParamAction::CheckSum && a != ParamAction::FileName;
}

// Compares the two tables in both directions over the whole parameter range. A parameter with two
// ports needs no test here, because the static_assert on ascending indices in ports.h already
// rules it out.
bool tablesAgree() {
  bool ok = true;
  for (std::int32_t i = 0; i < kNumParams; ++i) {
    const bool has = portOfParameter(i) >= 0;
    if (has != wantsPort(i)) {
      // Reached only when the two answers differ, so has alone picks the wording: a port that
      // exists here is an unwanted one. The loop goes on afterwards, so one run reports every
      // mismatch.
      std::fprintf(stderr, "tarn-lv2-ttl: parameter %d (%s) %s\n", static_cast<int>(i),
                   parameterInfo(i).name, has ? "has a port but no value" : "has no port");
      ok = false;
    }
  }
  return ok;
}

// A Turtle number that reads back as the same float; a point is always written (the
// program never sets a locale, so printf writes ".").
std::string number(float v) {
  char text[48];
  // Nine significant digits are enough to tell any two floats apart, which is what makes the round
  // trip exact.
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
  std::string s = text;
  // A whole number comes out of %g without a point: -100 becomes "-100" and is written "-100.0",
  // while "0.5" stays as it is. Text with an exponent is left alone, since a suffix after the
  // exponent would break the number.
  if (s.find_first_of(".en") == std::string::npos) s += ".0";
  return s;
}

// Returns a prefixed name that relies on the units prefix in kPrefixes, or null for a toggle, in
// which case the caller must leave out the whole units:unit statement.
const char* unitUri(PortUnit unit) {
  switch (unit) {
    case PortUnit::LinearDb:
    case PortUnit::FaderDb:
      return "units:db";
    case PortUnit::Milliseconds:
      return "units:ms";
    case PortUnit::Percent:
      return "units:pc";
    case PortUnit::Toggle:
      return nullptr;
  }
  return nullptr;
}

// Each of the three documents is parsed by itself and so starts with this block. A prefix must be
// declared before its first use; those a document doesn't use do no harm.
constexpr const char* kPrefixes =
    "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix patch: <http://lv2plug.in/ns/ext/patch#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
    "@prefix work: <http://lv2plug.in/ns/ext/worker#> .\n\n";

// The short index a host reads first to discover the bundle. The rdfs:seeAlso names are relative
// to the bundle, so they must match the file names main writes.
std::string manifest() {
  std::string t = kPrefixes;
  t += "<" + std::string(kPluginUri) + ">\n    a lv2:Plugin ;\n    lv2:binary <" + kPluginBinary +
       "> ;\n    rdfs:seeAlso <tarn.ttl> .\n\n";
  t += "<" + std::string(kUiUri) + ">\n    a ui:X11UI ;\n    ui:binary <" + kUiBinary +
       "> ;\n    rdfs:seeAlso <tarn_ui.ttl> .\n";
  return t;
}

// Returns one bracketed node without a separator; pluginTtl puts the commas between ports. Symbol
// and name go in unescaped, so they must hold no quote or backslash.
std::string audioPort(std::uint32_t index, bool input, const char* symbol, const char* name) {
  return "[\n        a lv2:AudioPort , " + std::string(input ? "lv2:InputPort" : "lv2:OutputPort") +
         " ;\n        lv2:index " + std::to_string(index) + " ;\n        lv2:symbol \"" + symbol +
         "\" ;\n        lv2:name \"" + name + "\"\n    ]";
}

std::string controlPortText(std::uint32_t index, const ControlPort& p) {
  const PortRange range = portRange(p.unit);
  // The default goes through the same conversion the UI adapter uses for values: a normalised 0.5
  // on a percent port is written as 50.0, on a fader port as -15.0.
  const float def = portValue(p.unit, parameterInfo(p.parameter).defaultValue);
  std::string t = "[\n        a lv2:InputPort , lv2:ControlPort ;\n        lv2:index " +
                  std::to_string(index) + " ;\n        lv2:symbol \"" + p.symbol +
                  "\" ;\n        lv2:name \"" + p.name + "\" ;\n        lv2:default " +
                  number(def) + " ;\n        lv2:minimum " + number(range.minimum) +
                  " ;\n        lv2:maximum " + number(range.maximum);
  // The text so far ends without a terminator, so each optional statement brings its own leading
  // semicolon and may be absent without breaking the syntax.
  if (const char* unit = unitUri(p.unit)) t += " ;\n        units:unit " + std::string(unit);
  if (p.unit == PortUnit::Toggle) t += " ;\n        lv2:portProperty lv2:toggled";
  // Value texts for the ends that mean more than their number.
  if (p.unit == PortUnit::LinearDb)
    t += " ;\n        lv2:scalePoint [ rdfs:label \"-oo dB\" ; rdf:value " + number(range.minimum) +
         " ]";
  // EQ parameters alternate position and gain from FirstEQ, so an even offset is a position:
  // offset 2 is eq2_position, offset 3 is eq2_gain. The range test keeps other percent ports from
  // getting the "off" label.
  const bool eqPosition = p.parameter >= param::FirstEQ &&
                          p.parameter < param::FirstEQ + param::NumEQ &&
                          (p.parameter - param::FirstEQ) % 2 == 0;
  if (eqPosition) t += " ;\n        lv2:scalePoint [ rdfs:label \"off\" ; rdf:value 0.0 ]";
  t += "\n    ]";
  return t;
}

std::string pluginTtl() {
  const std::string uri = std::string("<") + kPluginUri + ">";
  std::string t = kPrefixes;
  // The response parameter is a subject of its own, closed by a full stop; the plug-in below
  // refers to it by URI in patch:writable.
  t += "<" + std::string(kResponseUri) +
       ">\n    a lv2:Parameter ;\n    rdfs:label \"Impulse response\" ;\n"
       "    rdfs:range atom:Path .\n\n";
  // From here to the final full stop everything is one statement about the plug-in: semicolons
  // part its properties, and all ports are comma-separated objects of the single lv2:port.
  t += uri +
       "\n    a lv2:Plugin , lv2:ReverbPlugin ;\n"
       "    doap:name \"TARN\" ;\n"
       "    doap:license <http://opensource.org/licenses/mit> ;\n"
       "    rdfs:comment \"TARN Impulse Response Processor: a stereo convolution reverb\" ;\n"
       "    lv2:minorVersion 0 ;\n    lv2:microVersion 0 ;\n"
       "    lv2:requiredFeature urid:map , work:schedule ;\n"
       "    lv2:optionalFeature lv2:hardRTCapable ;\n"
       "    lv2:extensionData state:interface , work:interface ;\n"
       "    patch:writable <" + std::string(kResponseUri) + "> ;\n"
       "    ui:ui <" + std::string(kUiUri) + "> ;\n"
       "    lv2:port ";
  t += audioPort(kInLeft, true, "in_l", "In L") + " , " +
       audioPort(kInRight, true, "in_r", "In R") + " , " +
       audioPort(kOutLeft, false, "out_l", "Out L") + " , " +
       audioPort(kOutRight, false, "out_r", "Out R") + " , ";
  t += "[\n        a atom:AtomPort , lv2:InputPort ;\n        atom:bufferType atom:Sequence ;\n"
       "        atom:supports patch:Message ;\n        lv2:designation lv2:control ;\n"
       "        lv2:index " + std::to_string(kControl) +
       " ;\n        lv2:symbol \"control\" ;\n        lv2:name \"Control\"\n    ] , ";
  t += "[\n        a atom:AtomPort , lv2:OutputPort ;\n        atom:bufferType atom:Sequence ;\n"
       "        atom:supports patch:Message ;\n        lv2:designation lv2:control ;\n"
       "        lv2:index " + std::to_string(kNotify) +
       " ;\n        lv2:symbol \"notify\" ;\n        lv2:name \"Notify\"\n    ] , ";
  // The last port with a fixed index; its text ends without a comma because the loop below writes
  // one before each control port.
  t += "[\n        a lv2:OutputPort , lv2:ControlPort ;\n        lv2:index " +
       std::to_string(kLatency) +
       " ;\n        lv2:symbol \"latency\" ;\n        lv2:name \"Latency\" ;\n"
       "        lv2:designation lv2:latency ;\n"
       "        lv2:portProperty lv2:reportsLatency , lv2:integer ;\n"
       "        units:unit units:frame ;\n        lv2:minimum 0 ;\n        lv2:maximum " +
       std::to_string(layout::kLatency) + "\n    ]";
  // The index follows from the position in kControlPorts, as in portOfParameter and controlPort:
  // entry 0 is port 7 and entry 27 is port 34, which leaves no gap after the latency port.
  for (std::size_t i = 0; i < kControlPorts.size(); ++i)
    t += " , " + controlPortText(static_cast<std::uint32_t>(kFirstControl + i), kControlPorts[i]);
  t += " .\n";
  return t;
}

std::string uiTtl() {
  std::string t = kPrefixes;
  // The required features mirror what instantiate refuses to run without, while resize and
  // instance access may be missing. The portNotification asks the host to pass the notify port's
  // atoms to the UI; its symbol must equal the one pluginTtl writes, and its protocol is the
  // format portEvent tests for.
  t += "<" + std::string(kUiUri) +
       ">\n    a ui:X11UI ;\n"
       "    lv2:requiredFeature urid:map , ui:parent , ui:idleInterface ;\n"
       "    lv2:optionalFeature ui:resize , <http://lv2plug.in/ns/ext/instance-access> ;\n"
       "    lv2:extensionData ui:idleInterface ;\n"
       "    ui:portNotification [\n        ui:plugin <" + std::string(kPluginUri) +
       "> ;\n        lv2:symbol \"notify\" ;\n        ui:protocol atom:eventTransfer\n    ] .\n";
  return t;
}

// Replaces an existing file, but the directory must already exist, since fopen doesn't create it.
bool write(const std::string& dir, const char* name, const std::string& text) {
  const std::string path = dir + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "tarn-lv2-ttl: cannot write %s\n", path.c_str());
    return false;
  }
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose comes first in the condition so that the file is closed even after a short write. Its
  // result counts too, because buffered data may reach the disk, and fail to, only at this point.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tarn-lv2-ttl OUTDIR\n");
    return 2;
  }
  // Checked before anything is written, so tables that disagree leave the output directory
  // untouched.
  if (!tablesAgree()) return 1;
  const std::string dir = argv[1];
  // Stops at the first file that fails and returns 1; files written before it stay in place.
  return write(dir, "manifest.ttl", manifest()) && write(dir, "tarn.ttl", pluginTtl()) &&
                 write(dir, "tarn_ui.ttl", uiTtl())
             ? 0
             : 1;
}
