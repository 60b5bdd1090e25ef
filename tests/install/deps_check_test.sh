#!/usr/bin/env bash
# scripts/deps-check on a fixture: a build that read Allegro's and libpng's
# headers and ran Allegro's dat. With both -dev packages listed it passes;
# without libpng-dev (liballegro4-dev and libloadpng4-dev do not bring it
# in) it must fail and name libpng-dev.
#   deps_check_test.sh SOURCE_DIR
set -uo pipefail
root="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/build/CMakeFiles/game.dir"
printf 'CMakeFiles/game.dir/main.o: /usr/include/allegro.h \\\n /usr/include/loadpng.h /usr/include/png.h\n' \
  >"$work/build/CMakeFiles/game.dir/main.o.d"
echo /usr/bin/dat >"$work/exec.log"
printf '# the fixture list\nliballegro4-dev\nlibloadpng4-dev\nlibpng-dev\n' >"$work/complete"
grep -v '^libpng-dev$' "$work/complete" >"$work/without-png"

status=0
if ! "$root/scripts/deps-check" --packages "$work/complete" --exec-log "$work/exec.log" "$work/build" >"$work/out" 2>&1; then
  echo "FAIL: the complete list was refused:"; cat "$work/out"; status=1
fi
if "$root/scripts/deps-check" --packages "$work/without-png" --exec-log "$work/exec.log" "$work/build" >"$work/out" 2>&1; then
  echo "FAIL: the list without libpng-dev passed:"; cat "$work/out"; status=1
elif ! grep -q 'lacks libpng-dev, which owns /usr/include/png.h' "$work/out"; then
  echo "FAIL: the failure does not name libpng-dev:"; cat "$work/out"; status=1
elif grep -q 'lacks liballegro4-dev\|lacks libloadpng4-dev' "$work/out"; then
  echo "FAIL: listed packages were named as missing:"; cat "$work/out"; status=1
fi
((status == 0)) && echo "deps-check passes the complete list and names libpng-dev when it is left out"
exit "$status"
