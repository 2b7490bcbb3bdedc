// The Demes reader and resolution on hand-written models: the traps of YAML (infinity, quoted
// numbers, duplicate keys, Unicode names) and the messages of refused models, which name the
// field and the deme, epoch, migration or pulse at fault.
#include <gtest/gtest.h>

#include <cmath>

#include "demes/error.hpp"
#include "demes/reader.hpp"
#include "demes/resolve.hpp"
#include "demes/unicode.hpp"
#include "demes/writer.hpp"
#include "demes_testutil.hpp"

namespace demes = coalweave::demes;

namespace {

using demestest::Refusal;

// Two demes: A from the start, B split from A at time 100 (at least one field per line of the
// cases below is changed).
const char *kTwoDemes =
    "time_units: generations\n"
    "demes:\n"
    "- name: A\n"
    "  epochs: [{start_size: 1000}]\n"
    "- name: B\n"
    "  ancestors: [A]\n"
    "  start_time: 100\n"
    "  epochs: [{start_size: 500}]\n";

// The text before ends with a newline inside the list of demes. Extra text that starts with "- "
// at the margin is therefore a third deme, and a key such as "migrations:" at the margin closes
// the list and opens a new field of the model.
std::string TwoDemes(const std::string &extra) { return kTwoDemes + extra; }

// Reading and resolving are separate steps and both can refuse a model with a DemesError. It is
// not caught here, so this is for models that must be accepted; refused ones go through Refusal.
demes::Graph Resolve(const std::string &text) {
  return demes::ResolveModel(demes::ReadModelText(text));
}

// One refused model: a label for the trace of a failure, the text of the model, and the complete
// message expected for it.
struct MessageCase {
  const char *what;
  std::string model;
  std::string message;
};

// The messages are compared whole, so any change of wording in the reader or the resolution has to
// be made here too. Demes without a usable name, epochs, migrations and pulses are numbered from 1
// in the order of the file.
TEST(DemesMessages, NameTheFieldAndThePlace) {
  // Intervals are written with the older time first, the start excluded and the end included. In
  // the case of rates that sum above 1, A to C runs from infinity but B to C only from 100, where
  // B starts, so 0.6 + 0.6 = 1.2 holds over (100, 0]. In the overlap case the pair [A, B] stands
  // for both directions, and its A to B part over (50, 10] falls within the (100, 0] of migration
  // 1.
  const MessageCase cases[] = {
      {"end time above the start",
       "time_units: generations\ndemes:\n- {name: A, epochs: [{start_size: 1}]}\n"
       "- {name: B, ancestors: [A], start_time: 100, epochs: [{start_size: 1, end_time: 150}]}\n",
       "Demes model: deme 'B' epoch 1: end_time (150) must be below the deme's start_time (100)"},
      {"end times not descending",
       "time_units: generations\ndemes:\n- name: A\n  epochs:\n  - {start_size: 1, end_time: 10}\n"
       "  - {start_size: 1, end_time: 20}\n",
       "Demes model: deme 'A' epoch 2: end_time (20) must be below the end_time of epoch 1 (10)"},
      {"end time of an inner epoch missing",
       "time_units: generations\ndemes:\n- name: A\n  epochs: [{start_size: 1}, {start_size: 2}]\n",
       "Demes model: deme 'A' epoch 1: end_time is missing (only the last epoch ends at 0 by "
       "default)"},
      {"no size in the first epoch",
       "time_units: generations\ndemes:\n- {name: A, epochs: [{end_time: 0}]}\n",
       "Demes model: deme 'A' epoch 1: start_size or end_size must be given in the first epoch"},
      {"constant with two sizes",
       TwoDemes("- name: C\n  ancestors: [B]\n  start_time: 50\n  epochs:\n"
                "  - {start_size: 1, end_size: 2, size_function: constant}\n"),
       "Demes model: deme 'C' epoch 1: size_function is constant but start_size (1) and end_size "
       "(2) differ"},
      {"growth from infinity",
       "time_units: generations\ndemes:\n- {name: A, epochs: [{start_size: 1, end_size: 2}]}\n",
       "Demes model: deme 'A' epoch 1: start_size (1) and end_size (2) must be equal: the deme's "
       "start_time is infinity"},
      {"unknown size function",
       TwoDemes("- {name: C, ancestors: [B], start_time: 50,\n"
                "   epochs: [{start_size: 1, size_function: cubic}]}\n"),
       "Demes model: deme 'C' epoch 1: size_function must be constant, exponential or linear, not "
       "'cubic'"},
      {"unknown epoch field",
       "time_units: generations\ndemes:\n- {name: A, epochs: [{start_size: 1, size: 3}]}\n",
       "Demes model: deme 'A' epoch 1: unknown field 'size' in an epoch (the fields are end_time, "
       "start_size, end_size, size_function, selfing_rate, cloning_rate)"},
      {"negative size",
       "time_units: generations\ndemes:\n- {name: A, epochs: [{start_size: -5}]}\n",
       "Demes model: deme 'A' epoch 1: start_size must be a finite number above 0, not -5"},
      {"rate above 1",
       "time_units: generations\ndemes:\n- {name: A, epochs: [{start_size: 1, selfing_rate: 2}]}\n",
       "Demes model: deme 'A' epoch 1: selfing_rate must be a number from 0 to 1, not 2"},
      {"unknown ancestor", TwoDemes("- {name: C, ancestors: [D], epochs: [{start_size: 1}]}\n"),
       "Demes model: deme 'C': ancestor 'D' is not a deme listed before this one"},
      {"own ancestor", TwoDemes("- {name: C, ancestors: [C], epochs: [{start_size: 1}]}\n"),
       "Demes model: deme 'C': a deme cannot be its own ancestor"},
      {"ancestor gone at the start",
       TwoDemes("- name: C\n  ancestors: [B]\n  start_time: 200\n  epochs: [{start_size: 1}]\n"),
       "Demes model: deme 'C': ancestor 'B' does not exist at start_time 200 (deme 'B' exists over "
       "(100, 0])"},
      {"proportions not summing to 1",
       TwoDemes("- name: C\n  ancestors: [A, B]\n  proportions: [0.5, 0.4]\n  start_time: 50\n"
                "  epochs: [{start_size: 1}]\n"),
       "Demes model: deme 'C': proportions must sum to 1, not 0.9"},
      {"two ancestors without a start time",
       TwoDemes("- name: C\n  ancestors: [A, B]\n  proportions: [0.5, 0.5]\n"
                "  epochs: [{start_size: 1}]\n"),
       "Demes model: deme 'C': start_time must be given for a deme with more than one ancestor"},
      {"root with a finite start",
       "time_units: generations\ndemes:\n- {name: A, start_time: 10, epochs: [{start_size: 1}]}\n",
       "Demes model: deme 'A': start_time must be infinity for a deme without ancestors, not 10"},
      {"a name used twice", TwoDemes("- {name: A, epochs: [{start_size: 1}]}\n"),
       "Demes model: deme 'A': the name is given to an earlier deme too"},
      {"a deme without a name", TwoDemes("- {epochs: [{start_size: 1}]}\n"),
       "Demes model: deme 3: name is missing"},
      {"migration rate above 1", TwoDemes("migrations:\n- {source: A, dest: B, rate: 1.5}\n"),
       "Demes model: migration 1: rate must be a number from 0 to 1, not 1.5"},
      {"migration to an unknown deme",
       TwoDemes("migrations:\n- {demes: [A, B, Z], rate: 0.1, end_time: 10}\n"),
       "Demes model: migration 1: demes names 'Z', which is not a deme of the model"},
      {"migration before the dest exists",
       TwoDemes("migrations:\n- {source: A, dest: B, rate: 0.1, start_time: 150}\n"),
       "Demes model: migration 1 (A to B): its times (150, 0] must lie within those of the demes, "
       "but deme 'B' exists over (100, 0]"},
      {"migration both ways and one way",
       TwoDemes("migrations:\n- {demes: [A, B], source: A, rate: 0.1}\n"),
       "Demes model: migration 1: give either source and dest (one direction) or demes (every "
       "direction), not both"},
      {"overlapping migrations",
       TwoDemes("migrations:\n- {source: A, dest: B, rate: 0.1}\n"
                "- {demes: [A, B], rate: 0.2, start_time: 50, end_time: 10}\n"),
       "Demes model: migration 2 (A to B): its times (50, 10] overlap those of migration 1 (A to "
       "B) (100, 0]"},
      {"migration rates summing above 1",
       TwoDemes(
           "- {name: C, epochs: [{start_size: 1}]}\n"
           "migrations:\n- {source: A, dest: C, rate: 0.6}\n- {source: B, dest: C, rate: 0.6}\n"),
       "Demes model: migrations into deme 'C': their rates sum to 1.2, above 1, over the times "
       "(100, 0]"},
      {"pulse source gone",
       TwoDemes("pulses:\n- {sources: [B], dest: A, time: 150, proportions: [0.1]}\n"),
       "Demes model: pulse 1: source 'B' does not exist at time 150 (deme 'B' exists over (100, "
       "0])"},
      {"pulse into one of its sources",
       TwoDemes("pulses:\n- {sources: [A, B], dest: B, time: 50, proportions: [0.1, 0.1]}\n"),
       "Demes model: pulse 1: dest 'B' is one of the sources too"},
      {"pulse proportions above 1",
       TwoDemes("- {name: C, epochs: [{start_size: 1}]}\n"
                "pulses:\n- {sources: [A, B], dest: C, time: 50, proportions: [0.6, 0.6]}\n"),
       "Demes model: pulse 1: proportions must sum to at most 1, not 1.2"},
      {"second pulse named by its place in the file, after sorting",
       TwoDemes("pulses:\n- {sources: [A], dest: B, time: 10, proportions: [0.1]}\n"
                "- {sources: [A], dest: B, time: 90, proportions: [0.1, 0.2]}\n"),
       "Demes model: pulse 2: proportions must hold one value per source (sources: 1, "
       "proportions: 2)"},
      {"pulse without a time", TwoDemes("pulses:\n- {sources: [A], dest: B, proportions: [0.1]}\n"),
       "Demes model: pulse 1: time is missing"},
      {"years without a generation time",
       "time_units: years\ndemes:\n- {name: A, epochs: [{start_size: 1}]}\n",
       "Demes model: generation_time is missing (it must be given when time_units is not "
       "generations)"},
      {"generations with a generation time of 25",
       "time_units: generations\ngeneration_time: 25\ndemes:\n- {name: A, epochs: [{start_size: "
       "1}]}\n",
       "Demes model: generation_time must be 1 when time_units is generations, not 25"},
      {"a bad default", TwoDemes("defaults:\n  epoch: {start_size: 0}\n"),
       "Demes model: defaults.epoch: start_size must be a finite number above 0, not 0"},
      {"a bad deme default",
       "time_units: generations\ndemes:\n- name: A\n  defaults: {epoch: {end_time: -1}}\n"
       "  epochs: [{start_size: 1}]\n",
       "Demes model: deme 'A' defaults.epoch: end_time must be a finite number of 0 or more, not "
       "-1"},
      {"unknown top-level field", TwoDemes("populations: []\n"),
       "Demes model: unknown field 'populations' in the model (the fields are description, doi, "
       "time_units, generation_time, metadata, defaults, demes, pulses, migrations)"},
      {"no demes", "time_units: generations\n", "Demes model: demes is missing"},
      {"a list for a model", "- 1\n- 2\n", "Demes model: the model must be a mapping, not a list"},
      {"an empty file", "", "Demes model: the file holds no model (it is empty)"},
      {"a comment only", "# nothing\n", "Demes model: the file holds no model (it is empty)"},
      {"two documents", std::string(kTwoDemes) + "---\n" + kTwoDemes,
       "Demes model: the file holds more than one YAML document; a model is one"},
      {"a comma at the top level", "# first\n,time_units: generations\n",
       "Demes model: line 2: YAML error: unexpected ','"},
  };
  // The label goes into the trace, since the messages of several cases are alike and the failing
  // one would be hard to find from the text alone.
  for (const MessageCase &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Refusal(c.model), c.message);
  }
}

