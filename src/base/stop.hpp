// A run stopped by SIGINT or SIGTERM stops at once and leaves only whole files: the handler
// removes the temporary files of the replicate being written, cuts every whole-run file back to
// the length it had after the last finished replicate, says on standard error after which
// replicate the run stopped, and ends the process with status 128 + the signal (130, 143).
// It reads only fixed slots that the output module keeps up to date, so that it is safe to run
// between any two instructions of the run.
#pragma once

#include <string>

namespace coalweave {

// Installs the handler of SIGINT and SIGTERM (the program's main does, tests do not), leaving a
// signal alone that the caller ignores, and unblocks them.
void InstallStopHandlers();
// Slots of files the handler must know about: -1 when every slot is taken or the name is too
// long for one.
int WatchTemporaryFile(const std::string &name);
void ForgetTemporaryFile(int slot);
int WatchRunFile(int descriptor);
void SetRunFileLength(int slot, long long length);
void ForgetRunFile(int slot);
// The replicate after which a stop leaves the run (0 before the first one is finished).
void SetFinishedReplicate(int replicate);
// While held (in the calling thread), a stop waits: a replicate's files take their final names
// and the whole-run files their lines as one step, and the program's first thread never takes
// one. Releasing lets a waiting signal act.
void HoldStopSignals();
void ReleaseStopSignals();
// The line the handler writes for `signal` after replicate `replicate`.
std::string StopMessage(int signal, int replicate);

}  // namespace coalweave
