// Bad files named by a restored state: directories, devices, FIFOs, links of
// every kind, sparse files of gigabytes, files whose chunk sizes lie. None may
// block, crash or disturb the response in force; a file that is refused leaves
// the sound exactly as an instance that never saw it.
#include <algorithm>
#include <cstdio>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/wav_builder.h"
#include "torture_host.h"

using namespace torture;
using namespace wavtest;

namespace {

// A file of `size` bytes that holds only `head`: the rest is a hole.
bool writeSparse(const std::string& path, const Bytes& head, std::int64_t size) {
  if (!writeFile(path, head)) return false;
  return truncate(path.c_str(), static_cast<off_t>(size)) == 0;
}

Bytes withDataSize(const Format& f, std::uint32_t declared, std::size_t present) {
  return riff({{"fmt ", fmtBody(f)}, {"data", Bytes(present, 0x11), declared}});
}

struct BadFile {
  std::string what;
  std::string path;
  bool refused;  // the response in force must stay, bit for bit
};

std::vector<BadFile> makeBadFiles(const Folder& folder) {
  std::vector<BadFile> files;
  const auto add = [&](const std::string& what, const std::string& path, bool refused) {
    files.push_back({what, path, refused});
  };
  const Format mono16{1, 1, 44100, 2, 16};
  add("the folder itself", folder.path().string(), true);
  add("a missing file", folder.file("missing.wav"), true);
  add("an empty name", "", true);
  for (const char* device : {"/dev/null", "/dev/zero", "/dev/urandom", "/dev/tty"})
    add(std::string("device ") + device, device, true);

  const std::string fifo = folder.file("fifo.wav");
  if (mkfifo(fifo.c_str(), 0600) == 0) add("a FIFO", fifo, true);
  const std::string loopA = folder.file("loop-a.wav"), loopB = folder.file("loop-b.wav");
  if (symlink(loopB.c_str(), loopA.c_str()) == 0 && symlink(loopA.c_str(), loopB.c_str()) == 0)
    add("a loop of links", loopA, true);
  const std::string dangling = folder.file("dangling.wav");
  if (symlink(folder.file("nowhere.wav").c_str(), dangling.c_str()) == 0)
    add("a dangling link", dangling, true);
  const std::string toFolder = folder.file("folder-link.wav");
  if (symlink(folder.path().c_str(), toFolder.c_str()) == 0) add("a link to a folder", toFolder, true);
  const std::string toFifo = folder.file("fifo-link.wav");
  if (symlink(fifo.c_str(), toFifo.c_str()) == 0) add("a link to a FIFO", toFifo, true);
  const std::string toDevice = folder.file("device-link.wav");
  if (symlink("/dev/zero", toDevice.c_str()) == 0) add("a link to a device", toDevice, true);

  const auto file = [&](const std::string& what, const std::string& name, const Bytes& image,
                        bool refused) {
    const std::string path = folder.file(name);
    if (writeFile(path, image)) add(what, path, refused);
  };
  file("an empty file", "empty.wav", {}, true);
  file("four bytes of RIFF", "riff4.wav", Bytes{'R', 'I', 'F', 'F'}, true);
  file("text", "text.wav", Bytes(100, 'x'), true);
  file("no data chunk", "nodata.wav", riff({{"fmt ", fmtBody(mono16)}}), true);
  file("no format chunk", "nofmt.wav", riff({{"data", Bytes(64, 1)}}), true);
  file("a format chunk larger than the file", "bigfmt.wav",
       riff({{"fmt ", fmtBody(mono16), 0xFFFFFFF0u}, {"data", Bytes(64, 1)}}), true);
  file("a chunk before the format that runs past the end", "runaway.wav",
       riff({{"LIST", Bytes(8, 0), 0x7FFFFFFFu}, {"fmt ", fmtBody(mono16)}, {"data", Bytes(64, 1)}}),
       true);
  file("three channels", "three.wav", wave({1, 3, 44100, 6, 16}, Bytes(258, 3)), true);
  file("five channels", "five.wav", wave({1, 5, 44100, 10, 16}, Bytes(260, 3)), true);
  file("no channels", "nochannels.wav", wave({1, 0, 44100, 0, 16}, Bytes(64, 3)), true);
  file("65535 channels", "manychannels.wav", wave({1, 65535, 44100, 65535 * 2 % 65536, 16}, Bytes(64, 3)),
       true);
  file("a rate of 0", "rate0.wav", wave({1, 1, 0, 2, 16}, Bytes(64, 3)), true);
  file("block alignment 0", "align0.wav", wave({1, 1, 44100, 0, 16}, Bytes(64, 3)), true);
  file("0 bits", "bits0.wav", wave({1, 1, 44100, 2, 0}, Bytes(64, 3)), true);
  file("an unknown encoding", "unknown.wav", wave({0x1234, 1, 44100, 2, 16}, Bytes(64, 3)), true);
  // Readable, though odd: they may replace the response, but must not disturb
  // the processing.
  file("a RIFF size of 0", "riff0.wav", riff({{"fmt ", fmtBody(mono16)}, {"data", Bytes(64, 1)}}, 0u),
       false);
  file("a data chunk that claims 4 GB", "claims4g.wav", withDataSize(mono16, 0xFFFFFFFFu, 64), false);
  file("an odd data size", "odd.wav", withDataSize(mono16, 63, 64), false);
  file("a rate of 4 GHz", "rate4g.wav", wave({1, 1, 0xFFFFFFFFu, 2, 16}, Bytes(64, 3)), false);
  file("a rate of 1 Hz", "rate1.wav", wave({1, 2, 1, 4, 16}, Bytes(4000, 9)), false);
  file("IMA ADPCM without its extra", "ima.wav", wave({0x11, 1, 22050, 256, 4}, Bytes(256, 3)), false);
  file("four channels (four paths)", "quad.wav", wave({1, 4, 44100, 8, 16}, Bytes(256, 3)), false);

  // Sparse files of gigabytes: a hole without a header, and a header whose data
  // chunk runs on into gigabytes of hole (read only up to the store's capacity).
  const std::string hole = folder.file("hole.wav");
  if (writeSparse(hole, {}, std::int64_t{3} << 30)) add("3 GB of hole", hole, true);
  const std::string deep = folder.file("deep.wav");
  if (writeSparse(deep, withDataSize({1, 2, 44100, 4, 16}, 0xFFFFFFF0u, 0), std::int64_t{5} << 30))
    add("a header before 5 GB of hole", deep, false);
  return files;
}

void render(Instance& p, Block& b, std::mt19937& rng, std::vector<float>& out) {
  std::uniform_real_distribution<float> noise(-0.6f, 0.6f);
  const std::size_t n = b.l.size();
  for (std::size_t i = 0; i < n; ++i) {
    b.l[i] = noise(rng);
    b.r[i] = noise(rng);
  }
  b.point(false);
  p.process(b.in, b.out, static_cast<vst2::int32>(n), true);
  out.assign(b.out[0], b.out[0] + n);
  out.insert(out.end(), b.out[1], b.out[1] + n);
}

TEST(TortureFiles, BadFilesNeitherBlockNorDisturbTheResponse) {
  TORTURE_REQUIRE_PLUGIN();
  Folder folder;
  const std::string good = folder.file("good.wav");
  ASSERT_TRUE(writeResponse(good, 20000));
  const std::vector<BadFile> bad = makeBadFiles(folder);
  ASSERT_GT(bad.size(), 30u);

  // A reference that only ever plays the good response, and an instance that
  // is offered every refused file between its blocks.
  Instance reference, p;
  ASSERT_TRUE(reference.ok() && p.ok());
  for (Instance* q : {&reference, &p}) {
    q->restorePath(good);
    q->resume();
  }
  Block b(4096);
  std::mt19937 rngA(3), rngB(3);
  std::vector<float> expected, actual;
  for (const BadFile& f : bad) {
    if (!f.refused) continue;
    SCOPED_TRACE(f.what);
    p.restorePath(f.path);
    render(reference, b, rngA, expected);
    render(p, b, rngB, actual);
    ASSERT_TRUE(sane(actual.data(), actual.size()));
    ASSERT_TRUE(expected == actual) << "the response in force changed";
  }

  // The readable oddities: whatever they load, processing stays sane, and the
  // good response comes back when its name does.
  for (const BadFile& f : bad) {
    if (f.refused) continue;
    SCOPED_TRACE(f.what);
    p.restorePath(f.path);
    render(p, b, rngB, actual);
    ASSERT_TRUE(sane(actual.data(), actual.size()));
  }
  p.restorePath(good);
  for (int i = 0; i < 8; ++i) {
    render(p, b, rngB, actual);
    ASSERT_TRUE(sane(actual.data(), actual.size()));
  }
}

// A FIFO that has a writer, which never writes, blocks any reader that opens
// it and reads: the name must be refused before that.
TEST(TortureFiles, FifoWithAWriterThatNeverWrites) {
  TORTURE_REQUIRE_PLUGIN();
  Folder folder;
  const std::string fifo = folder.file("held.wav");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  Instance p;
  ASSERT_TRUE(p.ok());
  p.restorePath(fifo);
  p.setRate(48000.0f);
  Block b(512);
  b.point(false);
  p.process(b.in, b.out, 512, true);
  EXPECT_TRUE(sane(b.out[0], 512));
  ::close(writer);
  ::close(reader);
}

}  // namespace
