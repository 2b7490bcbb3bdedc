// Helpers shared by the tests: running the built binary on a block in a temporary folder, and
// catching the error a call ends the run with.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "base/fatal.hpp"

namespace testutil {

// The error that `f` ends the run with; an error with status -1 and the message "no error"
// when `f` returns.
template <class F>
coalweave::RunError CaughtError(F f) {
  try {
    f();
  } catch (const coalweave::RunError &error) {
    return error;
  }
  return {"no error", false, -1};
}

inline std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Everything written to `file` so far.
// The lines of `text`, without their line ends.
inline std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The fields of `text` between the separators `sep`.
inline std::vector<std::string> Split(const std::string &text, char sep) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, sep)) parts.push_back(part);
  return parts;
}

inline std::string ReadAll(std::FILE *file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  return text;
}

struct Moments {
  double mean = 0.0;
  double standardError = 0.0;  // of the mean, from the replicates' own variance
};

// Mean of the replicates' values and its standard error.
inline Moments Summarise(const std::vector<double> &values) {
  double sum = 0.0, squares = 0.0;
  for (double v : values) sum += v;
  const double n = static_cast<double>(values.size());
  Moments m;
  m.mean = sum / n;
  for (double v : values) squares += (v - m.mean) * (v - m.mean);
  m.standardError = std::sqrt(squares / (n - 1) / n);
  return m;
}

// Number of places where `what` starts in `text`.
inline int Count(const std::string &text, const std::string &what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

inline bool FileExists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// The folders a test process made, removed with everything in them when the process ends
// (kept when COALWEAVE_KEEP_TEST_DIRS is set, to look at a failed run's files). Only the process
// that made them removes them: a forked child that exits leaves them to its parent.
struct TempDirs {
  pid_t owner = getpid();
  std::vector<std::string> made;
  ~TempDirs() {
    if (getpid() != owner || std::getenv("COALWEAVE_KEEP_TEST_DIRS") != nullptr) return;
    for (const std::string &dir : made) {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    }
  }
};

inline TempDirs &MadeTempDirs() {
  static TempDirs dirs;
  return dirs;
}

// A new empty folder under the system's temporary directory, removed when the tests end.
inline std::string MakeTempDir() {
  const char *base = std::getenv("TMPDIR");
  std::string templ = std::string(base ? base : "/tmp") + "/coalweave-test-XXXXXX";
  char *made = mkdtemp(templ.data());
  if (made == nullptr) return std::string();
  MadeTempDirs().made.push_back(made);
  return made;
}

struct RunResult {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
  std::string dir;  // the folder the run worked in
};

// Runs the binary with `args` on `block` as standard input, in `dir` (a new temporary folder
// when empty).
inline RunResult RunCoalweave(const std::string &block, const std::string &args = "--seed 7",
                              std::string dir = "") {
  RunResult r;
  if (dir.empty()) dir = MakeTempDir();
  r.dir = dir;
  {
    std::ofstream in(dir + "/input.block", std::ios::binary);
    in << block;
  }
  std::string cmd = "cd '" + dir + "' && '" COALWEAVE_BINARY "' " + args +
                    " < input.block > stdout.txt 2> stderr.txt";
  int raw = std::system(cmd.c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = ReadFile(dir + "/stdout.txt");
  r.err = ReadFile(dir + "/stderr.txt");
  return r;
}

struct Faults {
  long long fileSize = -1;  // writes past this many bytes of any one file fail; -1: no limit
  int signal = 0;           // sent after `delay` microseconds when not 0
  long delay = 0;
  // Files of a replicate (names in the run's folder) whose temporary file is a link to
  // /dev/full: every write to it fails as on a full disk.
  std::vector<std::string> full;
};

// Runs the binary with `args` on `block` in `dir` as RunCoalweave does, without a shell and with
// `faults`: past the file size limit a write fails as on a full disk (SIGXFSZ is ignored, so
// write returns EFBIG), and the signal comes while the run goes on. Standard error goes through a
// pipe, which the limit does not reach. A run ended by a signal that it did not handle has
// status 1000 + the signal.
inline RunResult RunWithFaults(const std::string &block, const std::vector<std::string> &args,
                               const std::string &dir, const Faults &faults) {
  RunResult r;
  r.dir = dir;
  {
    std::ofstream in(dir + "/input.block", std::ios::binary);
    in << block;
  }
  int errPipe[2];
  int goPipe[2];
  if (pipe(errPipe) != 0) return r;
  if (pipe(goPipe) != 0) return r;
  // The stop signals are held from the fork until the program has its handler, so that one sent
  // early is neither lost nor taken by the default action.
  sigset_t stops, before;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigprocmask(SIG_BLOCK, &stops, &before);
  const pid_t pid = fork();
  if (pid != 0) sigprocmask(SIG_SETMASK, &before, nullptr);
  if (pid == 0) {
    close(errPipe[0]);
    close(goPipe[1]);
    // The links to /dev/full need the process id: the parent makes them, then lets it go.
    char go = 0;
    if (read(goPipe[0], &go, 1) != 1) _exit(126);
    close(goPipe[0]);
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int in = open("input.block", O_RDONLY);
    const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(errPipe[1], 2);
    if (faults.fileSize >= 0) {
      const rlimit limit{static_cast<rlim_t>(faults.fileSize),
                         static_cast<rlim_t>(faults.fileSize)};
      setrlimit(RLIMIT_FSIZE, &limit);
      signal(SIGXFSZ, SIG_IGN);
    }
    std::vector<char *> argv;
    std::string program = COALWEAVE_BINARY;
    argv.push_back(&program[0]);
    std::vector<std::string> copies = args;
    for (std::string &arg : copies) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(errPipe[1]);
  close(goPipe[0]);
  if (pid < 0) {
    close(errPipe[0]);
    close(goPipe[1]);
    return r;
  }
  for (const std::string &name : faults.full) {
    const std::string link = dir + "/" + name + ".part-" + std::to_string(pid);
    if (symlink("/dev/full", link.c_str()) != 0) r.err = "cannot link " + link + "\n";
  }
  if (write(goPipe[1], "g", 1) != 1) r.err += "cannot start the run\n";
  close(goPipe[1]);
  if (faults.signal != 0) {
    usleep(static_cast<useconds_t>(faults.delay));
    kill(pid, faults.signal);
  }
  char buffer[4096];
  for (ssize_t got; (got = read(errPipe[0], buffer, sizeof buffer)) > 0;) {
    r.err.append(buffer, static_cast<std::size_t>(got));
  }
  close(errPipe[0]);
  int raw = 0;
  waitpid(pid, &raw, 0);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 1000 + WTERMSIG(raw);
  r.out = ReadFile(dir + "/stdout.txt");
  return r;
}

}  // namespace testutil
