#!/usr/bin/env bash
# scripts/deps-check on a fixture: a build that read Allegro's and libpng's
# headers and ran Allegro's dat. With both -dev packages listed it passes;
# without libpng-dev (liballegro4-dev and libloadpng4-dev do not bring it
# in) it must fail and name libpng-dev. Then programs: one a test started
# (the exec log) and ones a project's script names but no test runs, behind
# wrappers, in the script's functions and as its interpreter, must each be
# on the list, and a program that is installed nowhere fails with the
# script's name and line.
#   deps_check_test.sh SOURCE_DIR
set -uo pipefail
root="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/build/CMakeFiles/game.dir"
printf 'CMakeFiles/game.dir/main.o: /usr/include/allegro.h \\\n /usr/include/loadpng.h /usr/include/png.h\n' \
  >"$work/build/CMakeFiles/game.dir/main.o.d"
echo /usr/bin/dat >"$work/exec.log"
mkdir -p "$work/no-scripts" "$work/project/scripts" "$work/interpreter/scripts"
printf '# the fixture list\nliballegro4-dev\nlibloadpng4-dev\nlibpng-dev\n' >"$work/complete"
grep -v '^libpng-dev$' "$work/complete" >"$work/without-png"

status=0
if ! "$root/scripts/deps-check" --scripts "$work/no-scripts" --packages "$work/complete" --exec-log "$work/exec.log" "$work/build" >"$work/out" 2>&1; then
  echo "FAIL: the complete list was refused:"; cat "$work/out"; status=1
fi
if "$root/scripts/deps-check" --scripts "$work/no-scripts" --packages "$work/without-png" --exec-log "$work/exec.log" "$work/build" >"$work/out" 2>&1; then
  echo "FAIL: the list without libpng-dev passed:"; cat "$work/out"; status=1
elif ! grep -q 'lacks libpng-dev, which owns /usr/include/png.h' "$work/out"; then
  echo "FAIL: the failure does not name libpng-dev:"; cat "$work/out"; status=1
elif grep -q 'lacks liballegro4-dev\|lacks libloadpng4-dev' "$work/out"; then
  echo "FAIL: listed packages were named as missing:"; cat "$work/out"; status=1
fi

# Programs: xmp started by a test; sox and xmp named by a script no test runs.
printf '%s\n' /usr/bin/dat /usr/bin/xmp >"$work/exec-xmp.log"
printf '#!/usr/bin/env bash\nconvert() { env -i LANG=C sox "$@"; }\nexec timeout -s KILL 5 xmp --version\nconvert a.wav b.wav\n' \
  >"$work/project/scripts/bench"
printf 'xmp\nsox\n' >>"$work/complete"
check() {  # check WHAT LIST EXEC_LOG SCRIPTS EXPECTED: deps-check must fail and say EXPECTED
  if "$root/scripts/deps-check" --scripts "$4" --packages "$2" --exec-log "$3" "$work/build" >"$work/out" 2>&1; then
    echo "FAIL: $1 passed:"; cat "$work/out"; status=1
  elif ! grep -qF "$5" "$work/out"; then
    echo "FAIL: $1 does not say \"$5\":"; cat "$work/out"; status=1
  fi
}
if ! "$root/scripts/deps-check" --scripts "$work/project" --packages "$work/complete" --exec-log "$work/exec-xmp.log" \
    "$work/build" >"$work/out" 2>&1; then
  echo "FAIL: the complete list was refused for the programs:"; cat "$work/out"; status=1
fi
grep -v '^xmp$' "$work/complete" >"$work/without-xmp"
grep -v '^sox$' "$work/complete" >"$work/without-sox"
check "a test's program off the list" "$work/without-xmp" "$work/exec-xmp.log" "$work/no-scripts" \
  "lacks xmp, which owns /usr/bin/xmp (started by the build or a test)"
check "a script's program off the list" "$work/without-xmp" "$work/exec.log" "$work/project" \
  "lacks xmp, which owns /usr/bin/xmp (named by scripts/bench:3)"
check "a program in a script's function off the list" "$work/without-sox" "$work/exec.log" "$work/project" \
  "lacks sox, which owns /usr/bin/sox (named by scripts/bench:2)"
# A script's interpreter counts as a program it names.
printf '#!/usr/bin/env sox\n' >"$work/interpreter/scripts/play"
check "a script's interpreter off the list" "$work/without-sox" "$work/exec.log" "$work/interpreter" \
  "lacks sox, which owns /usr/bin/sox (named by scripts/play:1)"
printf 'nightrun-no-such-timer -n 3 -- true\n' >>"$work/project/scripts/bench"
check "a program that is installed nowhere" "$work/complete" "$work/exec.log" "$work/project" \
  "scripts/bench:5 starts nightrun-no-such-timer, which is not installed here"

((status == 0)) && echo "deps-check passes the complete lists, names libpng-dev, xmp and sox when each is left out, and a program installed nowhere"
exit "$status"
