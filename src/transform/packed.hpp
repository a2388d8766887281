// In-place kernels on PackedTriangle matrices: Cholesky factor, inverse factor and products.
#pragma once

namespace velquad::transform {

void cholsk(int n, double* a);  // symmetric S -> lower factor L, S = L L^T (bad pivots give 0)
void cholnv(int n, double* a);  // lower L -> L^{-1}
void cholpd(int n, double* a);  // lower L -> L L^T
void cholpi(int n, double* a);  // lower M -> M^T M
void syminv(int n, double* a);  // symmetric positive definite S -> S^{-1}

}  // namespace velquad::transform
