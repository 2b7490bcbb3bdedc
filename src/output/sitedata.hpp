// What the writers of a replicate's alignments, variable sites and statistics read: the written
// samples with their rows, and the sites at which they differ. Plain values, filled once per
// replicate by the feed of the extra outputs; no writer reads the genealogy itself.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace coalweave {

// The written samples in the written order (the order of the sequence block or FASTA file).
struct SampleRows {
  std::vector<std::string> labels;
  int numSites = 0;
  // Puts the letters of sample `sample` (numSites of them) into *row; rows are built on demand,
  // so a writer asks for one at a time.
  std::function<void(int sample, std::string *row)> row;
};

// The sites at which the written samples differ, left to right.
struct VariableSites {
  std::vector<std::string> labels;  // the samples, in the written order
  int numSites = 0;                 // sites of the whole sequence
  std::vector<int> positions;       // each variable site's position, counted from 1
  std::string ref;                  // each variable site's REF letter: the root's base there
  std::vector<std::string> bases;   // per variable site, the samples' letters in written order
  // Groups of exchangeable samples, each listed in the order the samples were created (indices
  // into `labels`): the diploid VCF pairs samples within a group. Classic runs have one group;
  // Demes runs one per --samples entry; empty where no pairing is defined (serial runs).
  std::vector<std::vector<int>> exchangeable;
  // Demes runs: the deme names and each sample's index into them; empty otherwise.
  std::vector<std::string> demes;
  std::vector<int> demeOfSample;
};

// The variable sites of the full rows `rows` (one string of letters per sample, all of one
// length) under the root letters `root` (same length). A site is variable when two rows differ
// there, whatever the root's base.
VariableSites CollectVariableSites(const std::string &root, const std::vector<std::string> &labels,
                                   const std::vector<std::string> &rows);

// The allele of every sample at one site as a digit: '0' for the REF base `ref`, then '1', '2',
// '3' for the other bases in the order in which `column` (the samples' letters) first shows
// them; *alt gets those other bases in that order. The VCF and the ms form share this numbering.
void AlleleCodes(char ref, const std::string &column, std::string *codes, std::string *alt);

}  // namespace coalweave
