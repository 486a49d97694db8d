#!/usr/bin/env bash
# Builds the two Debian packages, ptngen and zufallssequenzen, with
# dpkg-buildpackage from a copy of this clone's files (those git tracks, and
# new ones it does not ignore) in a scratch folder, and puts the .deb files
# into OUTDIR (default build/packages). The build compiles the two programs
# once with Debian's flags (debian/rules); the date of every file is the
# date of the newest debian/changelog entry (SOURCE_DATE_EPOCH), so the same
# commit gives the same bytes wherever and whenever it is built. The log of
# the build goes to OUTDIR/build.log.
#
# Usage: scripts/package.sh [OUTDIR]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/packages}")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src=$work/zufallssequenzen
mkdir -p "$src" "$out"
# -m dates every copied file now, after the changelog entry, so dpkg-deb
# dates each file in the packages to that entry, whenever it was checked out.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [[ -e $f ]] && printf '%s\0' "$f"; done |
    tar --null -T - -cf - | tar -xmf - -C "$src"
else
  tar --exclude=./build --exclude=./.git -cf - . | tar -xmf - -C "$src"
fi

jobs=${JOBS:-2}   # compile jobs; the shared build machines have two cores
if ! (cd "$src" && DEB_BUILD_OPTIONS="parallel=$jobs ${DEB_BUILD_OPTIONS:-}" \
      dpkg-buildpackage -b -uc -us) >"$work/build.log" 2>&1; then
  tail -n 60 "$work/build.log"
  echo "package.sh: dpkg-buildpackage failed (the end of its log is above)" >&2
  exit 1
fi
rm -f "$out"/*.deb
cp "$work"/*.deb "$out"/
cp "$work/build.log" "$out/build.log"
ls "$out"/*.deb
