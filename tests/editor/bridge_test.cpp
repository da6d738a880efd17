// The editor bridge on a real plug-in object with the headless back end: its states
// (never opened, open, hidden, closed) with getRect before and after, the mirror copy,
// a window that cannot be created, and an update racing a close on two threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "editor/platform/headless_backend.h"
#include "formats/vst2/plugin_editor.h"
#include "formats/vst2/aplugin.h"

namespace {

vst2::intptr testHost(vst2::AEffect*, std::int32_t opcode, std::int32_t, vst2::intptr, void*,
                      float) {
  return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

void* const kParent = reinterpret_cast<void*>(0x5150);

// A plug-in whose editor is a bridge on the headless back end.
struct Bridge : ::testing::Test {
  APluginEditor* bridge = nullptr;
  platform::HeadlessBackend* backend = nullptr;
  std::unique_ptr<APlugin> plugin = std::make_unique<APlugin>(testHost, [this](APlugin& p) {
    auto headless = std::make_unique<platform::HeadlessBackend>();
    backend = headless.get();
    bridge = new APluginEditor(p, std::move(headless));
    return bridge;
  });

  std::pair<int, int> rect() {
    vst2::ERect* r = nullptr;
    EXPECT_TRUE(bridge->getRect(&r));
    EXPECT_NE(r, nullptr);
    EXPECT_EQ(r->top, 0);
    EXPECT_EQ(r->left, 0);
    return {r->right, r->bottom};
  }
};

TEST_F(Bridge, StatesFromNeverOpenedToClosedAndBack) {
  struct Expect {
    bool window, visible, editorClosed;
    int openCount, width, height;
  };
  auto check = [&](const char* state, Expect e) {
    SCOPED_TRACE(state);
    EXPECT_EQ(bridge->window() != nullptr, e.window);
    if (bridge->window()) {
      EXPECT_EQ(bridge->window()->Visible(), e.visible);
    }
    EXPECT_EQ(plugin->editorClosed(), e.editorClosed);
    EXPECT_EQ(bridge->openCount(), e.openCount);
    EXPECT_EQ(rect(), std::make_pair(e.width, e.height));
  };

  check("never opened", {false, false, false, 0, 432, 360});
  ASSERT_TRUE(bridge->open(kParent));
  check("open", {true, true, false, 1, 736, 464});
  EXPECT_EQ(bridge->parentWindow(), kParent);
  EXPECT_EQ(backend->window()->parent(), kParent);
  EXPECT_NE(bridge->window()->Host(), nullptr);
  EXPECT_EQ(bridge->window()->TimerTicks(), 1);  // the timer handler ran once at open

  ASSERT_TRUE(bridge->open(kParent));
  check("opened twice", {true, true, false, 2, 736, 464});
  EXPECT_EQ(backend->createdCount(), 1);  // the same window, shown again

  bridge->close();
  check("hidden", {true, false, false, 1, 736, 464});
  bridge->close();
  check("closed", {false, false, true, 0, 432, 360});
  EXPECT_EQ(backend->destroyedCount(), 1);
  EXPECT_EQ(bridge->parentWindow(), nullptr);
  bridge->close();
  check("closed again", {false, false, true, 0, 432, 360});

  ASSERT_TRUE(bridge->open(kParent));
  check("open anew", {true, true, false, 1, 736, 464});
  EXPECT_EQ(backend->createdCount(), 2);  // a fresh window
}

TEST_F(Bridge, CloseWithoutOpenMarksTheEditorClosed) {
  bridge->close();
  EXPECT_EQ(bridge->openCount(), 0);
  EXPECT_TRUE(plugin->editorClosed());
  EXPECT_EQ(backend->createdCount(), 0);
}

TEST_F(Bridge, DispatcherOpcodesReachTheBridge) {
  vst2::AEffect* e = plugin->getAeffect();
  vst2::ERect* r = nullptr;
  EXPECT_EQ(e->dispatcher(e, vst2::effEditGetRect, 0, 0, &r, 0.0f), 1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->right, 432);
  EXPECT_EQ(e->dispatcher(e, vst2::effEditOpen, 0, 0, kParent, 0.0f), 1);
  EXPECT_EQ(e->dispatcher(e, vst2::effEditGetRect, 0, 0, &r, 0.0f), 1);
  EXPECT_EQ(r->right, 736);
  EXPECT_EQ(r->bottom, 464);
  const int pumps = backend->window()->pumpCount();
  e->dispatcher(e, vst2::effEditIdle, 0, 0, nullptr, 0.0f);
  EXPECT_EQ(backend->window()->pumpCount(), pumps + 1);
  e->dispatcher(e, vst2::effEditClose, 0, 0, nullptr, 0.0f);
  EXPECT_EQ(backend->window(), nullptr);
  EXPECT_TRUE(plugin->editorClosed());
}

// Every mirror field holds the plug-in's cell of the same name.
void expectMirrorMatches(const ParameterMirror& m, APlugin& p) {
  EXPECT_EQ(m.dry.load(), p.getParameter(0));
  EXPECT_EQ(m.wet.load(), p.getParameter(1));
  EXPECT_EQ(m.attackLevel.load(), p.getParameter(4));
  EXPECT_EQ(m.attackTime.load(), p.getParameter(5));
  EXPECT_EQ(m.envelope.load(), p.getParameter(6));
  EXPECT_EQ(m.length.load(), p.getParameter(7));
  EXPECT_EQ(m.delay.load(), p.getParameter(8));
  EXPECT_EQ(m.stereoRouting.load(), p.getParameter(12));
  EXPECT_EQ(m.stereo.load(), p.getParameter(13));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m.eqValues[static_cast<std::size_t>(i)].load(), p.getParameter(16 + i)) << i;
  EXPECT_EQ(m.bypass.load(), p.getParameter(41));
  EXPECT_EQ(m.muteDry.load(), p.getParameter(42));
  EXPECT_EQ(m.autogain.load(), p.getParameter(43));
}

TEST_F(Bridge, MirrorFollowsEveryParameterWriteWhileOpenOrHidden) {
  ASSERT_TRUE(bridge->open(kParent));
  expectMirrorMatches(bridge->window()->Mirror(), *plugin);
  // Distinct values everywhere the mirror looks, so that a swapped field shows.
  const int indices[] = {0, 1, 4, 5, 6, 7, 8, 12, 13, 16, 17, 20, 25, 31, 41, 42, 43};
  float v = 0.03f;
  for (int i : indices) {
    plugin->setParameter(i, v);
    v += 0.05f;
  }
  expectMirrorMatches(bridge->window()->Mirror(), *plugin);
  EXPECT_NEAR(bridge->window()->Mirror().wet.load(), 0.08f, 1e-6f);

  ASSERT_TRUE(bridge->open(kParent));
  bridge->close();  // hidden: still copied
  plugin->setParameter(1, 0.9f);
  EXPECT_EQ(bridge->window()->Mirror().wet.load(), plugin->getParameter(1));

  bridge->close();
  plugin->setParameter(1, 0.2f);  // no window: nothing to copy, nothing breaks
  bridge->update();
  EXPECT_EQ(bridge->window(), nullptr);
}

// A set on another thread (the host's audio thread, say) while the user-interface thread
// holds the window's lock returns without waiting; the copy it could not make is made at
// the window's next timer tick.
TEST_F(Bridge, AnUpdateThatFindsTheLockTakenNeverWaitsAndTheNextTickCopies) {
  ASSERT_TRUE(bridge->open(kParent));
  {
    auto lock = bridge->holdWindowLock();
    std::promise<void> returned;
    std::thread audio([&] {
      plugin->setParameter(0, 0.25f);
      returned.set_value();
    });
    // Awaited while the lock is still held: a set that waited for it would not return
    // until the lock is given up (the generous bound only keeps a failure from hanging).
    const bool done = returned.get_future().wait_for(std::chrono::seconds(60)) ==
                      std::future_status::ready;
    EXPECT_TRUE(done) << "the set waited for the editor's lock";
    lock.unlock();
    audio.join();
  }
  EXPECT_NE(bridge->window()->Mirror().dry.load(), 0.25f);
  backend->window()->stepTimer();
  EXPECT_EQ(bridge->window()->Mirror().dry.load(), 0.25f);
  expectMirrorMatches(bridge->window()->Mirror(), *plugin);
}

TEST_F(Bridge, AProgramChangeWhileOpenEndsInTheMirror) {
  ASSERT_TRUE(bridge->open(kParent));
  plugin->program().setSlot(1, 0.7f);   // Wet
  plugin->program().setSlot(20, 0.3f);  // an EQ cell
  plugin->setProgram(0);
  EXPECT_EQ(bridge->window()->Mirror().wet.load(), 0.7f);
  EXPECT_EQ(bridge->window()->Mirror().eqValues[4].load(), 0.3f);
  expectMirrorMatches(bridge->window()->Mirror(), *plugin);
}

TEST_F(Bridge, AWindowThatCannotBeCreatedLeavesTheStateAlone) {
  backend->failNextCreate();
  EXPECT_FALSE(bridge->open(kParent));
  EXPECT_EQ(bridge->openCount(), 0);
  EXPECT_EQ(bridge->window(), nullptr);
  EXPECT_EQ(bridge->parentWindow(), nullptr);
  EXPECT_EQ(rect(), std::make_pair(432, 360));
  EXPECT_TRUE(bridge->open(kParent));
  EXPECT_EQ(bridge->openCount(), 1);
}

TEST_F(Bridge, DestroyedWithAWindowMarksTheEditorClosed) {
  ASSERT_TRUE(bridge->open(kParent));
  plugin->setEditor(nullptr);
  delete bridge;
  EXPECT_TRUE(plugin->editorClosed());
}

TEST_F(Bridge, UpdatesFromAHostThreadRaceOpenAndClose) {
  std::atomic<bool> stop{false};
  std::atomic<int> writes{0};
  std::thread automation([&] {
    float v = 0.0f;
    while (!stop.load()) {
      plugin->setParameter(1, v);   // Wet
      plugin->setParameter(16, v);  // an EQ cell
      v = v > 0.99f ? 0.0f : v + 0.01f;
      writes.fetch_add(1);
    }
  });
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(bridge->open(kParent));
    if (i % 3 == 0) {
      ASSERT_TRUE(bridge->open(kParent));
      bridge->close();
    }
    bridge->close();
  }
  // Let the writer run against an open window for a while too.
  ASSERT_TRUE(bridge->open(kParent));
  const int start = writes.load();
  while (writes.load() < start + 1000) std::this_thread::yield();
  stop.store(true);
  automation.join();
  bridge->update();
  expectMirrorMatches(bridge->window()->Mirror(), *plugin);
  bridge->close();
  EXPECT_EQ(backend->createdCount(), 301);
  EXPECT_EQ(backend->destroyedCount(), 301);
}

}  // namespace
