# Sourced by the run scripts: makes sure what velquad needs to build and test is installed.
# As root it installs missing Debian packages; otherwise it says what to install.

velquad_missing=()

velquad_need() {  # debian-package test-command...
  local package=$1
  shift
  "$@" >/dev/null 2>&1 || velquad_missing+=("$package")
}

velquad_setup() {  # "example", "quick" (tools/run-tests --quick), "test" or "valgrind"
  velquad_missing=()
  # Debian keeps R's headers outside R_HOME; R itself says where.
  velquad_need r-base-dev test -f \
    "$(R CMD config --cppflags 2>/dev/null | sed -n 's/^-I\([^ ]*\).*/\1/p')/Rinternals.h"
  velquad_need r-base-dev command -v Rscript
  velquad_need g++ command -v g++
  velquad_need make command -v make
  if [ "$1" = test ] || [ "$1" = quick ]; then
    velquad_need cmake command -v cmake
    velquad_need libgtest-dev test -f /usr/include/gtest/gtest.h
    velquad_need r-cran-testthat Rscript -e 'library(testthat)'
    # Independent references the tests check rule tables and results against.
    velquad_need r-cran-statmod Rscript -e 'library(statmod)'
    velquad_need r-cran-cubature Rscript -e 'library(cubature)'
    # The birth-weight data of an example, and the parallel back end of cores = "future".
    velquad_need r-cran-mass Rscript -e 'library(MASS)'
    velquad_need r-cran-future Rscript -e 'library(future)'
  fi
  if [ "$1" = test ]; then
    # R CMD check: the vignette's builder, and the HTML and PDF checks of --as-cran.
    velquad_need r-cran-knitr Rscript -e 'library(knitr)'
    velquad_need r-cran-markdown Rscript -e 'library(markdown)'
    velquad_need tidy command -v tidy
    velquad_need qpdf command -v qpdf
  fi
  { [ "$1" = test ] || [ "$1" = valgrind ]; } && velquad_need valgrind command -v valgrind
  [ ${#velquad_missing[@]} -eq 0 ] && return 0
  local packages
  packages=$(printf '%s\n' "${velquad_missing[@]}" | sort -u | tr '\n' ' ')
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
    echo "Installing missing packages: $packages"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $packages
  else
    echo "velquad needs these Debian packages, which are missing: $packages" >&2
    echo "Install them with: sudo apt-get install $packages" >&2
    exit 1
  fi
}

# Installs the package from this checkout into build/rlib. On failure it prints the log
# without the compiler command lines and returns non-zero (it does not exit, so it can be
# used from an interactive shell).
velquad_install() {
  mkdir -p build/rlib
  if ! R CMD INSTALL --preclean --no-test-load --library=build/rlib . >build/install.log 2>&1; then
    grep -v -E '^(g\+\+|gcc|c\+\+|clang\+*) ' build/install.log >&2
    echo "R CMD INSTALL failed" >&2
    return 1
  fi
}
