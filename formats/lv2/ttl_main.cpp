// tarn-lv2-ttl OUTDIR: writes the bundle's manifest.ttl, tarn.ttl and tarn_ui.ttl from
// the parameter table and the LV2 facts of formats/lv2/ports.h. It runs at build time and
// fails the build when the two tables disagree: every parameter with a value, apart from
// the response path's cells and checksum, must have exactly one port.
#include <cstdio>
#include <cstring>
#include <string>

#include "dsp/layout.h"
#include "formats/lv2/ports.h"
#include "formats/lv2/presets.h"
#include "plugin/parameters.h"

using namespace tarn;
using namespace tarn::lv2;

namespace {

// Walks the whole table rather than stopping at the first mismatch, so one failed build lists
// every parameter to correct. A parameter passes when having a port and having a value are both
// true or both false.
bool tablesAgree() {
  bool ok = true;
  for (std::int32_t i = 0; i < kNumParams; ++i) {
    const bool has = portOfParameter(i) >= 0;
    if (has != hasValue(i)) {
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
  // Nine significant digits are enough to bring back any IEEE single-precision value exactly: 0.1f
  // is written as 0.100000001.
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
  std::string s = text;
  // A whole number comes out of %.9g without a point, so -8.0f gives "-8" and becomes "-8.0" here.
  // Text that already has a point or an exponent, such as 1e-05, stays as it is.
  if (s.find_first_of(".en") == std::string::npos) s += ".0";
  return s;
}

// Gives the unit as a prefixed name that relies on kPrefixes. Null means the port has no unit, and
// controlPortText then leaves the units:unit line out. The switch has no default, so a compiler's
// switch warning can point to a new PortUnit that is not handled.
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
    case PortUnit::Enabled:
      return nullptr;
  }
  return nullptr;
}

// Prefixes hold only within one Turtle document, so each generated file starts with this whole
// block. A prefixed name used in any of the texts below needs its line here, or a parser rejects
// the file; uiTtl writes the instance-access and options URIs out in full because they have no
// prefix here.
constexpr const char* kPrefixes =
    "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix log: <http://lv2plug.in/ns/ext/log#> .\n"
    "@prefix patch: <http://lv2plug.in/ns/ext/patch#> .\n"
    "@prefix pg: <http://lv2plug.in/ns/ext/port-groups#> .\n"
    "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix rsz: <http://lv2plug.in/ns/ext/resize-port#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
    "@prefix work: <http://lv2plug.in/ns/ext/worker#> .\n\n";

// The manifest is what a host reads first to discover a bundle. It therefore holds just the type
// of each plug-in, preset and UI, what a preset applies to, the binaries, and an rdfs:seeAlso to
// the file with the full description.
std::string manifest() {
  std::string t = kPrefixes;
  for (const Lv2Product& product : kProducts) {
    // Appended piece by piece: GCC warns falsely about the chained form here.
    t.append("<").append(product.uri).append(">\n    a lv2:Plugin ;\n    lv2:binary <");
    t.append(kPluginBinary).append("> ;\n    rdfs:seeAlso <tarn.ttl> .\n\n");
  }
  // Each product gets its own entry for each preset, since the URI is built from the product's:
  // the hall preset ends in "#preset-hall". presetsTtl builds its subjects with the same
  // presetUri, which is what ties the two files together.
  for (const Lv2Product& product : kProducts)
    for (const Lv2Preset& preset : kPresets) {
      t.append("<").append(presetUri(product, preset)).append(">\n    a pset:Preset ;\n");
      t.append("    lv2:appliesTo <").append(product.uri).append("> ;\n");
      t.append("    rdfs:seeAlso <").append(kPresetsFile).append("> .\n\n");
    }
  t += "<" + std::string(kUiUri) + ">\n    a ui:X11UI ;\n    ui:binary <" + kUiBinary +
       "> ;\n    rdfs:seeAlso <tarn_ui.ttl> .\n";
  return t;
}

// An audio port of the stereo input or output group.
std::string audioPort(std::uint32_t index, bool input, bool left, const char* symbol,
                      const char* name) {
  // Returns just the bracketed node; the caller adds the commas between ports. The direction picks
  // both the port class and the group, and the side picks the designation within that group.
  return "[\n        a lv2:AudioPort , " + std::string(input ? "lv2:InputPort" : "lv2:OutputPort") +
         " ;\n        lv2:index " + std::to_string(index) + " ;\n        lv2:symbol \"" + symbol +
         "\" ;\n        lv2:name \"" + name + "\" ;\n        pg:group <" +
         (input ? kAudioInGroupUri : kAudioOutGroupUri) + "> ;\n        lv2:designation " +
         (left ? "pg:left" : "pg:right") + "\n    ]";
}

// The enumerator's number is the index into kPortGroups, so the array must keep the order of the
// enum. pluginsTtl defines the groups through this same function, so a port refers to exactly the
// URI that is defined there.
std::string groupUri(PortGroup group) {
  return std::string(kGroupUriBase) + kPortGroups[static_cast<std::size_t>(group)].symbol;
}

// Room for the longest path a patch:Set may name, in one event of a sequence.
std::string atomBufferSize() {
  // Begins with a semicolon because it continues a port's description; it must follow a complete
  // property and come before the closing bracket.
  return " ;\n        rsz:minimumSize " + std::to_string(kAtomPortMinimumSize);
}

// Limits and default are written in the port's own unit. The default takes the same route as in
// presetPortValue, from the normalised value through portValue, so a preset that leaves a control
// alone writes the very number declared here.
std::string controlPortText(std::uint32_t index, const ControlPort& p) {
  const PortRange range = portRange(p.unit);
  const float def = portValue(p.unit, normalisedDefault(p));
  std::string t = "[\n        a lv2:InputPort , lv2:ControlPort ;\n        lv2:index " +
                  std::to_string(index) + " ;\n        lv2:symbol \"" + p.symbol +
                  "\" ;\n        lv2:name \"" + p.name + "\" ;\n        lv2:default " +
                  number(def) + " ;\n        lv2:minimum " + number(range.minimum) +
                  " ;\n        lv2:maximum " + number(range.maximum);
  // Names, comments and labels go between the quotes as they stand, so the table's texts must not
  // contain double quotes, backslashes or line breaks.
  if (p.comment) t += " ;\n        rdfs:comment \"" + std::string(p.comment) + "\"";
  if (const char* unit = unitUri(p.unit)) t += " ;\n        units:unit " + std::string(unit);
  t += " ;\n        pg:group <" + groupUri(p.group) + ">";
  // Every value is clamped to the range, as the instance clamps.
  t += " ;\n        lv2:portProperty pprop:hasStrictBounds";
  // The leading comma adds a second value to lv2:portProperty, so this must come straight after
  // that property; the designation below starts a new one with a semicolon.
  if (p.unit == PortUnit::Toggle || p.unit == PortUnit::Enabled) t += " , lv2:toggled";
  if (p.unit == PortUnit::Enabled) t += " ;\n        lv2:designation lv2:enabled";
  // An entry without a label is an unused place in the port's list and is skipped, so a port with
  // no named values gets no lv2:scalePoint.
  for (const ControlPort::ScalePoint& point : p.points)
    if (point.label)
      t += " ;\n        lv2:scalePoint [ rdfs:label \"" + std::string(point.label) +
           "\" ; rdf:value " + number(point.value) + " ]";
  t += "\n    ]";
  return t;
}

std::string pluginTtl(const Lv2Product& product) {
  const std::string uri = std::string("<") + product.uri + ">";
  // The 16384 in the comment text is written by hand, while the latency port's maximum further
  // down comes from layout::kLatency, so a change of latency concerns both places.
  std::string t = uri +
       "\n    a lv2:Plugin , lv2:ReverbPlugin ;\n"
       "    doap:name \"" + product.name + "\" ;\n"
       "    doap:license <http://opensource.org/licenses/mit> ;\n"
       "    lv2:project <" + kProjectUri + "> ;\n"
       "    rdfs:comment \"TARN Impulse Response Processor: a stereo convolution reverb, " +
       (product.zeroLatency ? "no latency" : "16384 samples of latency") + "\" ;\n"
       "    lv2:minorVersion 0 ;\n    lv2:microVersion 0 ;\n"
       "    lv2:requiredFeature urid:map , work:schedule ;\n"
       "    lv2:optionalFeature lv2:hardRTCapable , log:log , state:mapPath , state:freePath ,\n"
       "        state:threadSafeRestore ;\n"
       "    lv2:extensionData state:interface , work:interface ;\n"
       "    patch:writable <" + std::string(kResponseUri) + "> ;\n"
       "    ui:ui <" + std::string(kUiUri) + "> ;\n"
       "    pg:mainInput <" + kAudioInGroupUri + "> ;\n"
       "    pg:mainOutput <" + kAudioOutGroupUri + "> ;\n"
       "    lv2:port ";
  // All ports form one comma-separated list after lv2:port. A host goes by lv2:index, not by the
  // place in the text, so the indices come from the constants of ports.h.
  t += audioPort(kInLeft, true, true, "in_l", "In L") + " , " +
       audioPort(kInRight, true, false, "in_r", "In R") + " , " +
       audioPort(kOutLeft, false, true, "out_l", "Out L") + " , " +
       audioPort(kOutRight, false, false, "out_r", "Out R") + " , ";
  t += "[\n        a atom:AtomPort , lv2:InputPort ;\n        atom:bufferType atom:Sequence ;\n"
       "        atom:supports patch:Message ;\n        lv2:designation lv2:control ;\n"
       "        lv2:index " + std::to_string(kControl) + " ;\n        lv2:symbol \"control\" ;\n"
       "        lv2:name \"Control\"" + atomBufferSize() + "\n    ] , ";
  // uiTtl asks for notifications from this port by its symbol, "notify", so the two texts must
  // change together.
  t += "[\n        a atom:AtomPort , lv2:OutputPort ;\n        atom:bufferType atom:Sequence ;\n"
       "        atom:supports patch:Message ;\n        lv2:designation lv2:control ;\n"
       "        lv2:index " + std::to_string(kNotify) + " ;\n        lv2:symbol \"notify\" ;\n"
       "        lv2:name \"Notify\"" + atomBufferSize() + "\n    ] , ";
  t += "[\n        a lv2:OutputPort , lv2:ControlPort ;\n        lv2:index " +
       std::to_string(kLatency) +
       " ;\n        lv2:symbol \"latency\" ;\n        lv2:name \"Latency\" ;\n"
       "        lv2:designation lv2:latency ;\n"
       "        lv2:portProperty lv2:reportsLatency , lv2:integer ;\n"
       "        units:unit units:frame ;\n        lv2:minimum 0 ;\n        lv2:maximum " +
       std::to_string(layout::kLatency) + "\n    ]";
  // A control's index is kFirstControl plus its place in kControlPorts: inserting an entry in the
  // middle moves the index of every later port. The leading comma is right even for the first one,
  // because the latency port always precedes it.
  for (std::size_t i = 0; i < kControlPorts.size(); ++i)
    t += " , " + controlPortText(static_cast<std::uint32_t>(kFirstControl + i), kControlPorts[i]);
  t += " .\n";
  return t;
}

std::string pluginsTtl() {
  std::string t = kPrefixes;
  // The parameter is defined once, and each product refers to it with patch:writable. Its range,
  // atom:Path, tells a host that the value is a file path.
  t += "<" + std::string(kResponseUri) +
       ">\n    a lv2:Parameter ;\n    rdfs:label \"Impulse response\" ;\n"
       "    rdfs:range atom:Path .\n\n";
  // The project whose maintainer hosts name as the plug-ins' maker.
  t.append("<").append(kProjectUri).append(">\n    a doap:Project ;\n    doap:name \"TARN\" ;\n");
  t.append("    doap:maintainer [ a foaf:Person ; foaf:name \"ZQRT\" ] .\n");
  // The stereo groups of the audio ports and the groups of the controls.
  for (bool input : {true, false})
    t.append("\n<").append(input ? kAudioInGroupUri : kAudioOutGroupUri)
        .append(">\n    a pg:StereoGroup , ").append(input ? "pg:InputGroup" : "pg:OutputGroup")
        .append(" ;\n")
        .append("    lv2:symbol \"").append(input ? "in" : "out")
        .append("\" ;\n    lv2:name \"").append(input ? "Input" : "Output").append("\" .\n");
  // Goes through the groups by number and casts each back to PortGroup, the reverse of the lookup
  // in groupUri.
  for (std::size_t g = 0; g < kNumPortGroups; ++g)
    t.append("\n<").append(groupUri(static_cast<PortGroup>(g)))
        .append(">\n    a pg:Group ;\n    lv2:symbol \"").append(kPortGroups[g].symbol)
        .append("\" ;\n    lv2:name \"").append(kPortGroups[g].name).append("\" .\n");
  for (const Lv2Product& product : kProducts) {
    t += '\n';
    t += pluginTtl(product);
  }
  return t;
}

// Each preset sets every control port and names its response relative to the bundle
// (formats/lv2/presets.h): a relative URI, which the host resolves against this file.
std::string presetsTtl() {
  std::string t = kPrefixes;
  for (const Lv2Product& product : kProducts)
    for (const Lv2Preset& preset : kPresets) {
      t.append("<").append(presetUri(product, preset)).append(">\n    a pset:Preset ;\n");
      t.append("    lv2:appliesTo <").append(product.uri).append("> ;\n");
      t.append("    rdfs:label \"").append(preset.label).append("\" ;\n    lv2:port ");
      for (std::size_t i = 0; i < kControlPorts.size(); ++i) {
        const ControlPort& port = kControlPorts[i];
        // Ports are named by symbol here, not by index, and the comma is left out before the
        // first. For Hall, the wet level is written as -6.0, the predelay as 18.0 and the stereo
        // width as 100.0; the other ports get their defaults.
        t.append(i ? " , " : "").append("[\n        lv2:symbol \"").append(port.symbol);
        t.append("\" ;\n        pset:value ").append(number(presetPortValue(preset, port)));
        t.append("\n    ]");
      }
      // The saved state has a single property, with the response parameter's URI as its key. The
      // angle brackets make the value a URI, here responses/hall.wav for Hall; a quoted string
      // would not be resolved against the file's location.
      t.append(" ;\n    state:state [\n        <").append(kResponseUri).append("> <");
      t.append(kBundleResponses).append("/").append(preset.file).append(">\n    ] .\n\n");
    }
  return t;
}

std::string uiTtl() {
  std::string t = kPrefixes;
  t += "<" + std::string(kUiUri) +
       ">\n    a ui:X11UI ;\n"
       "    lv2:requiredFeature urid:map , ui:parent , ui:idleInterface ;\n"
       "    lv2:optionalFeature ui:resize , <http://lv2plug.in/ns/ext/instance-access> ,\n"
       "        <http://lv2plug.in/ns/ext/options#options> ;\n"
       "    <http://lv2plug.in/ns/ext/options#supportedOption> ui:scaleFactor ;\n"
       "    lv2:extensionData ui:idleInterface , <http://lv2plug.in/ns/ext/options#interface>";
  // One UI serves all the products, so it subscribes to the notify port of each. The eventTransfer
  // protocol delivers whole atoms rather than single floats.
  for (const Lv2Product& product : kProducts)
    t += " ;\n    ui:portNotification [\n        ui:plugin <" + std::string(product.uri) +
         "> ;\n        lv2:symbol \"notify\" ;\n        ui:protocol atom:eventTransfer\n    ]";
  t += " .\n";
  return t;
}

bool write(const std::string& dir, const char* name, const std::string& text) {
  const std::string path = dir + "/" + name;
  // Binary mode keeps the line ends as they are in the text on every platform. An existing file is
  // replaced, but a missing directory is not created.
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "tarn-lv2-ttl: cannot write %s\n", path.c_str());
    return false;
  }
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose comes first in the expression so that the file is closed even after a short write. Its
  // result counts too, because buffered data may reach the disk only then, and a full disk would
  // show up here.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

// Exit status 2 means wrong usage, 1 a table mismatch or a failed write, and 0 that all four files
// were written. The tables are compared before anything is opened, so a mismatch leaves the output
// directory untouched.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tarn-lv2-ttl OUTDIR\n");
    return 2;
  }
  if (!tablesAgree()) return 1;
  const std::string dir = argv[1];
  // The chain stops at the first file that fails; those written before it stay in place, and the
  // non-zero status is what tells the build not to use them.
  return write(dir, "manifest.ttl", manifest()) && write(dir, "tarn.ttl", pluginsTtl()) &&
                 write(dir, kPresetsFile, presetsTtl()) && write(dir, "tarn_ui.ttl", uiTtl())
             ? 0
             : 1;
}
