// The adapter itself, beside its instance: which thread's slow work is posted to the
// worker and which is done in the call, as the host tells it (thread-check, render mode)
// or as the instance finds it (the thread that processes).
#include <gtest/gtest.h>

#include "clap_test_host.h"
#include "formats/clap/clap_plugin.h"
#include "plugin/parameters.h"

using namespace claptest;
namespace param = tarn::param;

namespace {

const char* const kNoFeatures[] = {nullptr};
const clap_plugin_descriptor_t kDescriptor{CLAP_VERSION, "test", "test", "", "",
                                           "",           "",     "1",    "", kNoFeatures};
const tarn::clap::TClapProduct kProduct{&kDescriptor, EngineKind::Uniform};

// One block with a shaping change (a preparation) on the audio thread; how many jobs the
// instance's worker ran for it.
std::int64_t workerJobsForAShapingChange(bool threadCheck, bool offline) {
  Host host;
  host.withThreadCheck(threadCheck);
  auto* adapter = new tarn::clap::TClapPlugin(host.table(), kProduct);
  const clap_plugin_t* p = adapter->plugin();
  EXPECT_TRUE(p->init(p));
  if (offline) {
    const auto* render =
        static_cast<const clap_plugin_render_t*>(p->get_extension(p, CLAP_EXT_RENDER));
    EXPECT_TRUE(render->set(p, CLAP_RENDER_OFFLINE));
  }
  EXPECT_TRUE(p->activate(p, 44100.0, 1, 256));
  // The first block marks the processing thread; the second carries the change.
  std::vector<float> l(256, 0.1f), r(256, 0.1f), ol(256), orr(256);
  float* inPtr[2] = {l.data(), r.data()};
  float* outPtr[2] = {ol.data(), orr.data()};
  clap_audio_buffer_t inBuf{inPtr, nullptr, 2, 0, 0}, outBuf{outPtr, nullptr, 2, 0, 0};
  EventList none, change, ignored;
  change.value(100, param::Length, 0.4);
  Instance::onAudio([&] {
    p->start_processing(p);
    for (EventList* events : {&none, &change}) {
      clap_process_t pr{};
      pr.steady_time = -1;
      pr.frames_count = 256;
      pr.audio_inputs = &inBuf;
      pr.audio_outputs = &outBuf;
      pr.audio_inputs_count = pr.audio_outputs_count = 1;
      pr.in_events = events->input();
      pr.out_events = ignored.output();
      EXPECT_EQ(p->process(p, &pr), CLAP_PROCESS_CONTINUE);
    }
    p->stop_processing(p);
  });
  adapter->instance().finishPendingWork();
  const std::int64_t jobs = adapter->instance().workerJobs();
  EXPECT_EQ(adapter->instance().value(param::Length), 0.4f);
  p->deactivate(p);
  p->destroy(p);
  return jobs;
}

}  // namespace

TEST(ClapAdapter, SlowWorkOnTheAudioThreadIsPostedUnlessTheHostRendersOffline) {
  EXPECT_GT(workerJobsForAShapingChange(true, false), 0);
  EXPECT_GT(workerJobsForAShapingChange(false, false), 0);
  EXPECT_EQ(workerJobsForAShapingChange(true, true), 0);
  EXPECT_EQ(workerJobsForAShapingChange(false, true), 0);
}
