#include <pthread.h>
#include <sys/resource.h>

#include "base/stop.hpp"
#include "driver.hpp"

namespace {

// The mutation walk, the slim tree and the writers recurse as deep as the genealogy, and a
// genealogy with heavy recombination can be hundreds of thousands of nodes deep: the run gets a
// stack far larger than the usual 8 MB. Only the pages it touches take memory, but the whole
// stack counts against a limit on the address space, so it takes at most a quarter of one.
std::size_t RunStackSize() {
  std::size_t size = std::size_t{1} << 30;
  rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur / 4 < size) {
    size = static_cast<std::size_t>(limit.rlim_cur / 4);
  }
  return size;
}

struct Arguments {
  int argc;
  char **argv;
  int status;
};

void *Run(void *data) {
  Arguments *args = static_cast<Arguments *>(data);
  coalweave::ReleaseStopSignals();
  args->status = coalweave::RunCoalweave(args->argc, args->argv);
  return nullptr;
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// htslib's bgzf_close and its index writer return without freeing their stream when a write
// fails (a full disk): the run then ends with the file's message, so the leak checker of the
// sanitizer build leaves htslib's allocations out.
extern "C" const char *__lsan_default_suppressions() { return "leak:libhts\n"; }
extern "C" const char *__lsan_default_options() { return "print_suppressions=0"; }
#endif

int main(int argc, char **argv) {
  coalweave::InstallStopHandlers();
  // Only the run's thread takes the stop signals, so that the handler never runs beside the
  // run: this thread holds them from before the run's thread exists, which lets them in itself.
  coalweave::HoldStopSignals();
  Arguments args{argc, argv, 1};
  pthread_attr_t attributes;
  pthread_t runner;
  const std::size_t stack = RunStackSize();
  if (stack > (std::size_t{8} << 20) && pthread_attr_init(&attributes) == 0 &&
      pthread_attr_setstacksize(&attributes, stack) == 0 &&
      pthread_create(&runner, &attributes, Run, &args) == 0) {
    pthread_join(runner, nullptr);
    return args.status;
  }
  // Without a large stack the run still goes ahead on the usual one.
  coalweave::ReleaseStopSignals();
  return coalweave::RunCoalweave(argc, argv);
}
