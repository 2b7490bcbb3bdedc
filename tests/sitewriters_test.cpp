// The writers over the plain values of sitedata.hpp, on one hand-worked fixture: the variable
// sites it collects, its statistics, its ms form, its alignments and its diploid VCF.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "genealogy_fixture.hpp"
#include "output/fasta.hpp"
#include "output/msformat.hpp"
#include "output/phylip.hpp"
#include "output/sitedata.hpp"
#include "output/stats.hpp"
#include "output/vcfwriter.hpp"

namespace {

using namespace coalweave;

// Four samples of ten sites. Variable are sites 2, 5, 7 and 9:
//   site  REF  s1 s2 s3 s4
//     2    A    A  G  G  G   one derived base, carried by 3
//     5    C    C  C  C  T   a singleton
//     7    A    A  T  T  G   three bases: T carried by 2, G by 1
//     9    G    A  A  A  C   REF absent: A carried by 3, C by 1
// Site 10 has C in every sample and T in the root: a fixed difference, not variable.
// s2 and s3 are the same sequence.
const std::string kRoot = "GATACTAAGT";
const std::vector<std::string> kLabels = {"s1", "s2", "s3", "s4"};
const std::vector<std::string> kRows = {"GATACTAAAC", "GGTACTTAAC", "GGTACTTAAC", "GGTATTGACC"};

VariableSites Fixture() { return CollectVariableSites(kRoot, kLabels, kRows); }

TEST(SiteData, CollectsTheSitesWhereTheSamplesDiffer) {
  const VariableSites sites = Fixture();
  EXPECT_EQ(sites.numSites, 10);
  EXPECT_EQ(sites.positions, (std::vector<int>{2, 5, 7, 9}));
  EXPECT_EQ(sites.ref, "ACAG");
  EXPECT_EQ(sites.bases, (std::vector<std::string>{"AGGG", "CCCT", "ATTG", "AAAC"}));
  EXPECT_EQ(sites.labels, kLabels);
}

TEST(SiteData, AlleleCodesNumberTheOtherBasesInOrderOfAppearance) {
  struct Case {
    char ref;
    const char *column;
    const char *codes;
    const char *alt;
  };
  const Case cases[] = {
      {'A', "AGGG", "0111", "G"},    // one other base
      {'A', "ATTG", "0112", "TG"},   // two, in order of appearance
      {'G', "AAAC", "1112", "AC"},   // REF absent from the samples
      {'C', "TGAC", "1230", "TGA"},  // all four bases
      {'T', "TTTT", "0000", ""},     // nothing left of the site before
      {'G', "CGCA", "1012", "CA"},   // a base seen again keeps its first code
      {'A', "", "", ""},             // no samples
      {'A', "GAAG", "1001", "G"},    // the other base first
  };
  // The writers reuse the codes and ALT of one site for the next: each call starts afresh.
  std::string codes, alt;
  for (const Case &c : cases) {
    AlleleCodes(c.ref, c.column, &codes, &alt);
    EXPECT_EQ(codes, c.codes) << c.column;
    EXPECT_EQ(alt, c.alt) << c.column;
  }
}

// Columns longer than the letters handled at once: a second or third base far down the column,
// a REF base absent, and the site's bases seen again after a third one.
TEST(SiteData, AlleleCodesOfLongColumns) {
  struct Case {
    char ref;
    std::string column;
    std::string codes;
    const char *alt;
  };
  const std::string refs(100, 'A');
  const std::string zeros(100, '0');
  const Case cases[] = {
      {'A', refs + "C" + refs, zeros + "1" + zeros, "C"},
      {'A', refs + "C" + refs + "T" + refs + "C", zeros + "1" + zeros + "2" + zeros + "1", "CT"},
      {'A', std::string(70, 'G') + "T" + std::string(70, 'G'),
       std::string(70, '1') + "2" + std::string(70, '1'), "GT"},
      {'A', "C" + refs + "GTAG" + refs + "C", "1" + zeros + "2302" + zeros + "1", "CGT"},
  };
  std::string codes, alt;
  for (const Case &c : cases) {
    AlleleCodes(c.ref, c.column, &codes, &alt);
    EXPECT_EQ(codes, c.codes) << c.column;
    EXPECT_EQ(alt, c.alt) << c.column;
  }
}

// By hand: pi sums each site's differing pairs over the 6 pairs: 3/6 + 3/6 + 5/6 + 3/6 = 7/3.
// a1 = 1 + 1/2 + 1/3 = 11/6, theta_W = 4 / a1 = 24/11. The spectrum counts the derived bases:
// carried by 1: T at 5, G at 7, C at 9; by 2: T at 7; by 3: G at 2, A at 9. Fay and Wu's H =
// sum 2 i (n - 2i) xi_i / (n (n - 1)) = (2*1*2*3 + 0 + 2*3*(-2)*2) / 12 = -1. Tajima's D with
// Tajima's (1989) constants for n = 4 (c1 = 1/99, c2 = 23/54 - 9/11 + 49/121):
// (7/3 - 24/11) / sqrt(e1 4 + e2 12) = 0.6501024948...
TEST(Stats, HandWorkedFixtureWithATriallelicSite) {
  const SiteStats stats = ComputeStats(Fixture());
  EXPECT_EQ(stats.samples, 4);
  EXPECT_EQ(stats.segregating, 4);
  EXPECT_EQ(stats.singletons, 3);
  EXPECT_NEAR(stats.pi, 7.0 / 3.0, 1e-12);
  EXPECT_NEAR(stats.thetaW, 24.0 / 11.0, 1e-12);
  EXPECT_NEAR(stats.tajimaD, 0.6501024948258853, 1e-9);
  EXPECT_NEAR(stats.fayWuH, -1.0, 1e-12);
  EXPECT_EQ(stats.haplotypes, 3);
  EXPECT_EQ(stats.sfs, (std::vector<int>{3, 1, 2}));
}

TEST(Stats, UndefinedAndEmptyCases) {
  struct Case {
    const char *what;
    std::vector<std::string> rows;
    int segregating;
    double pi;
    bool tajimaDefined;
    int haplotypes;
  };
  const Case cases[] = {
      {"no variable site", {"ACGT", "ACGT", "ACGT", "ACGT", "ACGT"}, 0, 0.0, false, 1},
      // n = 2 and n = 3 leave Tajima's D without a variance.
      {"two samples", {"ACGT", "ACGA"}, 1, 1.0, false, 2},
      {"three samples", {"ACGT", "ACGA", "ACGA"}, 1, 2.0 / 3.0, false, 2},
      {"one sample", {"ACGT"}, 0, 0.0, false, 1},
  };
  for (const Case &c : cases) {
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < c.rows.size(); ++i) labels.push_back("x" + std::to_string(i));
    const SiteStats stats = ComputeStats(CollectVariableSites("ACGT", labels, c.rows));
    EXPECT_EQ(stats.segregating, c.segregating) << c.what;
    EXPECT_NEAR(stats.pi, c.pi, 1e-12) << c.what;
    EXPECT_EQ(!std::isnan(stats.tajimaD), c.tajimaDefined) << c.what;
    EXPECT_EQ(stats.haplotypes, c.haplotypes) << c.what;
    EXPECT_EQ(stats.sfs.size(), c.rows.size() > 1 ? c.rows.size() - 1 : 0u) << c.what;
  }
}

