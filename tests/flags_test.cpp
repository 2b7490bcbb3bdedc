// The command-line table: reading arguments against the rows and printing the help from them.
#include "base/flags.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testutil.hpp"

namespace cw = coalweave;

namespace {

// What the fixture's flags set, in the order they were met.
std::vector<std::string> seen;

const cw::Flag kTable[] = {
    {"--name", "VALUE", cw::FlagTakes::Value, "any value, even an empty one",
     [](const char *value) { seen.push_back(std::string("name=") + value); }},
    {"--file", "FILE", cw::FlagTakes::NonEmpty, "a file\nwith a second line",
     [](const char *value) { seen.push_back(std::string("file=") + value); }},
    {"--switch", nullptr, cw::FlagTakes::Nothing, "a switch",
     [](const char *) { seen.push_back("switch"); }},
    {"--long-flag-name", "FILE", cw::FlagTakes::NonEmpty, "below its flag",
     [](const char *value) { seen.push_back(std::string("long=") + value); }},
    {"--stop", nullptr, cw::FlagTakes::Nothing, "ends the reading",
     [](const char *) { seen.push_back("stop"); }, true},
};

struct ReadCase {
  std::vector<std::string> args;
  std::vector<std::string> seen;
  std::string error;  // the message, with the usage text after it; empty when none
};

TEST(Flags, ReadAgainstTheTable) {
  const ReadCase cases[] = {
      {{"--name", "a", "--file=b", "--switch"}, {"name=a", "file=b", "switch"}, ""},
      {{"--name=", "--name"}, {"name=", "name="}, ""},  // a missing value reads as ""
      {{"--name", "--switch"}, {"name=--switch"}, ""},  // the next argument is the value
      {{"--long-flag-name", "x"}, {"long=x"}, ""},
      {{"--stop", "--bogus"}, {"stop"}, ""},  // nothing after a flag that ends is read
      {{"--file"}, {}, "Missing value for --file\n"},
      {{"--file="}, {}, "Missing value for --file\n"},
      {{"--file", ""}, {}, "Missing value for --file\n"},
      {{"--switch", "--bogus"}, {"switch"}, "Unknown argument: --bogus\n"},
      {{"--names"}, {}, "Unknown argument: --names\n"},        // a name is not a prefix
      {{"--switch=1"}, {}, "Unknown argument: --switch=1\n"},  // a switch takes no value
      {{"value"}, {}, "Unknown argument: value\n"},
  };
  for (const ReadCase &c : cases) {
    SCOPED_TRACE(c.args.empty() ? "" : c.args[0]);
    seen.clear();
    std::vector<std::string> copies = c.args;
    std::vector<char *> argv = {const_cast<char *>("coalweave")};
    for (std::string &arg : copies) argv.push_back(&arg[0]);
    const cw::RunError error = testutil::CaughtError([&] {
      cw::ReadFlags(kTable, sizeof kTable / sizeof kTable[0], static_cast<int>(argv.size()),
                    argv.data());
    });
    EXPECT_EQ(seen, c.seen);
    if (c.error.empty()) {
      EXPECT_EQ(error.status, -1) << error.message;
    } else {
      EXPECT_EQ(error.message, c.error);
      EXPECT_TRUE(error.usage);
      EXPECT_EQ(error.status, 1);
    }
  }
}

TEST(Flags, HelpFromTheTable) {
  std::FILE *out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  cw::WriteFlagHelp(kTable, sizeof kTable / sizeof kTable[0], out);
  EXPECT_EQ(testutil::ReadAll(out),
            "Command-line options:\n"
            "\t--name VALUE       any value, even an empty one\n"
            "\t--file FILE        a file\n"
            "\t                   with a second line\n"
            "\t--switch           a switch\n"
            "\t--long-flag-name FILE\n"
            "\t                   below its flag\n"
            "\t--stop             ends the reading\n");
  std::fclose(out);
}

}  // namespace
