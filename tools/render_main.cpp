// tarn-render: renders a WAV file through a VST 2 plug-in (TARN by default) on the
// command line. The host rate is the input file's rate; the response is handed to
// TARN the way a host restores a project, through its file-name parameters and
// their checksum; output lines up with input unless --no-compensate is given. The
// input is read and the output written as the render goes, so that the memory
// taken does not grow with their length.
//
// Exit codes: 0 success, 1 a file or the plug-in failed, 2 bad arguments.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "dsp/levels.h"
#include "formats/vst2/aplugin.h"
#include "formats/vst2/filename_codec.h"
#include "plugin/parameters.h"
#include "formats/vst2/vst2.h"
#include "tools/audiofile.h"
#include "tools/fxp.h"
#include "tools/vsthost.h"
#include "wavio/fileplatform.h"
#include "wavio/response_search.h"

namespace {

namespace param = tarn::param;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kMaxBlock = 1 << 20;
constexpr double kMaxTailSeconds = 3600.0;
// Files shorter than this render too fast for a progress bar to be of use.
constexpr double kProgressMinSeconds = 5.0;
// Frames of the input read from the file at a time, whatever the block size.
constexpr std::size_t kInputPieceFrames = 1 << 16;

const char* const kUsage =
    "usage: tarn-render [options] INPUT.wav OUTPUT.wav\n"
    "       tarn-render --info [--engine uniform|zero | --plugin PATH]\n"
    "       tarn-render --save-fxp FILE [options]        (no INPUT/OUTPUT: save only)\n"
    "\n"
    "options:\n"
    "  --ir FILE             impulse response (WAV, AIFF or FLAC), given to the\n"
    "                        plug-in in its file-name parameters and their checksum\n"
    "  --set NAME=VALUE      set a parameter by name or index to a normalised value\n"
    "                        0..1; repeatable, applied in order after --fxp and --ir\n"
    "  --fxp FILE            load a VST 2 preset file (program, parameter form)\n"
    "  --save-fxp FILE       save the parameters, once set, as a preset file\n"
    "  --block N             frames per processing call (default 512)\n"
    "  --tail SECONDS        render this long after the input ends (default: the\n"
    "                        response's length plus the predelay)\n"
    "  --no-compensate       keep the plug-in's reported latency in the output\n"
    "  --format f32|s16|s24  output sample format (default f32)\n"
    "  --engine uniform|zero the engine of the TARN plug-in the tool loads: uniform\n"
    "                        (TARN, latency 16384, the default) or zero (TARN Zero,\n"
    "                        no latency)\n"
    "  --plugin PATH         the plug-in binary (default: the TARN of --engine built\n"
    "                        beside this tool, or installed with it in ../lib/lxvst/)\n"
    "  --quiet               no progress bar and no summary line\n"
    "  --info                print the plug-in's identity, channels, latency and\n"
    "                        parameters with their defaults\n"
    "  -h, --help            this text\n"
    "\n"
    "The host's sample rate is the input file's. Output lines up with the input (see\n"
    "--no-compensate). A response path that does not exist is looked for by its name\n"
    "in TARN's response folders, as the plug-in does; stderr says which file plays.\n"
    "Exit status: 0 done, 1 a file or the plug-in failed, 2 bad arguments.\n";

// Filled by parseArguments and only read afterwards. An empty string means the option was not
// given; the tail is an optional instead, because 0 is a tail the user may ask for. A plug-in
// path, when present, overrides the engine choice.
struct Options {
  std::string input;
  std::string output;
  std::string ir;
  std::vector<std::string> sets;
  std::string fxp;
  std::string saveFxp;
  int block = 512;
  std::optional<double> tail;
  bool compensate = true;
  tools::SampleFormat format = tools::SampleFormat::f32;
  std::string plugin;
  bool zero = false;  // --engine zero: TARN Zero
  bool quiet = false;
  bool info = false;
  bool help = false;
};

// A failure that ends the program with a one-line message.
struct Failure {
  int code;
  std::string message;
};

// Throws rather than exits, so that locals such as the host and the writer are destroyed before
// main prints the message and returns the code.
[[noreturn]] void fail(int code, const std::string& message) { throw Failure{code, message}; }

// The whole text must be a number: "12x" is refused, though value may then already hold 12, so
// callers must go by the result. Blanks and a leading plus sign are refused too.
bool parseInt(const std::string& text, int& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && !text.empty();
}

bool parseDouble(const std::string& text, double& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars also reads "inf" and "nan"; refusing them here lets callers rely on plain range
  // comparisons.
  return ec == std::errc() && ptr == end && !text.empty() && std::isfinite(value);
}

// Goes through every argument before it looks at --help or --info, so a malformed option fails
// even when help was asked for. A repeated option replaces its earlier value, except --set, which
// collects.
Options parseArguments(int argc, char** argv) {
  Options o;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::optional<std::string> inlineValue;
    if (arg.rfind("--", 0) == 0) {
      const auto eq = arg.find('=');
      // Only the first equals sign splits, so "--set=Name=0.5" leaves "Name=0.5" as the value for
      // applySet to split again.
      if (eq != std::string::npos) {
        inlineValue = arg.substr(eq + 1);
        arg.resize(eq);
      }
    }
    // Takes the part after the equals sign if there is one, else the next argument, moving the
    // loop index past it. That argument is taken even if it starts with a dash, so "--tail -1"
    // gets the range message and not "needs a value".
    auto value = [&]() -> std::string {
      if (inlineValue) return *inlineValue;
      if (i + 1 >= argc) fail(kExitUsage, "option " + arg + " needs a value");
      return argv[++i];
    };
    auto noValue = [&]() {
      if (inlineValue) fail(kExitUsage, "option " + arg + " takes no value");
    };
    if (arg == "--ir") {
      o.ir = value();
    } else if (arg == "--set") {
      o.sets.push_back(value());
    } else if (arg == "--fxp") {
      o.fxp = value();
    } else if (arg == "--save-fxp") {
      o.saveFxp = value();
    } else if (arg == "--block") {
      const std::string v = value();
      if (!parseInt(v, o.block) || o.block < 1 || o.block > kMaxBlock) {
        fail(kExitUsage, "--block needs a whole number from 1 to " + std::to_string(kMaxBlock) +
                             ", not '" + v + "'");
      }
    } else if (arg == "--tail") {
      const std::string v = value();
      double seconds = 0.0;
      if (!parseDouble(v, seconds) || seconds < 0.0 || seconds > kMaxTailSeconds) {
        fail(kExitUsage, "--tail needs a number of seconds from 0 to 3600, not '" + v + "'");
      }
      o.tail = seconds;
    } else if (arg == "--no-compensate") {
      noValue();
      o.compensate = false;
    } else if (arg == "--format") {
      const std::string v = value();
      if (!tools::parseSampleFormat(v, o.format)) {
        fail(kExitUsage, "--format must be f32, s16 or s24, not '" + v + "'");
      }
    } else if (arg == "--engine") {
      const std::string v = value();
      if (v != "uniform" && v != "zero") fail(kExitUsage, "--engine must be uniform or zero, not '" + v + "'");
      o.zero = v == "zero";
    } else if (arg == "--plugin") {
      o.plugin = value();
    } else if (arg == "--quiet") {
      noValue();
      o.quiet = true;
    } else if (arg == "--info") {
      noValue();
      o.info = true;
    } else if (arg == "-h" || arg == "--help") {
      o.help = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" is not an option and counts as a file name. A file whose name starts with a
      // dash has to be given as "./-name".
      fail(kExitUsage, "unknown option " + arg);
    } else {
      positional.push_back(arg);
    }
  }
  if (o.help) return o;
  if (o.info) {
    if (!positional.empty()) fail(kExitUsage, "--info takes no INPUT or OUTPUT");
    return o;
  }
  // Two names make a render; none is accepted only together with --save-fxp. One name alone is
  // refused, so run can take an empty input to mean that nothing is rendered.
  if (positional.size() == 2) {
    o.input = positional[0];
    o.output = positional[1];
  } else if (!(positional.empty() && !o.saveFxp.empty())) {
    fail(kExitUsage, positional.size() > 2 ? "too many arguments" : "INPUT.wav and OUTPUT.wav are needed");
  }
  return o;
}

