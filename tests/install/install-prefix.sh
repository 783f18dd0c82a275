#!/usr/bin/env bash
# cmake --install into a scratch prefix, then: the files land where the desktop and
# the package tools look for them, both validators accept the menu entry and the
# metadata, and the installed programs run from the prefix, also after the prefix
# has been moved.
set -euo pipefail
build=${1:?usage: install-prefix.sh BUILD_DIR}
work=$(mktemp -d /tmp/tarnik-install.XXXXXX)
trap 'rm -rf "$work"' EXIT
id=org.tarnik.Tarnik
fail() { echo "install-prefix: $*" >&2; exit 1; }

# As one component, so the build's own install_manifest.txt (which the README's
# uninstall reads) is left alone.
cmake --install "$build" --prefix "$work/prefix" --component Unspecified >/dev/null
prefix=$work/prefix

for f in bin/tarnik libexec/tarnik/scrivel \
  share/tarnik/models.json share/tarnik/info.json share/tarnik/permissions.html \
  share/tarnik/prompts/tiny.json share/tarnik/icons/tarnik.png \
  share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
  share/icons/hicolor/scalable/apps/$id.svg \
  share/icons/hicolor/48x48/apps/$id.png share/icons/hicolor/64x64/apps/$id.png \
  share/icons/hicolor/128x128/apps/$id.png share/icons/hicolor/256x256/apps/$id.png \
  share/man/man1/tarnik.1.gz; do
  [ -e "$prefix/$f" ] || fail "$f is missing from the installed prefix"
done
[ -x "$prefix/bin/tarnik" ] && [ -x "$prefix/libexec/tarnik/scrivel" ] || fail "the programs are not executable"
# The engines stay outside; the test tools never ship.
for f in share/tarnik/bin share/tarnik/llama bin/scrivel; do
  [ ! -e "$prefix/$f" ] || fail "$f must not be installed"
done
doubles=$(find "$prefix" -name '*double*')
[ -z "$doubles" ] || fail "an engine double was installed: $doubles"

desktop-file-validate "$prefix/share/applications/$id.desktop"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" >/dev/null \
  || appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml"
grep -qx "Icon=$id" "$prefix/share/applications/$id.desktop" || fail "the menu entry names another icon"
# The entry starts the installed tarnik by its path, PATH or not.
grep -qx "Exec=$prefix/bin/tarnik" "$prefix/share/applications/$id.desktop" \
  || fail "the menu entry does not start $prefix/bin/tarnik: $(grep '^Exec=' "$prefix/share/applications/$id.desktop")"

version=$("$prefix/bin/tarnik" --version)
release=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$prefix/share/metainfo/$id.metainfo.xml" | head -n 1)
[ "$version" = "tarnik $release" ] || fail "tarnik says '$version' but the metadata's newest release is $release"

# The manual page names every option and variable --help names, and this version.
manual=$(zcat "$prefix/share/man/man1/tarnik.1.gz" | sed 's/\\-/-/g')
for word in $("$prefix/bin/tarnik" --help | grep -oE -e '--[a-z-]+' -e 'TARNIK_[A-Z_]+' | sort -u); do
  grep -qF -- "$word" <<<"$manual" || fail "the manual page does not name $word"
done
grep -qF "\"tarnik $release\"" <<<"$manual" || fail "the manual page is not for tarnik $release"

# A prefix whose path needs quoting in the Exec line.
spaced="$work/my \$prefix"
cmake --install "$build" --prefix "$spaced" --component Unspecified >/dev/null
desktop-file-validate "$spaced/share/applications/$id.desktop"
grep -qxF "Exec=\"$work/my \\\\\$prefix/bin/tarnik\"" "$spaced/share/applications/$id.desktop" \
  || fail "the menu entry quotes a spaced prefix wrongly: $(grep '^Exec=' "$spaced/share/applications/$id.desktop")"

# Move the prefix: everything is found from the programs' own location.
mv "$prefix" "$work/moved"
prefix=$work/moved
env -u DISPLAY -u WAYLAND_DISPLAY -u TARNIK_TIER -u TARNIK_MEMORY_GIB -u TARNIK_VOXTYPE -u TARNIK_LLAMA_SERVER \
  HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" TARNIK_SUPPORT="$work/support" \
  PATH=/usr/bin:/bin "$prefix/bin/tarnik" --hardware >"$work/report" 2>"$work/report.err" \
  || { cat "$work/report.err" >&2; fail "the installed tarnik --hardware failed"; }
grep -q . "$work/report" || fail "the installed tarnik --hardware printed nothing"

# A Scrivel run from the prefix with the installed request template and no
# completion server: it prints the transcript as heard and exits 0.
printf 'hello from the prefix' >"$work/transcript"
out=$(env -u XDG_RUNTIME_DIR TARNIK_LLAMA=http://127.0.0.1:9 TARNIK_PROMPT="$prefix/share/tarnik/prompts/tiny.json" \
  "$prefix/libexec/tarnik/scrivel" <"$work/transcript" 2>"$work/scrivel.err")
[ "$out" = "hello from the prefix" ] || fail "the installed scrivel printed '$out' ($(cat "$work/scrivel.err"))"
echo "install-prefix: ok"
