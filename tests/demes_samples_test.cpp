// The samples of a --demes run: the --samples list, the samples file, and their check against
// a model.
#include <gtest/gtest.h>

#include <fstream>

#include "demes/error.hpp"
#include "demes/reader.hpp"
#include "demes/resolve.hpp"
#include "demes/samples.hpp"
#include "testutil.hpp"

namespace demes = coalweave::demes;

namespace {

// A from the start; B split from A at 400 and ended at 100; C from A at 400 to the present.
demes::Graph Model() {
  // Times here are in years, and the expected messages quote them that way: B's range reads 100 to
  // 400, not divided by the generation time of 25. The name π is not ASCII, so parsing and
  // messages are also tested on multi-byte names.
  return demes::ResolveModel(demes::ReadModelText(
      "time_units: years\ngeneration_time: 25\ndemes:\n- {name: A, epochs: [{start_size: 1000}]}\n"
      "- name: B\n  ancestors: [A]\n  start_time: 400\n  epochs: [{start_size: 10, end_time: "
      "100}]\n"
      "- {name: π, ancestors: [A], start_time: 400, epochs: [{start_size: 10}]}\n"));
}

// Runs both stages, parsing and then the check against the model, so a message may come from
// either. Only a DemesError becomes text; another exception type escapes and fails the calling
// test.
std::string Refusal(const std::string &list) {
  try {
    demes::CheckSamples(demes::ParseSampleList(list), Model());
  } catch (const demes::DemesError &error) {
    return error.what();
  }
  return "accepted";
}

TEST(SampleList, Entries) {
  // The list covers a missing time, which becomes 0, an exponent (1e3 is 1000), a space after a
  // comma and the same deme at two times.
  const std::vector<demes::SampleEntry> entries =
      demes::ParseSampleList("A:20,B:5@150,A:3@1e3, π:1@0.5");
  // An assertion rather than an expectation: with fewer entries the indexing below would run past
  // the vector's end.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].deme, "A");
  EXPECT_EQ(entries[0].count, 20);
  EXPECT_EQ(entries[0].time, 0.0);
  EXPECT_EQ(entries[1].deme, "B");
  EXPECT_EQ(entries[1].count, 5);
  EXPECT_EQ(entries[1].time, 150.0);
  EXPECT_EQ(entries[2].time, 1000.0);
  EXPECT_EQ(entries[3].deme, "π");
  EXPECT_EQ(entries[3].time, 0.5);
  // The origin quotes the entry's own text; the refusals below put it at the head of their
  // messages.
  EXPECT_EQ(entries[1].origin, "--samples entry 'B:5@150'");
  // B at 150 lies within 100 <= t < 400, and A, which has no start time, exists at 1000 as well.
  EXPECT_NO_THROW(demes::CheckSamples(entries, Model()));
}

TEST(SampleList, RefusedEntries) {
  struct Case {
    const char *list;
    const char *message;
  };
  // An empty entry has no text to quote, so its message gives its position, counted from 1. In the
  // last case each count of 2000000000 fits an int, but their sum of 4000000000 passes 2147483647;
  // that message concerns the whole list and names no entry.
  const Case cases[] = {
      {"C:5", "Samples: --samples entry 'C:5': deme 'C' is not in the model (its demes: A, B, π)"},
      {"B:5",
       "Samples: --samples entry 'B:5': deme 'B' does not exist at time 0 (it can be "
       "sampled at times t with 100 <= t < 400)"},
      {"B:5@400",
       "Samples: --samples entry 'B:5@400': deme 'B' does not exist at time 400 (it "
       "can be sampled at times t with 100 <= t < 400)"},
      {"A:0", "Samples: --samples entry 'A:0': the count 0 is below 1"},
      {"A:-3", "Samples: --samples entry 'A:-3': the count -3 is below 1"},
      {"A:2147483648",
       "Samples: --samples entry 'A:2147483648': the count 2147483648 is too large "
       "(at most 2147483647)"},
      {"A:99999999999999999999",
       "Samples: --samples entry 'A:99999999999999999999': the count "
       "99999999999999999999 is too large (at most 2147483647)"},
      {"A:2.5", "Samples: --samples entry 'A:2.5': the count must be a whole number, not '2.5'"},
      {"A:x", "Samples: --samples entry 'A:x': the count must be a whole number, not 'x'"},
      {"A:", "Samples: --samples entry 'A:': the count is missing"},
      {"A", "Samples: --samples entry 'A': an entry is DEME:COUNT or DEME:COUNT@TIME"},
      {":5", "Samples: --samples entry ':5': the deme name is missing"},
      {"A:5@", "Samples: --samples entry 'A:5@': the time after '@' is missing"},
      {"A:5@-1",
       "Samples: --samples entry 'A:5@-1': the time must be a finite number of 0 or "
       "more, not '-1'"},
      {"A:5@inf",
       "Samples: --samples entry 'A:5@inf': the time must be a finite number of 0 or "
       "more, not 'inf'"},
      {"A:5@1e999",
       "Samples: --samples entry 'A:5@1e999': the time must be a finite number of 0 "
       "or more, not '1e999'"},
      {"A:5@10x",
       "Samples: --samples entry 'A:5@10x': the time must be a finite number of 0 or "
       "more, not '10x'"},
      {"A:5@1@2",
       "Samples: --samples entry 'A:5@1@2': the time must be a finite number of 0 or "
       "more, not '1@2'"},
      {"A:5,,B:5@200", "Samples: --samples entry 2: the entry is empty"},
      {"A:5,", "Samples: --samples entry 2: the entry is empty"},
      {"A:2000000000,A:2000000000", "Samples: the counts add up to more than 2147483647"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(Refusal(c.list), c.message);
  }
  // The end time 100 is included, while the start time 400 is not, so 399.5 is accepted and 400 is
  // refused above. Repeating a deme is allowed.
  EXPECT_EQ(Refusal("B:5@100,B:5@399.5,A:1"), "accepted");
}

TEST(SampleFile, EntriesCommentsAndBlankLines) {
  // The text mixes tabs, repeated spaces, indentation, a trailing comment, a carriage return and a
  // line of spaces only; three lines hold entries.
  const std::vector<demes::SampleEntry> entries = demes::ParseSampleFile(
      "# deme count time\n\nA 20\nB\t5  150 # ancient\r\n   \n  π 2 0\n", "s.txt");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].deme, "A");
  EXPECT_EQ(entries[0].count, 20);
  EXPECT_EQ(entries[1].deme, "B");
  EXPECT_EQ(entries[1].time, 150.0);
  EXPECT_EQ(entries[1].origin, "samples file 's.txt' line 4");
  EXPECT_EQ(entries[2].deme, "π");
  EXPECT_NO_THROW(demes::CheckSamples(entries, Model()));
}

