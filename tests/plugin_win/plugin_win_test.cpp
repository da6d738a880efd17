// The plug-in binary as a host of its own architecture sees it: the entry point it
// exports, and a response restored through the file-name parameters from a path in
// the platform's own form, rendered through the convolution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

#include "formats/vst2/filename_codec.h"
#include "formats/vst2/vst2.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wav_builder.h"
#include "tools/vsthost.h"

namespace fs = std::filesystem;

namespace {

constexpr int kLatency = 16384;
constexpr int kFileNameCheckSum = 45;
constexpr int kFirstFileNameCell = 46;
constexpr int kDry = 0;

std::string pluginPath() {
  const char* p = std::getenv("TARN_PLUGIN");
  return p ? p : "";
}

// A folder of the test's own, with a blank in its name as response folders often
// have; removed at the end.
class ResponseFolder {
 public:
  ResponseFolder() { fs::create_directories(dir_); }
  // The path of `name` in the platform's preferred form.
  std::string path(const std::string& name) const { return (dir_ / name).make_preferred().string(); }

 private:
  testsupport::TempDir top_{"tarn plugin"};
  fs::path dir_ = top_.path() / "Impulse Responses";
};

// A stereo response of `frames` frames at 44100 Hz: one tap in each channel.
bool writeTwoTapResponse(const std::string& path, int frames, int tapLeft, float left, int tapRight,
                         float right) {
  std::vector<float> samples(static_cast<std::size_t>(frames) * 2, 0.0f);
  samples[static_cast<std::size_t>(tapLeft) * 2] = left;
  samples[static_cast<std::size_t>(tapRight) * 2 + 1] = right;
  return wavtest::writeFile(path, wavtest::float32(samples, 2, 44100));
}

// What a host does when it restores a project: the checksum, then the 127 cells.
void restoreFileName(vsthost::VstHost& host, const std::string& path) {
  host.setParameter(kFileNameCheckSum, tarn::fileNameChecksum(path));
  const auto cells = tarn::encodeFileName(path);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    host.setParameter(kFirstFileNameCell + static_cast<vst2::int32>(i), cells[i]);
  }
}

std::vector<std::vector<float>> renderImpulse(vsthost::VstHost& host, std::size_t frames,
                                              std::size_t block) {
  std::vector<float> left(frames, 0.0f), right(frames, 0.0f);
  left[0] = 1.0f;
  right[0] = 1.0f;
  std::vector<std::vector<float>> out(2, std::vector<float>(frames, 0.0f));
  for (std::size_t pos = 0; pos < frames; pos += block) {
    const std::size_t n = std::min(block, frames - pos);
    float* in[2] = {left.data() + pos, right.data() + pos};
    float* o[2] = {out[0].data() + pos, out[1].data() + pos};
    host.processReplacing(in, o, static_cast<vst2::int32>(n));
  }
  return out;
}

std::size_t peakIndex(const std::vector<float>& v) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < v.size(); ++i) {
    if (std::fabs(v[i]) > std::fabs(v[best])) best = i;
  }
  return best;
}

double energy(const std::vector<float>& v) {
  double e = 0.0;
  for (float s : v) e += static_cast<double>(s) * s;
  return e;
}

#if defined(_WIN32)
TEST(PluginBinaryWindows, ExportsMainOnly) {
  HMODULE dll = LoadLibraryA(pluginPath().c_str());
  ASSERT_NE(dll, nullptr) << pluginPath();
  EXPECT_NE(GetProcAddress(dll, "main"), nullptr);
  EXPECT_EQ(GetProcAddress(dll, "VSTPluginMain"), nullptr);
  EXPECT_EQ(GetProcAddress(dll, "_main"), nullptr);
  EXPECT_EQ(GetProcAddress(dll, "pluginMain"), nullptr);
  FreeLibrary(dll);
}
#endif

#if defined(_WIN32) && !defined(_WIN64) && defined(__GNUC__)
// 32-bit Windows hosts keep the stack aligned to 4 bytes only, while this compiler
// otherwise assumes 16 at every call. Calls into the plug-in through this thunk
// arrive with the stack pointer `skew` bytes off a 16-byte boundary; a function of
// the plug-in that kept SSE values on a stack it trusted to be aligned would fault.
struct SkewedCall {
  const void* function;
  std::uint32_t words[6];  // the arguments, each widened to one stack word
  std::uint32_t skew;      // 4, 8 or 12
};

