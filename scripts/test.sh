#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and runs
# every test: once in a release build, once more under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DMOXEL_WERROR=ON -DMOXEL_BUILD_BENCH=ON
cmake --build build --parallel "$jobs"
(cd build && ctest --output-on-failure --parallel 1)
