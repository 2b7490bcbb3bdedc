#include "treewriter.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "labels.hpp"

namespace coalweave {

// The genealogy's root while a tree line is written: a node without a recorded ancestor is
// measured to it.
static Node *treeRoot = nullptr;

namespace {

// Room for the digits PutFixedFast writes.
constexpr std::size_t kFixedRoom = 24;

// Below 1e9 the value in millionths lies below 2^50, where every half-integer is a double: the
// product, rounded once, never passes a rounding tie that the exact product has not passed, so
// unless it lies within a millionth of a tie its integer rounding is the digits "%f" prints.
// Writes them at `at` and returns the end, or returns nullptr for ties and everything else,
// which go to the library. A tree line's scaled lengths lie in [0, 1]; the marginal trees'
// lengths in generations run to thousands and more.
char *PutFixedFast(char *at, double value) {
  if (!(value >= 0.0 && value < 1e9)) return nullptr;
  const double millionths = value * 1e6;
  // Truncation is the floor of a value at least 0, without a call to the library.
  const double whole = static_cast<double>(static_cast<long long>(millionths));
  const double part = millionths - whole;
  if (!(std::fabs(part - 0.5) > 1e-6)) return nullptr;
  // At most 10^15 millionths: the whole units fit an int, and so do the six decimals.
  const std::int64_t digits = static_cast<std::int64_t>(whole) + (part > 0.5 ? 1 : 0);
  const int units = static_cast<int>(digits / 1000000);
  if (units < 10) {
    *at++ = static_cast<char>('0' + units);
  } else {
    at = PutDecimal(at, units);
  }
  *at++ = '.';
  const unsigned rest = static_cast<unsigned>(digits - std::int64_t{1000000} * units);
  const unsigned high = rest / 10000;
  const unsigned low = rest - 10000 * high;
  at = PutDigitPair(at, high);
  at = PutDigitPair(at, low / 100);
  return PutDigitPair(at, low % 100);
}

}  // namespace

void AppendFixed(std::string &text, double value) {
  char fast[kFixedRoom];
  if (const char *end = PutFixedFast(fast, value)) {
    text.append(fast, static_cast<std::size_t>(end - fast));
    return;
  }
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%f", value);
  if (n < static_cast<int>(sizeof buf)) {
    text.append(buf, static_cast<std::size_t>(n));
    return;
  }
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(&big[0], big.size(), "%f", value);
  big.resize(static_cast<std::size_t>(n));
  text += big;
}

static void AppendLabel(std::string &text, const Node *node) {
  if (node->sampled == 0) text += '~';
  text += node->name;
}

static void AppendBranch(std::string &text, const Node *node, const Node *parent, double scale) {
  double span = (parent != nullptr ? parent->time : node->time) - node->time;
  if (span < 0) std::fprintf(stderr, "negative branch length:%s\n", node->name.c_str());
  // A root of age 0 makes every branch 0; no division by zero.
  double x = scale == 0.0 ? 0.0 : span / scale;
  if (x == 0.0) {
    text += ":0";
  } else {
    text += ':';
    AppendFixed(text, x);
  }
}

// Writes `node` with its subtree and its branch measured to `parent`.
static void AppendNodeBelow(std::string &text, Node *node, const Node *parent, double scale) {
  // The first child's label lies on another cache line than its links: both are fetched at once.
  if (SerialOf(node).slimChild1 != nullptr) {
    __builtin_prefetch(SerialOf(node).slimChild1);
    __builtin_prefetch(&SerialOf(node).slimChild1->name);
  }
  if (SerialOf(node).slimChild1 == nullptr || node->breakpoint >= 0) {
    AppendLabel(text, node);
  } else {
    const bool sampled = node->sampled == 1;
    if (sampled) {
      text += '(';
      text += node->name;
      text += ":0,";
    }
    if (SerialOf(node).slimChild2 != nullptr || IsRecombination(*node)) {
      // Fetched now, the second child is at hand once the first one's subtree is written.
      if (SerialOf(node).slimChild2 != nullptr) {
        __builtin_prefetch(SerialOf(node).slimChild2);
        __builtin_prefetch(&SerialOf(node).slimChild2->name);
      }
      text += '(';
      AppendNode(text, SerialOf(node).slimChild1, scale);
      text += ',';
      if (IsRecombination(*node)) {
        const Node *partner = node->desc2;
        AppendLabel(text, partner);
        text += '#';
        AppendDecimal(text, partner->breakpoint);
        text += ":0";
      } else {
        AppendNode(text, SerialOf(node).slimChild2, scale);
      }
      text += ')';
      if (sampled) text += ":0)";
    } else {
      AppendNode(text, SerialOf(node).slimChild1, scale);
      text += ')';
    }
  }
  AppendBranch(text, node, parent, scale);
}

void AppendNode(std::string &text, Node *node, double scale) {
  AppendNodeBelow(text, node,
                  SerialOf(node).ancestor1 != nullptr ? SerialOf(node).ancestor1 : treeRoot, scale);
}

void PrintNode(std::FILE *out, Node *node, double scale) {
  std::string text;
  AppendNode(text, node, scale);
  std::fputs(text.c_str(), out);
}

void PrintNetworkOrTree(std::FILE *out, Node *root, double scale) {
  Node *child1 = SerialOf(root).slimChild1;
  Node *child2 = SerialOf(root).slimChild2;
  if (child1 == nullptr && child2 == nullptr) return;
  treeRoot = root;
  std::string text;
  if (child1 != nullptr && child2 != nullptr) {
    text += '(';
    AppendNodeBelow(text, child1, root, scale);
    text += ',';
    AppendNodeBelow(text, child2, root, scale);
    text += ");\n";
  } else {
    // The root is not shown: its only retained child stands for the whole tree and is measured to
    // the root, whatever ancestor link an earlier replicate left on it (a node from the pool keeps
    // its old links, and the top of a slim tree gets none from FixSlimAncestors).
    AppendNodeBelow(text, child1 != nullptr ? child1 : child2, root, scale);
    text += ";\n";
  }
  std::fputs(text.c_str(), out);
  treeRoot = nullptr;
}

namespace {

// The tree line of a record as it is written: characters go straight into `text` at `used`, in
// storage grown ahead of need, so that a line of millions of nodes checks for room once per node
// rather than once per character.
struct RecordLine {
  const Record &record;
  int firstNumber;
  double scale;
  std::string &text;
  std::size_t used;
  // The numbers BuildSlimTree gives the internal nodes, by record id, counted once a label needs
  // them (a genealogy without recombination writes no internal label).
  std::vector<int> &number;
  // Where the line goes a chunk at a time; null: it stays whole in `text`.
  std::FILE *out = nullptr;
  std::size_t written = 0;  // characters already handed to `out`
  // Characters `text` holds room for before MakeRoom runs: its size, at most a chunk with `out`.
  std::size_t end = 0;
};

// The line is lengthened a step at a time within the storage reserved for it, so that only
// about the characters written are set twice.
constexpr std::size_t kLengthenStep = std::size_t{1} << 20;

// A line written to a file leaves its text a chunk at a time: its storage stays at a chunk, where
// a whole line of a large genealogy takes tens of megabytes.
constexpr std::size_t kChunk = std::size_t{1} << 20;

// Hands a full chunk to the file, or lengthens the line, for `count` more characters. Kept out of
// Room, which the writing of every node inlines.
void MakeRoom(RecordLine &line, std::size_t count) {
  if (line.out != nullptr && line.used > 0 && line.used + count > kChunk) {
    line.written += std::fwrite(line.text.data(), 1, line.used, line.out);
    line.used = 0;
  }
  if (line.used + count > line.text.size()) {
    line.text.resize(std::max(line.text.size() + kLengthenStep, line.used + count));
  }
  line.end = line.out != nullptr ? std::min(line.text.size(), kChunk) : line.text.size();
}

// Room for `count` more characters at the end of the line.
char *Room(RecordLine &line, std::size_t count) {
  if (line.used + count > line.end) MakeRoom(line, count);
  return &line.text[line.used];
}

void Advance(RecordLine &line, const char *end) {
  line.used = static_cast<std::size_t>(end - line.text.data());
}

void Put(RecordLine &line, char c) {
  *Room(line, 1) = c;
  ++line.used;
}

constexpr int kUnseen = -1;
constexpr int kEntered = -2;

// BuildSlimTree's order: children first, and the child of a pair below whichever node of the pair
// comes first; a node is numbered once its subtree is. Samples keep the labels they have.
void NumberBelow(std::vector<int> &number, const std::vector<RecordNode> &nodes, int id,
                 int &next) {
  const RecordNode &row = nodes[static_cast<std::size_t>(id)];
  number[static_cast<std::size_t>(id)] = kEntered;
  switch (row.kind) {
    case NodeKind::Coalescence:
      __builtin_prefetch(&nodes[static_cast<std::size_t>(row.child2)]);
      NumberBelow(number, nodes, row.child1, next);
      NumberBelow(number, nodes, row.child2, next);
      break;
    case NodeKind::Recombination:
    case NodeKind::RecombinationReached:
      if (number[static_cast<std::size_t>(row.partner)] == kUnseen) {
        NumberBelow(number, nodes, row.child1, next);
      }
      break;
    default:
      return;
  }
  number[static_cast<std::size_t>(id)] = next++;
}

int NumberOf(RecordLine &line, int id) {
  if (line.number.empty()) {
    line.number.assign(line.record.nodes.size(), kUnseen);
    int next = line.firstNumber;
    NumberBelow(line.number, line.record.nodes, 0, next);
  }
  return line.number[static_cast<std::size_t>(id)];
}

// An internal node's label: "000." and its number (the nodes of a classic genealogy above the
// samples are of period 0).
char *PutInternalLabel(char *at, int number) {
  std::memcpy(at, "~000.", 5);
  return PutDecimal(at + 5, number);
}

// Room for a node's text besides its sample label: brackets, an internal label, a breakpoint and
// a branch length.
constexpr std::size_t kNodeRoom = 64;

void PutBranch(RecordLine &line, int id, double parentTime) {
  const RecordNode &row = line.record.nodes[static_cast<std::size_t>(id)];
  const double span = parentTime - row.time;
  if (span < 0) {
    const std::string label = row.kind == NodeKind::Sample
                                  ? std::string(LabelOf(line.record, row))
                                  : "000." + std::to_string(NumberOf(line, id));
    std::fprintf(stderr, "negative branch length:%s\n", label.c_str());
  }
  // A root of age 0 makes every branch 0; no division by zero.
  const double x = line.scale == 0.0 ? 0.0 : span / line.scale;
  char *at = Room(line, kNodeRoom);
  *at++ = ':';
  if (x == 0.0) {
    *at++ = '0';
  } else if (char *end = PutFixedFast(at, x)) {
    at = end;
  } else {
    line.text.resize(static_cast<std::size_t>(at - line.text.data()));
    AppendFixed(line.text, x);
    line.used = line.text.size();
    line.end = 0;  // the text was cut to the line: MakeRoom sets it anew
    return;
  }
  Advance(line, at);
}

// Writes node `id` with its subtree and its branch up to an ancestor of age `parentTime`, as
// AppendNodeBelow does on the slim tree.
void PutNodeBelow(RecordLine &line, int id, double parentTime) {
  const std::vector<RecordNode> &nodes = line.record.nodes;
  const RecordNode &row = nodes[static_cast<std::size_t>(id)];
  switch (row.kind) {
    case NodeKind::Coalescence: {
      // Fetched now, the second child is at hand once the first one's subtree is written.
      __builtin_prefetch(&nodes[static_cast<std::size_t>(row.child2)]);
      Put(line, '(');
      PutNodeBelow(line, row.child1, row.time);
      Put(line, ',');
      PutNodeBelow(line, row.child2, row.time);
      Put(line, ')');
      break;
    }
    case NodeKind::Recombination:
    case NodeKind::RecombinationReached: {
      if (row.breakpoint >= 0) {
        // The node with the breakpoint is a leaf of the line; its partner carries the subtree.
        const int number = NumberOf(line, id);
        Advance(line, PutInternalLabel(Room(line, kNodeRoom), number));
        break;
      }
      // The partner's label and breakpoint follow the child's subtree: fetched now, they are
      // at hand by then.
      const RecordNode &partner = nodes[static_cast<std::size_t>(row.partner)];
      __builtin_prefetch(&partner);
      if (!line.number.empty())
        __builtin_prefetch(&line.number[static_cast<std::size_t>(row.partner)]);
      Put(line, '(');
      // The common child is measured to the node with the breakpoint (its first ancestor); both
      // nodes of a pair have the age of the recombination.
      PutNodeBelow(line, row.child1, row.time);
      const int number = NumberOf(line, row.partner);
      char *at = Room(line, kNodeRoom);
      *at++ = ',';
      at = PutInternalLabel(at, number);
      *at++ = '#';
      at = PutDecimal(at, partner.breakpoint);
      std::memcpy(at, ":0)", 3);
      Advance(line, at + 3);
      break;
    }
    default: {
      const std::string_view label = LabelOf(line.record, row);
      char *at = Room(line, label.size() + kNodeRoom);
      std::memcpy(at, label.data(), label.size());
      Advance(line, at + label.size());
      break;
    }
  }
  PutBranch(line, id, parentTime);
}

// Writes the line of `record` into `text` after its first `start` characters, or through `text`
// to `out` when it is not null; returns the number of characters of the line.
std::size_t PutRecordNetwork(std::string &text, std::size_t start, std::FILE *out,
                             const Record &record, int firstNumber) {
  if (record.nodes.empty()) return 0;
  const RecordNode &root = record.nodes[0];
  if (root.kind != NodeKind::Coalescence || root.child1 < 0 || root.child2 < 0) return 0;
  static std::vector<int> number;
  number.clear();
  // About twenty characters a node; the storage grows if the line needs more.
  text.reserve(out != nullptr ? kChunk : start + 20 * record.nodes.size() + kNodeRoom);
  RecordLine line{record, firstNumber, root.time, text, start, number, out};
  Put(line, '(');
  PutNodeBelow(line, root.child1, root.time);
  Put(line, ',');
  PutNodeBelow(line, root.child2, root.time);
  Put(line, ')');
  Put(line, ';');
  Put(line, '\n');
  if (out == nullptr) {
    text.resize(line.used);
    return line.used - start;
  }
  line.written += std::fwrite(text.data(), 1, line.used, out);
  text.clear();
  return line.written;
}

}  // namespace

void AppendRecordNetwork(std::string &text, const Record &record, int firstNumber) {
  PutRecordNetwork(text, text.size(), nullptr, record, firstNumber);
}

std::size_t WriteRecordNetwork(std::FILE *out, std::string &buffer, const Record &record,
                               int firstNumber) {
  buffer.clear();
  return PutRecordNetwork(buffer, 0, out, record, firstNumber);
}

}  // namespace coalweave
