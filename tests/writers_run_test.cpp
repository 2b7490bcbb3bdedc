// Whole runs with the writers' flags: the refusals before the genealogy, each file against the
// others of the same run, the field's readers on them, and the statistics against theory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testutil.hpp"

namespace {

using testutil::Lines;
using testutil::Moments;
using testutil::ReadFile;
using testutil::Split;
using testutil::Summarise;

// The refusal test compares this with the very end of stderr, so it has to equal the program's own
// text byte for byte, spelling, tabs and the closing blank line included.
const char *const kUsage =
    "Usage: Coalweave -options <PARAMETER.FILE >OUPUT_FILE\n"
    "\tFor a description of options available please\n"
    "\trefer to manual included in package\n\n";

// `name` when it is on the path, else "".
std::string Tool(const char *name) {
  // The shell's `command -v` exits with 0 only when it finds the name, so the exit status is the
  // whole answer and its output is thrown away.
  const std::string cmd = std::string("command -v ") + name + " > /dev/null 2>&1";
  return std::system(cmd.c_str()) == 0 ? name : "";
}

// A Python that imports Biopython, or "".
std::string BioPython() {
  // The interpreter on the path comes first, then the system's own, because Biopython may be
  // installed for only one of them. A failed import makes Python exit with a nonzero status, and
  // the loop moves on.
  for (const char *python : {"python3", "/usr/bin/python3"}) {
    const std::string cmd = std::string(python) + " -c 'import Bio' > /dev/null 2>&1";
    if (std::system(cmd.c_str()) == 0) return python;
  }
  return "";
}

// Runs `command` inside `dir`, so the tests can use bare file names and redirections that land
// there. With `&&` nothing runs if the `cd` fails. The result is the raw value of std::system,
// which the callers only compare with 0.
int Shell(const std::string &dir, const std::string &command) {
  return std::system(("cd '" + dir + "' && " + command).c_str());
}

// A table with a header line: one map of column name to field per line.
std::vector<std::map<std::string, std::string>> ReadTable(const std::string &text) {
  // A text without lines gives no rows, so callers check the size of the table before they rely on
  // it.
  const std::vector<std::string> lines = Lines(text);
  std::vector<std::map<std::string, std::string>> rows;
  if (lines.empty()) return rows;
  const std::vector<std::string> names = Split(lines[0], '\t');
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> fields = Split(lines[i], '\t');
    std::map<std::string, std::string> row;
    // The shorter of header and line sets the limit. A column missing from a short line is absent
    // from the map, and the tests' `row.at(...)` then throws instead of reading an empty value.
    for (std::size_t k = 0; k < names.size() && k < fields.size(); ++k) row[names[k]] = fields[k];
    rows.push_back(row);
  }
  return rows;
}

// Each refusal comes before the genealogy (the blocks would take minutes), with status 1.
TEST(WriterFlags, RefusedBeforeTheGenealogy) {
  // `heavy` fixes its number of samples with S, while `serial` has no S. The ploidy and --stats
  // refusals depend on that difference; the plain flag errors use `heavy` throughout.
  const std::string heavy = "BCBLOCK\nS400 L50000 N3 *P 1 N100000 R1e-6 *\n";
  const std::string serial = "BCBLOCK\nL50000 P20 Z20 *P 1 N100000 R1e-6 *\n";
  // `message` is the exact last line of the refusal. `usage` tells whether the usage text follows
  // it: it does for a badly formed command line, and does not where the flag is well formed but
  // clashes with the block.
  struct Case {
    const char *args;
    std::string block;
    std::string message;
    bool usage;
  };
  const Case cases[] = {
      {"--fasta", heavy, "Missing value for --fasta\n", true},
      {"--fasta=", heavy, "Missing value for --fasta\n", true},
      {"--phylip ''", heavy, "Missing value for --phylip\n", true},
      {"--ms", heavy, "Missing value for --ms\n", true},
      {"--stats=", heavy, "Missing value for --stats\n", true},
      {"--vcf v --vcf-ploidy", heavy, "Missing value for --vcf-ploidy\n", true},
      {"--vcf v --vcf-chrom ''", heavy, "Missing value for --vcf-chrom\n", true},
      {"--vcf v --vcf-ploidy 3", heavy, "Bad VCF ploidy: 3\n", true},
      {"--vcf v --vcf-ploidy 0", heavy, "Bad VCF ploidy: 0\n", true},
      {"--vcf v --vcf-chrom 'a b'", heavy, "Bad VCF chromosome name: a b\n", true},
      {"--vcf-gz", heavy, "--vcf-gz needs --vcf PREFIX\n", true},
      {"--vcf-chrom chr2 --vcf-gz", heavy, "--vcf-chrom needs --vcf PREFIX\n", true},
      {"--vcf-ploidy 2", heavy, "--vcf-ploidy needs --vcf PREFIX\n", true},
      {"--vcf v --vcf-ploidy 2", "BCBLOCK\nS401 L50000 *P 1 N100000 R1e-6 *\n",
       "--vcf-ploidy 2 needs an even number of samples: S is 401\n", false},
      {"--vcf v --vcf-ploidy 2", serial, "--vcf-ploidy 2 is not available in serial runs\n", false},
      {"--stats s.tsv", "BCBLOCK\nL50000 P20 Z20 I2 *P 1 N100000 R1e-6 *\n",
       "--stats needs a number of sequences fixed before the run: not with I above 1\n", false},
  };
  for (const Case &c : cases) {
    // Each case gets a new directory, so a bc1.tre found at the end can only come from this case's
    // run.
    const std::string dir = testutil::MakeTempDir();
    const testutil::RunResult r =
        testutil::RunCoalweave(c.block, std::string("--seed 2 ") + c.args, dir);
    EXPECT_EQ(r.status, 1) << c.args;
    // Only the end of stderr is compared, which leaves the program free to print other lines
    // before the refusal.
    const std::string tail = c.message + (c.usage ? kUsage : "");
    // This has to stop the test: with a shorter stderr the unsigned subtraction on the next line
    // would wrap round and substr would throw.
    ASSERT_GE(r.err.size(), tail.size()) << c.args << ": " << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail) << c.args;
    // Neither the progress line of the calculation nor the first tree file may exist. Together
    // they show that the refusal came before the simulation, which the exit status alone would
    // not.
    EXPECT_EQ(r.err.find("Coalescent calculations"), std::string::npos) << c.args;
    EXPECT_FALSE(testutil::FileExists(dir + "/bc1.tre")) << c.args;
  }
}