TEST(DemesMessages, YamlSyntaxErrorsGiveTheLine) {
  // Neither the list nor the mapping is closed. The rest of the wording and the line number are
  // left open, because where a parser notices a missing bracket is its own affair; the test asks
  // only that a line is given.
  const std::string message = Refusal("time_units: generations\ndemes: [\n  {name: A\n");
  EXPECT_EQ(message.rfind("Demes model: line ", 0), 0u) << message;
  EXPECT_NE(message.find("YAML error"), std::string::npos) << message;
}

// yaml-cpp reads .inf but leaves the string "Infinity" a string: both are infinity where the
// schema allows it (start times), and nowhere else.
TEST(DemesTraps, InfinityAsTheStringOrAsYamlInfinity) {
  for (const char *spelling :
       {"Infinity", "\"Infinity\"", "'Infinity'", ".inf", ".Inf", ".INF", "+.inf"}) {
    SCOPED_TRACE(spelling);
    // The spelling is tried in three places: the start of a deme, the start of a migration and the
    // default for demes. A and B both have no ancestors and so reach back to infinity, which is
    // what lets a migration between them start there.
    const demes::Graph graph =
        Resolve(std::string("time_units: generations\ndemes:\n- name: A\n  start_time: ") +
                spelling + "\n  epochs: [{start_size: 1}]\n" +
                "- {name: B, epochs: [{start_size: 1}]}\n"
                "migrations:\n- {source: A, dest: B, rate: 0.1, start_time: " +
                spelling + "}\n" + "defaults:\n  deme: {start_time: " + spelling + "}\n");
    EXPECT_TRUE(std::isinf(graph.demes[0].startTime));
    EXPECT_TRUE(std::isinf(graph.migrations[0].startTime));
  }
  const demes::Graph json =
      Resolve(R"({"time_units": "generations", "demes": [{"name": "A", "start_time": "Infinity",)"
              R"( "epochs": [{"start_size": 1}]}]})");
  EXPECT_TRUE(std::isinf(json.demes[0].startTime));
  // The way back: the infinite number in the graph is written as the string again, so the output
  // can be read by the same reader.
  EXPECT_NE(demes::ResolvedJsonText(json).find("\"start_time\": \"Infinity\""), std::string::npos);

  // The string is matched with its capital letter, so "infinity" is just a string. Ends, sizes and
  // pulse times must be finite, whichever spelling is used. The messages keep the two apart: a
  // string is quoted as a string, while .inf is reported as infinity.
  const MessageCase refused[] = {
      {"lower case", "time_units: generations\ndemes:\n- {name: A, start_time: infinity}\n",
       "Demes model: deme 'A': start_time must be a number above 0 or infinity (.inf or "
       "\"Infinity\"), not the string \"infinity\""},
      {"an end time",
       "time_units: generations\ndemes:\n- {name: A, epochs: [{start_size: 1, end_time: "
       "Infinity}]}\n",
       "Demes model: deme 'A' epoch 1: end_time must be a finite number of 0 or more, not the "
       "string \"Infinity\""},
      {"a size", "time_units: generations\ndemes:\n- {name: A, epochs: [{start_size: .inf}]}\n",
       "Demes model: deme 'A' epoch 1: start_size must be a finite number above 0, not infinity"},
      {"a pulse time",
       TwoDemes("pulses:\n- {sources: [A], dest: B, time: Infinity, proportions: [0.1]}\n"),
       "Demes model: pulse 1: time must be a finite number above 0, not the string "
       "\"Infinity\""},
      {"minus infinity", "time_units: generations\ndemes:\n- {name: A, start_time: -.inf}\n",
       "Demes model: deme 'A': start_time must be a number above 0 or infinity (.inf or "
       "\"Infinity\"), not -infinity"},
      {"not a number",
       "time_units: generations\ndemes:\n- {name: A, epochs: [{start_size: .nan}]}\n",
       "Demes model: deme 'A' epoch 1: start_size must be a finite number above 0, not NaN"},
  };
  for (const MessageCase &c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Refusal(c.model), c.message);
  }
}

