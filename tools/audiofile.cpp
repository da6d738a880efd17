/*
 * Converts between audio files and interleaved floats. Reading goes through the wavio readers:
 * readWhole() serves both whole-file functions through a function pointer, while WavFileReader
 * keeps a stream and a reader open between calls and hands out successive pieces. Writing is done
 * here byte by byte: encodeHeader() lays out what precedes the samples and appendSamples()
 * converts them, for encodeWav() and WavFileWriter alike. The header holds the final sizes, so a
 * WavFileWriter needs its length in open(), then takes write() calls and is completed by finish().
 * Exceptions from the readers end here as false and a message.
 */
#include "tools/audiofile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <new>
#include <system_error>

#include "dsp/levels.h"
#include "wavio/responsereader.h"
#include "wavio/wavereader.h"
#include "wavio/wavestream.h"

namespace tools {

namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatIeeeFloat = 3;

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

// Low half first, so the bytes come out little-endian as RIFF wants: 0x12345678 is stored as 78 56
// 34 12.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

void putTag(std::vector<std::uint8_t>& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(tag[i]));
}

// NaN has to be replaced before the clamp: it compares false with both limits and would reach the
// integer cast, which is undefined for it. Infinities are caught by the clamp. Since -1 scales to
// -fullScale, 16-bit output spans -32767..32767 and -32768 does not occur.
std::int32_t toInteger(float sample, double fullScale) {
  double x = static_cast<double>(sample);
  if (std::isnan(x)) x = 0.0;
  if (x < -1.0) x = -1.0;
  if (x > 1.0) x = 1.0;
  return static_cast<std::int32_t>(roundHalfEven(x * fullScale));
}

std::uint16_t bytesPerSample(SampleFormat format) {
  switch (format) {
    case SampleFormat::s16:
      return 2;
    case SampleFormat::s24:
      return 3;
    case SampleFormat::f32:
      break;
  }
  return 4;
}

}  // namespace

// Matches exact lower-case names; `format` keeps its old value when the text is not recognised.
bool parseSampleFormat(const std::string& text, SampleFormat& format) {
  if (text == "f32") {
    format = SampleFormat::f32;
  } else if (text == "s16") {
    format = SampleFormat::s16;
  } else if (text == "s24") {
    format = SampleFormat::s24;
  } else {
    return false;
  }
  return true;
}

namespace {

// Uses the error_code overloads so that a failing query gives false rather than an exception; a
// directory is told apart from a missing path in the message. `error` is written only on failure.
bool isRegularFile(const std::string& path, std::string& error) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec)) return true;
  error = std::filesystem::exists(path, ec) ? "not a regular file" : "no such file";
  return false;
}

// The tag is four characters plus the terminating zero, hence the array of 5. A file shorter than
// four bytes fails the read and counts as no match.
bool startsWith(const std::string& path, const char (&tag)[5]) {
  std::ifstream in(path, std::ios::binary);
  char head[4] = {};
  return in.read(head, 4) && std::memcmp(head, tag, 4) == 0;
}

}  // namespace

namespace {

using WholeFileRead = std::vector<float> (*)(const std::string&, std::uint32_t&, std::int32_t&,
                                             std::int32_t&, std::int32_t);

bool readWhole(WholeFileRead readFile, const std::string& path, AudioData& data,
               std::string& error) {
  if (!isRegularFile(path, error)) return false;
  try {
    std::uint32_t rate = 0;
    std::int32_t channels = 0;
    std::int32_t count = 0;
    // Default arguments are not available through a function pointer, so the frame limit is passed
    // explicitly. The samples are replaced before the checks below, so `data` is meaningful only
    // after a true return.
    data.samples = readFile(path, rate, channels, count, TPCMWaveReader::kAllFrames);
    if (channels <= 0 || count < 0 || rate == 0 ||
        rate > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
      error = "no audio in the file";
      return false;
    }
    // The cast cannot turn negative, because rates above the int32 maximum were refused above.
    data.sampleRate = static_cast<std::int32_t>(rate);
    data.channels = channels;
    // `count` is in values, not frames; this cuts it to whole frames, so 7 values in 2 channels
    // become 3 * 2 = 6. If the reader returned fewer values than `count`, the gap is filled with
    // zeros.
    data.samples.resize(static_cast<std::size_t>(count) / static_cast<std::size_t>(channels) *
                        static_cast<std::size_t>(channels));
    return true;
  } catch (const std::bad_alloc&) {
    error = "too large to read";
  } catch (const std::exception& ex) {
    error = ex.what();
  }
  return false;
}

}  // namespace