TEST(WriterFlags, HelpListsEveryFlag) {
  const testutil::RunResult r = testutil::RunCoalweave("", "--help");
  EXPECT_EQ(r.status, 0);
  // The flags are searched for together with their placeholders, so a change of the argument's
  // name in the help text fails here too.
  for (const char *flag : {"--vcf-ploidy 2", "--vcf-chrom NAME", "--vcf-gz", "--fasta PREFIX",
                           "--phylip PREFIX", "--ms FILE", "--stats FILE"}) {
    EXPECT_NE(r.out.find(flag), std::string::npos) << flag;
  }
}

// `labels[i]` names `rows[i]`. The readers below keep the order of the file, so comparing both
// vectors checks the order of the sequences as well as their content.
struct Alignment {
  std::vector<std::string> labels;
  std::vector<std::string> rows;
};

// Reads the sequence block of a classic run. The first line is a heading and is skipped; on each
// later line the first word is the label and the second the sequence.
Alignment ReadBlock(const std::string &text) {
  Alignment a;
  const std::vector<std::string> lines = Lines(text);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::istringstream in(lines[i]);
    std::string label, row;
    in >> label >> row;
    a.labels.push_back(label);
    a.rows.push_back(row);
  }
  return a;
}

// Expects two lines per record, the label line and the whole sequence on one line. A sequence
// wrapped over several lines would be misread as further records, so the comparisons also hold the
// writer to unwrapped output.
Alignment ReadFasta(const std::string &text) {
  Alignment a;
  const std::vector<std::string> lines = Lines(text);
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
    // Drops the leading '>' so that the labels compare equal to those of the other formats.
    a.labels.push_back(lines[i].substr(1));
    a.rows.push_back(lines[i + 1]);
  }
  return a;
}

// The relaxed PHYLIP file: "n L", then "label row" lines.
Alignment ReadPhylip(const std::string &text, std::string *header) {
  Alignment a;
  const std::vector<std::string> lines = Lines(text);
  // An empty text leaves `*header` as the caller set it, so the caller's comparison of the header
  // fails rather than reading a line that is not there.
  if (lines.empty()) return a;
  *header = lines[0];
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> fields = Split(lines[i], ' ');
    // A fatal ASSERT cannot be used in a function that returns a value, so a malformed line is
    // recorded as a failure and then skipped. Splitting at single spaces also catches a doubled
    // space, which would give a third field.
    EXPECT_EQ(fields.size(), 2u) << lines[i];
    if (fields.size() != 2) continue;
    a.labels.push_back(fields[0]);
    a.rows.push_back(fields[1]);
  }
  return a;
}

// The FASTA and PHYLIP files hold the sequences of the replicate's own files, in their order:
// the sequence block in classic runs, the FASTA records of the block's set in serial runs.
TEST(Alignments, EveryRunWritesItsSequencesInTheWrittenOrder) {
  // `classic` selects the file that holds the expected sequences: run1.txt and run2.txt, named by
  // the block's X, or else the FASTA records of out1.txt and out2.txt.
  struct Case {
    const char *block;
    bool classic;
  };
  const Case cases[] = {
      {"BCBLOCK\nS7 L300 U2e-6 N2 X\"run.txt\" *P 1 N2000 R2e-7 *\n", true},
      {"BCBLOCK\nL200 U2e-5 N2 P3 Z3 I0.5 *P 1 N1000 R1e-6 *\n", false},
      {"BCBLOCK\nS20 L200 U2e-5 N2 D2 P3 Z2 *P 1 N1000 *\n", false},
  };
  for (const Case &c : cases) {
    const testutil::RunResult r = testutil::RunCoalweave(c.block, "--seed 8 --fasta f --phylip p");
    ASSERT_EQ(r.status, 0) << r.err;
    for (int rep = 1; rep <= 2; ++rep) {
      const std::string n = std::to_string(rep);
      const Alignment expected = c.classic ? ReadBlock(ReadFile(r.dir + "/run" + n + ".txt"))
                                           : ReadFasta(ReadFile(r.dir + "/out" + n + ".txt"));
      // Two empty alignments would compare equal and prove nothing, and `expected.rows[0]` is read
      // below.
      ASSERT_FALSE(expected.rows.empty()) << c.block;
      const Alignment fasta = ReadFasta(ReadFile(r.dir + "/f" + n + ".fasta"));
      EXPECT_EQ(fasta.labels, expected.labels) << c.block;
      EXPECT_EQ(fasta.rows, expected.rows) << c.block;
      std::string header;
      const Alignment phylip = ReadPhylip(ReadFile(r.dir + "/p" + n + ".phy"), &header);
      // The header is rebuilt from the expected sequences, not from the block: seven rows of 300
      // bases must give "7 300".
      EXPECT_EQ(header, std::to_string(expected.rows.size()) + " " +
                            std::to_string(expected.rows[0].size()))
          << c.block;
      EXPECT_EQ(phylip.labels, expected.labels) << c.block;
      EXPECT_EQ(phylip.rows, expected.rows) << c.block;
    }
  }
}

