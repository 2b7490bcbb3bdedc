#include "events.hpp"

namespace coalweave {

std::int64_t CalcGi(int /*deme*/) { return 0; }
void Recombine(double /*eventTime*/, int /*deme*/) {}
void Coalesce(double /*eventTime*/, int /*deme*/) {}
void Migration(int /*deme*/, int /*numberOfDemes*/) {}
void SaveNodeinPeriodsArray(Node * /*node*/, double /*eventTime*/) {}
Node *LineageOfDeme(int /*deme*/, int /*c*/) { return nullptr; }
void Unlink(Node * /*node*/) {}

}  // namespace coalweave
