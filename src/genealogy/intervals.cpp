/*
 * Divides the nodes of a genealogy into numbered intervals counted down from the root and draws
 * sampled nodes from some of them. The table is created first, then filled either by depth
 * (StorePeriods1b) or by age (StartClockQueue, then StorePeriods1). PickPeriods next marks the
 * chosen intervals, and PicknAssignID decides node by node, using the counts gathered before. The
 * steps share the Interval table and LastPeriod, so their order matters.
 */
#include "intervals.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "../base/fatal.hpp"
#include "../mathfuncs/random.hpp"
#include "labels.hpp"

namespace coalweave {

std::vector<IntervalRecord> Interval;
int IntervalPeriods = 0;
Node *Head_MaxQueue = nullptr;
int PeriodsChosen = 0;
int Pick = 0;

namespace {

constexpr int kIntervalStep = 10;

IntervalRecord &At(int i) { return Interval[static_cast<std::size_t>(i)]; }

// The child of the recombination pair `node` and its partner: ancestor1 is the node of the pair
// that carries the breakpoint, ancestor2 the other one.
void LinkBelowPair(Node *node, Node *child) {
  // For a recombination node desc2 is the other node of the pair, and a breakpoint of -1 means
  // that the partner carries it. One call sets both links, whichever node is reached first.
  Node *partner = node->desc2;
  if (node->breakpoint != -1) {
    SerialOf(child).ancestor1 = node;
    SerialOf(child).ancestor2 = partner;
  } else {
    SerialOf(child).ancestor1 = partner;
    SerialOf(child).ancestor2 = node;
  }
}

}  // namespace

void CreateIntervalTable() {
  try {
    Interval.assign(kIntervalStep, IntervalRecord{});
  } catch (const std::bad_alloc &) {
    Fatal("error: malloc() %s\n", std::strerror(ENOMEM));
  }
  IntervalPeriods = kIntervalStep;
}

void ReleaseIntervalTable() {
  // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
  std::vector<IntervalRecord>().swap(Interval);
  IntervalPeriods = 0;
  Head_MaxQueue = nullptr;
  PeriodsChosen = 0;
  Pick = 0;
}

void EnlargeIntervalDimension(int i) {
  // Keeps one spare record beyond i: with 10 records, i = 8 fits, but i = 9 already grows the
  // table to 20.
  while (i + 1 >= IntervalPeriods) {
    try {
      Interval.resize(static_cast<std::size_t>(IntervalPeriods + kIntervalStep), IntervalRecord{});
    } catch (const std::bad_alloc &) {
      Fatal("ERROR: realloc failed");
    }
    IntervalPeriods += kIntervalStep;
  }
}

// A node without ancestor1 gets level 0. Below a recombination pair the deeper parent counts: with
// parents at levels 3 and 5 the child gets 6. The recursion goes as deep as the genealogy.
void StorePeriods1b(Node *node) {
  int level = 0;
  if (SerialOf(node).ancestor1 != nullptr) {
    if (IsRecombination(*SerialOf(node).ancestor1)) {
      level = 1 + std::max(SerialOf(node).ancestor1->period, SerialOf(node).ancestor2->period);
    } else {
      level = 1 + SerialOf(node).ancestor1->period;
    }
  }
  EnlargeIntervalDimension(level);
  LastPeriod = std::max(LastPeriod, level);
  ++At(level).nodeCount;
  if (node->time == 0.0) ++At(level).tipCount;
  node->period = level;

  switch (node->type) {
    case NodeKind::Recombination: {
      // The pair's common descendant waits (period -1) until both of its parents are placed.
      Node *child = node->desc1;
      // The first node of the pair only links the child and marks it; the second finds the mark
      // and descends. The child's period must therefore not be -1 before the walk starts.
      if (child->period != -1) {
        LinkBelowPair(node, child);
        child->period = -1;
      } else {
        StorePeriods1b(child);
      }
      break;
    }
    case NodeKind::Coalescence:
      SerialOf(node->desc1).ancestor1 = node;
      SerialOf(node->desc2).ancestor1 = node;
      StorePeriods1b(node->desc1);
      StorePeriods1b(node->desc2);
      break;
    default:
      break;
  }
}

void Enqueue(Node *from, Node *node) {
  Node *at = from;
  // The search stops at the first node of equal or lower age, so a newcomer goes ahead of queued
  // nodes of its own age.
  while (SerialOf(at).queueNext != nullptr && SerialOf(at).queueNext->time > node->time)
    at = SerialOf(at).queueNext;
  SerialOf(node).queueNext = SerialOf(at).queueNext;
  SerialOf(at).queueNext = node;
  // Inserted directly behind `from`, the node is the new head. The queueNext of `from` thus still
  // leads to the head when a second descendant is enqueued from it.
  if (at == from) Head_MaxQueue = node;
}

void StartClockQueue(Node *root) {
  root->period = 0;
  At(0).nodeCount = 1;
  Node *a = root->desc1;
  Node *b = root->desc2;
  SerialOf(a).ancestor1 = root;
  SerialOf(b).ancestor1 = root;
  if (a->time > b->time) std::swap(a, b);
  // b is now the older one (desc1 only when strictly older).
  Head_MaxQueue = b;
  SerialOf(b).queueNext = a;
  SerialOf(a).queueNext = nullptr;
}

void StorePeriods1() {
  while (Head_MaxQueue != nullptr) {
    Node *x = Head_MaxQueue;
    Head_MaxQueue = SerialOf(x).queueNext;
    // Keeps a node out of its parent's interval. With LastPeriod at 0, the first node below the
    // root opens interval 1, and later nodes join it until one has its parent there.
    if (SerialOf(x).ancestor1->period == LastPeriod) ++LastPeriod;
    EnlargeIntervalDimension(LastPeriod);
    ++At(LastPeriod).nodeCount;
    x->period = LastPeriod;
    switch (x->type) {
      case NodeKind::Recombination: {
        Node *child = x->desc1;
        if (child->period != -1) {
          LinkBelowPair(x, child);
          // The mark makes the partner skip this branch when its turn comes, so the child is
          // queued once.
          child->period = -1;
          Enqueue(x, child);
        }
        break;
      }
      case NodeKind::Coalescence:
        SerialOf(x->desc1).ancestor1 = x;
        SerialOf(x->desc2).ancestor1 = x;
        Enqueue(x, x->desc1);
        Enqueue(x, x->desc2);
        break;
      default:
        break;
    }
  }
}

void PickPeriods() {
  PeriodsChosen = 0;
  int deficit = 0;
  // Integer division sets the spacing. With LastPeriod 23, StartAt 3 and PeriodsWanted 5 it is 4,
  // giving the grid 4, 8, 12, 16, 20; if interval 8 has too few candidates and 9 has enough, 9
  // takes its place.
  Pick = params.PeriodsWanted != 0 ? (LastPeriod - params.StartAt) / params.PeriodsWanted : 0;
  if (Pick == 0) Pick = 1;
  for (int k = 0; k < IntervalPeriods; ++k) {
    IntervalRecord &rec = At(k);
    const int eligible = rec.nodeCount - rec.tipCount;
    bool chosen = false;
    if (k <= params.StartAt || PeriodsChosen >= params.PeriodsWanted) {
      chosen = false;
    } else if (k % Pick == 0) {
      if (eligible < params.SSizeperP) {
        ++deficit;
      } else {
        chosen = true;
        if (deficit > 0) --deficit;
      }
    } else if (deficit > 0 && eligible >= params.SSizeperP) {
      chosen = true;
      --deficit;
    }
    if (chosen) {
      rec.pickCount = 0;
      ++PeriodsChosen;
    } else {
      // The -1 separates an interval that is not chosen from a chosen one with nothing drawn yet,
      // which has 0.
      rec.pickCount = -1;
    }
  }
}

void PicknAssignID(Node *node, int *counter) {
  ++*counter;
  if (params.StartAt <= 0) {
    ReID(node, *counter);
    return;
  }
  const int k = node->period;
  IntervalRecord &rec = At(k);
  const bool last = k == LastPeriod;
  // Taken before seenCount is raised, so the current node is still among the candidates to come.
  // In the last interval nodes of age 0 count as candidates too.
  const int avail =
      last ? rec.nodeCount - rec.seenCount : rec.nodeCount - rec.tipCount - rec.seenCount;
  if (last || node->time != 0.0) ++rec.seenCount;
  ReID(node, *counter);
  node->sampled = 0;
  // Without the clock a present-day node above the last interval is not a candidate.
  if (!last && params.NoClock != 0 && node->time == 0.0) return;
  if (rec.pickCount >= 0 && rec.pickCount < params.SSizeperP) {
    const double u = rndu();
    // With two wanted from five candidates the first is drawn with chance 2/5; the second then has
    // 1/4 after a draw and 2/4 otherwise. Once as many are needed as remain, the chance is 1. A
    // random number is used only in a chosen interval that is not yet full, so the random stream
    // depends on these tests.
    if (u < static_cast<double>(params.SSizeperP - rec.pickCount) / avail) {
      node->sampled = 1;
      ++rec.pickCount;
    }
  }
}

int IntervalsDrawn() {
  int drawn = 0;
  // Intervals that were not chosen hold -1 and must count as 0 here.
  for (const IntervalRecord &rec : Interval) drawn += std::max(rec.pickCount, 0);
  return drawn;
}

}  // namespace coalweave