// yaml-cpp turns a quoted "100" into 100 when asked for a number: the reader keeps the tag, so
// a quoted number is the string it is.
TEST(DemesTraps, QuotedNumbersAreStrings) {
  // The common end of the messages for sizes and for the generation time, which have the same
  // range. The migration rate has a range of 0 to 1 and spells out its message in full.
  const std::string quoted =
      " must be a finite number above 0, not the string \"100\" (a number in quotes is a string)";
  // A quoted value is refused where it is written: the bad default is reported under
  // defaults.epoch and not under deme A, which would inherit it. The unknown tag is different, as
  // its message gives a line and names no deme or field.
  const MessageCase cases[] = {
      {"double quotes",
       "time_units: generations\ndemes:\n- {name: A, epochs: [{start_size: \"100\"}]}\n",
       "Demes model: deme 'A' epoch 1: start_size" + quoted},
      {"single quotes",
       "time_units: generations\ndemes:\n- {name: A, epochs: [{start_size: '100'}]}\n",
       "Demes model: deme 'A' epoch 1: start_size" + quoted},
      {"!!str tag",
       "time_units: generations\ndemes:\n- {name: A, epochs: [{start_size: !!str 100}]}\n",
       "Demes model: deme 'A' epoch 1: start_size" + quoted},
      {"JSON",
       R"({"time_units": "generations", "demes": [{"name": "A", "epochs": [{"start_size": "100"}]}]})",
       "Demes model: deme 'A' epoch 1: start_size" + quoted},
      {"a default",
       "time_units: generations\ndefaults: {epoch: {end_size: \"100\"}}\ndemes:\n- {name: A}\n",
       "Demes model: defaults.epoch: end_size" + quoted},
      {"generation time", "time_units: years\ngeneration_time: \"100\"\ndemes:\n- {name: A}\n",
       "Demes model: generation_time" + quoted},
      {"a migration rate", TwoDemes("migrations:\n- {source: A, dest: B, rate: \"0.1\"}\n"),
       "Demes model: migration 1: rate must be a number from 0 to 1, not the string \"0.1\" (a "
       "number in quotes is a string)"},
      {"true for a size",
       "time_units: generations\ndemes:\n- {name: A, epochs: [{start_size: true}]}\n",
       "Demes model: deme 'A' epoch 1: start_size must be a finite number above 0, not true"},
      {"null for a size",
       "time_units: generations\ndemes:\n- {name: A, epochs: [{start_size: null}]}\n",
       "Demes model: deme 'A' epoch 1: start_size must be a finite number above 0, not null"},
      {"an unknown tag",
       "time_units: generations\ndemes:\n- {name: A, epochs: [{start_size: !size 100}]}\n",
       "Demes model: line 3: unknown tag !size"},
  };
  for (const MessageCase &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Refusal(c.model), c.message);
  }
  // Plain numbers of every form of the YAML core schema are numbers, and so is !!float 100.
  const demes::Graph graph = Resolve(
      "time_units: generations\ndemes:\n- name: A\n  epochs:\n"
      "  - {start_size: 1e3, end_time: 0x20}\n  - {start_size: !!float 100, end_time: "
      "0o10}\n  - {start_size: +7.5, end_time: 0}\n");
  // The exponent form 1e3 is 1000, hexadecimal 0x20 is 2 * 16 = 32 and octal 0o10 is 8. The end
  // times 32, 8 and 0 go down from epoch to epoch, as they must for the model to be accepted at
  // all.
  EXPECT_EQ(graph.demes[0].epochs[0].startSize, 1000.0);
  EXPECT_EQ(graph.demes[0].epochs[0].endTime, 32.0);
  EXPECT_EQ(graph.demes[0].epochs[1].startSize, 100.0);
  EXPECT_EQ(graph.demes[0].epochs[1].endTime, 8.0);
  EXPECT_EQ(graph.demes[0].epochs[2].startSize, 7.5);
  // A quoted name is a name, and a plain one too.
  EXPECT_EQ(Resolve("time_units: \"generations\"\ndemes:\n- {name: 'A', epochs: [{start_size: "
                    "1}]}\n")
                .demes[0]
                .name,
            "A");
}

