#!/usr/bin/env bash
# Builds and runs bench/map.cpp with the compiler and flags R builds the package with.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build/bench
"$(R CMD config CXX17)" $(R CMD config CXX17FLAGS) -std=gnu++17 -Isrc -Iinst/include \
  -DR_NO_REMAP bench/map.cpp src/transform/transform.cpp src/transform/normal.cpp \
  src/transform/student.cpp -o build/bench/map
build/bench/map
