// Per-variable transformations of the standardised domain and the map through mode and factor.
#pragma once

#include "common/types.hpp"
#include "transform/lanes.hpp"

namespace velquad::transform {

// Transforms one coordinate with the codes and deltas of its variable (lower tail, upper
// tail); returns the new coordinate and sets jac to dv/dz.
double tran(double z, const int* codes, const double* deltas, double& jac);

// The map of one set-up, with what can be decided once for all its points. It points into
// the arrays it was made from, which must outlive it unchanged.
struct MapPlan {
  enum Kind : unsigned char {
    kIdentity,  // both codes 0
    kWeighted,  // both codes negative
    kNormal,    // both codes normal
    kGeneric,   // anything else: one coordinate at a time
  };
  int n = 0;
  const double* l = nullptr;
  const double* mu = nullptr;
  const double* delta = nullptr;
  const int* types = nullptr;
  int numtrn = 0;
  bool sequential = false;
  double log_constant = 0;  // the part of the log Jacobian that every point shares
  Kind kind[kMaxDim] = {};
  double split[kMaxDim] = {};     // z below this takes the lower tail's code and delta
  bool stretched[kMaxDim] = {};   // a delta other than 1
  double keep[2 * kMaxDim] = {};  // 1 for a delta of exactly 1, else 0
  bool flush[kMaxDim] = {};       // the pending product's logarithm is taken after j
  bool leftover = false;          // and after the last coordinate
};

void make_map_plan(int n, const double* l, const double* mu, int numtrn, const double* delta,
                   const int* types, MapPlan& plan);

// covtrn of count points at once (z and y point after point, n coordinates each), with the
// log Jacobians in logjac[0..count-1]. Every point gets the same bits whatever its block.
// With lanes, the mapped points are also left there group by group as the map computes
// them: kLanes points a group, coordinate i of point k of group g at
// lanes[(g n + i) kLanes + k] (a last, partial group repeats its first point).
void map_block(const MapPlan& plan, int count, const double* z, double* y, double* logjac,
               double* lanes = nullptr);

// y = mu + L * (sequentially scaled transformed z); logjac = log of the Jacobian of z -> y.
// A block of one point of map_block.
void covtrn(int n, const double* l, const double* mu, int numtrn, const double* delta,
            const int* types, double& logjac, const double* z, double* y);

// Four-character report label of a transformation (no terminator is written).
void dnstyp(int code, double delta, int limit, char* label4);

}  // namespace velquad::transform