// yaml-cpp keeps the last of two equal keys silently: the reader refuses them, anywhere.
TEST(DemesTraps, DuplicateKeysAreRefused) {
  // The line reported is that of the second key. Keys are compared by their text, so "time_units"
  // in quotes equals the plain one. Metadata is checked too, although its content is free. Some of
  // these models are incomplete as well, such as the deme without epochs, but the repeated key is
  // what gets reported.
  const MessageCase cases[] = {
      {"top level",
       "time_units: generations\ndemes:\n- {name: A, epochs: [{start_size: 1}]}\n"
       "time_units: years\n",
       "Demes model: line 4: the key 'time_units' appears twice in one mapping"},
      {"a deme", "time_units: generations\ndemes:\n- name: A\n  name: B\n",
       "Demes model: line 4: the key 'name' appears twice in one mapping"},
      {"an epoch",
       "time_units: generations\ndemes:\n- name: A\n  epochs:\n  - {start_size: 1, start_size: "
       "2}\n",
       "Demes model: line 5: the key 'start_size' appears twice in one mapping"},
      {"metadata",
       "time_units: generations\nmetadata:\n  a: 1\n  a: 2\ndemes:\n- {name: A, epochs: "
       "[{start_size: 1}]}\n",
       "Demes model: line 4: the key 'a' appears twice in one mapping"},
      {"JSON", R"({"time_units": "generations", "time_units": "years", "demes": []})",
       "Demes model: line 1: the key 'time_units' appears twice in one mapping"},
      {"quoted and plain", "time_units: generations\n\"time_units\": years\ndemes: []\n",
       "Demes model: line 2: the key 'time_units' appears twice in one mapping"},
      {"a list as a key", "time_units: generations\n? [a, b]\n: 1\n",
       "Demes model: line 2: a key must be a name, not a list, a mapping or null"},
  };
  for (const MessageCase &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Refusal(c.model), c.message);
  }
}

