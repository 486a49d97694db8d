#!/usr/bin/env bash
# Sets up, builds and runs every test: a short run of each fuzz target, the
# suite under AddressSanitizer + UndefinedBehaviorSanitizer, the suite in
# the release build, and the two Debian packages (built twice, lintian,
# installed and removed; needs root).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
FUZZ_SECONDS=${FUZZ_SECONDS:-20} bash scripts/fuzz.sh
cmake --workflow --preset asan
cmake --workflow --preset ci
bash tests/packaging/check_debs.sh
