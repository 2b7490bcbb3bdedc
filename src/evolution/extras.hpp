// The outputs that flags ask for beyond the replicate files: per replicate the VCF (--vcf), the
// FASTA (--fasta) and relaxed PHYLIP (--phylip) alignments of the written samples, their dates
// (--dates) and the tree-sequence tables (--tables); for the whole run the marginal trees
// (--trees), the ms form (--ms) and the table of summary statistics (--stats). The writers of
// src/output/ read only the plain values of src/output/sitedata.hpp, which the feed here builds
// from the replicate's record.
#pragma once

#include <string>
#include <vector>

#include "../output/sitedata.hpp"
#include "../record/record.hpp"
#include "../state.hpp"

namespace coalweave {

// The flags of these outputs beside --vcf and --trees (state.hpp); empty names are not asked.
struct ExtraOutputFlags {
  int vcfPloidy = 1;           // --vcf-ploidy
  std::string vcfChrom = "1";  // --vcf-chrom
  bool vcfGz = false;          // --vcf-gz
  std::string fastaPrefix;     // --fasta PREFIX
  std::string phylipPrefix;    // --phylip PREFIX
  std::string msFile;          // --ms FILE
  std::string statsFile;       // --stats FILE
};

extern ExtraOutputFlags extraFlags;
// The replicate's sample nodes in the order they were created (classic runs): the diploid VCF
// pairs samples by this order, which is not the written one.
extern std::vector<Node *> createdSamples;

// True when a flag asks for an output that reads the rows of the written sequences.
bool ExtraOutputsReadRows();
// True when some output reads the bases of the written sequences site by site (every writer of
// rows, and the tables).
bool ExtraOutputsReadSites();
// True when some extra output writes whole sequences (--fasta, --phylip): it reads the rows of
// the written sequences, not only the variable sites.
bool ExtraOutputsReadWholeRows();
// Refuses, before any genealogy, the flags that the block's run cannot serve: ploidy 2 with an
// odd sample size or in a serial run, --stats where the number of written sequences is not fixed
// before the run. Ends the run with a message and status 1.
void CheckExtraFlags();
// The names of the files of replicate `r` that the flags ask for, in the order they are written.
std::vector<std::string> ExtraReplicateFiles(int r);
// The whole-run files the flags ask for besides the trees file (ms, statistics).
std::vector<std::string> ExtraRunFiles();

// Writes what the flags ask for from the record of the current replicate. The whole-run files
// are created by the first replicate; each replicate's lines are written and flushed at its end.
void WriteReplicateExtras(const Record &record);
// The replicate's written samples and variable sites, read off its record (the feed of the
// writers): rows are built one at a time, on demand.
SampleRows ReplicateRows(const Record &record);
VariableSites ReplicateSites(const Record &record);
// Closes the whole-run files at the end of the run.
void CloseExtraOutputs();
// Forgets the whole-run files after a failed run, which DiscardReplicateOutputs has closed.
void ForgetExtraOutputs();

}  // namespace coalweave
