#!/usr/bin/env bash
# The release package's tests (no Wine): scripts/package.sh twice from
# fresh trees, the two packages byte for byte the same; the package's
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
  local name=$1 t
  shift
  t=$(date +%s)
  if bash "$root/scripts/package.sh" "$@" >"$rel/$name.log" 2>&1; then
    pass "package $name ($(( $(date +%s) - t )) s)"
  else
    fail "package $name: $(tail -5 "$rel/$name.log")"
  fi
}
# Two clean builds, in folders of different names: the build folder leaves
# no trace in what is shipped.
package a --out "$rel/dist-a" --build-root "$rel/a"
package b --out "$rel/dist-b" --build-root "$rel/b"
for f in "talvin2-$version-windows.zip" "talvin2-$version-setup.exe"; do
  if [ -f "$rel/dist-a/$f" ] && cmp -s "$rel/dist-a/$f" "$rel/dist-b/$f"; then
    pass "two clean builds give the same $f"
  else
    fail "two clean builds differ in $f: $(cmp "$rel/dist-a/$f" "$rel/dist-b/$f" 2>&1 | head -1)"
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
