/*
 * Turns the record of a replicate into tab-separated text tables. WriteReplicateTables opens the
 * files and hands them to WriteTables, which first checks the ages on every edge, then fixes the
 * row number of each node, because edges and mutations refer to nodes by row. Sites and mutations
 * come last, from one forward pass in which the sorted sites, the sorted mutations and the tree
 * iterator advance together. Each table is built as one string before it is written.
 */
#include "tables.hpp"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "../base/fatal.hpp"
#include "../demes/run.hpp"
#include "../genealogy/shownsites.hpp"
#include "../genealogy/treeiter.hpp"
#include "../record/rows.hpp"
#include "../state.hpp"
#include "output.hpp"

namespace coalweave {

namespace {

// The demes of the run: those of the Demes model, or the most demes of a period of the block.
int RunDemes() {
  // A filled demesSamples selects the Demes model. Otherwise the maximum starts from 1, so a run
  // without demes gives 1 and callers can test for more than 1.
  if (!demes::demesSamples.empty()) return static_cast<int>(demes::demesModel.demes.size());
  int demes = 1;
  for (int i = 0; i < params.noPeriods; ++i) demes = std::max(demes, params.history[i].numDemes);
  return demes;
}

// Times with every digit a double holds, so that a parent stays older than its child.
void AppendTime(std::string &text, double time) {
  // Seventeen significant digits with sign, point and exponent take at most 24 characters, so the
  // buffer cannot truncate and n is the true length.
  char buf[40];
  const int n = std::snprintf(buf, sizeof buf, "%.17g", time);
  text.append(buf, static_cast<std::size_t>(n));
}

void Put(std::FILE *out, const std::string &text) { std::fwrite(text.data(), 1, text.size(), out); }

}  // namespace

std::string TablesName(int r, const char *table) {
  return tablesPrefix + std::to_string(r) + "." + table + ".txt";
}

std::vector<std::string> TablesNames(int r) {
  std::vector<std::string> names;
  for (const char *table : {"nodes", "edges", "sites", "mutations"}) {
    names.push_back(TablesName(r, table));
  }
  // WriteReplicateTables makes the same test, so this list names exactly the files opened there.
  if (RunDemes() > 1) names.push_back(TablesName(r, "populations"));
  return names;
}

bool TablesRefused() {
  // All parts must hold together: ClassicBC off, the clock on (NoClock is 0), and either StartAt
  // or iNodeProb positive.
  return !ClassicBC && params.NoClock == 0 && (params.StartAt > 0 || params.iNodeProb > 0);
}

bool WriteTables(const Record &record, int demes, std::FILE *nodes, std::FILE *edges,
                 std::FILE *sites, std::FILE *mutations, std::FILE *populations) {
  const std::size_t n = record.nodes.size();
  // This runs before the first write, which is what lets a false result promise untouched streams.
  // The negated comparison also rejects equal ages and a NaN age.
  for (const RecordEdge &edge : record.edges) {
    if (!(record.nodes[static_cast<std::size_t>(edge.parent)].time >
          record.nodes[static_cast<std::size_t>(edge.child)].time)) {
      return false;
    }
  }
  // Table ids: the written sequences first, in file order, then every other node in record order.
  std::vector<int> id(n, -1);
  // The inverse of id: order[k] is the record node in table row k. With five nodes and written =
  // {4, 2}, order becomes 4, 2, 0, 1, 3, so id[4] is 0 and id[0] is 2.
  std::vector<int> order;
  for (int w : record.written) {
    id[static_cast<std::size_t>(w)] = static_cast<int>(order.size());
    order.push_back(w);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (id[i] < 0) {
      id[i] = static_cast<int>(order.size());
      order.push_back(static_cast<int>(i));
    }
  }

  std::string text = "id\tis_sample\ttime\tpopulation\tindividual\tmetadata\n";
  for (std::size_t k = 0; k < order.size(); ++k) {
    const RecordNode &node = record.nodes[static_cast<std::size_t>(order[k])];
    text += std::to_string(k);
    text += node.written ? "\t1\t" : "\t0\t";
    AppendTime(text, node.time);
    text += '\t';
    // With a single deme no populations table is written, so -1 stands for no population. The
    // individual column is -1 on every row and the metadata stays empty.
    text += std::to_string(demes > 1 ? node.deme : -1);
    text += "\t-1\t\n";
  }
  Put(nodes, text);

  // Edges by the parent's age, then parent, child and left end; touching stretches of one parent
  // and child are one edge.
  std::vector<RecordEdge> rows;
  rows.reserve(record.edges.size());
  for (const RecordEdge &edge : record.edges) {
    // From here on parent and child are table ids, no longer record indices; timeOf goes back
    // through order to find the age.
    rows.push_back({edge.left, edge.right, id[static_cast<std::size_t>(edge.parent)],
                    id[static_cast<std::size_t>(edge.child)]});
  }
  const auto timeOf = [&](int table) {
    return record.nodes[static_cast<std::size_t>(order[static_cast<std::size_t>(table)])].time;
  };
  // Besides fixing the output order, this puts the stretches of one parent and child next to each
  // other by left end, which the merge below relies on.
  std::sort(rows.begin(), rows.end(), [&](const RecordEdge &a, const RecordEdge &b) {
    const double ta = timeOf(a.parent), tb = timeOf(b.parent);
    if (ta != tb) return ta < tb;
    if (a.parent != b.parent) return a.parent < b.parent;
    if (a.child != b.child) return a.child < b.child;
    return a.left < b.left;
  });
  text = "left\tright\tparent\tchild\n";
  for (std::size_t i = 0; i < rows.size();) {
    RecordEdge edge = rows[i++];
    // Stretches are half-open, so they touch when one's left equals the other's right: 0-50 and
    // 50-80 become 0-80, while 0-50 and 60-80 stay two rows.
    while (i < rows.size() && rows[i].parent == edge.parent && rows[i].child == edge.child &&
           rows[i].left == edge.right) {
      edge.right = rows[i++].right;
    }
    text += std::to_string(edge.left) + '\t' + std::to_string(edge.right) + '\t' +
            std::to_string(edge.parent) + '\t' + std::to_string(edge.child) + '\n';
  }
  Put(edges, text);

  // The variable sites, and their mutations with each one's parent: the nearest mutation of the
  // site above it on the site's tree.
  std::vector<int> variable;
  const TreeLabels *labels = TreeLabelsKept(genealogy) ? &BuiltTreeLabels(genealogy) : nullptr;
  ForEachMutatedSite(record, labels, [&](int site, const std::vector<char> &bases) {
    // The binary search and the forward-only tree iterator below both need this list in ascending
    // site order.
    if (IsVariable(bases)) variable.push_back(site);
  });
  std::string siteText = "position\tancestral_state\n";
  std::string mutationText = "site\tnode\tderived_state\tparent\n";
  std::vector<const RecordMutation *> listed;
  for (const RecordMutation &m : record.mutations) {
    if (m.carried && std::binary_search(variable.begin(), variable.end(), m.site)) {
      listed.push_back(&m);
    }
  }
  // Stability keeps the record's order among the mutations of one site. The parent search sees
  // only mutations already handled, so one higher in the tree must come earlier to be found.
  std::stable_sort(
      listed.begin(), listed.end(),
      [](const RecordMutation *a, const RecordMutation *b) { return a->site < b->site; });
  TreeIterator it;
  StartTrees(it, record, false, {});
  std::unordered_map<int, int> atNode;  // node -> table index of its mutation at the site
  // Runs on across sites without a reset. Every listed mutation lies on a variable site and both
  // lists ascend, so each site's loop stops exactly where the next one starts.
  std::size_t next = 0;
  int mutationIndex = 0;
  for (std::size_t s = 0; s < variable.size(); ++s) {
    const int site = variable[s];
    // A tree covers sites up to but not including its right end. Sites ascend, so the iterator
    // never has to go back, and several sites may share one tree.
    while (it.right <= site && NextTree(it)) {
    }
    char ref;
    BasesToLetters(&record.root[static_cast<std::size_t>(site)], 1, &ref);
    siteText += std::to_string(site) + '\t' + ref + '\n';
    atNode.clear();
    for (; next < listed.size() && listed[next]->site == site; ++next) {
      const RecordMutation &m = *listed[next];
      int parent = -1;
      // Climbs from the node's parent towards the root and stops at the first node that already
      // has a mutation at this site; -1 remains when there is none.
      for (int u = Parent(it, m.node); u >= 0 && parent < 0; u = Parent(it, u)) {
        const auto found = atNode.find(u);
        if (found != atNode.end()) parent = found->second;
      }
      // The index counts rows of the whole mutations table, not of the site, because the parent
      // column refers to those rows.
      atNode[m.node] = mutationIndex++;
      char letter;
      BasesToLetters(&m.base, 1, &letter);
      // The site column holds the row number s in the sites table, not the position.
      mutationText += std::to_string(s) + '\t' +
                      std::to_string(id[static_cast<std::size_t>(m.node)]) + '\t' + letter + '\t' +
                      std::to_string(parent) + '\n';
    }
  }
  Put(sites, siteText);
  Put(mutations, mutationText);

  if (populations != nullptr) {
    text = "id\tmetadata\n";
    for (int d = 0; d < demes; ++d) text += std::to_string(d) + "\t\n";
    Put(populations, text);
  }
  return true;
}

void WriteReplicateTables(const Record &record) {
  const int demes = RunDemes();
  // The order must match the stream parameters of WriteTables, since the files are passed by
  // index. With one deme the fifth stays null, which tells WriteTables to leave out the
  // populations.
  const char *const names[] = {"nodes", "edges", "sites", "mutations", "populations"};
  const int count = demes > 1 ? 5 : 4;
  std::FILE *files[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
  for (int t = 0; t < count; ++t) {
    const std::string name = TablesName(record.replicate, names[t]);
    files[t] = OpenOutput(name);
    if (files[t] == nullptr) Fatal("Error opening file: '%s'\n", name.c_str());
  }
  if (!WriteTables(record, demes, files[0], files[1], files[2], files[3], files[4])) {
    Fatal("Replicate %d cannot be written as tables: a parent is no older than its child\n",
          record.replicate);
  }
  for (int t = 0; t < count; ++t) CloseOutput(files[t], TablesName(record.replicate, names[t]));
}

}  // namespace coalweave
