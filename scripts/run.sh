#!/usr/bin/env bash
# Installs what is missing, builds MoxelFilter and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$(nproc)" --target moxelfilter
exec build/app/moxelfilter "$@"