TEST(Alignments, BiopythonAndIqTreeReadThemAsTheyAre) {
  const std::string python = BioPython();
  const std::string iqtree = Tool("iqtree2");
  // The test is skipped only when both tools are missing. With one of them present, that half
  // still runs.
  if (python.empty() && iqtree.empty()) GTEST_SKIP() << "neither Biopython nor IQ-TREE found";
  for (const char *block : {"BCBLOCK\nS8 L400 U5e-6 N1 *P 1 N2000 R1e-7 *\n",
                            "BCBLOCK\nL300 U2e-5 N1 P3 Z3 *P 1 N1000 *\n"}) {
    const testutil::RunResult r = testutil::RunCoalweave(block, "--seed 5 --fasta f --phylip p");
    ASSERT_EQ(r.status, 0) << r.err;
    if (!python.empty()) {
      // The script prints one line per file with its name, number of sequences, length and labels.
      // Both formats must give the same line apart from the name, which is why a single `shape`
      // serves for both below.
      const std::string script =
          "from Bio import AlignIO\n"
          "for name, form in (('f1.fasta', 'fasta'), ('p1.phy', 'phylip-relaxed')):\n"
          "    a = AlignIO.read(name, form)\n"
          "    print(name, len(a), a.get_alignment_length(), ' '.join(s.id for s in a))\n";
      {
        // The inner block closes the stream, so the script is fully on disk before Python is
        // started on it.
        std::ofstream out(r.dir + "/read.py");
        out << script;
      }
      ASSERT_EQ(Shell(r.dir, python + " read.py > read.txt 2> read.err"), 0)
          << ReadFile(r.dir + "/read.err");
      const Alignment fasta = ReadFasta(ReadFile(r.dir + "/f1.fasta"));
      std::string labels;
      // Joins the labels with single spaces, as the script's ' '.join does, with no space before
      // the first one.
      for (const std::string &label : fasta.labels) labels += (labels.empty() ? "" : " ") + label;
      const std::string shape = std::to_string(fasta.rows.size()) + " " +
                                std::to_string(fasta.rows[0].size()) + " " + labels;
      EXPECT_EQ(ReadFile(r.dir + "/read.txt"), "f1.fasta " + shape + "\np1.phy " + shape + "\n");
    }
    if (!iqtree.empty()) {
      for (const char *file : {"f1.fasta", "p1.phy"}) {
        // The model is fixed with -m JC, which spares a model search: the point is only that
        // IQ-TREE accepts the file. Its results are named after the input file, so the two formats
        // do not overwrite each other's tree.
        EXPECT_EQ(Shell(r.dir, "iqtree2 -s " + std::string(file) +
                                   " -m JC -nt 1 -quiet -redo > iq.log 2>&1"),
                  0)
            << file << ": " << ReadFile(r.dir + "/iq.log");
        EXPECT_TRUE(testutil::FileExists(r.dir + "/" + file + ".treefile")) << file;
      }
    }
  }
}

// `columns` is the #CHROM line split at tabs. In it and in each record the first nine fields are
// the fixed VCF columns, so sample s stands at index 9 + s.
struct VcfRecords {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> records;
};

VcfRecords ReadVcf(const std::string &text) {
  VcfRecords v;
  for (const std::string &line : Lines(text)) {
    // The "##" lines must be tested first, because they also begin with the single '#' that marks
    // the line of column names.
    if (line.rfind("##", 0) == 0) continue;
    if (line.rfind("#", 0) == 0) {
      v.columns = Split(line, '\t');
    } else {
      v.records.push_back(Split(line, '\t'));
    }
  }
  return v;
}

struct MsReplicate {
  // -1 means that no "segsites:" line was seen. It cannot equal a number of records, so a
  // replicate without that line fails the comparison.
  int segsites = -1;
  std::vector<std::string> positions;
  std::vector<std::string> rows;
};

std::vector<MsReplicate> ReadMs(const std::string &text, std::vector<std::string> *header) {
  std::vector<MsReplicate> reps;
  const std::vector<std::string> lines = Lines(text);
  std::size_t i = 0;
  // Everything before the first "//" is the header, blank line included. The next loop therefore
  // starts on a "//" line, or at the end, and `reps.back()` always has a replicate to refer to.
  for (; i < lines.size() && lines[i] != "//"; ++i) header->push_back(lines[i]);
  for (; i < lines.size(); ++i) {
    if (lines[i] == "//") {
      reps.emplace_back();
    } else if (lines[i].rfind("segsites: ", 0) == 0) {
      reps.back().segsites = std::stoi(lines[i].substr(10));
    } else if (lines[i].rfind("positions:", 0) == 0) {
      // The ten characters of "positions:" are cut off; the stream then skips the spaces. The
      // positions stay text so that the test can check their printed width as well as their value.
      std::istringstream in(lines[i].substr(10));
      for (std::string p; in >> p;) reps.back().positions.push_back(p);
    } else if (!lines[i].empty()) {
      reps.back().rows.push_back(lines[i]);
    }
  }
  return reps;
}

