// The plug-in's worker thread: it carries out the slow work (a preparation, a
// file load) that a call on the audio thread asks for, so that the audio thread
// itself only posts a request. Requests are bits; bits posted while the worker
// has not yet started on them merge, and the work reads the parameter values
// when it starts, so the newest request replaces any that has not started.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// [any thread] A tag of the calling thread that no other living thread shares.
// Never allocates, locks or makes a system call.
std::uint64_t currentThreadTag();

class TWorker {
 public:
  // Called on the worker thread with the request bits taken at once.
  using Job = std::function<void(std::uint32_t requests)>;

  // [any thread; may allocate] Starts the thread.
  explicit TWorker(Job job);
  // [any thread but the worker] Stop().
  ~TWorker();
  TWorker(const TWorker&) = delete;
  TWorker& operator=(const TWorker&) = delete;

  // [audio thread] Adds request bits and wakes the worker. No allocation, no
  // lock, no wait; at most one system call that wakes a sleeping worker.
  void Post(std::uint32_t requests);
  // [any thread but the worker; may wait] Returns once every request posted
  // before the call has been carried out.
  void WaitIdle();
  // [any thread but the worker; may wait] Lets the job in progress finish and
  // ends the thread; requests not started are dropped.
  void Stop();
  // [any thread] How many times the job has run.
  std::int64_t JobsRun() const { return jobsRun_.load(std::memory_order_acquire); }

 private:
  void Run();
  void Wake();
  void Sleep(std::uint32_t seen);

  Job job_;
  std::atomic<std::uint32_t> pending_{0};
  std::atomic<std::uint32_t> wakeCount_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> busy_{false};
  std::atomic<std::int64_t> jobsRun_{0};
  void* wakeEvent_ = nullptr;  // Windows: the event a post sets
  std::mutex idleMutex_;       // non-audio threads only
  std::condition_variable idle_;
  std::thread thread_;
};
