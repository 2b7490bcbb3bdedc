#include "models.hpp"

namespace coalweave {

double freqA, freqC, freqG, freqT;
double addFreq[4];
double freqR, freqY;
double kappa;
double Qij[16];
double mr;
double Root[4];
double Cijk[64];
void SetModel(int /*theModel*/) {}
void SetMatrix(double /*matrix*/[16], double /*t*/) {}
void SetVector(double /*vector*/[4], short /*from*/, double /*t*/) {}

}  // namespace coalweave
