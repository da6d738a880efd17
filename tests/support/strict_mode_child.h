// The audio path under seccomp's strict mode, which ends a thread at its first system
// call, tried in a child process so that whatever the strict mode ends (the thread, or
// the whole child) the test program lives on.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

namespace strictmode {

// Runs `child` in a child process and expects its answer to be 'y'. `child` sets up what
// it needs (it may allocate and read files), runs its audio thread in the strict mode
// and returns what it found: 'y' every block was sound, 'x' a block was not
// (`blockFailure` says how), 'n' the strict mode is not available here, 'k' the strict
// mode ended the audio thread (a system call). It may _exit with a status of its own
// when its set-up fails.
inline void expectSoundInChild(const std::function<char()>& child, const char* blockFailure) {
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(report[0]);
    // Should the child ever hang, the alarm ends it, and the test reports the signal
    // instead of waiting for ever.
    alarm(300);
    const char result = child();
    (void)!write(report[1], &result, 1);
    _exit(0);
  }
  close(report[1]);
  char answer = 0;
  const ssize_t got = read(report[0], &answer, 1);
  close(report[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  if (WIFSIGNALED(status)) {
    FAIL() << "the child died of signal " << WTERMSIG(status)
           << (WTERMSIG(status) == SIGKILL ? ": the audio path made a system call" : "")
           << (WTERMSIG(status) == SIGALRM ? ": it hung" : "");
  }
  ASSERT_EQ(got, 1) << "exit status " << WEXITSTATUS(status);
  if (answer == 'n') GTEST_SKIP() << "seccomp's strict mode is not available here";
  ASSERT_NE(answer, 'k') << "the audio path made a system call";
  EXPECT_EQ(answer, 'y') << blockFailure;
  EXPECT_TRUE(WIFEXITED(status));
}

}  // namespace strictmode
