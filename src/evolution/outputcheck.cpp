#include "outputcheck.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <vector>

#include "../base/fatal.hpp"
#include "../base/stop.hpp"
#include "../state.hpp"
#include "classic.hpp"
#include "dates.hpp"
#include "extras.hpp"
#include "output.hpp"
#include "serial.hpp"

namespace coalweave {

bool CanCreateOutput(const std::string &name) {
  struct stat info;
  // lstat: a symbolic link counts as there, even when it points nowhere.
  if (lstat(name.c_str(), &info) == 0) {
    // Opened for appending, an existing file is left as it was.
    std::FILE *file = std::fopen(name.c_str(), "a");
    if (file == nullptr) return false;
    std::fclose(file);
    return true;
  }
  // A new name is tried under its temporary name, which a stop in the meantime removes: no
  // empty file under a final name is ever left.
  const std::string temporary = TemporaryName(name);
  const int slot = WatchTemporaryFile(temporary);
  std::FILE *file = std::fopen(temporary.c_str(), "w");
  if (file != nullptr) {
    std::fclose(file);
    std::remove(temporary.c_str());
  }
  ForgetTemporaryFile(slot);
  return file != nullptr;
}

void CheckFirstOutputs(const std::string &stem, const std::string &folder) {
  struct Output {
    std::string name;
    const char *message;
  };
  const char *const fileError = "Error opening file: '%s'\n";
  const char *const treeError = "Error opening tree file: '%s'\n";
  std::vector<Output> outputs;
  if (params.outputCoTimes)
    outputs.push_back({params.coTimeFile, "Failed to open coalescent times file\n\n"});
  if (ClassicBC) {
    if (params.outputFile && writeSequences)
      outputs.push_back({ClassicSequenceName(stem, 1), fileError});
    if (writeNetworkTree) outputs.push_back({ClassicTreeName(stem, 1), treeError});
  } else {
    const SerialFiles names = SerialFileNames(stem, folder, 1);
    if (writeSequences) outputs.push_back({names.sequence, fileError});
    outputs.push_back({names.ancestry, fileError});
    if (writeSequences) outputs.push_back({names.alignment, fileError});
    if (writeNetworkTree) outputs.push_back({names.tree, treeError});
  }
  for (const std::string &name : ExtraReplicateFiles(1)) outputs.push_back({name, fileError});
  if (!datesPrefix.empty()) outputs.push_back({DatesName(1), fileError});
  for (const std::string &name : ExtraRunFiles()) outputs.push_back({name, fileError});
  if (!treesFile.empty()) outputs.push_back({treesFile, treeError});
  for (const Output &output : outputs) {
    if (!CanCreateOutput(output.name)) Fatal(output.message, output.name.c_str());
  }
}

}  // namespace coalweave
