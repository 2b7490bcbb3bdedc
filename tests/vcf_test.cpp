// The VCF file of the variable sites: its text for small hand-made sequences, and whole runs
// whose VCF files must rebuild the sequence files and pass the field's readers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "coalescent/nodepool.hpp"
#include "evolution/classic.hpp"
#include "evolution/output.hpp"
#include "genealogy_fixture.hpp"
#include "mathfuncs/random.hpp"
#include "models/models.hpp"
#include "nodefixture.hpp"
#include "output/vcfwriter.hpp"
#include "params/reader.hpp"
#include "state.hpp"
#include "testutil.hpp"

namespace {

using testutil::Lines;

// The VCF text of the full rows `rows` under the root letters `root`.
std::string VcfOf(const std::string &root, const std::vector<std::string> &labels,
                  const std::vector<std::string> &rows,
                  const coalweave::VcfOptions &options = coalweave::VcfOptions()) {
  // WriteVcf hands its text over through the callback, so the parts are joined in call order and
  // the tests can compare the result as one string.
  std::string text;
  coalweave::WriteVcf(coalweave::CollectVariableSites(root, labels, rows), options,
                      [&](const std::string &part) { text += part; });
  return text;
}

// The header fits one shape of input: a sequence of four sites and three samples labelled 001.1 to
// 001.3. Every test that compares with it has to use that length and that number of samples.
const char *const kHeader =
    "##fileformat=VCFv4.2\n"
    "##source=Coalweave 1.00\n"
    "##contig=<ID=1,length=4>\n"
    "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
    "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\t001.1\t001.2\t001.3\n";

TEST(Vcf, VariableSitesOfSmallSequences) {
  struct Case {
    const char *what;
    const char *root;
    std::vector<std::string> bases;
    const char *body;  // the lines after the header
  };
  // What makes a site variable is a difference among the rows, not from the root: in the first
  // case all rows read TCGA under root ACGT, so sites 1 and 4 differ from the root and still give
  // no record. Genotypes are indexes with REF as 0: in the third case site 2 holds G, C, G under
  // root A, so ALT is G,C and the row is 1, 2, 1.
  const Case cases[] = {
      {"no variation: the header only", "ACGT", {"TCGA", "TCGA", "TCGA"}, ""},
      {"positions count from 1, REF is the root's base",
       "ACGT",
       {"ACGT", "ACTT", "ACGA"},
       "1\t3\t.\tG\tT\t.\tPASS\t.\tGT\t0\t1\t0\n"
       "1\t4\t.\tT\tA\t.\tPASS\t.\tGT\t0\t0\t1\n"},
      {"ALT in order of first appearance",
       "AAAA",
       {"AGAA", "ACAA", "AGAA"},
       "1\t2\t.\tA\tG,C\t.\tPASS\t.\tGT\t1\t2\t1\n"},
      {"a root base that no sequence keeps",
       "AAAA",
       {"AAAT", "AAAG", "AAAT"},
       "1\t4\t.\tA\tT,G\t.\tPASS\t.\tGT\t1\t2\t1\n"},
      {"three alleles besides REF",
       "CCCC",
       {"ACCC", "GCCC", "TCCC"},
       "1\t1\t.\tC\tA,G,T\t.\tPASS\t.\tGT\t1\t2\t3\n"},
  };
  const std::vector<std::string> labels = {"001.1", "001.2", "001.3"};
  for (const Case &c : cases) {
    EXPECT_EQ(VcfOf(c.root, labels, c.bases), std::string(kHeader) + c.body) << c.what;
  }
  // A replicate that writes no sequence: no sample column, and no FORMAT column before them.
  const std::string none = VcfOf("ACGT", {}, {});
  // The text from the last "#CHROM" to the end must equal the column line, which also proves that
  // no record follows it.
  EXPECT_EQ(none.substr(none.rfind("#CHROM")), "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\n");
}

// A classic replicate on three samples with many substitutions: REF is the root's base as
// drawn (the walk leaves the root's sequence as it is).
TEST(Vcf, ClassicReplicateTakesRefFromTheRoot) {
  using namespace coalweave;
  // The parameters, the model, the node pool and the VCF prefix are global state shared with other
  // tests, so everything this replicate depends on is set here before the walk.
  ResetParams();
  blockParams.numBases = 40;
  blockParams.tstv = 0.5;
  SetModel(0);
  EmptyNodePool();
  ClassicBC = 1;
  blockParams.mutRate = 1.0;
  blockParams.sampleSize = 3;
  SetSeed(9);
  const std::string dir = testutil::MakeTempDir();
  // The replicate number and ".vcf" are appended to this prefix, so replicate 1 ends up in v1.vcf
  // inside the temporary directory.
  vcfPrefix = dir + "/v";
  // The sequence output needs somewhere to go, but the test never reads it back; both streams
  // share one temporary file.
  std::FILE *capture = std::tmpfile();
  RunStreams streams;
  streams.sequences = capture;
  streams.initial = capture;
  // A deque keeps its elements in place while it grows at the end, so pointers to earlier nodes
  // stay usable as children of later ones; a vector could move them.
  std::deque<Node> nodes;
  Node *a = MakeWalkNode(nodes, NodeKind::Sample, 0.0),
       *b = MakeWalkNode(nodes, NodeKind::Sample, 0.0);
  Node *c = MakeWalkNode(nodes, NodeKind::Sample, 0.0);
  // Built from the tips upwards: a and b join at 0.5, then that node and c join at 1.0 in the
  // root, which is where the expected REF letters are read from.
  Node *ab = MakeWalkNode(nodes, NodeKind::Coalescence, 0.5, a, b);
  genealogy.first = MakeWalkNode(nodes, NodeKind::Coalescence, 1.0, ab, c);
  genealogy.repNo = 1;
  // The old working directory is saved first, so that files written under relative names land in
  // the temporary directory and the process can return afterwards.
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  SeqEvolve(genealogy, streams, "", "");
  // The VCF file is read back after this commit, which takes the same replicate number that
  // appears in the file name.
  CommitReplicateOutputs(streams, genealogy.repNo);
  ASSERT_EQ(chdir(here), 0);
  // The root's sequence holds codes that index `nucleotides`; they are turned into letters to
  // compare with the REF column.
  std::string root;
  for (int i = 0; i < blockParams.numBases; ++i)
    root += nucleotides[static_cast<int>(genealogy.first->sequence[i])];
  const std::string vcf = testutil::ReadFile(dir + "/v1.vcf");
  int records = 0;
  for (const std::string &line : Lines(vcf)) {
    if (line[0] == '#') continue;
    ++records;
    std::istringstream in(line);
    std::string chrom, pos, id, ref;
    in >> chrom >> pos >> id >> ref;
    // POS counts from 1 and the string from 0, so POS 1 is checked against root[0].
    EXPECT_EQ(ref[0], root[std::stoul(pos) - 1]) << line;
  }
  // Without a record the loop above would check nothing and the test would pass emptily.
  EXPECT_GT(records, 0);
  // A prefix left set would carry over into later tests in the same process.
  vcfPrefix.clear();
  std::fclose(capture);
  EmptyNodePool();
}

// ---- whole runs ----

using testutil::Split;

// The two vectors run in parallel: labels[i] names the sequence in bases[i].
struct Sequences {
  std::vector<std::string> labels;
  std::vector<std::string> bases;
};

// The classic sequence block: " n L" and lines "label bases".
Sequences ReadBlock(const std::string &text) {
  Sequences s;
  const std::vector<std::string> lines = Lines(text);
  // Starts at 1 to skip the " n L" line.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::istringstream in(lines[i]);
    std::string label, bases;
    in >> label >> bases;
    s.labels.push_back(label);
    s.bases.push_back(bases);
  }
  return s;
}

