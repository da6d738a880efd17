// The bundle's factory presets: one for each room of the response library, with the
// settings that suit it. The .ttl generator writes them for both plug-ins; a preset sets
// every control port (the ones not listed here at their defaults) and names its response.
//
// How a preset names its file: by a path relative to the bundle, responses/NAME.wav,
// which the host resolves against the folder the preset was read from. The build puts
// the library's files into the bundle's responses/ folder, so that a bundle copied out
// of a build tree takes them along; an installed bundle has a link there to the
// installed library (share/tarn/responses of its prefix). Where neither is found (a
// bundle copied away from its install), the plug-in looks for the file by its name in
// the response folders, the installed library among them.
//
// Threads: plain data; any thread.
#pragma once

#include <cstddef>
#include <string>

#include "formats/lv2/ports.h"

namespace tarn::lv2 {

inline constexpr const char* kPresetsFile = "presets.ttl";
inline constexpr const char* kBundleResponses = "responses";

struct Lv2Preset {
  const char* symbol;  // the last part of the preset's URI
  const char* label;
  const char* file;  // in the response library
  // Port values in the ports' units; every other port at its default.
  float wetDb;
  float predelayMs;
  float stereoIr;  // %
};

inline constexpr Lv2Preset kPresets[] = {
    {"small-room", "Small Room", "small-room.wav", -8.0f, 2.0f, 100.0f},
    {"studio", "Studio", "studio.wav", -8.0f, 5.0f, 100.0f},
    {"chamber", "Chamber", "chamber.wav", -8.0f, 8.0f, 100.0f},
    {"hall", "Hall", "hall.wav", -6.0f, 18.0f, 100.0f},
    {"large-church", "Large Church", "large-church.wav", -6.0f, 25.0f, 100.0f},
    {"plate", "Plate", "plate.wav", -8.0f, 0.0f, 90.0f},
};

// The preset's URI, below its plug-in's.
inline std::string presetUri(const Lv2Product& product, const Lv2Preset& preset) {
  return std::string(product.uri) + "#preset-" + preset.symbol;
}

// The value a preset gives a control port, in the port's unit.
inline float presetPortValue(const Lv2Preset& preset, const ControlPort& port) {
  switch (port.parameter) {
    case param::Wet:
      return preset.wetDb;
    case param::Delay:
      return preset.predelayMs;
    case param::Stereo:
      return preset.stereoIr;
    default:
      return portValue(port.unit, normalisedDefault(port));
  }
}

}  // namespace tarn::lv2
