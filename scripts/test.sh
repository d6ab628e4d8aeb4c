#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Installs what is missing, builds everything with warnings as errors and runs
# every test: once in a release build, once more under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
jobs=$(nproc)

# The test files of Debian's source packages for the wild_files test, fetched
# once into a cache (as root adding the deb-src entry apt needs for them);
# without root and without such an entry that test is skipped.
scripts/wild-files.sh || [ $? -eq 77 ]

# Every file says under which licence it may be used (REUSE).
reuse lint

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DMOXEL_WERROR=ON -DMOXEL_BUILD_BENCH=ON
cmake --build build --parallel "$jobs"
(cd build && ctest --output-on-failure --parallel 1)

# The .deb made from this build, installed, run once and removed (root only).
scripts/test-deb.sh build

# The whole suite again in a build of its own under AddressSanitizer (leaks
# included) and UndefinedBehaviorSanitizer: any report fails its test. The
# suppressions cover only leaks inside system libraries; the table of those
# that matched is not printed, since tests read what the programs write to
# stderr and a leak in a system library comes and goes with the timing.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOXEL_WERROR=ON -DMOXEL_SANITIZE=ON
cmake --build build-asan --parallel "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$PWD/../tests/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure --parallel 1)
