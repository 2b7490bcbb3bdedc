/*
 * Matches arguments to the rows of a flag table in one pass from left to right, and lays out the
 * same rows as help text. Each value goes to its row's `set` as soon as it is read, so flags
 * before a refused argument have already taken effect.
 */
#include "flags.hpp"

#include <cstring>
#include <string>

#include "fatal.hpp"

namespace coalweave {

namespace {

// The help text starts in this column after the tab.
constexpr std::size_t kHelpColumn = 19;

}  // namespace

void ReadFlags(const Flag *flags, std::size_t count, int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    const char *arg = argv[i];
    const Flag *found = nullptr;
    const char *value = "";
    for (std::size_t f = 0; f < count && found == nullptr; ++f) {
      const Flag &flag = flags[f];
      const std::size_t length = std::strlen(flag.name);
      // A prefix match is not enough: for `--vcfx` the row `--vcf` passes here, but the next
      // character is neither the end nor '=', so the search goes on.
      if (std::strncmp(arg, flag.name, length) != 0) continue;
      if (arg[length] == '\0') {
        found = &flag;
        // Takes the next argument whatever it looks like, even another flag; as the last argument,
        // the flag keeps the value "".
        if (flag.takes != FlagTakes::Nothing && i + 1 < argc) value = argv[++i];
      } else if (arg[length] == '=' && flag.takes != FlagTakes::Nothing) {
        found = &flag;
        value = arg + length + 1;
      }
    }
    if (found == nullptr) FatalUsage("Unknown argument: %s\n", arg);
    if (found->takes == FlagTakes::NonEmpty && *value == '\0') {
      FatalUsage("Missing value for %s\n", found->name);
    }
    found->set(value);
    if (found->ends) return;
  }
}

void WriteFlagHelp(const Flag *flags, std::size_t count, std::FILE *out) {
  std::string text = "Command-line options:\n";
  const std::string indent = "\t" + std::string(kHelpColumn, ' ');
  for (std::size_t f = 0; f < count; ++f) {
    const Flag &flag = flags[f];
    std::string head = flag.name;
    if (flag.value != nullptr) head += std::string(" ") + flag.value;
    text += '\t' + head;
    // At least two blanks between the flag and its help; a longer flag has its help below.
    if (head.size() + 2 > kHelpColumn) {
      // A head of 17 characters still fits beside its help (17 + 2 = 19); one of 18 does not.
      text += '\n' + indent;
    } else {
      text += std::string(kHelpColumn - head.size(), ' ');
    }
    for (const char *c = flag.help; *c != '\0'; ++c) {
      if (*c == '\n') {
        text += '\n' + indent;
      } else {
        text += *c;
      }
    }
    text += '\n';
  }
  std::fputs(text.c_str(), out);
}

}  // namespace coalweave
