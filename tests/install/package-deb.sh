#!/usr/bin/env bash
# The Debian package: made by cpack from the build into a scratch folder, it holds
# nothing outside /usr, its dependencies come from the programs, lintian reports no
# error, and unpacked into a scratch root the programs run from there.
set -euo pipefail
build=${1:?usage: package-deb.sh BUILD_DIR}
work=$(mktemp -d /tmp/tarnik-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "package-deb: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB --config CPackConfig.cmake -B "$work/out" >"$work/cpack.log" 2>&1) \
  || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$work/out/tarnik_${version}_amd64.deb
[ -f "$deb" ] || fail "cpack made no $deb"

# Nothing outside the prefix, and no engine or test tool inside it.
outside=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v -e '^\./$' -e '^\./usr/' || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"
if dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -e 'share/tarnik/bin' -e 'share/tarnik/llama' -e double; then
  fail "the package carries an engine or a test tool"
fi

depends=$(dpkg-deb -f "$deb" Depends)
case "$depends" in *libqt6core6*) ;; *) fail "Depends lacks the Qt library dpkg-shlibdeps finds: $depends" ;; esac
[ -z "$(dpkg-deb -f "$deb" Recommends)" ] || fail "the package recommends something"
# (Read whole first: grep -q ending a pipe early would fail it under pipefail.)
description=$(dpkg-deb -f "$deb" Description)
grep -q 'VoxType' <<<"$description" || fail "the description does not say where the engines come from"

if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log" >&2; fail "lintian reports an error"; }
else
  fail "lintian is missing: run scripts/setup"
fi

root=$work/root
dpkg-deb -x "$deb" "$root"
[ "$("$root/usr/bin/tarnik" --version)" = "tarnik $version" ] || fail "the packaged tarnik --version is wrong"
grep -qx 'Exec=/usr/bin/tarnik' "$root/usr/share/applications/org.tarnik.Tarnik.desktop" \
  || fail "the packaged menu entry does not start /usr/bin/tarnik"
env -u DISPLAY -u WAYLAND_DISPLAY -u TARNIK_TIER -u TARNIK_MEMORY_GIB -u TARNIK_VOXTYPE -u TARNIK_LLAMA_SERVER \
  HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" TARNIK_SUPPORT="$work/support" PATH=/usr/bin:/bin \
  "$root/usr/bin/tarnik" --hardware >"$work/report" 2>&1 || { cat "$work/report" >&2; fail "the packaged tarnik --hardware failed"; }
printf 'hello from the package' >"$work/transcript"
out=$(env -u XDG_RUNTIME_DIR TARNIK_LLAMA=http://127.0.0.1:9 TARNIK_PROMPT="$root/usr/share/tarnik/prompts/tiny.json" \
  "$root/usr/libexec/tarnik/scrivel" <"$work/transcript" 2>/dev/null)
[ "$out" = "hello from the package" ] || fail "the packaged scrivel printed '$out'"
echo "package-deb: ok ($(basename "$deb"))"
