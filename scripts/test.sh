#!/usr/bin/env bash
# Sets up, builds and runs every test: a short run of each fuzz target, the
# suite under AddressSanitizer + UndefinedBehaviorSanitizer, and the suite in
# the release build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
FUZZ_SECONDS=${FUZZ_SECONDS:-20} bash scripts/fuzz.sh
cmake --workflow --preset asan
cmake --workflow --preset ci
