// tarn-make-responses: writes the response library that comes with TARN.
//   tarn-make-responses DIR              DIR/<name>.wav for every response, stereo
//                                        24-bit PCM at 48 kHz
//   tarn-make-responses --measure [DIR]  a table of each response's reverberation
//                                        time at 500 Hz and 4 kHz (T30), measured on
//                                        the files in DIR, or on freshly made ones
// The files are the same on every run.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "tools/audiofile.h"
#include "tools/decay_time.h"
#include "tools/responses.h"

namespace {

int usage() {
  std::fputs("usage: tarn-make-responses DIR | --measure [DIR]\n", stderr);
  return 2;
}

int measure(const char* dir) {
  std::printf("%-14s %8s %8s %8s\n", "response", "seconds", "T60 500", "T60 4k");
  for (const tools::ResponseDesign& design : tools::responseLibrary()) {
    tools::AudioData data;
    if (dir) {
      std::string error;
      const std::string path = (std::filesystem::path(dir) / (design.name + ".wav")).string();
      if (!tools::readAudioFile(path, data, error)) {
        std::fprintf(stderr, "tarn-make-responses: %s: %s\n", path.c_str(), error.c_str());
        return 1;
      }
    } else {
      data = tools::makeResponse(design);
    }
    std::printf("%-14s %8.2f %8.2f %8.2f\n", design.name.c_str(),
                static_cast<double>(data.frames()) / data.sampleRate,
                tools::octaveDecayTime(data, 500.0), tools::octaveDecayTime(data, 4000.0));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc >= 2 && std::strcmp(argv[1], "--measure") == 0) {
      if (argc > 3) return usage();
      return measure(argc == 3 ? argv[2] : nullptr);
    }
    if (argc != 2 || argv[1][0] == '-') return usage();
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    for (const tools::ResponseDesign& design : tools::responseLibrary()) {
      std::string error;
      const std::string path = (dir / (design.name + ".wav")).string();
      if (!tools::writeWavFile(path, tools::makeResponse(design), tools::SampleFormat::s24, error)) {
        std::fprintf(stderr, "tarn-make-responses: %s: %s\n", path.c_str(), error.c_str());
        return 1;
      }
    }
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "tarn-make-responses: error: %s\n", ex.what());
    return 1;
  }
  return 0;
}