bool readAudioFile(const std::string& path, AudioData& data, std::string& error) {
  return readWhole(&ReadWaveFile, path, data, error);
}

bool readResponseFile(const std::string& path, AudioData& data, std::string& error) {
  return readWhole(&ReadResponseFile, path, data, error);
}

// Defined here because the header only forward-declares the stream and reader types, and
// unique_ptr needs the complete types to delete them.
WavFileReader::WavFileReader() = default;
WavFileReader::~WavFileReader() = default;

bool WavFileReader::open(const std::string& path, std::string& error) {
  // The reader was built on a reference to the stream, so it goes first, here and wherever both
  // are released.
  reader_.reset();
  stream_.reset();
  if (!isRegularFile(path, error)) return false;
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  // Beyond 4 GiB the sizes in a RIFF header no longer tell where the audio ends;
  // the reader would take the first 4 GiB of it for the whole.
  if (!ec && size > std::numeric_limits<std::uint32_t>::max()) {
    error = "larger than 4 GiB, more than a WAV file can describe";
    return false;
  }
  try {
    stream_ = std::make_unique<TFileWaveStream>(path);
    // The reader refers to *stream_, so the stream has to stay in place for as long as the reader
    // is used.
    reader_ = std::make_unique<TPCMWaveReader>(*stream_);
    const std::uint32_t rate = stream_->Format().nSamplesPerSec;
    channels_ = stream_->Format().nChannels;
    if (channels_ <= 0 || rate == 0 ||
        rate > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
      error = "no audio in the file";
      reader_.reset();
      stream_.reset();
      return false;
    }
    sampleRate_ = static_cast<std::int32_t>(rate);
    frames_ = static_cast<std::size_t>(reader_->PCMLength);
    done_ = 0;
    return true;
  } catch (const std::exception& ex) {
    error = ex.what();
    // The 64-bit form of the format, which this reader does not take.
    if (startsWith(path, "RF64")) error = "an RF64 file, which is not read (only RIFF WAVE files)";
  }
  // Reached after an exception, possibly with the stream already created and only the reader
  // missing.
  reader_.reset();
  stream_.reset();
  return false;
}

bool WavFileReader::read(std::vector<float>& interleaved, std::size_t frames, std::string& error) {
  // Needs a successful open(). done_ never passes frames_, so the subtraction cannot wrap: with
  // 1000 frames, 900 of them done, a request for 256 becomes 100.
  frames = std::min(frames, frames_ - done_);
  try {
    // The reader's values for a piece are those of the whole file at that place;
    // it never delivers more than asked.
    interleaved = reader_->ReadAllFloat(static_cast<std::int32_t>(frames));
    // A short delivery is padded with silence and still counted in full, so the pieces add up to
    // frames(). After an exception done_ has not moved.
    interleaved.resize(frames * static_cast<std::size_t>(channels_), 0.0f);
    done_ += frames;
    if (done_ == frames_) stream_->Close();
    return true;
  } catch (const std::exception& ex) {
    error = ex.what();
  }
  return false;
}

void WavFileReader::close() {
  reader_.reset();
  stream_.reset();
}

