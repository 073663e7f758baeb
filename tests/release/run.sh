#!/usr/bin/env bash
# The release package's tests (no Wine): the package of the trees the
# tests ran on (build/win32, build/win64, as scripts/build.sh left them) and
# the package of a clean build in fresh trees, byte for byte the same, so
# that what ships is what was tested and the same commit gives the same
# bytes; the package's
# files, digests, version resources and exports (check_package.py); and the
# older package the Wine test e2e-install upgrades from, made from the
# second tree with only the version changed.
#
#   tests/release/run.sh        (everything in build/release-test)
#
# The last line is "N passed, N failed".
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
rel=${TALVIN_RELEASE_TEST_DIR:-$root/build/release-test}
py=/usr/bin/python3
[ -x "$py" ] || py=python3
passed=0
failed=0
pass() { passed=$((passed + 1)); echo "PASS $*"; }
fail() { failed=$((failed + 1)); echo "FAIL $*"; }
t0=$(date +%s)

version=$(sed -n 's/^project(talvin2 VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
old_version=$(bash "$here/older_version.sh" "$version")
rm -rf "$rel/dist-a" "$rel/dist-b" "$rel/dist-old"
mkdir -p "$rel"

package() {
  local name=$1 t log
  shift
  t=$(date +%s)
  log=$rel/package-${name%% *}.log
  if bash "$root/scripts/package.sh" "$@" >"$log" 2>&1; then
    pass "package $name ($(( $(date +%s) - t )) s)"
  else
    fail "package $name: $(tail -5 "$log")"
  fi
}
# The tested trees, when built (else a clean build of its own), and a
# clean build in folders of other names: no build folder leaves a trace.
tested32=${TALVIN_WIN32_BUILD:-$root/build/win32}
tested64=${TALVIN_WIN64_BUILD:-$root/build/win64}
if [ -f "$tested32/bin/TALVIN2.dll" ] && [ -f "$tested64/bin/TALVIN2.dll" ]; then
  what="the tested trees and a clean build"
  package "a (the tested trees)" --out "$rel/dist-a" --build-root "$rel/a" --from-trees "$tested32" "$tested64"
else
  what="two clean builds"
  package "a (clean)" --out "$rel/dist-a" --build-root "$rel/a"
fi
package "b (clean)" --out "$rel/dist-b" --build-root "$rel/b"
for f in "talvin2-$version-windows.zip" "talvin2-$version-setup.exe"; do
  if [ -f "$rel/dist-a/$f" ] && cmp -s "$rel/dist-a/$f" "$rel/dist-b/$f"; then
    pass "$what give the same $f"
  else
    fail "$what differ in $f: $(cmp "$rel/dist-a/$f" "$rel/dist-b/$f" 2>&1 | head -1)"
  fi
done

if "$py" "$here/check_package.py" "$root" "$rel/dist-a/talvin2-$version-windows.zip" \
     "$rel/dist-a/talvin2-$version-setup.exe" "$version" >"$rel/check.log" 2>&1; then
  pass "package contents: $(grep -c '^ok' "$rel/check.log") checks"
else
  grep '^FAIL' "$rel/check.log" | sed 's/^/    /'
  tail -3 "$rel/check.log" | grep -v '^FAIL\|^ok' | sed 's/^/    /'
  fail "package contents"
fi
# The 32-bit library with the checks every build of it passes.
stage=$rel/a/stage-$version/talvin2-$version/win32
if python3 "$root/tests/wine/check_exports.py" "$stage/TALVIN2.dll" "$stage/libtalvin2.a" >"$rel/exports.log" 2>&1; then
  pass "the packaged TALVIN2.dll passes check_exports.py"
else
  grep FAIL "$rel/exports.log" | sed 's/^/    /'
  fail "the packaged TALVIN2.dll fails check_exports.py"
fi

package "older ($old_version)" --out "$rel/dist-old" --build-root "$rel/b" --incremental --version-override "$old_version"
if [ -f "$rel/dist-old/talvin2-$old_version-windows.zip" ] &&
   "$py" "$here/check_package.py" "$root" "$rel/dist-old/talvin2-$old_version-windows.zip" \
     "$rel/dist-old/talvin2-$old_version-setup.exe" "$old_version" --versions-only >"$rel/check-old.log" 2>&1; then
  pass "the older package carries $old_version in every file"
else
  grep '^FAIL' "$rel/check-old.log" | sed 's/^/    /'
  fail "the older package does not carry $old_version"
fi

echo "release tests in $(( $(date +%s) - t0 )) s"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