// The ms form and the haploid VCF of one run say the same, site for site: the positions are
// the VCF's (site - 0.5) / L, and each row's digit is the sample's allele index in the VCF.
TEST(MsForm, MatchesTheVcfOfTheSameRun) {
  struct Case {
    const char *block;
    int length;
    std::size_t replicates;
  };
  const Case cases[] = {
      {"BCBLOCK\nS9 L1200 U3e-6 N3 *P 1 N3000 R1e-7 *\n", 1200, 3},
      {"BCBLOCK\nL200 U5e-5 N2 P3 Z3 I0.5 *P 1 N1000 *\n", 200, 2},
      {"BCBLOCK\nS4 L30 U0 N2 *P 1 N100 *\n", 30, 2},  // no variable site
  };
  for (const Case &c : cases) {
    const char *block = c.block;
    const int length = c.length;
    const testutil::RunResult r = testutil::RunCoalweave(block, "--seed 6 --vcf v --ms ms.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> header;
    const std::vector<MsReplicate> reps = ReadMs(ReadFile(r.dir + "/ms.txt"), &header);
    // The header is the command line, the seed and an empty line, in that order.
    ASSERT_EQ(header.size(), 3u);
    EXPECT_EQ(header[1], "6");
    EXPECT_EQ(header[2], "");
    EXPECT_EQ(header[0].rfind("coalweave ", 0), 0u);
    for (std::size_t rep = 0; rep < reps.size(); ++rep) {
      SCOPED_TRACE(std::string(block) + " replicate " + std::to_string(rep + 1));
      const VcfRecords vcf = ReadVcf(ReadFile(r.dir + "/v" + std::to_string(rep + 1) + ".vcf"));
      const MsReplicate &ms = reps[rep];
      // A fatal check, because the loops below index the positions and the VCF records with the
      // same k.
      ASSERT_EQ(ms.segsites, static_cast<int>(vcf.records.size()));
      ASSERT_EQ(ms.positions.size(), vcf.records.size());
      const std::size_t samples = vcf.columns.size() - 9;
      // A replicate without variable sites has no sample rows at all, rather than one empty row
      // per sample. The block with U0 covers this case.
      ASSERT_EQ(ms.rows.size(), ms.segsites == 0 ? 0u : samples);
      for (std::size_t k = 0; k < vcf.records.size(); ++k) {
        const int pos = std::stoi(vcf.records[k][1]);
        // L's digits plus one decimals, rounded.
        const std::size_t decimals = std::to_string(length).size() + 1;
        // For L = 1200 there are 4 + 1 = 5 decimals, so "0." and the digits make 7 characters.
        // Neighbouring sites lie 1/1200, about 0.00083, apart, far more than the last decimal, so
        // rounding never merges two sites.
        EXPECT_EQ(ms.positions[k].size(), 2 + decimals) << ms.positions[k];
        // The allowance is half a unit of the last decimal. Site 1 of 1200 is 0.5 / 1200 =
        // 0.000417, printed as 0.00042, which is off by 0.000003 where 0.000005 is allowed.
        EXPECT_NEAR(std::stod(ms.positions[k]), (pos - 0.5) / length,
                    0.5 * std::pow(10.0, -static_cast<double>(decimals)) + 1e-12);
        for (std::size_t s = 0; s < samples; ++s) {
          EXPECT_EQ(std::string(1, ms.rows[s][k]), vcf.records[k][9 + s]) << "site " << pos;
        }
      }
    }
    EXPECT_EQ(reps.size(), c.replicates);
  }
}

// The diploid VCF has the haploid VCF's sites and alleles, regrouped into individuals that use
// every sample once; compressed, it is the same text, and the field's tools read it at once.
TEST(DiploidVcf, SameSitesAsTheHaploidFileAndEverySampleOnce) {
  const std::string block = "BCBLOCK\nS10 L1000 U2e-6 N2 *P 1 N5000 R1e-7 *\n";
  // Both runs use the same block and seed and differ only in the writer's flags. Should those
  // flags alter the simulated sites, the comparison of the records below would fail.
  const testutil::RunResult haploid = testutil::RunCoalweave(block, "--seed 12 --vcf v");
  const testutil::RunResult diploid =
      testutil::RunCoalweave(block, "--seed 12 --vcf v --vcf-ploidy 2 --vcf-chrom chr7");
  ASSERT_EQ(haploid.status, 0) << haploid.err;
  ASSERT_EQ(diploid.status, 0) << diploid.err;
  for (int rep = 1; rep <= 2; ++rep) {
    const std::string name = "/v" + std::to_string(rep) + ".vcf";
    const std::string text = ReadFile(diploid.dir + name);
    EXPECT_NE(text.find("##contig=<ID=chr7,length=1000>\n"), std::string::npos);
    const VcfRecords one = ReadVcf(ReadFile(haploid.dir + name));
    const VcfRecords two = ReadVcf(text);
    ASSERT_EQ(two.columns.size(), 9u + 5u);
    std::map<std::string, std::size_t> column;
    // Maps each sample name to its column in the haploid file, which is where the expected half
    // genotypes are looked up.
    for (std::size_t s = 9; s < one.columns.size(); ++s) column[one.columns[s]] = s;
    std::map<std::string, int> used;
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t i = 9; i < two.columns.size(); ++i) {
      // An individual is named after its two samples, joined by '+', so the pairing can be read
      // back from the header alone.
      const std::vector<std::string> halves = Split(two.columns[i], '+');
      ASSERT_EQ(halves.size(), 2u) << two.columns[i];
      ++used[halves[0]];
      ++used[halves[1]];
      // `at` throws for a name the haploid file does not have. The order of the halves is kept,
      // since the genotypes are compared in that order.
      pairs.emplace_back(column.at(halves[0]), column.at(halves[1]));
    }
    // Five individuals give ten halves, so ten different names mean that each sample was used
    // exactly once.
    EXPECT_EQ(used.size(), 10u);
    ASSERT_EQ(two.records.size(), one.records.size());
    for (std::size_t k = 0; k < one.records.size(); ++k) {
      EXPECT_EQ(two.records[k][0], "chr7");
      // Field 0, the chromosome, is left out because only the diploid run was given a name for it.
      // Fields 1 to 8, position to format, must be identical.
      for (int f = 1; f <= 8; ++f) EXPECT_EQ(two.records[k][f], one.records[k][f]);
      for (std::size_t i = 0; i < pairs.size(); ++i) {
        // Haploid alleles "0" and "1" must become "0|1", the allele of the first named sample
        // before the bar.
        EXPECT_EQ(two.records[k][9 + i],
                  one.records[k][pairs[i].first] + "|" + one.records[k][pairs[i].second]);
      }
    }
  }
}

