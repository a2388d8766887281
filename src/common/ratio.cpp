// The library's record of the covariances of the estimates with the constant's.
#include "common/ratio.hpp"

namespace velquad {

ConstantCovariance& constant_covariance() {
  static ConstantCovariance record;
  return record;
}

}  // namespace velquad
