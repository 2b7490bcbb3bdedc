#include "stop.hpp"

#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

#include "progress.hpp"

namespace coalweave {

namespace {

constexpr int kSlots = 64;

// A slot is read by the handler only while `used` is 1, and its contents change only while it
// is 0; the handler runs on the thread that changes them (the others block the signals), so a
// signal fence orders the two.
struct TemporarySlot {
  volatile sig_atomic_t used = 0;
  char name[PATH_MAX];
};

struct RunFileSlot {
  volatile sig_atomic_t used = 0;
  int descriptor = -1;
  volatile off_t length = 0;
};

TemporarySlot temporaries[kSlots];
RunFileSlot runFiles[kSlots];
volatile sig_atomic_t finishedReplicate = 0;

// Appends `text` to buf[*at...] within `size`.
void Append(char *buf, std::size_t size, std::size_t *at, const char *text) {
  while (*text != '\0' && *at + 1 < size) buf[(*at)++] = *text++;
  buf[*at] = '\0';
}

void AppendNumber(char *buf, std::size_t size, std::size_t *at, long long value) {
  char digits[24];
  int n = 0;
  if (value < 0) value = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  char text[24];
  for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  text[n] = '\0';
  Append(buf, size, at, text);
}

// Formats the stop line without allocating: the handler uses it.
std::size_t FormatStopMessage(char *buf, std::size_t size, int signal, int replicate) {
  std::size_t at = 0;
  buf[0] = '\0';
  Append(buf, size, &at, "Stopped by ");
  Append(buf, size, &at, signal == SIGINT ? "SIGINT" : "SIGTERM");
  Append(buf, size, &at, " after replicate ");
  AppendNumber(buf, size, &at, replicate);
  Append(buf, size, &at, "\n");
  return at;
}

void OnStop(int signal) {
  for (TemporarySlot &slot : temporaries) {
    if (slot.used) unlink(slot.name);
  }
  for (RunFileSlot &slot : runFiles) {
    if (slot.used && ftruncate(slot.descriptor, slot.length) != 0) {
      // Nothing more can be done for that file.
    }
  }
  char line[96];
  std::size_t length = 0;
  // The progress line of a terminal ends first, so that the stop line stands on its own.
  if (progressLine.width > 0) line[length++] = '\n';
  length += FormatStopMessage(line + length, sizeof line - length, signal, finishedReplicate);
  if (write(STDERR_FILENO, line, length) < 0) {
    // Standard error is gone: the status still says how the run ended.
  }
  _exit(128 + signal);
}

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void InstallStopHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnStop;
  action.sa_mask = StopSignals();
  for (int signal : {SIGINT, SIGTERM}) {
    // A signal that the caller ignores (a job started in the background, nohup) stays ignored.
    struct sigaction before;
    if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
  // A run started with the signals blocked still stops on them; one that came before now acts.
  const sigset_t set = StopSignals();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

int WatchTemporaryFile(const std::string &name) {
  if (name.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    TemporarySlot &slot = temporaries[i];
    if (slot.used) continue;
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot.used = 1;
    return i;
  }
  return -1;
}

void ForgetTemporaryFile(int slot) {
  if (slot >= 0 && slot < kSlots) temporaries[slot].used = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

int WatchRunFile(int descriptor) {
  for (int i = 0; i < kSlots; ++i) {
    RunFileSlot &slot = runFiles[i];
    if (slot.used) continue;
    slot.descriptor = descriptor;
    slot.length = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot.used = 1;
    return i;
  }
  return -1;
}

void SetRunFileLength(int slot, long long length) {
  if (slot >= 0 && slot < kSlots) runFiles[slot].length = static_cast<off_t>(length);
}

void ForgetRunFile(int slot) {
  if (slot >= 0 && slot < kSlots) runFiles[slot].used = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

void SetFinishedReplicate(int replicate) { finishedReplicate = replicate; }

void HoldStopSignals() {
  const sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void ReleaseStopSignals() {
  const sigset_t set = StopSignals();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

std::string StopMessage(int signal, int replicate) {
  char line[96];
  const std::size_t length = FormatStopMessage(line, sizeof line, signal, replicate);
  return std::string(line, length);
}

}  // namespace coalweave