TEST(CompressedVcf, TheSameTextBgzippedAndIndexed) {
  const std::string block = "BCBLOCK\nS8 L2000 U2e-6 N2 *P 1 N5000 R1e-7 *\n";
  const testutil::RunResult plain =
      testutil::RunCoalweave(block, "--seed 21 --vcf v --vcf-ploidy 2");
  const testutil::RunResult gz =
      testutil::RunCoalweave(block, "--seed 21 --vcf v --vcf-ploidy 2 --vcf-gz");
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(gz.status, 0) << gz.err;
  // With --vcf-gz the compressed file takes the place of the plain one; no plain copy may be left
  // beside it.
  EXPECT_FALSE(testutil::FileExists(gz.dir + "/v1.vcf"));
  for (int rep = 1; rep <= 2; ++rep) {
    const std::string n = std::to_string(rep);
    ASSERT_TRUE(testutil::FileExists(gz.dir + "/v" + n + ".vcf.gz.csi"));
    const std::string bytes = ReadFile(gz.dir + "/v" + n + ".vcf.gz");
    // The BGZF header: gzip magic with the extra field "BC".
    ASSERT_GE(bytes.size(), 28u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x1f\x8b\x08\x04", 4));
    // The gzip header has ten fixed bytes and a two-byte length of the extra field, so the first
    // subfield's identifier is at offset 12.
    EXPECT_EQ(bytes.substr(12, 2), "BC");
    // Ordinary gzip does the unpacking, so the check does not depend on any VCF tool being
    // installed.
    ASSERT_EQ(Shell(gz.dir, "gzip -dc v" + n + ".vcf.gz > unzipped.vcf"), 0);
    EXPECT_EQ(ReadFile(gz.dir + "/unzipped.vcf"), ReadFile(plain.dir + "/v" + n + ".vcf"));
  }
  const VcfRecords all = ReadVcf(ReadFile(plain.dir + "/v1.vcf"));
  std::vector<std::vector<std::string>> inRange;
  for (const std::vector<std::string> &rec : all.records) {
    const int pos = std::stoi(rec[1]);
    // Both ends are included, as in the region 1:100-200 that bcftools and tabix are asked for
    // below. What they return is compared with this list.
    if (pos >= 100 && pos <= 200) inRange.push_back(rec);
  }
  // With no site in the region, the tools' empty answers would match without testing the index.
  ASSERT_FALSE(inRange.empty()) << "pick a seed with sites in 100-200";
  if (!Tool("bcftools").empty()) {
    ASSERT_EQ(Shell(gz.dir, "bcftools view -H -r 1:100-200 v1.vcf.gz > region.txt 2> region.err"),
              0)
        << ReadFile(gz.dir + "/region.err");
    EXPECT_EQ(ReadVcf(ReadFile(gz.dir + "/region.txt")).records, inRange);
    ASSERT_EQ(Shell(gz.dir, "bcftools stats v1.vcf.gz > stats.txt 2> stats.err"), 0);
    EXPECT_NE(ReadFile(gz.dir + "/stats.txt")
                  .find("number of records:\t" + std::to_string(all.records.size()) + "\n"),
              std::string::npos);
    // bcftools sends its warnings about a file to stderr, so an empty stats.err means it had none,
    // which its exit status would not tell.
    EXPECT_EQ(ReadFile(gz.dir + "/stats.err"), "");
  }
  if (!Tool("vcftools").empty()) {
    ASSERT_EQ(Shell(gz.dir, "vcftools --gzvcf v1.vcf.gz --site-pi --out p > p.log 2>&1"), 0);
    // One line of column names and then one line per site.
    EXPECT_EQ(Lines(ReadFile(gz.dir + "/p.sites.pi")).size(), all.records.size() + 1);
    // Eight samples at ploidy 2 make four individuals.
    EXPECT_NE(ReadFile(gz.dir + "/p.log").find("kept 4 out of 4 Individuals"), std::string::npos);
  }
  if (!Tool("tabix").empty()) {
    ASSERT_EQ(Shell(gz.dir, "tabix v1.vcf.gz 1:100-200 > tabix.txt 2> tabix.err"), 0)
        << ReadFile(gz.dir + "/tabix.err");
    EXPECT_EQ(ReadVcf(ReadFile(gz.dir + "/tabix.txt")).records, inRange);
  }
}

// The table's pi is the sum of vcftools' --site-pi over the diploid VCF of the same run, and its
// Tajima's D is vcftools' --TajimaD wherever every site has two bases (vcftools leaves out sites
// with more; L below 1000 keeps one window).
TEST(StatsTable, MatchesVcftoolsOnTheDiploidVcf) {
  const testutil::RunResult r =
      testutil::RunCoalweave("BCBLOCK\nS20 L900 U5e-7 N20 *P 1 N5000 R1e-7 *\n",
                             "--seed 31 --vcf v --vcf-ploidy 2 --stats s.tsv");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::map<std::string, std::string>> table =
      ReadTable(ReadFile(r.dir + "/s.tsv"));
  ASSERT_EQ(table.size(), 20u);
  const std::string vcftools = Tool("vcftools");
  int compared = 0;
  for (std::size_t rep = 0; rep < table.size(); ++rep) {
    SCOPED_TRACE("replicate " + std::to_string(rep + 1));
    const std::map<std::string, std::string> &row = table[rep];
    EXPECT_EQ(row.at("replicate"), std::to_string(rep + 1));
    EXPECT_EQ(row.at("n"), "20");
    const std::string vcf = "v" + std::to_string(rep + 1) + ".vcf";
    const VcfRecords records = ReadVcf(ReadFile(r.dir + "/" + vcf));
    EXPECT_EQ(row.at("S"), std::to_string(records.records.size()));
    // Every derived allele lies in the spectrum once.
    int derived = 0, spectrum = 0;
    bool biallelic = true;
    for (const std::vector<std::string> &rec : records.records) {
      const std::vector<std::string> alt = Split(rec[4], ',');
      // A site with ALT "A,C" counts twice, once for each derived base, since each of them has its
      // own entry in the spectrum.
      derived += static_cast<int>(alt.size());
      biallelic = biallelic && alt.size() == 1;
    }
    // With n = 20 the classes run from 1 to 19; a base carried by none or by all of the samples
    // would not be a variable site.
    for (int i = 1; i < 20; ++i) spectrum += std::stoi(row.at("sfs_" + std::to_string(i)));
    // Every ALT base is a derived allele carried by 1 .. n - 1 samples.
    EXPECT_EQ(spectrum, derived);
    // The checks above need only the run's own files and are done for every replicate; from here
    // on vcftools and at least one site are needed.
    if (vcftools.empty() || records.records.empty()) continue;
    ASSERT_EQ(Shell(r.dir, "vcftools --vcf " + vcf + " --site-pi --out p > p.log 2>&1"), 0);
    double pi = 0.0;
    const std::vector<std::string> lines = Lines(ReadFile(r.dir + "/p.sites.pi"));
    for (std::size_t i = 1; i < lines.size(); ++i) pi += std::stod(Split(lines[i], '\t')[2]);
    EXPECT_EQ(lines.size(), records.records.size() + 1);
    // vcftools writes six significant digits per site.
    EXPECT_NEAR(std::stod(row.at("pi")), pi, 1e-5 * static_cast<double>(lines.size()));
    if (!biallelic) continue;
    ASSERT_EQ(Shell(r.dir, "vcftools --vcf " + vcf + " --TajimaD 1000 --out d > d.log 2>&1"), 0);
    const std::vector<std::string> d = Lines(ReadFile(r.dir + "/d.Tajima.D"));
    ASSERT_EQ(d.size(), 2u);
    const std::vector<std::string> fields = Split(d[1], '\t');
    // The third column is the number of sites in the window, which shows that vcftools used every
    // site before the D values are compared.
    EXPECT_EQ(fields[2], row.at("S"));
    EXPECT_NEAR(std::stod(row.at("tajima_D")), std::stod(fields[3]), 1e-5);
    ++compared;
  }
  if (!vcftools.empty()) {
    // Replicates without sites or with a site of three bases are passed over. This bound makes
    // sure that enough of them really reached the comparison of D.
    EXPECT_GE(compared, 10);
  }
}

// The neutral constant model: E[pi] = E[theta_W] = theta = 4 N u L (Tajima 1983; Watterson
// 1975), here 1, low enough that sites rarely mutate twice; Tajima's D has mean near 0 there
// (Tajima 1989), and is negative under strong growth, which leaves an excess of rare alleles.
TEST(StatsTable, AgainstTheNeutralTheory) {
  // 4 N u L = 4 * 1000 * 2.5e-7 * 1000 = 1, with N the population size 1000; the N2000 before it
  // is the number of replicates.
  const testutil::RunResult constant = testutil::RunCoalweave(
      "BCBLOCK\nS10 L1000 U2.5e-7 N2000 X\"r.txt\" *P 1 N1000 *\n", "--seed 3 --stats s.tsv");
  ASSERT_EQ(constant.status, 0) << constant.err;
  std::vector<double> pi, thetaW, tajimaD;
  for (const auto &row : ReadTable(ReadFile(constant.dir + "/s.tsv"))) {
    pi.push_back(std::stod(row.at("pi")));
    thetaW.push_back(std::stod(row.at("theta_W")));
    // A table entry can be "NA", on which std::stod would throw. Tajima's D is undefined without a
    // variable site, so such replicates count for pi and theta_W but not for D.
    if (row.at("tajima_D") != "NA") tajimaD.push_back(std::stod(row.at("tajima_D")));
  }
  ASSERT_EQ(pi.size(), 2000u);
  // At theta = 1 a sample of 10 has no variable site with probability 1/2 * 2/3 * ... * 9/10 =
  // 1/10, so about 1800 of the 2000 replicates should have a D.
  ASSERT_GT(tajimaD.size(), 1500u);
  for (const auto &[what, values] : {std::make_pair("pi", pi), std::make_pair("theta_W", thetaW)}) {
    const Moments m = Summarise(values);
    // Four standard errors leave a correct mean about one chance in 16000 of failing. The seed is
    // fixed, so a result repeats from run to run.
    EXPECT_NEAR(m.mean, 1.0, 4 * m.standardError) << what;
  }
  const Moments d = Summarise(tajimaD);
  EXPECT_NEAR(d.mean, 0.0, 4 * d.standardError);

  const testutil::RunResult growth = testutil::RunCoalweave(
      "BCBLOCK\nS10 L1000 U1e-6 N500 X\"r.txt\" *P 1 N100000 E0.01 *\n", "--seed 3 --stats s.tsv");
  ASSERT_EQ(growth.status, 0) << growth.err;
  std::vector<double> grown;
  for (const auto &row : ReadTable(ReadFile(growth.dir + "/s.tsv"))) {
    if (row.at("tajima_D") != "NA") grown.push_back(std::stod(row.at("tajima_D")));
  }
  ASSERT_GT(grown.size(), 400u);
  // A fixed bound instead of a number of standard errors: the mean has to be clearly negative, not
  // just detectably so.
  EXPECT_LT(Summarise(grown).mean, -0.5);
}

// Mean of vcftools' --het F over every individual of every replicate's file `v<r>.vcf` in `dir`,
// with the standard error of the replicates' means.
Moments MeanInbreeding(const std::string &dir, int replicates) {
  // Individuals of one replicate share a genealogy and are not independent. Each replicate
  // therefore gives one mean, and the standard error is taken over those.
  std::vector<double> means;
  for (int rep = 1; rep <= replicates; ++rep) {
    const std::string name = "v" + std::to_string(rep);
    EXPECT_EQ(Shell(dir, "vcftools --vcf " + name + ".vcf --het --out " + name + " > het.log 2>&1"),
              0);
    double sum = 0.0;
    int count = 0;
    const std::vector<std::string> lines = Lines(ReadFile(dir + "/" + name + ".het"));
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const std::string f = Split(lines[i], '\t').back();
      // F is not a number for an individual when its denominator is zero. std::stod would accept
      // the word "nan", and a single one would turn the whole mean into NaN.
      if (f == "nan" || f == "-nan") continue;
      sum += std::stod(f);
      ++count;
    }
    // A replicate without a usable F is left out instead of being counted as 0, which would pull
    // the mean towards the expected value.
    if (count > 0) means.push_back(sum / count);
  }
  return Summarise(means);
}