TEST(DemesTraps, DemeNamesAreUnicodeIdentifiers) {
  // The name is a string of UTF-8 bytes, some of them deliberately malformed, with the answer
  // IsIdentifier must give.
  struct NameCase {
    const char *name;
    bool valid;
  };
  // The digit ٩ shows that the rule goes by Unicode classes: it may follow a letter but not come
  // first, just like 1. The character 𩸽 takes four bytes in UTF-8. The byte \xff never occurs in
  // UTF-8, and \xcc opens a sequence of two bytes whose second is absent, so both names are
  // refused.
  const NameCase cases[] = {
      {"A", true},       {"_x1", true},  {"π", true},     {"𩸽", true},     {"a٩", true},
      {"Ωmega_2", true}, {"", false},    {"1a", false},   {"٩a", false},    {"a-b", false},
      {"a b", false},    {"a.b", false}, {"\xff", false}, {"a\xcc", false}, {"é", true},
  };
  for (const NameCase &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(demes::IsIdentifier(c.name), c.valid);
  }
  // Through a whole model: names in demes, ancestors, migrations and pulses.
  const demes::Graph graph = Resolve(
      "time_units: generations\ndemes:\n- {name: π, epochs: [{start_size: 1}]}\n"
      "- {name: 𩸽, ancestors: [π], start_time: 100, epochs: [{start_size: 1}]}\n"
      "- {name: a٩, ancestors: [π], start_time: 100, epochs: [{start_size: 1}]}\n"
      "migrations:\n- {demes: [𩸽, a٩], rate: 0.01}\n"
      "pulses:\n- {sources: [π], dest: 𩸽, time: 50, proportions: [0.1]}\n");
  // The checks below index into the list, so a wrong size must stop the test first.
  ASSERT_EQ(graph.demes.size(), 3u);
  EXPECT_EQ(graph.demes[1].name, "𩸽");
  EXPECT_EQ(graph.demes[2].ancestors, std::vector<std::string>{"π"});
  // The pair [𩸽, a٩] becomes one migration per direction, and the first has the first name of the
  // pair as its source.
  EXPECT_EQ(graph.migrations[0].source, "𩸽");
  EXPECT_NE(demes::ResolvedJsonText(graph).find("\"name\": \"a٩\""), std::string::npos);
  // The deme is called by its number here, because its name is the very thing refused.
  EXPECT_EQ(Refusal("time_units: generations\ndemes:\n- {name: a-b, epochs: [{start_size: 1}]}\n"),
            "Demes model: deme 1: name 'a-b' is not a valid name (a letter or _ first, then "
            "letters, digits or _)");
  // The digit is refused as a name, not reported as an unknown deme: the form of a name is checked
  // before it is looked up.
  EXPECT_EQ(Refusal(TwoDemes("pulses:\n- {sources: [\"٩\"], dest: B, time: 50, proportions: "
                             "[0.1]}\n")),
            "Demes model: pulse 1: an item of sources '٩' is not a valid name (a letter or _ "
            "first, then letters, digits or _)");
}