// FASTA records ">label" and a line of bases.
Sequences ReadFasta(const std::string &text) {
  Sequences s;
  const std::vector<std::string> lines = Lines(text);
  // Steps by pairs of lines, so each sequence must stand on a single line; a last line without a
  // partner is left out.
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
    s.labels.push_back(lines[i].substr(1));
    s.bases.push_back(lines[i + 1]);
  }
  return s;
}

// `columns` is the split "#CHROM" line, nine fixed names followed by the sample labels, and each
// record is split the same way, so index 9 + i means sample i in both.
struct Vcf {
  std::vector<std::string> meta;
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> records;
};

Vcf ReadVcf(const std::string &text) {
  Vcf v;
  for (const std::string &line : Lines(text)) {
    // rfind with position 0 tests for a prefix. "##" has to be tried before "#", because the meta
    // lines begin with "#" as well.
    if (line.rfind("##", 0) == 0) {
      v.meta.push_back(line);
    } else if (line.rfind("#", 0) == 0) {
      v.columns = Split(line, '\t');
    } else {
      v.records.push_back(Split(line, '\t'));
    }
  }
  return v;
}

// Checks the VCF against the sequences it was made from: the columns are the labels in file
// order, the alleles of every listed site rebuild the bases, every other site is constant, and
// REF is `root`'s base (when the root's bases are known).
void CheckAgainst(const Vcf &vcf, const Sequences &seqs, const std::string &root,
                  const std::string &where) {
  SCOPED_TRACE(where);
  // A failed ASSERT leaves this helper but not the calling test, which goes on with its next
  // replicate. Here it guards the read of bases[0] below.
  ASSERT_FALSE(seqs.bases.empty());
  const std::size_t length = seqs.bases[0].size();
  ASSERT_EQ(vcf.meta.size(), 4u);
  EXPECT_EQ(vcf.meta[0], "##fileformat=VCFv4.2");
  EXPECT_EQ(vcf.meta[1], "##source=Coalweave 1.00");
  EXPECT_EQ(vcf.meta[2], "##contig=<ID=1,length=" + std::to_string(length) + ">");
  ASSERT_EQ(vcf.columns.size(), 9 + seqs.labels.size());
  for (std::size_t i = 0; i < seqs.labels.size(); ++i) {
    EXPECT_EQ(vcf.columns[9 + i], seqs.labels[i]);
  }
  std::vector<bool> listed(length, false);
  std::size_t lastPos = 0;
  for (const std::vector<std::string> &rec : vcf.records) {
    ASSERT_EQ(rec.size(), vcf.columns.size());
    EXPECT_EQ(rec[0], "1");
    // strtoul gives 0 for text that is not a number, so the lower bound below rejects such a field
    // as well as a true 0, and keeps pos - 1 from wrapping around.
    const std::size_t pos = std::strtoul(rec[1].c_str(), nullptr, 10);
    ASSERT_GE(pos, 1u);
    ASSERT_LE(pos, length);
    // Strictly greater, so a site listed twice fails too; lastPos starts at 0, which lets position
    // 1 pass.
    EXPECT_GT(pos, lastPos) << "sites in order";
    lastPos = pos;
    listed[pos - 1] = true;
    EXPECT_EQ(rec[2], ".");
    EXPECT_EQ(rec[5], ".");
    EXPECT_EQ(rec[6], "PASS");
    EXPECT_EQ(rec[7], ".");
    EXPECT_EQ(rec[8], "GT");
    ASSERT_EQ(rec[3].size(), 1u);
    if (!root.empty()) {
      EXPECT_EQ(rec[3][0], root[pos - 1]) << "REF at " << pos;
    }
    // REF followed by the ALT letters makes a string that the genotype indexes directly: REF A
    // with ALT G,C gives "AGC", and genotype 2 reads C.
    std::string alleles = rec[3];
    EXPECT_NE(rec[4], ".");
    for (const std::string &alt : Split(rec[4], ',')) alleles += alt;
    for (std::size_t i = 0; i < seqs.bases.size(); ++i) {
      const std::size_t index = std::strtoul(rec[9 + i].c_str(), nullptr, 10);
      ASSERT_LT(index, alleles.size());
      EXPECT_EQ(alleles[index], seqs.bases[i][pos - 1]) << seqs.labels[i] << " at " << pos;
    }
  }
  // The other direction: a variable site missing from the file shows up here. Rows are compared
  // with the first row and not with the root, since a site where all rows share a new base is
  // rightly unlisted.
  for (std::size_t site = 0; site < length; ++site) {
    if (listed[site]) continue;
    for (const std::string &b : seqs.bases) {
      EXPECT_EQ(b[site], seqs.bases[0][site]) << "unlisted site " << site + 1 << " varies";
    }
  }
}