namespace {

// Computed in 64 bits so that checkSize() sees the real size: 1,000,000,000 stereo float frames
// are 8,000,000,000 bytes, which would wrap in 32. The pad byte is not included.
std::uint64_t dataBytesOf(std::int32_t channels, std::size_t frames, SampleFormat format) {
  return static_cast<std::uint64_t>(frames) * static_cast<std::uint64_t>(channels) *
         bytesPerSample(format);
}

// Everything before the samples: RIFF header, format chunk, for float a fact
// chunk (non-PCM formats carry it and the extension size field), the data header.
std::vector<std::uint8_t> encodeHeader(std::int32_t channelCount, std::int32_t rate,
                                       SampleFormat format, std::size_t frames) {
  const std::uint16_t width = bytesPerSample(format);
  const auto channels = static_cast<std::uint16_t>(channelCount);
  const auto dataBytes = static_cast<std::uint32_t>(dataBytesOf(channelCount, frames, format));
  const bool isFloat = format == SampleFormat::f32;
  const std::uint32_t fmtBytes = isFloat ? 18 : 16;
  // The whole fact chunk, 8 bytes of chunk header and a 4-byte value, whereas fmtBytes counts the
  // chunk body alone.
  const std::uint32_t factBytes = isFloat ? 12 : 0;
  const std::uint32_t pad = dataBytes & 1;

  std::vector<std::uint8_t> out;
  putTag(out, "RIFF");
  // Counts everything after this field, pad included, while the data chunk declares its size
  // without the pad. Three mono s24 frames have 9 data bytes and 1 pad, giving 4 + 24 + 0 + 18 =
  // 46 here and 9 there.
  put32(out, 4 + (8 + fmtBytes) + factBytes + (8 + dataBytes + pad));
  putTag(out, "WAVE");
  putTag(out, "fmt ");
  put32(out, fmtBytes);
  put16(out, isFloat ? kFormatIeeeFloat : kFormatPcm);
  put16(out, channels);
  put32(out, static_cast<std::uint32_t>(rate));
  // Bytes per second: 48000 Hz, 2 channels and 4 bytes make 384000.
  put32(out, static_cast<std::uint32_t>(rate) * channels * width);
  put16(out, static_cast<std::uint32_t>(channels * width));
  put16(out, static_cast<std::uint32_t>(width * 8));
  if (isFloat) {
    // Size of the format extension, which is empty.
    put16(out, 0);
    putTag(out, "fact");
    put32(out, 4);
    // Frames per channel, not the number of interleaved values.
    put32(out, static_cast<std::uint32_t>(frames));
  }
  putTag(out, "data");
  put32(out, dataBytes);
  return out;
}

// `count` is in values, so callers multiply frames by channels. Bytes are produced by shifts,
// which makes the result little-endian on any host.
void appendSamples(std::vector<std::uint8_t>& out, const float* samples, std::size_t count,
                   SampleFormat format) {
  const std::size_t width = bytesPerSample(format);
  const std::size_t start = out.size();
  out.resize(start + count * width);
  std::uint8_t* p = out.data() + start;
  switch (format) {
    case SampleFormat::f32:
      for (std::size_t i = 0; i < count; ++i, p += 4) {
        std::uint32_t u = 0;
        // Floats keep their exact bit pattern: no clamping, and NaN passes through.
        std::memcpy(&u, &samples[i], 4);
        for (int b = 0; b < 4; ++b) p[b] = static_cast<std::uint8_t>(u >> (8 * b));
      }
      break;
    case SampleFormat::s16:
      for (std::size_t i = 0; i < count; ++i, p += 2) {
        // Conversion to unsigned yields the two's complement bits: -1.0 becomes -32767, or
        // 0xFFFF8001, stored as 01 80.
        const auto u = static_cast<std::uint32_t>(toInteger(samples[i], 32767.0));
        p[0] = static_cast<std::uint8_t>(u);
        p[1] = static_cast<std::uint8_t>(u >> 8);
      }
      break;
    case SampleFormat::s24:
      for (std::size_t i = 0; i < count; ++i, p += 3) {
        const auto u = static_cast<std::uint32_t>(toInteger(samples[i], 8388607.0));
        p[0] = static_cast<std::uint8_t>(u);
        p[1] = static_cast<std::uint8_t>(u >> 8);
        p[2] = static_cast<std::uint8_t>(u >> 16);
      }
      break;
  }
}

bool checkSize(const std::string& path, std::int32_t channels, std::size_t frames,
               SampleFormat format, std::string& error) {
  // The channel field of the format chunk has 16 bits.
  if (channels <= 0 || channels > 65535) {
    error = "cannot write " + path + ": no channels";
    return false;
  }
  // The margin of 64 leaves room for what the RIFF size adds to the data, at most 50 bytes (float:
  // 4 + 26 + 12 + 8), so that field cannot wrap either.
  if (dataBytesOf(channels, frames, format) > std::numeric_limits<std::uint32_t>::max() - 64) {
    error = "cannot write " + path + ": more than 4 GiB of audio";
    return false;
  }
  return true;
}

}  // namespace

