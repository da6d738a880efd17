#include "plugin/worker.h"

#include <system_error>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <pthread.h>
#endif

std::uint64_t currentThreadTag() {
#if defined(_WIN32)
  // Read from the thread's own block; a thread of the host that the C runtime
  // never saw has one as well.
  return static_cast<std::uint64_t>(GetCurrentThreadId());
#else
  return static_cast<std::uint64_t>(pthread_self());
#endif
}

TWorker::TWorker(Job job) : job_(std::move(job)) {
#if defined(_WIN32)
  // Auto-reset: a post that comes before the worker waits is kept for the wait.
  wakeEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (!wakeEvent_) throw std::system_error(static_cast<int>(GetLastError()), std::system_category());
#endif
  thread_ = std::thread([this] { Run(); });
}

TWorker::~TWorker() {
  Stop();
#if defined(_WIN32)
  if (wakeEvent_) CloseHandle(static_cast<HANDLE>(wakeEvent_));
#endif
}

void TWorker::Wake() {
  wakeCount_.fetch_add(1, std::memory_order_acq_rel);
#if defined(_WIN32)
  SetEvent(static_cast<HANDLE>(wakeEvent_));
#else
  wakeCount_.notify_one();
#endif
}

void TWorker::Sleep(std::uint32_t seen) {
#if defined(_WIN32)
  if (wakeCount_.load(std::memory_order_acquire) == seen)
    WaitForSingleObject(static_cast<HANDLE>(wakeEvent_), INFINITE);
#else
  wakeCount_.wait(seen, std::memory_order_acquire);
#endif
}

void TWorker::Post(std::uint32_t requests) {
  pending_.fetch_or(requests, std::memory_order_acq_rel);
  Wake();
}

void TWorker::Run() {
  for (;;) {
    // The wake count is read before the requests, so that a post after the
    // exchange below always ends the sleep.
    const std::uint32_t seen = wakeCount_.load(std::memory_order_acquire);
    busy_.store(true, std::memory_order_seq_cst);
    const std::uint32_t work = pending_.exchange(0, std::memory_order_seq_cst);
    if (work != 0 && !stopping_.load(std::memory_order_acquire)) {
      try {
        job_(work);
      } catch (...) {
        // The work reports nothing; the worker stays for the next request.
      }
      jobsRun_.fetch_add(1, std::memory_order_acq_rel);
    }
    {
      std::lock_guard<std::mutex> lock(idleMutex_);
      busy_.store(false, std::memory_order_seq_cst);
    }
    idle_.notify_all();
    if (stopping_.load(std::memory_order_acquire)) return;
    if (work == 0) Sleep(seen);
  }
}

void TWorker::WaitIdle() {
  std::unique_lock<std::mutex> lock(idleMutex_);
  idle_.wait(lock, [this] {
    return stopping_.load() || (pending_.load() == 0 && !busy_.load());
  });
}

void TWorker::Stop() {
  if (!thread_.joinable()) return;
  stopping_.store(true, std::memory_order_release);
  Wake();
  thread_.join();
  {
    std::lock_guard<std::mutex> lock(idleMutex_);
  }
  idle_.notify_all();
}