TEST(VcfRun, ClassicRunsRebuildTheSequenceBlocks) {
  const testutil::RunResult run = testutil::RunCoalweave(
      "BCBLOCK\nS8 L300 U2e-6 N2 X\"res.txt\" *P 1 N2000 R2e-7 *\n", "--seed 5 --vcf var");
  ASSERT_EQ(run.status, 0) << run.err;
  for (int r = 1; r <= 2; ++r) {
    const std::string rep = std::to_string(r);
    const Vcf vcf = ReadVcf(testutil::ReadFile(run.dir + "/var" + rep + ".vcf"));
    // Constant sequences with an empty VCF would satisfy CheckAgainst, so the run must yield some
    // variation. The empty root passed below switches off the comparison of REF with the root.
    EXPECT_FALSE(vcf.records.empty());
    CheckAgainst(vcf, ReadBlock(testutil::ReadFile(run.dir + "/res" + rep + ".txt")), "",
                 "replicate " + rep);
  }
  // N2 asks for two replicates, so a third file must not appear.
  EXPECT_FALSE(testutil::FileExists(run.dir + "/var3.vcf"));
}

// The alignment file of a serial run starts with the root's sequence, which is REF.
TEST(VcfRun, SerialRunsListTheFastaSequencesWithTheRootAsRef) {
  for (const char *design : {"P3 Z3 I0", "P3 Z3 I0.5", "S20 D2 P3 Z2"}) {
    const testutil::RunResult run = testutil::RunCoalweave(
        std::string("BCBLOCK\nL200 U2e-5 N2 ") + design + " *P 1 N1000 R1e-6 *\n",
        "--seed 11 --vcf v");
    ASSERT_EQ(run.status, 0) << run.err;
    for (int r = 1; r <= 2; ++r) {
      const std::string rep = std::to_string(r);
      // The root's line is the third of the .phy file; the sequences to rebuild come from the .txt
      // file of the same replicate, read as FASTA.
      const std::vector<std::string> phy =
          Lines(testutil::ReadFile(run.dir + "/out" + rep + ".phy"));
      ASSERT_GE(phy.size(), 3u);
      std::istringstream rootLine(phy[2]);
      std::string rootLabel, root;
      rootLine >> rootLabel >> root;
      const Sequences fasta = ReadFasta(testutil::ReadFile(run.dir + "/out" + rep + ".txt"));
      CheckAgainst(ReadVcf(testutil::ReadFile(run.dir + "/v" + rep + ".vcf")), fasta, root,
                   std::string(design) + " replicate " + rep);
    }
  }
}