// Exchangeable samples make individuals in Hardy-Weinberg proportions: F near 0. Neighbours of
// the written order (often sisters) would give a clear excess of homozygotes, which the second
// half shows on the same runs.
TEST(DiploidVcf, MeanInbreedingOfVcftoolsHetNearZero) {
  if (Tool("vcftools").empty()) GTEST_SKIP() << "vcftools not found";
  const int replicates = 200;
  const testutil::RunResult r = testutil::RunCoalweave(
      "BCBLOCK\nS20 L900 U1e-6 N200 *P 1 N5000 R1e-7 *\n", "--seed 3 --vcf v --vcf-ploidy 2");
  ASSERT_EQ(r.status, 0) << r.err;
  const Moments paired = MeanInbreeding(r.dir, replicates);
  EXPECT_NEAR(paired.mean, 0.0, 4 * paired.standardError);

  // The same block and seed without --vcf-ploidy, so that the loop below can do its own pairing on
  // haploid columns.
  const testutil::RunResult haploid = testutil::RunCoalweave(
      "BCBLOCK\nS20 L900 U1e-6 N200 *P 1 N5000 R1e-7 *\n", "--seed 3 --vcf v");
  ASSERT_EQ(haploid.status, 0) << haploid.err;
  for (int rep = 1; rep <= replicates; ++rep) {
    const std::string name = haploid.dir + "/v" + std::to_string(rep) + ".vcf";
    std::string text;
    for (const std::string &line : Lines(ReadFile(name))) {
      if (line.rfind("##", 0) == 0) {
        text += line + "\n";
        continue;
      }
      const std::vector<std::string> fields = Split(line, '\t');
      std::string joined;
      for (std::size_t f = 0; f < 9; ++f) joined += (f ? "\t" : "") + fields[f];
      // Joins columns 9 and 10, then 11 and 12, and so on, making ten individuals of 20 samples.
      // The names are joined with '+' and the alleles with '|', so "0" and "1" become "0|1", the
      // form the diploid writer uses.
      for (std::size_t f = 9; f + 1 < fields.size(); f += 2) {
        joined += "\t" + fields[f] + (line[0] == '#' ? "+" : "|") + fields[f + 1];
      }
      text += joined + "\n";
    }
    // Overwrites the haploid file under its own name, where MeanInbreeding looks for it. The
    // temporary stream is closed at the end of the statement, before vcftools opens the file.
    std::ofstream(name) << text;
  }
  const Moments neighbours = MeanInbreeding(haploid.dir, replicates);
  EXPECT_GT(neighbours.mean, paired.mean + 4 * neighbours.standardError)
      << neighbours.mean << " " << paired.mean;
}

