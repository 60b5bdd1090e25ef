#!/usr/bin/env bash
# Checks the .deb that scripts/package built: its Depends names the package
# of every shared library its programs load (as dpkg-shlibdeps found them),
# and its contents, unpacked, pass the install tests: the layout, the tools
# and the game played from another directory under the tests' own X server.
#   deb_test.sh DEB_BUILD_DIR BUILD_DIR   (BUILD_DIR: a build with the tests)
set -uo pipefail
deb_dir="$1"
build_dir="$2"
deb=$(ls "$deb_dir"/nightrun_*.deb 2>/dev/null | head -n 1)
[[ -f "$deb" ]] || { echo "deb_test: no nightrun_*.deb in $deb_dir" >&2; exit 1; }
[[ -x "$build_dir/bin/install_tests" ]] || { echo "deb_test: no $build_dir/bin/install_tests" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root" || exit 1

# ldconfig lives in sbin, which a user's PATH need not have.
ldconfig=$(PATH="$PATH:/usr/sbin:/sbin" command -v ldconfig) || { echo "deb_test: ldconfig not found" >&2; exit 1; }
status=0
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | sort -u)
[[ -n "$depends" ]] || { echo "deb_test: the package has no Depends" >&2; status=1; }
needed=0
while IFS= read -r -d '' program; do
  head -c 4 "$program" | grep -q $'^\x7fELF' || continue
  for library in $(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    path=$("$ldconfig" -p | awk -v lib="$library" '$1 == lib && /x86-64/ { print $NF; exit }')
    owner=$(dpkg-query -S "$path" 2>/dev/null || dpkg-query -S "$(readlink -f "$path")" 2>/dev/null)
    owner=${owner%%:*}
    needed=$((needed + 1))
    if ! grep -qx "$owner" <<<"$depends"; then
      echo "deb_test: ${program#"$work/root"} needs $library from $owner, which Depends lacks" >&2
      status=1
    fi
  done
done < <(find "$work/root" -type f -perm -u+x -print0)

if ! NIGHTRUN_INSTALL_ROOT="$work/root" "$build_dir/bin/install_tests" >"$work/tests.log" 2>&1; then
  cat "$work/tests.log"
  status=1
fi
((status == 0)) && echo "Depends covers all $needed libraries its programs load; its contents pass $(grep -c '^\[       OK \]' "$work/tests.log") install tests"
exit "$status"