void callSkewed(const SkewedCall& call) {
  __asm__ volatile(
      "movl %%esp, %%esi\n\t"
      "andl $-16, %%esp\n\t"
      "subl 28(%%edi), %%esp\n\t"
      "subl $8, %%esp\n\t"  // six words pushed plus these eight bytes: 32
      "pushl 24(%%edi)\n\t"
      "pushl 20(%%edi)\n\t"
      "pushl 16(%%edi)\n\t"
      "pushl 12(%%edi)\n\t"
      "pushl 8(%%edi)\n\t"
      "pushl 4(%%edi)\n\t"
      "call *(%%edi)\n\t"
      "movl %%esi, %%esp\n\t"
      :
      : "D"(&call)
      // Everything the callee may change besides the callee-saved registers.
      : "eax", "ecx", "edx", "esi", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5",
        "xmm6", "xmm7");
}

std::uint32_t word(const void* p) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }
std::uint32_t word(std::int32_t v) { return static_cast<std::uint32_t>(v); }
std::uint32_t word(float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

TEST(PluginBinaryWindows, WorksOnAStackAlignedToFourBytes) {
  ResponseFolder folder;
  const std::string path = folder.path("Skew.wav");
  ASSERT_TRUE(writeTwoTapResponse(path, 4000, 100, 0.5f, 1500, 0.5f));
  for (std::uint32_t skew : {4u, 8u, 12u}) {
    SCOPED_TRACE(skew);
    vsthost::VstHost host;
    std::string error;
    ASSERT_TRUE(host.load(pluginPath(), error)) << error;
    vst2::AEffect* e = host.effect();
    host.open();
    host.setSampleRate(44100.0f);
    host.setBlockSize(512);
    auto dispatch = [&](vst2::int32 opcode, vst2::int32 index, vst2::intptr value, float opt) {
      callSkewed({reinterpret_cast<const void*>(e->dispatcher),
                  {word(e), word(opcode), word(index), word(static_cast<std::int32_t>(value)),
                   word(static_cast<const void*>(nullptr)), word(opt)},
                  skew});
    };
    auto setParameter = [&](vst2::int32 index, float value) {
      callSkewed({reinterpret_cast<const void*>(e->setParameter), {word(e), word(index), word(value), 0, 0, 0},
                  skew});
    };
    dispatch(vst2::effSetSampleRate, 0, 0, 44100.0f);
    dispatch(vst2::effMainsChanged, 0, 1, 0.0f);
    setParameter(kDry, 0.0f);
    // The response is read, shaped and transformed inside this call sequence.
    setParameter(kFileNameCheckSum, tarn::fileNameChecksum(path));
    const auto cells = tarn::encodeFileName(path);
    for (std::size_t i = 0; i < cells.size(); ++i)
      setParameter(kFirstFileNameCell + static_cast<vst2::int32>(i), cells[i]);

    const std::size_t frames = kLatency + 8192 * 2 + 2048, block = 512;
    std::vector<float> left(frames, 0.0f), right(frames, 0.0f);
    left[0] = right[0] = 1.0f;
    std::vector<std::vector<float>> out(2, std::vector<float>(frames, 0.0f));
    for (std::size_t pos = 0; pos < frames; pos += block) {
      float* in[2] = {left.data() + pos, right.data() + pos};
      float* o[2] = {out[0].data() + pos, out[1].data() + pos};
      callSkewed({reinterpret_cast<const void*>(e->processReplacing),
                  {word(e), word(static_cast<const void*>(in)), word(static_cast<const void*>(o)),
                   word(static_cast<std::int32_t>(block)), 0, 0},
                  skew});
    }
    EXPECT_EQ(peakIndex(out[0]), static_cast<std::size_t>(kLatency + 100));
    EXPECT_EQ(peakIndex(out[1]), static_cast<std::size_t>(kLatency + 1500));
    host.close();
  }
}
#endif

#if defined(_WIN32)
// Delivers the window messages of this thread for `ms` milliseconds, as a host's
// user-interface loop does.
void pumpMessages(DWORD ms) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < ms) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    Sleep(5);
  }
}

LRESULT CALLBACK hostWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  return DefWindowProcA(hwnd, msg, wp, lp);
}

