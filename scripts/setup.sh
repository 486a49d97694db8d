#!/usr/bin/env bash
# Installs everything the build, the program and the tests need, from
# Debian's packages only. Run as root on Debian 12; does nothing when all is
# already there.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config
  # core, command line, tests, benchmarks
  libcli11-dev libgtest-dev libgmock-dev libbenchmark-dev
  # sequence files (htslib: FASTA, gzip, BGZF); readers of our FASTA in the tests
  libhts-dev samtools seqkit gzip
  # BGZF output checked against bgzip (tabix); timings pinned by taskset (util-linux)
  tabix util-linux
  # window
  qt6-base-dev qt6-translations-l10n libgl-dev fonts-liberation
  # real-window tests and screenshots
  xvfb xauth xdotool openbox imagemagick x11-utils
  # fuzzing, faults and measurements
  clang libclang-rt-14-dev time
  # packaging checks
  desktop-file-utils appstream shared-mime-info man-db file libxml2-utils python3
  # the Debian package (cpack -G DEB: dpkg-shlibdeps)
  dpkg-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
