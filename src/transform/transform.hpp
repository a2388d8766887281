// Per-variable transformations of the standardised domain and the map through mode and factor.
#pragma once

namespace velquad::transform {

// Transforms one coordinate with the codes and deltas of its variable (lower tail, upper
// tail); returns the new coordinate and sets jac to dv/dz.
double tran(double z, const int* codes, const double* deltas, double& jac);

// y = mu + L * (sequentially scaled transformed z); logjac = log of the Jacobian of z -> y.
void covtrn(int n, const double* l, const double* mu, int numtrn, const double* delta,
            const int* types, double& logjac, const double* z, double* y);

// Four-character report label of a transformation (no terminator is written).
void dnstyp(int code, double delta, int limit, char* label4);

}  // namespace velquad::transform