std::vector<std::uint8_t> encodeWav(const AudioData& data, SampleFormat format) {
  std::vector<std::uint8_t> out = encodeHeader(data.channels, data.sampleRate, format, data.frames());
  // Counting by frames() leaves out values after the last whole frame: 5 values in 2 channels
  // write 4.
  appendSamples(out, data.samples.data(), data.frames() * static_cast<std::size_t>(data.channels),
                format);
  if (dataBytesOf(data.channels, data.frames(), format) & 1) out.push_back(0);
  return out;
}

WavFileWriter::~WavFileWriter() {
  // The stream is open only between open() and finish() or abandon(), so a completed file is not
  // touched.
  if (out_.is_open()) abandon();
}

bool WavFileWriter::open(const std::string& path, std::int32_t channels, std::int32_t sampleRate,
                         SampleFormat format, std::size_t frames, std::string& error) {
  // Checked before the file is opened, because opening truncates: a refused length leaves an
  // existing file as it was.
  if (!checkSize(path, channels, frames, format, error)) return false;
  out_.open(path, std::ios::binary | std::ios::trunc);
  if (!out_) {
    error = "cannot create " + path;
    return false;
  }
  path_ = path;
  channels_ = channels;
  format_ = format;
  frames_ = frames;
  written_ = 0;
  const std::vector<std::uint8_t> header = encodeHeader(channels, sampleRate, format, frames);
  // A failed write is not reported here; the stream keeps its error state until finish() looks at
  // it.
  out_.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
  return true;
}

void WavFileWriter::write(const float* interleaved, std::size_t frames) {
  frames = std::min(frames, frames_ - written_);
  // clear() keeps the capacity, so pieces of similar size reuse one allocation.
  buffer_.clear();
  appendSamples(buffer_, interleaved, frames * static_cast<std::size_t>(channels_), format_);
  out_.write(reinterpret_cast<const char*>(buffer_.data()), static_cast<std::streamsize>(buffer_.size()));
  written_ += frames;
}

bool WavFileWriter::finish(std::string& error) {
  // The header already promises frames_ frames, so a shorter file would contradict its own sizes.
  if (written_ != frames_) {
    error = "cannot write " + path_ + ": " + std::to_string(frames_ - written_) + " frames missing";
    abandon();
    return false;
  }
  if (dataBytesOf(channels_, frames_, format_) & 1) out_.put(0);
  // Closing flushes what is still buffered, so the state is tested only afterwards; it then covers
  // this flush and the earlier writes.
  out_.close();
  if (!out_) {
    error = "cannot write " + path_;
    std::error_code ec;
    std::filesystem::remove(path_, ec);
    return false;
  }
  return true;
}

// Closes first, since Windows does not normally delete an open file. path_ outlives finish(), so
// calling this on a completed writer deletes the finished file. A failed removal is ignored.
void WavFileWriter::abandon() {
  out_.close();
  std::error_code ec;
  std::filesystem::remove(path_, ec);
}

bool writeWavFile(const std::string& path, const AudioData& data, SampleFormat format,
                  std::string& error) {
  WavFileWriter writer;
  if (!writer.open(path, data.channels, data.sampleRate, format, data.frames(), error)) return false;
  writer.write(data.samples.data(), data.frames());
  return writer.finish(error);
}

}  // namespace tools