TEST(SampleFile, RefusedEntries) {
  struct Case {
    const char *text;
    const char *message;
  };
  const Case cases[] = {
      {"A 1\nA\n",
       "Samples: samples file 's.txt' line 2: an entry is DEME COUNT or DEME COUNT "
       "TIME, not 'A'"},
      {"A 1 2 3\n",
       "Samples: samples file 's.txt' line 1: an entry is DEME COUNT or DEME COUNT "
       "TIME, not 'A 1 2 3'"},
      {"A 0\n", "Samples: samples file 's.txt' line 1: the count 0 is below 1"},
      {"A many\n",
       "Samples: samples file 's.txt' line 1: the count must be a whole number, not "
       "'many'"},
      {"A 1 -5\n",
       "Samples: samples file 's.txt' line 1: the time must be a finite number of 0 "
       "or more, not '-5'"},
      {"# only a comment\n\n", "Samples: the samples file 's.txt' holds no entry"},
      {"", "Samples: the samples file 's.txt' holds no entry"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    try {
      demes::ParseSampleFile(c.text, "s.txt");
      // Reached only when nothing was thrown; without it a wrongly accepted text would pass
      // unnoticed.
      ADD_FAILURE() << "accepted";
    } catch (const demes::DemesError &error) {
      // Both sides are C strings, so EXPECT_STREQ compares their text where EXPECT_EQ would
      // compare pointers.
      EXPECT_STREQ(error.what(), c.message);
    }
  }
  try {
    // The parser gets no model, so the unknown deme Z comes to light only in the check, which
    // still reports the line through the entry's origin.
    demes::CheckSamples(demes::ParseSampleFile("A 1\nZ 2\n", "s.txt"), Model());
    ADD_FAILURE() << "accepted";
  } catch (const demes::DemesError &error) {
    EXPECT_STREQ(error.what(),
                 "Samples: samples file 's.txt' line 2: deme 'Z' is not in the model "
                 "(its demes: A, B, π)");
  }
}

TEST(SampleFile, ReadFromDisk) {
  const std::string dir = testutil::MakeTempDir();
  {
    // The inner scope closes the stream, which flushes the text to disk before the file is read
    // back.
    std::ofstream out(dir + "/samples.txt");
    out << "A 4\nB 2 200\n";
  }
  const std::vector<demes::SampleEntry> entries = demes::ReadSampleFile(dir + "/samples.txt");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].count, 2);
  try {
    demes::ReadSampleFile(dir + "/missing.txt");
    ADD_FAILURE() << "a missing file was read";
  } catch (const demes::DemesError &error) {
    EXPECT_EQ(std::string(error.what()),
              "Samples: cannot read the samples file '" + dir + "/missing.txt'");
  }
  // A folder is a separate case from a missing file: on some systems opening one for reading
  // succeeds and only the read fails.
  EXPECT_THROW(demes::ReadSampleFile(dir), demes::DemesError);
}

}  // namespace
