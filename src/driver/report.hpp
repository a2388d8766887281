// Lines of the printed results report; each is one call of R's labelled print service.
#pragma once

#include <cstddef>

#include "common/host_services.hpp"

namespace velquad::driver::report {

// Report labels are literals, so their lengths are known where they are written.
template <std::size_t L>
void label(const char (&text)[L]) {
  host::print_label(text, int(L - 1));
}
template <std::size_t L>
void doubles(const char (&text)[L], const double* data, int count) {
  host::print_doubles(text, int(L - 1), data, count);
}

}  // namespace velquad::driver::report
