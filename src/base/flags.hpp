// The command line as one table: each flag is one row (its name, what its value is called in
// the help, whether it takes one, its help text and what it sets), from which the arguments are
// read and the options of --help are printed.
#pragma once

#include <cstddef>
#include <cstdio>

namespace coalweave {

enum class FlagTakes {
  Nothing,   // a switch: `--name` alone
  Value,     // `--name VALUE` or `--name=VALUE`; a missing value reads as "" for `set` to judge
  NonEmpty,  // the same, and a missing or empty value is refused: "Missing value for --name"
};

struct Flag {
  const char *name;   // "--vcf"
  const char *value;  // the value's name in the help ("PREFIX"), null for a switch
  FlagTakes takes;
  const char *help;                // the help text, lines separated by '\n'
  void (*set)(const char *value);  // "" for a switch
  bool ends = false;               // the reading ends after this flag (--help, --version)
};

// Reads argv[1], argv[2], ... in order against the `count` flags of `flags`, calling each flag's
// `set`; stops after a flag that ends the reading. An argument that names no flag is refused
// with "Unknown argument: <argument>" and the usage text.
void ReadFlags(const Flag *flags, std::size_t count, int argc, char **argv);
// Writes "Command-line options:" and one entry per flag in the order of the table: the name and
// the value's name, the help text beside them from the 20th column (below them when they are
// too long), its further lines under the first.
void WriteFlagHelp(const Flag *flags, std::size_t count, std::FILE *out);

}  // namespace coalweave