// Demes A = {s1, s2}, B = {s3, s4}. By hand: within A the two differ at sites 2 and 7 (2),
// within B at 5, 7 and 9 (3); between, the four pairs differ at site 2 twice, 5 twice, 7 three
// times, 9 twice: 9/4. Hudson's Fst = 1 - (2 + 3) / 2 / (9/4) = -1/9.
TEST(Stats, DemesPiAndHudsonFst) {
  VariableSites sites = Fixture();
  sites.demes = {"A", "B"};
  sites.demeOfSample = {0, 0, 1, 1};
  EXPECT_NEAR(PiWithin(sites, 0), 2.0, 1e-12);
  EXPECT_NEAR(PiWithin(sites, 1), 3.0, 1e-12);
  EXPECT_NEAR(PiBetween(sites, 0, 1), 9.0 / 4.0, 1e-12);
  EXPECT_NEAR(HudsonFst(sites, 0, 1), -1.0 / 9.0, 1e-12);
  EXPECT_EQ(StatsHeader(4, sites.demes),
            "replicate\tn\tS\tsingletons\tpi\ttheta_W\ttajima_D\tfay_wu_H\thaplotypes\tsfs_1\t"
            "sfs_2\tsfs_3\tpi_A\tpi_B\tfst_A_B\n");
  EXPECT_EQ(StatsLine(3, sites, 4),
            "3\t4\t4\t3\t2.333333\t2.181818\t0.650102\t-1.000000\t3\t3\t1\t2\t2.000000\t3.000000\t"
            "-0.111111\n");
}

TEST(Stats, LinesPadTheSpectrumToTheLargestSampleAndWriteNA) {
  // Two samples of a run that writes up to four: D undefined, sfs_2 and sfs_3 zero.
  const VariableSites sites = CollectVariableSites("AC", {"a", "b"}, {"AC", "AT"});
  EXPECT_EQ(StatsLine(1, sites, 4), "1\t2\t1\t1\t1.000000\t1.000000\tNA\t0.000000\t2\t1\t0\t0\n");
}