// The FASTA of a dated run carries the labels of its dates file (--dates): TreeTime reads the
// two, with IQ-TREE's tree of the same file, as they are. A Demes run with ancient samples
// names its sequences the same way in both files.
TEST(Alignments, TreeTimeReadsTheFastaWithTheDatesFile) {
  const testutil::RunResult serial = testutil::RunCoalweave(
      "BCBLOCK\nL1000 U2e-5 N1 P4 Z4 *P 1 N1000 *\n", "--seed 3 --fasta f --dates d");
  ASSERT_EQ(serial.status, 0) << serial.err;
  // The directory is made before the run because model.yaml has to be in it when the program
  // starts.
  const std::string dir = testutil::MakeTempDir();
  std::ofstream(dir + "/model.yaml")
      << "time_units: generations\ndemes:\n- {name: A, epochs: [{start_size: 1000}]}\n";
  const testutil::RunResult ancient = testutil::RunCoalweave(
      "BCBLOCK\nL500 U2e-5 N1\n",
      "--seed 3 --demes model.yaml --samples A:4,A:3@300 --fasta f --dates d", dir);
  ASSERT_EQ(ancient.status, 0) << ancient.err;
  for (const testutil::RunResult *r : {&serial, &ancient}) {
    std::vector<std::string> dated;
    const std::vector<std::string> lines = Lines(ReadFile(r->dir + "/d1.tsv"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "name\tdate");
    for (std::size_t i = 1; i < lines.size(); ++i) dated.push_back(Split(lines[i], '\t')[0]);
    std::vector<std::string> labels = ReadFasta(ReadFile(r->dir + "/f1.fasta")).labels;
    // Both lists are sorted since only the set of names has to agree; TreeTime matches sequences
    // and dates by name, not by position.
    std::sort(dated.begin(), dated.end());
    std::sort(labels.begin(), labels.end());
    EXPECT_FALSE(labels.empty());
    EXPECT_EQ(labels, dated);
  }
  // The comparison of the labels is already done here, so it counts even on a machine where the
  // tools are missing.
  if (Tool("treetime").empty() || Tool("iqtree2").empty()) {
    GTEST_SKIP() << "TreeTime or IQ-TREE not found";
  }
  // IQ-TREE has to run first: TreeTime takes the f1.fasta.treefile it leaves behind.
  ASSERT_EQ(Shell(serial.dir, "iqtree2 -s f1.fasta -m JC -nt 1 -quiet -redo > iq.log 2>&1"), 0);
  ASSERT_EQ(Shell(serial.dir,
                  "treetime --aln f1.fasta --tree f1.fasta.treefile --dates d1.tsv --outdir tt "
                  "> tt.log 2>&1"),
            0)
      << ReadFile(serial.dir + "/tt.log");
  const std::string tree = ReadFile(serial.dir + "/tt/timetree.nexus");
  for (const std::string &label : ReadFasta(ReadFile(serial.dir + "/f1.fasta")).labels) {
    EXPECT_NE(tree.find(label), std::string::npos) << label;
  }
}

// A Demes run pairs the samples within each --samples entry (sample j with j + c/2 of its c, in
// the order of the labels), and its table adds each sampled deme's pi and Hudson's Fst, here
// recomputed from the run's FASTA file by the deme of each label.
TEST(DemesWriters, PairsWithinEntriesAndStatisticsPerDeme) {
  const std::string dir = testutil::MakeTempDir();
  std::ofstream(dir + "/model.yaml")
      << "time_units: generations\ndemes:\n- {name: A, epochs: [{start_size: 1000}]}\n"
         "- {name: B, ancestors: [A], start_time: 2000, epochs: [{start_size: 1000}]}\n"
         "migrations:\n- {demes: [A, B], rate: 1e-4}\n";
  const testutil::RunResult r = testutil::RunCoalweave(
      "BCBLOCK\nL1000 U2e-6 N2\n",
      "--seed 3 --demes model.yaml --samples A:4,B:4,A:2@500 --vcf v --vcf-ploidy 2 --fasta f "
      "--stats s.tsv",
      dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::map<std::string, std::string>> table = ReadTable(ReadFile(dir + "/s.tsv"));
  ASSERT_EQ(table.size(), 2u);
  for (int rep = 1; rep <= 2; ++rep) {
    SCOPED_TRACE("replicate " + std::to_string(rep));
    const VcfRecords vcf = ReadVcf(ReadFile(dir + "/v" + std::to_string(rep) + ".vcf"));
    // Numbering goes on within a deme from one entry to the next, so A:2@500 holds A_5 and A_6. An
    // entry of 4 pairs 1 with 3 and 2 with 4, an entry of 2 pairs its only two samples.
    EXPECT_EQ(std::vector<std::string>(vcf.columns.begin() + 9, vcf.columns.end()),
              (std::vector<std::string>{"A_1+A_3", "A_2+A_4", "B_1+B_3", "B_2+B_4", "A_5+A_6"}));
    const Alignment fasta = ReadFasta(ReadFile(dir + "/f" + std::to_string(rep) + ".fasta"));
    ASSERT_EQ(fasta.labels.size(), 10u);
    // Mean differences among the rows of one deme, and between the rows of two.
    auto differences = [&](char a, char b) {
      double total = 0, pairs = 0;
      for (std::size_t i = 0; i < fasta.rows.size(); ++i) {
        for (std::size_t k = 0; k < fasta.rows.size(); ++k) {
          // The deme is the first letter of the label. Within one deme, k <= i is skipped so that
          // each pair counts once: 15 pairs for the six A rows, 6 for the four B rows, and 24
          // between them.
          if (fasta.labels[i][0] != a || fasta.labels[k][0] != b || (a == b && k <= i)) continue;
          for (std::size_t site = 0; site < fasta.rows[i].size(); ++site) {
            total += fasta.rows[i][site] != fasta.rows[k][site];
          }
          ++pairs;
        }
      }
      return total / pairs;
    };
    const std::map<std::string, std::string> &row = table[static_cast<std::size_t>(rep - 1)];
    // The A rows include the two taken at time 500, so pi_A pools all samples of the deme,
    // whatever their age.
    const double piA = differences('A', 'A'), piB = differences('B', 'B');
    EXPECT_NEAR(std::stod(row.at("pi_A")), piA, 1e-6);
    EXPECT_NEAR(std::stod(row.at("pi_B")), piB, 1e-6);
    // One minus the mean of the two values within demes over the value between them: 2 and 4
    // within and 6 between would give 1 - 3 / 6 = 0.5.
    EXPECT_NEAR(std::stod(row.at("fst_A_B")), 1 - (piA + piB) / 2 / differences('A', 'B'), 1e-6);
  }
}

}  // namespace
