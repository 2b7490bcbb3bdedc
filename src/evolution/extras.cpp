/*
 * Writes what a replicate yields beyond its sequence block and network tree, read off the finished
 * record. WriteReplicateExtras derives the variable sites and a row reader once and hands them to
 * the format writers. Some outputs get a file per replicate, opened and closed on the spot; others
 * are whole-run files, opened by the first replicate that needs them and held in static streams
 * until CloseExtraOutputs. The predicates tell the walk beforehand what the record must keep, so
 * an output that reads rows or sites has to be counted in them.
 */
#include "extras.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unordered_map>

#include "../base/fatal.hpp"
#include "../demes/run.hpp"
#include "../genealogy/marginaltrees.hpp"
#include "../genealogy/shownsites.hpp"
#include "../output/fasta.hpp"
#include "../output/msformat.hpp"
#include "../output/phylip.hpp"
#include "../output/stats.hpp"
#include "../output/vcfwriter.hpp"
#include "../params/report.hpp"
#include "../record/rows.hpp"
#include "dates.hpp"
#include "output.hpp"
#include "tables.hpp"

namespace coalweave {

ExtraOutputFlags extraFlags;
// Must hold the current replicate's nodes: ReplicateSites matches them by pointer and takes their
// order here as the order of creation.
std::vector<Node *> createdSamples;

namespace {

// Null means not opened yet; for the ms and stats files the opening is also the moment the header
// is written.
std::FILE *treesOut = nullptr;
std::FILE *msOut = nullptr;
std::FILE *statsOut = nullptr;

// The most sequences a replicate writes, known before the run: the spectrum's columns. Serial
// runs write P x Z sequences (fewer when the intervals give too few candidates), Demes runs the
// counts of their sample entries.
int MostWrittenSequences() {
  if (!demes::demesSamples.empty()) {
    int total = 0;
    for (const demes::SampleEntry &entry : demes::demesSamples) total += entry.count;
    return total;
  }
  // With 3 periods of 4 sequences the bound is 12, and it stays 12 for a replicate that writes
  // only 10.
  return ClassicBC ? params.sampleSize : params.PeriodsWanted * params.SSizeperP;
}

// `message` is a format with one %s, filled with the name. Callers need no null check, as a failed
// open ends the run.
std::FILE *OpenRunFile(const std::string &name, const char *message) {
  std::FILE *file = OpenRunOutput(name);
  if (file == nullptr) Fatal(message, name.c_str());
  return file;
}

// Writes a whole-run file's lines of this replicate and flushes them; a replicate that fails
// or is stopped later cuts the file back (output.hpp), so that it holds exactly the finished
// replicates.
void PutRunLines(std::FILE *file, const std::string &name, const std::string &text) {
  // The flush belongs to the check: fwrite may only fill the buffer, so a full disk can first show
  // when the buffer is emptied.
  if (std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fflush(file) != 0) {
    Fatal("Error writing file: '%s'\n", name.c_str());
  }
}

void WriteReplicateFile(const std::string &name, void (*write)(std::FILE *, const SampleRows &),
                        const SampleRows &rows) {
  std::FILE *out = OpenOutput(name);
  if (out == nullptr) Fatal("Error opening file: '%s'\n", name.c_str());
  write(out, rows);
  CloseOutput(out, name);
}

void WriteReplicateVcf(const VariableSites &sites, int replicate) {
  VcfOptions options;
  options.ploidy = extraFlags.vcfPloidy;
  options.chrom = extraFlags.vcfChrom;
  const std::string name = VcfName(vcfPrefix, replicate, extraFlags.vcfGz);
  if (extraFlags.vcfGz) {
    BGZF *out = OpenCompressedOutput(name);
    if (out == nullptr) Fatal("Error opening file: '%s'\n", name.c_str());
    // Both branches run the same WriteVcf, which passes its text on through a callback; only the
    // sink differs.
    WriteVcf(sites, options, [&](const std::string &text) { WriteCompressed(out, text, name); });
    CloseCompressedOutput(out, name);
    return;
  }
  std::FILE *out = OpenOutput(name);
  if (out == nullptr) Fatal("Error opening file: '%s'\n", name.c_str());
  WriteVcf(sites, options,
           [&](const std::string &text) { std::fwrite(text.data(), 1, text.size(), out); });
  CloseOutput(out, name);
}

}  // namespace

// True also for VCF, ms and stats, which need just the variable sites; WriteReplicateExtras
// derives nothing for these writers when it is false.
bool ExtraOutputsReadRows() {
  return !vcfPrefix.empty() || !extraFlags.fastaPrefix.empty() ||
         !extraFlags.phylipPrefix.empty() || !extraFlags.msFile.empty() ||
         !extraFlags.statsFile.empty();
}

// The tables take the record itself rather than the derived sites, so they count here but not in
// ExtraOutputsReadRows.
bool ExtraOutputsReadSites() { return ExtraOutputsReadRows() || !tablesPrefix.empty(); }

// FASTA and PHYLIP print constant sites too, so SeqEvolve has the walk keep the rows for them.
bool ExtraOutputsReadWholeRows() {
  return !extraFlags.fastaPrefix.empty() || !extraFlags.phylipPrefix.empty();
}

void CheckExtraFlags() {
  if (!vcfPrefix.empty() && extraFlags.vcfPloidy == 2) {
    // Demes runs pair the samples within each entry. Serial runs know their sequences only
    // after the genealogy: no pairs can be fixed.
    if (!demes::demesSamples.empty()) {
      for (const demes::SampleEntry &entry : demes::demesSamples) {
        // Checked per entry, not in total: entries of 3 and 5 make an even 8, yet each would leave
        // a sample without a partner, so the run ends at the first.
        if (entry.count % 2 != 0) {
          Fatal("--vcf-ploidy 2 needs an even count in every sample entry: %s has %d\n",
                entry.origin.c_str(), entry.count);
        }
      }
    } else if (!ClassicBC) {
      Fatal("--vcf-ploidy 2 is not available in serial runs\n");
    } else if (params.sampleSize % 2 != 0) {
      Fatal("--vcf-ploidy 2 needs an even number of samples: S is %d\n", params.sampleSize);
    }
  }
  // The stats columns come from MostWrittenSequences, which uses the parameters alone, so they
  // must settle the count beforehand.
  if (!extraFlags.statsFile.empty() && !ClassicBC && params.StartAt == 0 && params.iNodeProb > 1) {
    Fatal("--stats needs a number of sequences fixed before the run: not with I above 1\n");
  }
}

std::vector<std::string> ExtraReplicateFiles(int r) {
  std::vector<std::string> names;
  if (!vcfPrefix.empty()) {
    names.push_back(VcfName(vcfPrefix, r, extraFlags.vcfGz));
    // A compressed VCF has an index file beside it, named after the entry just added.
    if (extraFlags.vcfGz) names.push_back(CompressedIndexName(names.back()));
  }
  if (!extraFlags.fastaPrefix.empty()) names.push_back(FastaName(extraFlags.fastaPrefix, r));
  if (!extraFlags.phylipPrefix.empty()) names.push_back(PhylipName(extraFlags.phylipPrefix, r));
  if (!tablesPrefix.empty()) {
    for (const std::string &name : TablesNames(r)) names.push_back(name);
  }
  return names;
}

std::vector<std::string> ExtraRunFiles() {
  std::vector<std::string> names;
  for (const std::string *name : {&extraFlags.msFile, &extraFlags.statsFile}) {
    if (!name->empty()) names.push_back(*name);
  }
  return names;
}

// The row function keeps a reference to `record`, so the result must not be used after the record
// is gone or refilled.
SampleRows ReplicateRows(const Record &record) {
  SampleRows rows;
  for (int id : record.written) rows.labels.emplace_back(LabelOf(record, id));
  rows.numSites = record.length;
  // The changes of every row are found when a writer first asks for a row (most writers read
  // only the variable sites); each row is built when it is asked for.
  auto changes = std::make_shared<std::unique_ptr<Rows>>();
  // Copies of this function share one table of changes through the shared pointer, so BuildRows
  // runs at most once per call of ReplicateRows.
  rows.row = [&record, changes](int sample, std::string *row) {
    if (*changes == nullptr) *changes = std::make_unique<Rows>(BuildRows(record));
    // Scratch space kept between calls to save an allocation per row. Being static, it rules out
    // asking for rows from two threads at once.
    static std::vector<char> codes;
    codes.resize(static_cast<std::size_t>(record.length));
    BuildRow(record, **changes, static_cast<std::size_t>(sample), codes.data());
    row->resize(codes.size());
    BasesToLetters(codes.data(), record.length, &(*row)[0]);
  };
  return rows;
}

// Index k in `positions`, `ref` and `bases` means the same site, so the three must grow together.
VariableSites ReplicateSites(const Record &record) {
  VariableSites sites;
  for (int id : record.written) {
    sites.labels.emplace_back(LabelOf(record, id));
  }
  sites.numSites = record.length;
  // The same condition by which SeqEvolve sets `findsShown`, so the record and this reader agree
  // on whether the labels are used.
  const TreeLabels *labels = TreeLabelsKept(genealogy) ? &BuiltTreeLabels(genealogy) : nullptr;
  ForEachMutatedSite(record, labels, [&](int site, const std::vector<char> &bases) {
    // A mutated site need not vary among the written sequences, for instance when all of them
    // inherit the change.
    if (!IsVariable(bases)) return;
    // The record counts sites from 0, the output from 1: site 0 becomes position 1.
    sites.positions.push_back(site + 1);
    char ref;
    // The reference is the root's base, not the most common one, so it may occur in none of the
    // written sequences.
    BasesToLetters(&record.root[static_cast<std::size_t>(site)], 1, &ref);
    sites.ref += ref;
    std::string letters(bases.size(), 'A');
    BasesToLetters(bases.data(), static_cast<int>(bases.size()), &letters[0]);
    sites.bases.push_back(std::move(letters));
  });
  // Leads from a place in the written order to the genealogy node, the key of both lookups below.
  auto node = [&](std::size_t s) {
    return record.source[static_cast<std::size_t>(record.written[s])];
  };
  if (!sampleLabels.empty()) {
    // A Demes run: the samples of one entry are exchangeable, in the order given; each sample
    // belongs to its deme.
    std::vector<std::pair<int, int>> samples;  // (place in the order of the samples, written)
    for (std::size_t s = 0; s < record.written.size(); ++s) {
      const auto it = sampleOfNode.find(node(s));
      if (it != sampleOfNode.end()) samples.push_back({it->second, static_cast<int>(s)});
    }
    // Sorting by sample place brings each entry's samples together, as the grouping below needs.
    // Places 0, 1, 2 written at 2, 0, 1, with entries 0, 0, 1, sort to (0,2), (1,0), (2,1) and
    // give the groups {2,0} and {1}.
    std::sort(samples.begin(), samples.end());
    std::vector<std::vector<int>> groups;
    // Differs from every entry index, so the first sample opens a group before groups.back() is
    // used.
    int entry = -1;
    sites.demes = sampledDemes;
    // A written sequence without a sample entry keeps -1.
    sites.demeOfSample.assign(record.written.size(), -1);
    for (const auto &sample : samples) {
      const int of = sampleEntryOf[static_cast<std::size_t>(sample.first)];
      if (of != entry) groups.emplace_back();
      entry = of;
      groups.back().push_back(sample.second);
      sites.demeOfSample[static_cast<std::size_t>(sample.second)] =
          sampleDemeOf[static_cast<std::size_t>(sample.first)];
    }
    sites.exchangeable = groups;
    return sites;
  }
  // Classic samples are exchangeable: one group, in the order the samples were created.
  if (ClassicBC) {
    std::unordered_map<const Node *, int> created;
    for (std::size_t i = 0; i < createdSamples.size(); ++i) {
      created[createdSamples[i]] = static_cast<int>(i);
    }
    std::vector<int> group;
    for (std::size_t s = 0; s < record.written.size(); ++s) {
      if (created.count(node(s)) != 0) group.push_back(static_cast<int>(s));
    }
    // The group holds only nodes found in `created`, so operator[] adds no entries while sorting.
    std::sort(group.begin(), group.end(), [&](int a, int b) {
      return created[node(static_cast<std::size_t>(a))] <
             created[node(static_cast<std::size_t>(b))];
    });
    // Passed on only if it covers every written sequence; otherwise, as in a serial run,
    // `exchangeable` stays empty.
    if (group.size() == record.written.size()) sites.exchangeable.push_back(group);
  }
  return sites;
}

void WriteReplicateExtras(const Record &record) {
  if (ExtraOutputsReadRows()) {
    const VariableSites sites = ReplicateSites(record);
    // Costs little by itself: the changes are worked out only if FASTA or PHYLIP asks for a row.
    const SampleRows rows = ReplicateRows(record);
    if (!vcfPrefix.empty()) WriteReplicateVcf(sites, record.replicate);
    if (!extraFlags.fastaPrefix.empty()) {
      WriteReplicateFile(FastaName(extraFlags.fastaPrefix, record.replicate), WriteFasta, rows);
    }
    if (!extraFlags.phylipPrefix.empty()) {
      WriteReplicateFile(PhylipName(extraFlags.phylipPrefix, record.replicate), WritePhylip, rows);
    }
    if (!extraFlags.msFile.empty()) {
      if (msOut == nullptr) {
        msOut = OpenRunFile(extraFlags.msFile, "Error opening file: '%s'\n");
        // The sequence count in the header is that of the first replicate written.
        PutRunLines(msOut, extraFlags.msFile,
                    MsHeader(static_cast<int>(sites.labels.size()), params.numIter, runSeed));
      }
      PutRunLines(msOut, extraFlags.msFile, MsReplicate(sites));
    }
    if (!extraFlags.statsFile.empty()) {
      if (statsOut == nullptr) {
        statsOut = OpenRunFile(extraFlags.statsFile, "Error opening file: '%s'\n");
        PutRunLines(statsOut, extraFlags.statsFile,
                    StatsHeader(MostWrittenSequences(), sites.demes));
      }
      // Header and lines get the same bound, which keeps the columns aligned when replicates
      // differ in size.
      PutRunLines(statsOut, extraFlags.statsFile,
                  StatsLine(record.replicate, sites, MostWrittenSequences()));
    }
  }
  if (!datesPrefix.empty()) WriteReplicateDates(record);
  if (!treesFile.empty()) {
    if (treesOut == nullptr) treesOut = OpenRunFile(treesFile, "Error opening tree file: '%s'\n");
    WriteMarginalTrees(treesOut, record, TreeTips(record), &BuiltTreeLabels(genealogy));
    // Checked but not closed, since the next replicate appends to the same stream.
    CheckOutput(treesOut, treesFile);
  }
  if (!tablesPrefix.empty()) WriteReplicateTables(record);
}

// Works through pointers to the static streams so that each can be set back to null: a second call
// does nothing, and a later replicate would open its files anew.
void CloseExtraOutputs() {
  struct RunFile {
    std::FILE **file;
    const std::string *name;
  };
  for (const RunFile &run : {RunFile{&treesOut, &treesFile}, RunFile{&msOut, &extraFlags.msFile},
                             RunFile{&statsOut, &extraFlags.statsFile}}) {
    if (*run.file != nullptr) CloseOutput(*run.file, *run.name);
    *run.file = nullptr;
  }
}

// Drops the streams without flushing or closing them, so the caller must have dealt with the files
// already; CloseExtraOutputs then finds nothing to close.
void ForgetExtraOutputs() {
  treesOut = nullptr;
  msOut = nullptr;
  statsOut = nullptr;
}

}  // namespace coalweave