// The editor inside a host window: a child of the given window, 736 x 464, kept
// alive by its timer while the host pumps messages, and gone again after close.
TEST(PluginBinaryWindows, EditorOpensAsAChildOfTheHostWindow) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = hostWindowProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "TarnTestHostWindow";
  RegisterClassA(&wc);
  HWND parent = CreateWindowExA(0, wc.lpszClassName, "host", WS_OVERLAPPEDWINDOW, 0, 0, 900, 600,
                                nullptr, nullptr, wc.hInstance, nullptr);
  if (!parent) GTEST_SKIP() << "no desktop to create windows on (under wine: no X display)";
  ShowWindow(parent, SW_SHOW);

  vsthost::VstHost host;
  std::string error;
  ASSERT_TRUE(host.load(pluginPath(), error)) << error;
  host.open();
  host.setSampleRate(44100.0f);
  host.resume();

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(host.dispatch(vst2::effEditOpen, 0, 0, parent), 1);
    vst2::ERect* rect = nullptr;
    ASSERT_EQ(host.dispatch(vst2::effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right - rect->left, 736);
    EXPECT_EQ(rect->bottom - rect->top, 464);
    HWND child = GetWindow(parent, GW_CHILD);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(GetParent(child), parent);
    RECT client{};
    ASSERT_TRUE(GetClientRect(child, &client));
    EXPECT_EQ(client.right - client.left, 736);
    EXPECT_EQ(client.bottom - client.top, 464);
    EXPECT_TRUE(IsWindowVisible(child));
    // A few timer periods, and the parameter changes a host sends meanwhile.
    pumpMessages(150);
    host.setParameter(1, 0.25f);
    host.dispatch(vst2::effEditIdle);
    pumpMessages(150);
    EXPECT_TRUE(IsWindow(child));
    // The editor has painted its picture: a window left unpainted shows one colour.
    {
      HDC dc = GetDC(child);
      ASSERT_NE(dc, nullptr);
      std::vector<COLORREF> seen;
      for (int y = 8; y < 464; y += 57)
        for (int x = 8; x < 736; x += 91) {
          const COLORREF c = GetPixel(dc, x, y);
          EXPECT_NE(c, CLR_INVALID) << x << "," << y;
          if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
        }
      ReleaseDC(child, dc);
      EXPECT_GE(seen.size(), 2u);
    }
    host.dispatch(vst2::effEditClose);
    pumpMessages(20);
    EXPECT_FALSE(IsWindow(child));
    EXPECT_EQ(GetWindow(parent, GW_CHILD), nullptr);
  }
  host.close();
  DestroyWindow(parent);
  UnregisterClassA(wc.lpszClassName, wc.hInstance);
}
#endif

// Paths as the platform's hosts and file dialogs hand them over.
std::vector<std::string> pathForms(const std::string& preferred) {
  std::vector<std::string> forms = {preferred};
#if defined(_WIN32)
  std::string forward = preferred;
  std::replace(forward.begin(), forward.end(), '\\', '/');
  forms.push_back(forward);
#endif
  return forms;
}

TEST(PluginBinaryResponse, RestoredPathLoadsAndRenders) {
  ResponseFolder folder;
  const std::string preferred = folder.path("Two Taps.wav");
  ASSERT_TRUE(writeTwoTapResponse(preferred, 4000, 100, 0.5f, 1500, 0.5f));
#if defined(_WIN32)
  ASSERT_GE(preferred.size(), 3u);
  ASSERT_EQ(preferred.substr(1, 2), ":\\") << "a drive-letter path: " << preferred;
#endif
  for (const std::string& path : pathForms(preferred)) {
    SCOPED_TRACE(path);
    ASSERT_LE(path.size(), tarn::kFileNameLength);
    vsthost::VstHost host;
    std::string error;
    ASSERT_TRUE(host.load(pluginPath(), error)) << pluginPath() << ": " << error;
    host.open();
    host.setSampleRate(44100.0f);
    host.setBlockSize(512);
    host.resume();
    host.setParameter(kDry, 0.0f);
    restoreFileName(host, path);

    const std::size_t frames = kLatency + 8192 * 2 + 2048;
    const auto out = renderImpulse(host, frames, 512);
    EXPECT_EQ(peakIndex(out[0]), static_cast<std::size_t>(kLatency + 100));
    EXPECT_EQ(peakIndex(out[1]), static_cast<std::size_t>(kLatency + 1500));
    // Each channel is one tap: nearly all of its energy sits in the peak sample.
    for (std::size_t ch = 0; ch < 2; ++ch) {
      const float peak = out[ch][peakIndex(out[ch])];
      EXPECT_GT(peak, 0.0f);
      EXPECT_GT(static_cast<double>(peak) * peak, 0.99 * energy(out[ch])) << "channel " << ch;
    }
    EXPECT_NEAR(out[0][kLatency + 100], out[1][kLatency + 1500], 1e-4);
    host.close();
  }
}

