#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR and holds each installed file to
# the tool that desktops and Debian judge it with. Every validator must be
# silent (AppStream: its success line alone); the manual page of ptngen
# must give each option with the default that `ptngen --help` gives.
#
# Usage: check_install.sh BUILD_DIR SOURCE_DIR VERSION WINDOW_BUILT(0|1)
set -uo pipefail
build=$1 source=$2 version=$3 window=$4
id=de.zufallssequenzen.zufallssequenzen
mime=chemical/x-ptn

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
usr=$root/usr
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# Runs a command that must succeed without a word on either stream.
silent() {
  local out
  if ! out=$("$@" 2>&1); then
    fail "$* failed: $out"
  elif [[ -n $out ]]; then
    fail "$* said: $out"
  fi
}

if ! out=$(DESTDIR=$root cmake --install "$build" --prefix /usr 2>&1); then
  echo "FAIL: cmake --install: $out"
  exit 1
fi

# What gets installed, and where.
expected=(
  bin/ptngen
  share/applications/$id.desktop
  share/metainfo/$id.metainfo.xml
  share/mime/packages/zufallssequenzen.xml
  share/icons/hicolor/32x32/apps/$id.png
  share/icons/hicolor/64x64/apps/$id.png
  share/icons/hicolor/128x128/apps/$id.png
  share/icons/hicolor/256x256/apps/$id.png
  share/icons/hicolor/scalable/apps/$id.svg
  share/man/man1/ptngen.1.gz
  share/man/man1/zufallssequenzen.1.gz
)
if [[ $window == 1 ]]; then
  expected+=(bin/zufallssequenzen)
fi
for f in "${expected[@]}"; do
  [[ -f $usr/$f ]] || fail "not installed: $f"
done
[[ -x $usr/bin/ptngen ]] || fail "bin/ptngen is not executable"

# Desktop entry: silent validator, and every name in it resolves to an
# installed file.
desktop=$usr/share/applications/$id.desktop
silent desktop-file-validate "$desktop"
key() { sed -n "s/^$1=//p" "$desktop"; }
[[ $(key Name) == Zufallssequenzen ]] || fail "Name is '$(key Name)'"
[[ $(key Categories) == *Science\;Biology\;* ]] || fail "Categories are '$(key Categories)'"
# The window opens no file, so it claims no file type (a double-click on a
# .ptn file would open an empty generator).
grep -q '^MimeType=' "$desktop" && fail "the desktop entry declares file types: $(key MimeType)"
[[ $(key Icon) == "$id" ]] || fail "Icon is '$(key Icon)'"
[[ $(key Exec) == zufallssequenzen ]] || fail "Exec is '$(key Exec)'"

# AppStream: the file alone, and the whole tree with the desktop entry it
# launches.
success='✔ Validation was successful.'
metainfo=$usr/share/metainfo/$id.metainfo.xml
out=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1)
[[ $out == "$success" ]] || fail "appstreamcli validate: $out"
out=$(appstreamcli validate-tree --no-net --pedantic "$root" 2>&1)
[[ $out == "$success" ]] || fail "appstreamcli validate-tree: $out"
grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo has no release $version"
grep -q "<mediatype>" "$metainfo" && fail "metainfo claims to open a file type"

# Shared MIME info: well-formed, compiled without a word, and *.ptn is
# ours with its German name.
silent xmllint --noout "$usr/share/mime/packages/zufallssequenzen.xml"
mkdir -p "$scratch/data"
cp -r "$usr/share/mime" "$scratch/data/"
XDG_DATA_DIRS=$scratch/data silent update-mime-database "$scratch/data/mime"
grep -qx "50:$mime:\*.ptn" "$scratch/data/mime/globs2" || fail "*.ptn is not $mime in globs2"
grep -q '<comment xml:lang="de">Proteinkettendatei</comment>' "$scratch/data/mime/$mime.xml" ||
  fail "$mime has no German comment Proteinkettendatei"

# Icons: the sizes their folders claim, and the SVG well-formed.
for size in 32 64 128 256; do
  info=$(file -b "$usr/share/icons/hicolor/${size}x$size/apps/$id.png")
  [[ $info == "PNG image data, $size x $size,"* ]] || fail "${size}x$size icon is: $info"
done
silent xmllint --noout "$usr/share/icons/hicolor/scalable/apps/$id.svg"
# The icons here are derived from the window's own; they must not lag
# behind it.
xpm=$source/src/application/zufallssequenzen.xpm
if [[ -f $xpm ]]; then
  mkdir -p "$scratch/icons"
  if python3 "$source/packaging/icons/make_icons.py" "$xpm" "$scratch/icons"; then
    for f in "$scratch"/icons/*; do
      cmp -s "$f" "$source/packaging/icons/${f##*/}" ||
        fail "packaging/icons/${f##*/} is stale: run packaging/icons/make_icons.py"
    done
  else
    fail "make_icons.py failed"
  fi
fi

# Manual pages: no warning from man, and the version in the footer.
for page in ptngen zufallssequenzen; do
  file=$usr/share/man/man1/$page.1.gz
  if ! warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null); then
    fail "man -l $page.1.gz failed: $warnings"
  elif [[ -n $warnings ]]; then
    fail "man --warnings $page.1.gz: $warnings"
  fi
  LC_ALL=C MANWIDTH=80 man -l "$file" 2>/dev/null | grep -q "Zufallssequenzen $version" ||
    fail "$page.1 does not show version $version"
done

# ptngen: the version from the build, and the manual page giving every
# option of --help with the same default. Rendered wide, each option's
# description is one line, so no line break or hyphen splits a default.
[[ $("$usr/bin/ptngen" --version) == "ptngen $version" ]] || fail "ptngen --version: $("$usr/bin/ptngen" --version)"
help=$("$usr/bin/ptngen" --help)
manual=$(LC_ALL=C MANWIDTH=1000 man -l "$usr/share/man/man1/ptngen.1.gz" 2>/dev/null)
options=0
while IFS=$'\t' read -r option default; do
  options=$((options + 1))
  described=$(awk -v opt="$option" '
    { line = $0; sub(/^ +/, "", line) }
    found { print line; exit }
    line == opt { found = 1 }' <<<"$manual")
  if [[ -z $described ]]; then
    fail "ptngen.1 does not describe $option"
  elif [[ -n $default && $described != *"(default: $default)"* ]]; then
    fail "ptngen.1 gives $option not with (default: $default): $described"
  fi
done < <(awk '
  function flush() { if (name != "") { d = ""; if (match(text, /\(default: [^)]*\)/)) d = substr(text, RSTART + 10, RLENGTH - 11); print name "\t" d } }
  /^  (-[a-z], |    )--/ { flush(); line = $0; sub(/^ +/, "", line); split(line, parts, /  +/); name = parts[1]; text = line; next }
  /^                         / && name != "" { text = text " " substr($0, 26); next }
  { flush(); name = "" }
  END { flush() }' <<<"$help")
((options >= 10)) || fail "read only $options options from ptngen --help"

if ((failures > 0)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "installed tree passes desktop-file-validate, appstreamcli, update-mime-database, xmllint and man --warnings"
