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
  # window
  qt6-base-dev qt6-translations-l10n libgl-dev fonts-liberation
  # the window under a German and under right-to-left user locales
  locales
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

# The locales the window tests run under; localedef builds only those
# missing (locale-gen would rebuild every one listed in /etc/locale.gen).
for l in de_DE he_IL ar_EG; do
  locale -a 2>/dev/null | grep -qx "$l.utf8" || localedef -i "$l" -c -f UTF-8 "$l.UTF-8"
done
