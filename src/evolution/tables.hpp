// The record of a replicate as the text tables of a tree sequence (--tables PREFIX): nodes,
// edges, sites and mutations (and populations when the run has demes), tab-separated, each with
// its header line. The written sequences are the sample nodes, first and in file order; sites are
// the variable sites of the VCF at positions 0 to L-1, with the VCF's REF as ancestral state.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "../record/record.hpp"

namespace coalweave {

// Name of table `table` ("nodes", "edges", ...) of replicate `r`: PREFIX<r>.<table>.txt.
std::string TablesName(int r, const char *table);
// The names of the table files of replicate `r`, populations included when a period has demes.
std::vector<std::string> TablesNames(int r);
// True when the run's record can break the tables' rule that a parent is older than its child:
// serial runs that move their ancestral sequences by the clock.
bool TablesRefused();
// Writes the four tables (nodes, edges, sites, mutations) of `record` to the streams, and the
// populations table to `populations` unless it is null; `demes` is the run's largest number of
// demes (1: the nodes have no population). False, with nothing written, when some edge's
// parent is no older than its child.
bool WriteTables(const Record &record, int demes, std::FILE *nodes, std::FILE *edges,
                 std::FILE *sites, std::FILE *mutations, std::FILE *populations);
// Writes the table files of the current replicate.
void WriteReplicateTables(const Record &record);

}  // namespace coalweave
