#include "eigen.hpp"

namespace coalweave {

int eigen(int /*job*/, double /*A*/[], int /*n*/, double /*rr*/[], double /*ri*/[], double /*vr*/[],
          double /*vi*/[], double /*scale*/[], int /*perm*/[]) {
  return 0;
}
void balance(double /*A*/[], int /*n*/, int * /*low*/, int * /*hi*/, double /*scale*/[]) {}
void elemhess(int /*job*/, double /*A*/[], int /*n*/, int /*low*/, int /*hi*/, double /*vr*/[],
              double /*vi*/[], int /*perm*/[]) {}
int realeig(int /*job*/, double /*A*/[], int /*n*/, int /*low*/, int /*hi*/, double /*rr*/[],
            double /*ri*/[], double /*vr*/[], double /*vi*/[]) {
  return 0;
}
void unbalance(int /*n*/, double /*vr*/[], double /*vi*/[], int /*low*/, int /*hi*/,
               const double /*scale*/[]) {}
Complex Compl(double /*re*/, double /*im*/) { return Complex{0.0, 0.0}; }
Complex cdiv(Complex /*a*/, Complex /*b*/) { return Complex{0.0, 0.0}; }

}  // namespace coalweave