// `utf8` in the form the platform's file functions take a name in: UTF-8 on Linux, the
// ANSI code page on Windows; empty where that code page cannot write it.
std::string platformName(const std::string& utf8) {
#if defined(_WIN32)
  const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                        static_cast<int>(utf8.size()), nullptr, 0);
  if (units <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), units);
  BOOL lossy = FALSE;
  const int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), units, nullptr,
                                        0, nullptr, &lossy);
  if (bytes <= 0 || lossy) return {};
  std::string narrow(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), units, narrow.data(), bytes,
                      nullptr, &lossy);
  return lossy ? std::string() : narrow;
#else
  return utf8;
#endif
}

// A response whose name goes beyond ASCII, handed over as the platform's hosts and
// dialogs hand names over: it loads from the file-name cells; the cells the plug-in
// holds afterwards (what a host saves with its project) name it byte for byte; and a
// fresh instance given those values, as a host restores them, sounds the same.
TEST(PluginBinaryResponse, ANameBeyondAsciiLoadsIsSavedInTheCellsAndRestores) {
  ResponseFolder folder;
  const char* const names[] = {
      "Kirche K\xc3\xb6ln.wav",              // a letter of Windows-1252
      "\xe5\xa4\xa7\xe5\x8e\x85.wav",          // two CJK characters
      "caf\xc3\xa9 \xc3\x9f \xe2\x82\xac.wav",    // the euro sign: 0x80 in Windows-1252
  };
  int tried = 0;
  for (const char* utf8 : names) {
    const std::string name = platformName(utf8);
    if (name.empty()) continue;  // a code page without these characters
    SCOPED_TRACE(utf8);
    ++tried;
    const std::string path = folder.path("") + name;
    const int tap = 100 + 50 * tried;
    ASSERT_TRUE(writeTwoTapResponse(path, 4000, tap, 0.5f, 1500, 0.5f));

    std::vector<float> saved(tarn::kFileNameCells + 1);
    std::vector<std::vector<float>> first;
    for (int instance = 0; instance < 2; ++instance) {
      vsthost::VstHost host;
      std::string error;
      ASSERT_TRUE(host.load(pluginPath(), error)) << error;
      host.open();
      host.setSampleRate(44100.0f);
      host.setBlockSize(512);
      host.resume();
      host.setParameter(kDry, 0.0f);
      if (instance == 0) {
        restoreFileName(host, path);
        for (std::size_t i = 0; i < saved.size(); ++i)
          saved[i] = host.getParameter(kFileNameCheckSum + static_cast<vst2::int32>(i));
        std::string cellsName;
        for (std::size_t k = 1; k < saved.size(); ++k) {
          const auto [a, b] = tarn::decodeFileNameCell(saved[k]);
          cellsName += a;
          cellsName += b;
        }
        EXPECT_EQ(tarn::trimFileName(cellsName.substr(0, tarn::kFileNameLength)), path);
        EXPECT_TRUE(tarn::fileNameChecksumMatches(tarn::padFileName(path), saved[0]));
      } else {
        // The project's values as a host restores them, in ascending order.
        for (std::size_t i = 0; i < saved.size(); ++i)
          host.setParameter(kFileNameCheckSum + static_cast<vst2::int32>(i), saved[i]);
      }
      const auto out = renderImpulse(host, kLatency + 8192 * 2 + 2048, 512);
      EXPECT_EQ(peakIndex(out[0]), static_cast<std::size_t>(kLatency + tap)) << instance;
      EXPECT_EQ(peakIndex(out[1]), static_cast<std::size_t>(kLatency + 1500)) << instance;
      if (instance == 0)
        first = out;
      else
        EXPECT_TRUE(out == first) << "the restored instance sounds as the first";
      host.close();
    }
  }
  RecordProperty("names_tried", tried);
  EXPECT_GE(tried, 1) << "no such name can be written here";
}

TEST(PluginBinaryResponse, MissingFileLoadsNothing) {
  ResponseFolder folder;
  vsthost::VstHost host;
  std::string error;
  ASSERT_TRUE(host.load(pluginPath(), error)) << error;
  host.open();
  host.setSampleRate(44100.0f);
  host.resume();
  host.setParameter(kDry, 0.0f);
  restoreFileName(host, folder.path("absent.wav"));
  const auto out = renderImpulse(host, kLatency + 8192 * 2, 1024);
  EXPECT_EQ(energy(out[0]) + energy(out[1]), 0.0);
  host.close();
}

}  // namespace
