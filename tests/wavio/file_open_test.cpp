// Opening a file by name: only regular files are read, and nothing that a name
// can lead to (a FIFO, a device, a directory, a link) blocks the caller, even
// when the name is swapped for a FIFO while it is being opened.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/wavio/wavio_test_support.h"
#include "wavio/fileplatform.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace wavtest;

namespace {

TEST(FileOpen, RegularFilesOpenAndNothingElseDoes) {
  const std::string good = std::string(TARN_FIXTURE_DIR) + "/wavio/a-law.ref.wav";
  std::FILE* file = nullptr;
  std::int64_t size = -1;
  ASSERT_EQ(openRegularFile(good, file, size), OpenResult::Opened);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(size, static_cast<std::int64_t>(readBytes(good).size()));
  std::fclose(file);

  std::vector<std::string> refused = {"", (tempDir() / "open-missing.wav").string(),
                                      tempDir().string()};
#if defined(_WIN32)
  refused.push_back("NUL");
  refused.push_back("\\\\.\\pipe\\tarn-no-such-pipe");
#else
  refused.push_back("/dev/null");
  refused.push_back("/dev/zero");
  const std::string fifo = (tempDir() / "open-fifo.wav").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  refused.push_back(fifo);
  const std::string fifoLink = (tempDir() / "open-fifo-link.wav").string();
  ASSERT_EQ(symlink(fifo.c_str(), fifoLink.c_str()), 0);
  refused.push_back(fifoLink);
  const std::string goodLink = (tempDir() / "open-good-link.wav").string();
  ASSERT_EQ(symlink(good.c_str(), goodLink.c_str()), 0);
  EXPECT_TRUE(readFile(goodLink).ok);
#endif
  for (const std::string& path : refused) {
    EXPECT_EQ(openRegularFile(path, file, size), OpenResult::NoRegularFile) << path;
    EXPECT_EQ(file, nullptr) << path;
    EXPECT_EQ(readFile(path).error, "Error 24: Cannot open file.") << path;
  }
}

#if !defined(_WIN32)
// One thread reads a file by name while another keeps replacing that name,
// atomically, by a regular file and by a FIFO. Whatever the reader opens must
// be a regular file; a FIFO must be refused on its descriptor, not read. The
// replacing thread keeps opening the FIFO for writing without blocking, which
// releases a reader that an open or a read of the FIFO would otherwise hold
// forever; such a reader then sees the FIFO's end of file and fails with
// another message than the refusal.
TEST(FileOpen, NameSwappedForAFifoDuringTheOpenIsRefused) {
  const std::string path = (tempDir() / "swap.wav").string();
  const std::string master = writeTemp("swap-master.wav", pcm16({100, 200, 300, 400}));
  const std::string fifo = (tempDir() / "swap-fifo").string();
  const std::string next = (tempDir() / "swap-next").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(link(master.c_str(), next.c_str()), 0);
  ASSERT_EQ(rename(next.c_str(), path.c_str()), 0);

  std::atomic<bool> done{false};
  std::thread swapper([&] {
    bool toFifo = true;
    while (!done.load()) {
      const std::string& source = toFifo ? fifo : master;
      if (link(source.c_str(), next.c_str()) == 0) rename(next.c_str(), path.c_str());
      toFifo = !toFifo;
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
    }
  });
  int opened = 0;
  int refused = 0;
  std::string unexpected;
  for (int i = 0; i < 20000 && unexpected.empty(); ++i) {
    const ReadResult r = readFile(path);
    if (r.ok)
      ++opened;
    else if (r.error == "Error 24: Cannot open file.")
      ++refused;
    else
      unexpected = r.error;
  }
  done.store(true);
  swapper.join();
  EXPECT_EQ(unexpected, "") << "a FIFO was read as a file";
  EXPECT_GT(opened, 0);
  std::remove(path.c_str());
  std::remove(fifo.c_str());
}
#endif

}  // namespace