// Looks beside the running program first. If nothing is found, the path beside the tool is still
// returned, and it is left to loadPlugin to report that it cannot be loaded.
std::string defaultPluginPath(const char* argv0, bool zero) {
  namespace fs = std::filesystem;
  fs::path exe;
#if defined(_WIN32)
  char buffer[MAX_PATH * 4] = {};
  const DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  // A path too long for the buffer is cut and reported with the full buffer size, so only a
  // smaller count is a whole path.
  if (n > 0 && n < sizeof buffer) exe = buffer;
  // A process can only load libraries of its own pointer size, so the tool's own size picks the
  // file name.
  const char* name = zero ? (sizeof(void*) == 8 ? "tarn-zero64.dll" : "tarn-zero.dll")
                          : (sizeof(void*) == 8 ? "tarn64.dll" : "tarn.dll");
#else
  std::error_code ec;
  // The link leads to the real binary even when the tool was started through PATH or a symbolic
  // link, where argv[0] would give the wrong directory.
  exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) exe.clear();
  const char* name = zero ? "tarn-zero.so" : "tarn.so";
#endif
  // The fallback resolves argv[0] against the current directory, so it is right only when the tool
  // was started by a path.
  if (exe.empty()) exe = fs::absolute(argv0);
  const fs::path beside = exe.parent_path() / name;
