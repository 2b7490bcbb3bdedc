#include "intervals.hpp"

namespace coalweave {

std::vector<IntervalRecord> Interval;
int IntervalPeriods;
Node *Head_MaxQueue;
int PeriodsChosen;
int Pick;
void CreateIntervalTable() {}
void ReleaseIntervalTable() {}
void EnlargeIntervalDimension(int /*i*/) {}
void StorePeriods1b(Node * /*node*/) {}
void Enqueue(Node * /*from*/, Node * /*node*/) {}
void StartClockQueue(Node * /*root*/) {}
void StorePeriods1() {}
void PickPeriods() {}
void PicknAssignID(Node * /*node*/, int * /*counter*/) {}

}  // namespace coalweave