TEST(MsForm, PositionsKeepOneDecimalMoreThanTheDigitsOfL) {
  struct Case {
    int site, numSites;
    const char *text;
  };
  const Case cases[] = {
      {1, 1, "0.50"},
      {1, 9, "0.06"},
      {9, 9, "0.94"},
      {1, 10, "0.050"},
      {10, 10, "0.950"},
      {1, 1000, "0.00050"},
      {1, 100000000, "0.0000000050"},
      {100000000, 100000000, "0.9999999950"},
  };
  for (const Case &c : cases) EXPECT_EQ(MsPosition(c.site, c.numSites), c.text);
  // Neighbouring sites stay apart after rounding, up to L = 10^8.
  for (int L : {9, 10, 99, 100, 12345, 99999999, 100000000}) {
    for (int s : {1, 2, L / 2, L - 1}) {
      EXPECT_LT(std::stod(MsPosition(s, L)), std::stod(MsPosition(s + 1, L))) << L << " " << s;
    }
  }
}

TEST(MsForm, ReplicateOfTheFixture) {
  EXPECT_EQ(MsReplicate(Fixture()),
            "\n//\nsegsites: 4\npositions: 0.150 0.450 0.650 0.850\n0001\n1011\n1011\n1122\n");
  EXPECT_EQ(MsReplicate(CollectVariableSites("AC", {"a", "b"}, {"AC", "AC"})),
            "\n//\nsegsites: 0\n");
  EXPECT_EQ(MsHeader(4, 2, 17), "coalweave 4 2\n17\n");
}

SampleRows FixtureRows() {
  SampleRows rows;
  rows.labels = kLabels;
  rows.numSites = 10;
  rows.row = [](int s, std::string *row) { *row = kRows[static_cast<std::size_t>(s)]; };
  return rows;
}

TEST(Alignments, FastaAndRelaxedPhylip) {
  const SampleRows rows = FixtureRows();
  EXPECT_EQ(fixture::Written([&](std::FILE *out) { WriteFasta(out, rows); }),
            ">s1\nGATACTAAAC\n>s2\nGGTACTTAAC\n>s3\nGGTACTTAAC\n>s4\nGGTATTGACC\n");
  EXPECT_EQ(fixture::Written([&](std::FILE *out) { WritePhylip(out, rows); }),
            "4 10\ns1 GATACTAAAC\ns2 GGTACTTAAC\ns3 GGTACTTAAC\ns4 GGTATTGACC\n");
  EXPECT_EQ(FastaName("out/a", 3), "out/a3.fasta");
  EXPECT_EQ(PhylipName("p", 12), "p12.phy");
}

TEST(DiploidVcf, PairsSampleJWithJPlusHalfInTheOrderOfCreation) {
  VariableSites sites = Fixture();
  // Created in the order s3, s1, s4, s2: individuals (s3, s4) and (s1, s2).
  sites.exchangeable = {{2, 0, 3, 1}};
  const std::vector<Individual> pairs = PairSamples(sites);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].first, 2);
  EXPECT_EQ(pairs[0].second, 3);
  EXPECT_EQ(pairs[0].name, "s3+s4");
  EXPECT_EQ(pairs[1].name, "s1+s2");
  // Two groups (Demes entries) pair within themselves.
  sites.exchangeable = {{0, 1}, {3, 2}};
  const std::vector<Individual> byEntry = PairSamples(sites);
  ASSERT_EQ(byEntry.size(), 2u);
  EXPECT_EQ(byEntry[0].name, "s1+s2");
  EXPECT_EQ(byEntry[1].name, "s4+s3");

  sites.exchangeable = {{2, 0, 3, 1}};
  VcfOptions options;
  options.ploidy = 2;
  options.chrom = "chrX";
  std::string text;
  WriteVcf(sites, options, [&](const std::string &part) { text += part; });
  EXPECT_EQ(text,
            "##fileformat=VCFv4.2\n##source=Coalweave 1.00\n##contig=<ID=chrX,length=10>\n"
            "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
            "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\ts3+s4\ts1+s2\n"
            "chrX\t2\t.\tA\tG\t.\tPASS\t.\tGT\t1|1\t0|1\n"
            "chrX\t5\t.\tC\tT\t.\tPASS\t.\tGT\t0|1\t0|0\n"
            "chrX\t7\t.\tA\tT,G\t.\tPASS\t.\tGT\t1|2\t0|1\n"
            "chrX\t9\t.\tG\tA,C\t.\tPASS\t.\tGT\t1|2\t1|1\n");
}

TEST(DiploidVcf, ChromNames) {
  for (const char *good : {"1", "chr2", "scaffold_17.1", "X", "HLA-A*01:01", "a=b", "chrUn|1"}) {
    EXPECT_TRUE(ValidChromName(good)) << good;
  }
  for (const char *bad : {"", "chr 2", "a,b", "<x>", "=1", "*1", "tab\there", "a\\b", "(x)",
                          "\"x\"", "{x}", "chré"}) {
    EXPECT_FALSE(ValidChromName(bad)) << bad;
  }
  EXPECT_EQ(VcfName("v", 3, false), "v3.vcf");
  EXPECT_EQ(VcfName("v", 3, true), "v3.vcf.gz");
}

}  // namespace
