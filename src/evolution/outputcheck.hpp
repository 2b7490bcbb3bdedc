// The check, before any genealogy is built, that the first replicate's files can be created.
#pragma once

#include <string>

namespace coalweave {

// True when `name` can be opened for writing. Nothing is truncated: an existing file is opened
// for appending; a new one is tried under its temporary name, which is removed again.
bool CanCreateOutput(const std::string &name);
// Checks every file that start-up and the first replicate will create (the coalescent-times
// file, the replicate's files for the mode, the files that flags ask for), in the
// order the run creates them; the first that cannot be created ends the run with the message
// that its failed opening prints later in the run.
void CheckFirstOutputs(const std::string &stem, const std::string &folder);

}  // namespace coalweave