TEST(VcfRun, WithoutMutationTheHeaderOnly) {
  // S3 and L4 give the three samples and four sites of kHeader, and U0 rules out mutations, so the
  // whole file can be compared with it.
  const testutil::RunResult run =
      testutil::RunCoalweave("BCBLOCK\nS3 L4 U0 N1 *P 1 N100 *\n", "--seed 2 --vcf v");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string text = testutil::ReadFile(run.dir + "/v1.vcf");
  EXPECT_EQ(text, kHeader);
}

// `name` when it is on the path, else "".
std::string Tool(const char *name) {
  // The shell's exit status answers the question, and its output is discarded. The name goes into
  // the command unquoted, so it must be a plain word.
  const std::string cmd = std::string("command -v ") + name + " > /dev/null 2>&1";
  return std::system(cmd.c_str()) == 0 ? name : "";
}

TEST(VcfRun, FieldToolsReadEveryFileWithoutAWarning) {
  const std::string bcftools = Tool("bcftools");
  const std::string vcftools = Tool("vcftools");
  // One tool is enough to run the test; each block below is skipped separately when its own tool
  // is absent.
  if (bcftools.empty() && vcftools.empty()) GTEST_SKIP() << "neither bcftools nor vcftools found";
  const struct {
    const char *block;
    bool samples;  // vcftools --freq needs at least one sample column
  } runs[] = {
      {"BCBLOCK\nS10 L500 U1e-6 N2 *P 1 N5000 R1e-7 *\n", true},   // classic, with recombination
      {"BCBLOCK\nS3 L4 U0 N1 *P 1 N100 *\n", true},                // no variable site
      {"BCBLOCK\nL200 U2e-5 N1 P3 Z3 I0.5 *P 1 N1000 *\n", true},  // serial, ancestral sequences
      {"BCBLOCK\nS6 L20 U1e-5 N1 P2 Z2 D60 K *P 1 N1000 *\n", false},  // no sequence drawn
  };
  for (const auto &c : runs) {
    const testutil::RunResult run = testutil::RunCoalweave(c.block, "--seed 4 --vcf v");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string file = run.dir + "/v1.vcf";
    if (!bcftools.empty()) {
      // Standard error goes to its own file, so view.txt holds nothing but the VCF text and any
      // warning makes view.err non-empty.
      const std::string cmd =
          "bcftools view '" + file + "' > '" + run.dir + "/view.txt' 2> '" + run.dir + "/view.err'";
      EXPECT_EQ(std::system(cmd.c_str()), 0) << c.block;
      EXPECT_EQ(testutil::ReadFile(run.dir + "/view.err"), "") << c.block;
      // The records come back as they were written.
      const Vcf before = ReadVcf(testutil::ReadFile(file));
      const Vcf after = ReadVcf(testutil::ReadFile(run.dir + "/view.txt"));
      // Records alone are compared, because bcftools adds lines of its own to the header.
      EXPECT_EQ(after.records, before.records) << c.block;
    }
    if (!vcftools.empty() && c.samples) {
      // Runs inside the run's directory so that "--out f" puts f.frq there; both output streams go
      // to the log, which is then searched for messages.
      const std::string cmd =
          "cd '" + run.dir + "' && vcftools --vcf v1.vcf --freq --out f > " + "freq.log 2>&1";
      EXPECT_EQ(std::system(cmd.c_str()), 0) << c.block;
      const std::string log = testutil::ReadFile(run.dir + "/freq.log");
      EXPECT_EQ(log.find("Warning"), std::string::npos) << log;
      EXPECT_EQ(log.find("Error"), std::string::npos) << log;
      const std::vector<std::string> freq = Lines(testutil::ReadFile(run.dir + "/f.frq"));
      // The frequency table has one heading line and then a line per site, so the run without
      // variable sites must give exactly one line.
      EXPECT_EQ(freq.size(), 1 + ReadVcf(testutil::ReadFile(file)).records.size()) << c.block;
    }
  }
}

}  // namespace