#if !defined(_WIN32)
  // Installed, the tool lies in <prefix>/bin and the plug-in in <prefix>/lib/lxvst.
  const fs::path installed = exe.parent_path().parent_path() / "lib" / "lxvst" / name;
  if (!fs::exists(beside, ec) && fs::exists(installed, ec)) return installed.string();
#endif
  return beside.string();
}

bool stderrIsTerminal() {
#if defined(_WIN32)
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

// Draws on stderr, which leaves stdout to the summary line. A total of zero disables the bar, and
// that also guards the division in update.
class ProgressBar {
 public:
  ProgressBar(bool enabled, std::size_t total) : enabled_(enabled && total > 0), total_(total) {}

  void update(std::size_t done) {
    if (!enabled_) return;
    const int percent = static_cast<int>(done * 100 / total_);
    // Redraws only when the whole percentage changes, so small blocks do not flood the terminal.
    if (percent == shown_) return;
    shown_ = percent;
    constexpr int kWidth = 40;
    const int filled = percent * kWidth / 100;
    // The precision cuts the row of 40 marks and the width pads an empty string with blanks: at 50
    // percent, 20 marks and 20 blanks. The carriage return makes each drawing replace the last.
    std::fprintf(stderr, "\rrendering [%.*s%*s] %3d%%", filled,
                 "########################################", kWidth - filled, "", percent);
    std::fflush(stderr);
  }

  void finish() {
    // A value of -1 means nothing was drawn, so there is no line to end.
    if (enabled_ && shown_ >= 0) std::fputc('\n', stderr);
  }

 private:
  bool enabled_;
  std::size_t total_;
  int shown_ = -1;
};

std::string trim(const std::string& s) {
  const auto begin = s.find_first_not_of(' ');
  if (begin == std::string::npos) return "";
  const auto end = s.find_last_not_of(' ');
  return s.substr(begin, end - begin + 1);
}

std::string lower(std::string s) {
  // The cast matters: tolower is undefined for negative values, which a plain char above 127 can
  // be.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Shows an ID both as four characters, highest byte first, and in hexadecimal. Unprintable bytes
// become dots: 0x41420043 is shown as 'AB.C' (0x41420043).
std::string uniqueIdText(vst2::int32 id) {
  const auto u = static_cast<std::uint32_t>(id);
  std::string chars;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto c = static_cast<char>((u >> shift) & 0xFF);
    chars += std::isprint(static_cast<unsigned char>(c)) ? c : '.';
  }
  char text[64];
  std::snprintf(text, sizeof text, "'%s' (0x%08X)", chars.c_str(), u);
  return text;
}

// The parameter count is tested along with the ID because the code for TARN addresses cells,
// checksum and delay by fixed index.
bool isTarn(const vst2::AEffect* e) {
  return (e->uniqueID == kTarnProduct.uniqueID || e->uniqueID == kTarnZeroProduct.uniqueID) &&
         e->numParams == tarn::kNumParams;
}

// The response path that TARN's file-name parameters spell, if the checksum
// parameter vouches for it; empty otherwise.
std::string responseInParameters(vsthost::VstHost& host) {
  std::string name;
  for (vst2::int32 i = 0; i < static_cast<vst2::int32>(tarn::kFileNameCells); ++i) {
    const auto [a, b] = tarn::decodeFileNameCell(host.getParameter(param::FirstFileName + i));
    name += a;
    name += b;
  }
  // The 127 cells spell 254 characters, one more than a name can hold, so the last is dropped
  // before the checksum is compared.
  name.resize(tarn::kFileNameLength);
  if (!tarn::fileNameChecksumMatches(name, host.getParameter(param::CheckSum))) return "";
  // Trimmed only after the test, because the checksum is made over the padded name, as
  // applyResponse does when it writes one.
  return tarn::trimFileName(name);
}

// Text that parses as a whole number is taken as an index, so a parameter whose name is itself a
// number cannot be reached by that name. Otherwise case and surrounding blanks are ignored on both
// sides.
vst2::int32 findParameter(vsthost::VstHost& host, const std::string& key) {
  const vst2::int32 count = host.effect()->numParams;
  int index = 0;
  if (parseInt(key, index)) {
    if (index < 0 || index >= count) {
      fail(kExitUsage, "parameter index " + key + " is outside 0.." + std::to_string(count - 1));
    }
    return index;
  }
  const std::string wanted = lower(trim(key));
  vst2::int32 found = -1;
  int matches = 0;
  for (vst2::int32 i = 0; i < count; ++i) {
    // The scan goes on after a match in order to count duplicates; picking the first silently
    // could set the wrong parameter.
    if (lower(trim(host.paramName(i))) == wanted) {
      if (found < 0) found = i;
      ++matches;
    }
  }
  if (matches == 0) fail(kExitUsage, "the plug-in has no parameter named '" + key + "'");
  if (matches > 1) {
    fail(kExitUsage, std::to_string(matches) + " parameters are named '" + key +
                         "'; give the index instead");
  }
  return found;
}

// Splits at the first equals sign, so a parameter with one in its name has to be given by index.
// The value is checked before the plug-in is asked for names.
void applySet(vsthost::VstHost& host, const std::string& assignment) {
  const auto eq = assignment.find('=');
  if (eq == std::string::npos || eq == 0) {
    fail(kExitUsage, "--set needs NAME=VALUE, not '" + assignment + "'");
  }
  const std::string key = assignment.substr(0, eq);
  const std::string text = assignment.substr(eq + 1);
  double value = 0.0;
  if (!parseDouble(text, value) || value < 0.0 || value > 1.0) {
    fail(kExitUsage, "--set " + key + ": the value must be a number from 0 to 1, not '" + text + "'");
  }
  host.setParameter(findParameter(host, key), static_cast<float>(value));
}

// Both checks come before the first change, so a preset that does not fit leaves the plug-in
// untouched. Values are set in ascending order, which puts them in the plug-in exactly as a host
// would, one by one.
void applyPreset(vsthost::VstHost& host, const tools::FxProgram& preset, const std::string& path) {
  vst2::AEffect* e = host.effect();
  if (preset.fxID != e->uniqueID) {
    fail(kExitFailure, "preset " + path + " is for plug-in " + uniqueIdText(preset.fxID) +
                           ", not " + uniqueIdText(e->uniqueID));
  }
  if (preset.params.size() != static_cast<std::size_t>(e->numParams)) {
    fail(kExitFailure, "preset " + path + " holds " + std::to_string(preset.params.size()) +
                           " parameters, the plug-in has " + std::to_string(e->numParams));
  }
  // The call takes a writable buffer, so the name is copied; the extra byte keeps a 28-character
  // name terminated.
  char name[tools::kFxpNameBytes + 1] = {};
  std::strncpy(name, preset.name.c_str(), tools::kFxpNameBytes);
  host.dispatch(vst2::effSetProgramName, 0, 0, name);
  for (std::size_t i = 0; i < preset.params.size(); ++i) {
    host.setParameter(static_cast<vst2::int32>(i), preset.params[i]);
  }
}

// Where TARN finds a response: at the path it is given when a file is there, else as
// the first file of the same name in its response folders (those of its earlier loads
// in this process, TARN_RESPONSE_PATH, the user's folder, the library installed with
// the plug-in). It tells a host nothing of which file that was; the same search, given
// what the plug-in sees (this process's environment, the place of the plug-in's
// binary, the files it has loaded here), tells the renderer.
class ResponseFinder {
 public:
  explicit ResponseFinder(const std::string& pluginPath)
      : environment_(wavio::processSearchEnvironment()) {
    std::error_code ec;
    std::filesystem::path binary = std::filesystem::canonical(pluginPath, ec);
    environment_.modulePath = ec ? std::string() : binary.make_preferred().string();
  }

  // The file the plug-in plays for `path`; empty when there is none.
  std::string find(const std::string& path) const {
    if (fileExists(path)) return path;
    return wavio::findResponse(path, folders());
  }

  // A file the plug-in has loaded: its folder is searched first from now on.
  void loaded(const std::string& file) { history_.add(file); }

  [[noreturn]] void failMissing(const std::string& path) const {
    std::string list;
    for (const std::string& folder : folders()) list += (list.empty() ? "" : ", ") + folder;
    fail(kExitFailure, "cannot find response " + path +
                           ": no such file, nor one of its name in the response folders (" +
                           (list.empty() ? "none" : list) + ")");
  }

 private:
  std::vector<std::string> folders() const {
    return wavio::responseSearchFolders(environment_, history_.folders());
  }

  wavio::ResponseSearchEnvironment environment_;
  wavio::ResponseFolderHistory history_;
};

// Hands the response to TARN as a host restoring a project does: the checksum
// first, then the 127 name cells in ascending order. TARN loads the file at the
// set that completes the name (the last cell whose two characters change) and
// then rewrites the cells past the name's end with blanks; that rewrite is how
// this host knows the plug-in took the file.
void applyResponse(vsthost::VstHost& host, const std::string& path, const std::string& file,
                   bool presetApplied) {
  if (responseInParameters(host) == path) return;  // already the plug-in's response
  // A restored preset that named a file has closed the plug-in's file-name check;
  // selecting the program opens it again, as hosts do before restoring.
  if (presetApplied) host.dispatch(vst2::effSetProgram, 0, 0);
  const auto cells = tarn::encodeFileName(path);
  const auto cellCount = static_cast<vst2::int32>(cells.size());
  const vst2::int32 lastIndex = param::FirstFileName + cellCount - 1;
  // The name may be unchanged: then the checksum completes it.
  vst2::int32 completing = param::CheckSum;
  for (vst2::int32 k = 0; k < cellCount; ++k) {
    const auto oldPair = tarn::decodeFileNameCell(host.getParameter(param::FirstFileName + k));
    const auto newPair = tarn::decodeFileNameCell(cells[static_cast<std::size_t>(k)]);
    if (oldPair != newPair) completing = param::FirstFileName + k;
  }
  // A path that fills every cell leaves no blank cell; a last cell that already
  // holds blanks and is not written before the load cannot show the rewrite.
  // What TARN writes past the end of a path it loaded: cells of two blanks.
  const float blankPair = tarn::encodeFileName("  ")[0];
  const bool checkable = path.size() < tarn::kFileNameLength &&
                         (completing == lastIndex || host.getParameter(lastIndex) != blankPair);
  bool accepted = !checkable;
  auto set = [&](vst2::int32 index, float value) {
    host.setParameter(index, value);
    if (index == completing && checkable) accepted = host.getParameter(lastIndex) == blankPair;
  };
  set(param::CheckSum, tarn::fileNameChecksum(tarn::padFileName(path)));
  for (vst2::int32 k = 0; k < cellCount; ++k) {
    set(param::FirstFileName + k, cells[static_cast<std::size_t>(k)]);
  }
  if (!accepted) {
    fail(kExitFailure, "the plug-in did not load the response " + path +
                           (file == path ? "" : " (found as " + file + ")"));
  }
}

// The response path as the plug-in will read it: absolute, so that a saved preset
// does not depend on the directory it was made in.
std::string responsePath(const std::string& given) {
  namespace fs = std::filesystem;
  const std::string path = fs::absolute(fs::path(given)).lexically_normal().string();
  // Counts bytes, not letters, so a path with multi-byte characters reaches the limit sooner.
  if (path.size() > tarn::kFileNameLength) {
    fail(kExitUsage, "response path is longer than 253 characters: " + path);
  }
  for (char c : path) {
    // Without the cast, bytes above 127 could be negative and be refused as control codes; as it
    // is, 128 to 254 pass.
    const auto code = static_cast<unsigned char>(c);
    if (code < 32 || code == 255) {
      fail(kExitUsage, "response path holds a character the plug-in cannot store: " + path);
    }
  }
  // Names are padded with blanks, so one at the end could not be told from the padding when the
  // path is read back.
  if (path.back() == ' ') fail(kExitUsage, "response path ends with a blank: " + path);
  return path;
}

// Whether TARN takes the file at all: it refuses what it cannot read and responses
// of other than one, two or four channels.
bool pluginTakes(const std::string& path) {
  tools::AudioData data;
  std::string error;
  return tools::readResponseFile(path, data, error) &&
         (data.channels == 1 || data.channels == 2 || data.channels == 4);
}

// TARN refuses a response of other than one, two or four channels and plays one without
// a frame before its last (which the loader never uses) as silence: both refused
// here, so that a render is never dry without saying so.
tools::AudioData readResponse(const std::string& path) {
  tools::AudioData data;
  std::string error;
  if (!tools::readResponseFile(path, data, error) || data.channels <= 0 || data.sampleRate <= 0) {
    fail(kExitFailure,
         "cannot read response " + path + ": " + (error.empty() ? "no audio" : error));
  }
  if (data.channels == 3 || data.channels > 4) {
    fail(kExitFailure, "response " + path + " has " + std::to_string(data.channels) +
                           " channels; TARN takes 1, 2 or 4");
  }
  if (data.frames() < 2) fail(kExitFailure, "response " + path + " holds no usable samples");
  return data;
}

// The parameter runs from 0 to 1 over the delay range in milliseconds, and rate / 1000 gives the
// samples in one: 48 at 48000 Hz. The result is rounded to a whole sample and then capped.
vst2::int32 predelaySamples(vsthost::VstHost& host, std::int32_t rate) {
  const double samples = static_cast<double>(host.getParameter(param::Delay)) *
                         tarn::kDelayRangeMs * (static_cast<double>(rate) / 1000.0);
  return std::min(static_cast<vst2::int32>(roundHalfEven(samples)), tarn::kMaxDelaySamples);
}

void printInfo(vsthost::VstHost& host) {
  vst2::AEffect* e = host.effect();
  std::printf("effect:      %s\n", host.effectName().c_str());
  std::printf("vendor:      %s\n", host.vendorString().c_str());
  std::printf("product:     %s\n", host.productString().c_str());
  std::printf("unique ID:   %s\n", uniqueIdText(e->uniqueID).c_str());
  std::printf("version:     %d (vendor version %ld, VST version %ld)\n", e->version,
              static_cast<long>(host.dispatch(vst2::effGetVendorVersion)),
              static_cast<long>(host.dispatch(vst2::effGetVstVersion)));
  std::printf("channels:    %d in, %d out\n", e->numInputs, e->numOutputs);
  std::printf("latency:     %d samples\n", e->initialDelay);
  std::printf("programs:    %d (current: %s)\n", e->numPrograms, host.programName().c_str());
  std::printf("parameters:  %d\n", e->numParams);
  std::printf("%5s  %-20s  %-10s  %-12s  %s\n", "index", "name", "default", "display", "label");
  for (vst2::int32 i = 0; i < e->numParams; ++i) {
    // Quotes make blanks around a name visible in the table; findParameter ignores them when
    // matching.
    std::string quoted(1, '"');
    quoted += host.paramName(i);
    quoted += '"';
    std::printf("%5d  %-20s  %-10.6g  %-12s  %s\n", i, quoted.c_str(),
                static_cast<double>(host.getParameter(i)), host.paramDisplay(i).c_str(),
                host.paramLabel(i).c_str());
  }
}

void loadPlugin(vsthost::VstHost& host, const std::string& path) {
  std::string error;
  if (!host.load(path, error)) fail(kExitFailure, error);
  vst2::AEffect* e = host.effect();
  // run sizes its buffers and the output file by this count, so it must be at least one.
  if (e->numOutputs < 1) fail(kExitFailure, "the plug-in has no outputs: " + path);
}

std::string peakText(float peak) {
  // Written as a negation so that NaN takes this branch as well as zero. A peak of 0.5 gives -6.02
  // dBFS, and 1.0 gives 0.00.
  if (!(peak > 0.0f)) return "-inf dBFS";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f dBFS", 20.0 * std::log10(static_cast<double>(peak)));
  return text;
}

// The input as the plug-in takes it: read from the file a piece at a time as the
// render goes, silence once the file has ended; a mono file feeds every channel.
class InputFeed {
 public:
  InputFeed(tools::WavFileReader& file, const std::string& path) : file_(file), path_(path) {}

  // The next `n` frames into the first `n` values of each buffer.
  void next(std::vector<std::vector<float>>& buffers, std::size_t n) {
    const auto channels = static_cast<std::size_t>(file_.channels());
    std::size_t done = 0;
    while (done < n) {
      if (at_ == held_ && !refill()) {
        for (auto& b : buffers) std::fill(b.data() + done, b.data() + n, 0.0f);
        return;
      }
      const std::size_t take = std::min(n - done, held_ - at_);
      for (std::size_t c = 0; c < buffers.size(); ++c) {
        const float* from = piece_.data() + at_ * channels + (channels == 1 ? 0 : c);
        float* to = buffers[c].data() + done;
        for (std::size_t i = 0; i < take; ++i) to[i] = from[i * channels];
      }
      at_ += take;
      done += take;
    }
  }

 private:
  // False at the end of the file.
  bool refill() {
    const std::size_t frames = std::min(kInputPieceFrames, file_.frames() - taken_);
    if (frames == 0) return false;
    std::string error;
    if (!file_.read(piece_, frames, error)) {
      fail(kExitFailure, "cannot read input " + path_ + ": " + error);
    }
    taken_ += frames;
    held_ = frames;
    at_ = 0;
    return true;
  }

  tools::WavFileReader& file_;
  std::string path_;
  std::vector<float> piece_;
  std::size_t taken_ = 0;  // frames read from the file
  std::size_t held_ = 0;   // frames in piece_
  std::size_t at_ = 0;     // the next of them
};

// Whether two paths lead to one file (a link or another spelling included).
bool sameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

// A name beside `path` for an output that is to replace it.
std::string partialName(const std::string& path) {
#if defined(_WIN32)
  const int pid = _getpid();
#else
  const int pid = static_cast<int>(getpid());
#endif
  return path + ".partial-" + std::to_string(pid);
}

int run(int argc, char** argv) {
  const Options o = parseArguments(argc, argv);
  if (o.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const std::string pluginPath = o.plugin.empty() ? defaultPluginPath(argv[0], o.zero) : o.plugin;
  vsthost::VstHost host;

  if (o.info) {
    loadPlugin(host, pluginPath);
    host.open();
    host.setSampleRate(44100.0f);
    host.setBlockSize(o.block);
    printInfo(host);
    host.close();
    return 0;
  }

  // Every file is opened before the plug-in is touched, so that a bad one is a
  // clear error and never a silently dry render. The input is read as it is
  // rendered, so that the memory taken does not grow with its length.
  tools::WavFileReader input;
  std::int32_t rate = 44100;
  if (!o.input.empty()) {
    std::string error;
    if (!input.open(o.input, error)) {
      fail(kExitFailure, "cannot read input " + o.input + ": " + error);
    }
    rate = input.sampleRate();
  }
  // A response path that is not there is for the plug-in to look for, as a
  // preset's is; one that is there is read now.
  ResponseFinder finder(pluginPath);
  std::string irPath;
  tools::AudioData response;
  std::string responseFile;  // the file `response` was read from
  if (!o.ir.empty()) {
    irPath = responsePath(o.ir);
    if (fileExists(irPath)) {
      response = readResponse(irPath);
      responseFile = irPath;
    }
  }
  tools::FxProgram preset;
  if (!o.fxp.empty()) {
    std::string error;
    if (!tools::readFxpFile(o.fxp, preset, error)) fail(kExitFailure, error);
  }

  loadPlugin(host, pluginPath);
  vst2::AEffect* e = host.effect();
  const bool tarn = isTarn(e);
  if (!irPath.empty() && !tarn) {
    fail(kExitUsage, "--ir needs TARN, which takes its response in its parameters");
  }
  if (!o.input.empty() && input.channels() != 1 && input.channels() != e->numInputs) {
    fail(kExitFailure, "input " + o.input + " has " + std::to_string(input.channels()) +
                           " channels; the plug-in takes " + std::to_string(e->numInputs) +
                           " (or a mono file)");
  }
  host.open();
  host.setSampleRate(static_cast<float>(rate));
  host.setBlockSize(o.block);

  // The files the plug-in plays for the paths it is given, in the order it loads
  // them, since each load it makes decides where it looks next.
  std::string presetPath, presetFile;
  if (!o.fxp.empty()) {
    applyPreset(host, preset, o.fxp);
    if (tarn) presetPath = responseInParameters(host);
    if (!presetPath.empty()) presetFile = finder.find(presetPath);
    if (!presetFile.empty() && pluginTakes(presetFile)) finder.loaded(presetFile);
  }
  std::string irFile;
  if (!irPath.empty() && irPath != presetPath) {
    irFile = finder.find(irPath);
    if (irFile.empty()) finder.failMissing(irPath);
    if (irFile != responseFile) {
      response = readResponse(irFile);
      responseFile = irFile;
    }
    applyResponse(host, irPath, irFile, !o.fxp.empty());
    finder.loaded(irFile);
  } else if (!irPath.empty()) {
    irFile = presetFile;
  }
  for (const std::string& s : o.sets) applySet(host, s);

  // The response in force decides the default tail; one that a preset names must
  // be found and readable, or the render would be dry without saying so.
  std::size_t tailFrames = 0;
  if (tarn) {
    const std::string current = responseInParameters(host);
    if (!current.empty()) {
      const std::string file = current == irPath      ? irFile
                               : current == presetPath ? presetFile
                                                       : finder.find(current);
      if (file.empty()) finder.failMissing(current);
      if (file != responseFile) {
        response = readResponse(file);
        responseFile = file;
      }
      if (file != current) {
        std::fprintf(stderr, "tarn-render: response %s is not there; the plug-in plays %s, "
                             "found in the response folders\n", current.c_str(), file.c_str());
      }
    }
    if (!current.empty() && !o.tail) {
      const double frames = static_cast<double>(response.frames()) * rate / response.sampleRate;
      tailFrames = static_cast<std::size_t>(std::ceil(frames)) +
                   static_cast<std::size_t>(predelaySamples(host, rate));
    }
  } else if (!o.tail) {
    const vst2::intptr size = host.dispatch(vst2::effGetTailSize);
    if (size > 0) tailFrames = static_cast<std::size_t>(size);
  }
  if (o.tail) tailFrames = static_cast<std::size_t>(std::ceil(*o.tail * rate));

  if (!o.saveFxp.empty()) {
    tools::FxProgram out;
    out.fxID = e->uniqueID;
    out.fxVersion = e->version;
    out.name = host.programName();
    for (vst2::int32 i = 0; i < e->numParams; ++i) out.params.push_back(host.getParameter(i));
    std::string error;
    if (!tools::writeFxpFile(o.saveFxp, out, error)) fail(kExitFailure, error);
  }
  if (o.input.empty()) {
    host.close();
    return 0;
  }

  host.resume();
  const auto latency = static_cast<std::size_t>(std::max(e->initialDelay, 0));
  const std::size_t inFrames = input.frames();
  const std::size_t wanted = inFrames + tailFrames + (o.compensate ? 0 : latency);
  const std::size_t rendered = inFrames + tailFrames + latency;
  const std::size_t skip = o.compensate ? latency : 0;
  const auto numIn = static_cast<std::size_t>(std::max(e->numInputs, 0));
  const auto numOut = static_cast<std::size_t>(e->numOutputs);
  const auto block = static_cast<std::size_t>(o.block);
  const bool replacing = (e->flags & vst2::effFlagsCanReplacing) != 0;

  std::vector<std::vector<float>> inBuffers(numIn, std::vector<float>(block));
  std::vector<std::vector<float>> outBuffers(numOut, std::vector<float>(block));
  std::vector<float*> inPtrs(numIn), outPtrs(numOut);
  for (std::size_t c = 0; c < numIn; ++c) inPtrs[c] = inBuffers[c].data();
  for (std::size_t c = 0; c < numOut; ++c) outPtrs[c] = outBuffers[c].data();

  // Written as it is rendered. An output that is the input itself is rendered
  // beside it and takes its place once it is whole.
  const bool replacesInput = sameFile(o.input, o.output);
  // Through a link the file itself is replaced, not the link.
  const std::string destination =
      replacesInput ? std::filesystem::canonical(o.output).string() : o.output;
  const std::string target = replacesInput ? partialName(destination) : destination;
  tools::WavFileWriter writer;
  std::string error;
  if (!writer.open(target, static_cast<std::int32_t>(numOut), rate, o.format, wanted, error)) {
    fail(kExitFailure, error);
  }
  std::vector<float> interleaved(block * numOut);
  InputFeed feed(input, o.input);

  ProgressBar progress(!o.quiet && stderrIsTerminal() &&
                           static_cast<double>(rendered) >= kProgressMinSeconds * rate,
                       rendered);
  float peak = 0.0f;
  for (std::size_t pos = 0; pos < rendered; pos += block) {
    const std::size_t n = std::min(block, rendered - pos);
    feed.next(inBuffers, n);
    if (!replacing) {
      for (auto& b : outBuffers) std::fill(b.begin(), b.end(), 0.0f);
      host.process(inPtrs.data(), outPtrs.data(), static_cast<vst2::int32>(n));
    } else {
      host.processReplacing(inPtrs.data(), outPtrs.data(), static_cast<vst2::int32>(n));
    }
    // The frames of this block that belong to the output: none of the latency
    // when compensating (the wanted length ends where the rendered one does).
    const std::size_t first = pos < skip ? std::min(skip - pos, n) : 0;
    const std::size_t count = n - first;
    for (std::size_t c = 0; c < numOut; ++c) {
      const float* from = outBuffers[c].data() + first;
      float* to = interleaved.data() + c;
      for (std::size_t i = 0; i < count; ++i) {
        to[i * numOut] = from[i];
        peak = std::max(peak, std::fabs(from[i]));
      }
    }
    writer.write(interleaved.data(), count);
    progress.update(pos + n);
  }
  progress.finish();
  host.suspend();
  host.close();

  if (!writer.finish(error)) fail(kExitFailure, error);
  if (replacesInput) {
    input.close();
    std::error_code ec;
    std::filesystem::rename(target, destination, ec);
    if (ec) {
      std::filesystem::remove(target, ec);
      fail(kExitFailure, "cannot write " + o.output + ": it could not replace the input");
    }
  }
  if (!o.quiet) {
    std::printf("%s: %zu frames (%.2f s), %zu channels, %d Hz, peak %s\n", o.output.c_str(),
                wanted, static_cast<double>(wanted) / rate, numOut, rate, peakText(peak).c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Failure does not derive from std::exception and needs its own handler. Anything else the
  // libraries throw, such as a failed allocation or a file system error, ends with exit code 1.
  try {
    return run(argc, argv);
  } catch (const Failure& f) {
    std::fprintf(stderr, "tarn-render: error: %s%s\n", f.message.c_str(),
                 f.code == kExitUsage ? " (see tarn-render --help)" : "");
    return f.code;
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "tarn-render: error: %s\n", ex.what());
    return kExitFailure;
  }
}