TEST(DemesTraps, NestingAliasesAndBadText) {
  // A cycle of aliases has no end: refused at the depth limit, not followed for ever.
  EXPECT_EQ(Refusal("time_units: generations\ndemes: &d\n- name: A\n  epochs: *d\n"),
            "Demes model: line 3: values nested deeper than 200 levels (or a cycle of aliases)");
  // An alias that doubles at every level: a million values at most.
  std::string laughs = "a0: &a0 [x, x]\n";
  // Each level holds the one below twice: a0 stands for 2 values, a1 for 4, and a29 for 2^30, over
  // a thousand million, from thirty short lines. Level a19 alone stands for 2^20 = 1048576, which
  // is past the limit, so the reader must count while it expands and give up early.
  for (int i = 1; i < 30; ++i) {
    // For i = 1 this adds the line "a1: &a1 [*a0, *a0]". An anchor has to be defined before an
    // alias to it, so the levels are written from the smallest up.
    laughs += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [*a" +
              std::to_string(i - 1) + ", *a" + std::to_string(i - 1) + "]\n";
  }
  EXPECT_NE(Refusal(laughs).find("more than 1000000 values"), std::string::npos);
  // Here the brackets themselves are nested, with no alias involved, and the message is not the
  // one given for the cycle above.
  EXPECT_EQ(Refusal(std::string(600, '[') + std::string(600, ']')),
            "Demes model: line 1: values nested too deeply");
  // The byte \xe9 is é in Latin-1. In UTF-8 it opens a sequence of three bytes, but a quote
  // follows, so the text is malformed.
  EXPECT_EQ(Refusal("time_units: generations\ndescription: \"caf\xe9\"\ndemes: []\n"),
            "Demes model: line 2: text that is not UTF-8");
  // Plain aliases are followed.
  const demes::Graph graph = Resolve(
      "time_units: generations\ndemes:\n- name: A\n  epochs: &e [{start_size: 5}]\n"
      "- {name: B, epochs: *e}\n");
  // B takes its epochs from the list anchored in A, so its size is the 5 written there.
  EXPECT_EQ(graph.demes[1].epochs[0].startSize, 5.0);
}

TEST(DemesResolution, MetadataDescriptionAndDoiAreKept) {
  const demes::Graph graph = Resolve(
      "description: a model\ndoi: [\"https://doi.org/x\"]\ntime_units: years\n"
      "generation_time: 25\nmetadata: {who: me, n: [1, 2.5], deep: {yes: true}}\n"
      "demes:\n- {name: A, description: the only one, epochs: [{start_size: 1}]}\n");
  // The output is parsed again, so these checks depend on the values and not on spacing or the
  // order of keys.
  const nlohmann::json out = nlohmann::json::parse(demes::ResolvedJsonText(graph));
  EXPECT_EQ(out["description"], "a model");
  EXPECT_EQ(out["doi"], nlohmann::json::array({"https://doi.org/x"}));
  EXPECT_EQ(out["generation_time"], 25.0);
  // Metadata has no schema, so its nesting and types must survive: 1 and 2.5 stay numbers, true
  // stays a boolean, and the key yes stays a name although some YAML parsers read that word as a
  // boolean.
  EXPECT_EQ(out["metadata"],
            nlohmann::json::parse(R"({"who": "me", "n": [1, 2.5], "deep": {"yes": true}})"));
  EXPECT_EQ(out["demes"][0]["description"], "the only one");
}

TEST(DemesResolution, DefaultsSymmetricMigrationsAndPulses) {
  // Y gives no epochs, so it gets a single one made from the defaults. The two migrations from Y
  // to Z touch at time 100 but do not overlap: the first covers (200, 100] and the second (100,
  // 0], and a start is excluded while an end is included.
  const demes::Graph graph = Resolve(
      "time_units: generations\n"
      "defaults:\n  epoch: {start_size: 100}\n  migration: {rate: 0.01}\n"
      "  pulse: {proportions: [0.2]}\n"
      "demes:\n- name: X\n  epochs: [{end_time: 200}]\n"
      "- {name: Y, ancestors: [X]}\n"
      "- name: Z\n  ancestors: [X]\n  defaults: {epoch: {start_size: 7}}\n"
      "  epochs: [{end_time: 50}, {end_size: 70}]\n"
      "migrations:\n- {demes: [Y, Z], end_time: 100}\n- {source: Y, dest: Z, start_time: 100}\n"
      "pulses:\n- {sources: [Z], dest: Y, time: 10}\n"
      "- {sources: [Z], dest: Y, time: 150, proportions: [0.5]}\n");
  ASSERT_EQ(graph.demes.size(), 3u);
  const demes::Deme &y = graph.demes[1];
  EXPECT_EQ(y.startTime, 200.0);  // the end time of its one ancestor
  EXPECT_EQ(y.proportions, std::vector<double>{1.0});
  EXPECT_EQ(y.epochs[0].startSize, 100.0);
  const demes::Deme &z = graph.demes[2];
  ASSERT_EQ(z.epochs.size(), 2u);
  EXPECT_EQ(z.epochs[0].startSize, 7.0);  // the deme's defaults over the top level's
  EXPECT_EQ(z.epochs[1].startSize, 7.0);
  EXPECT_EQ(z.epochs[1].endSize, 70.0);
  // No size function is given. The sizes 7 and 70 differ, and the function filled in is the
  // exponential one.
  EXPECT_EQ(z.epochs[1].sizeFunction, demes::SizeFunction::Exponential);
  // Two entries in the file become three migrations: the pair [Y, Z] gives Y to Z and Z to Y, in
  // that order, and the one-way entry follows.
  ASSERT_EQ(graph.migrations.size(), 3u);
  EXPECT_EQ(graph.migrations[0].source, "Y");
  EXPECT_EQ(graph.migrations[0].dest, "Z");
  EXPECT_TRUE(std::isinf(graph.migrations[0].startTime) == false);
  EXPECT_EQ(graph.migrations[0].startTime, 200.0);  // the later of the two start times
  EXPECT_EQ(graph.migrations[0].endTime, 100.0);
  EXPECT_EQ(graph.migrations[1].source, "Z");
  EXPECT_EQ(graph.migrations[1].dest, "Y");
  // The third migration gives neither an end time nor a rate: it runs to the present and takes the
  // 0.01 of the defaults.
  EXPECT_EQ(graph.migrations[2].endTime, 0.0);
  EXPECT_EQ(graph.migrations[2].rate, 0.01);
  ASSERT_EQ(graph.pulses.size(), 2u);
  EXPECT_EQ(graph.pulses[0].time, 150.0);  // the oldest first
  // A pulse keeps its own proportions when the list is sorted. The one at time 150 came second in
  // the file with 0.5; the one at time 10 gave none and has the default of 0.2.
  EXPECT_EQ(graph.pulses[0].proportions, std::vector<double>{0.5});
  EXPECT_EQ(graph.pulses[1].proportions, std::vector<double>{0.2});
}

TEST(DemesResolution, ExistenceIntervals) {
  const demes::Graph graph = Resolve(kTwoDemes);
  const demes::Deme &b = graph.demes[1];
  // B exists over (100, 0]: the present is included and the start is not. At time 100 itself a
  // lineage is still in the ancestor A.
  EXPECT_TRUE(demes::ExistsAt(b, 0.0));
  EXPECT_TRUE(demes::ExistsAt(b, 99.9));
  EXPECT_FALSE(demes::ExistsAt(b, 100.0));
  EXPECT_TRUE(demes::ExistsAt(graph.demes[0], 1e300));
  // The result points into the graph's own list, so the addresses are equal. It must not be used
  // after the graph is gone or its list of demes has changed. An unknown name gives a null
  // pointer.
  EXPECT_EQ(demes::FindDeme(graph, "B"), &b);
  EXPECT_EQ(demes::FindDeme(graph, "C"), nullptr);
}

TEST(DemesReader, UnreadableFiles) {
  EXPECT_THROW(demes::ReadModelFile("/nonexistent/model.yaml"), demes::DemesError);
  try {
    // On Linux a folder can be opened like a file and fails only when it is read, so checking that
    // the stream opened does not catch this case.
    demes::ReadModelFile("/");
    ADD_FAILURE() << "a folder was read";
  } catch (const demes::DemesError &error) {
    EXPECT_STREQ(error.what(), "Demes model: cannot read the file '/'");
  }
}

}  // namespace
