#!/usr/bin/env bash
# Builds the Debian package from the build folder (`cpack -G DEB`, into a
# scratch folder) and checks its control fields and contents: the version
# of the build, dependencies found by dpkg-shlibdeps, and the files that
# the install rules place. Installing it is left to a person (README).
#
# Usage: check_deb.sh BUILD_DIR VERSION WINDOW_BUILT(0|1)
set -uo pipefail
build=$1 version=$2 window=$3
id=de.zufallssequenzen.zufallssequenzen

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

if ! out=$(cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" 2>&1); then
  echo "FAIL: cpack: $out"
  exit 1
fi
arch=$(dpkg --print-architecture)
deb=$scratch/zufallssequenzen_${version}_$arch.deb
if [[ ! -f $deb ]]; then
  echo "FAIL: no $deb; cpack said: $out"
  exit 1
fi

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == zufallssequenzen ]] || fail "Package is '$(field Package)'"
[[ $(field Version) == "$version" ]] || fail "Version is '$(field Version)'"
[[ $(field Architecture) == "$arch" ]] || fail "Architecture is '$(field Architecture)'"
[[ $(field Section) == science ]] || fail "Section is '$(field Section)'"
depends=$(field Depends)
needed=(libc6 libstdc++6 libhts3)
if [[ $window == 1 ]]; then
  needed+=(libqt6widgets6 libqt6gui6 libqt6core6)
fi
for lib in "${needed[@]}"; do
  [[ ", $depends," == *", $lib "* ]] || fail "Depends lacks $lib: $depends"
done

contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
files=(
  ./usr/bin/ptngen
  ./usr/share/applications/$id.desktop
  ./usr/share/metainfo/$id.metainfo.xml
  ./usr/share/mime/packages/zufallssequenzen.xml
  ./usr/share/icons/hicolor/32x32/apps/$id.png
  ./usr/share/icons/hicolor/scalable/apps/$id.svg
  ./usr/share/man/man1/ptngen.1.gz
  ./usr/share/man/man1/zufallssequenzen.1.gz
)
if [[ $window == 1 ]]; then
  files+=(./usr/bin/zufallssequenzen)
fi
for f in "${files[@]}"; do
  grep -qx -- "$f" <<<"$contents" || fail "the package lacks $f"
done
# Everything under /usr, where packages put their files.
grep -vq '^\./usr/' <<<"$contents" && fail "the package places files outside /usr: $(grep -v '^\./usr/' <<<"$contents")"

if ((failures > 0)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "$(basename "$deb"): Depends: $depends"
