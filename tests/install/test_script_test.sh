#!/usr/bin/env bash
# scripts/test's own test steps on small ctest directories of their own, in a
# work directory under /tmp (as a clone there would be): once with a private
# /tmp where this machine gives one, once with NIGHTRUN_NO_PRIVATE_TMP=1 as
# in a chroot without mount namespaces. Passing tests read as passed, and
# without a private /tmp the summary says which check was not made; a failed
# test, and in a private /tmp a file left there, read as FAILED; the summary
# and its status agree. Exit 77 (skipped) when only the second way could run.
#   test_script_test.sh SOURCE_DIR
set -uo pipefail
src="$1"
work=$(mktemp -d)
left_behind="/tmp/nightrun-script-test-left.$$"
trap 'rm -rf "$work" "$left_behind"' EXIT

# ctest directories: each test is one shell command.
make_tests() {  # make_tests NAME COMMAND...
  local dir="$work/$1"
  shift
  mkdir -p "$dir"
  local i=0 command
  for command in "$@"; do
    printf 'add_test(t%d /bin/sh -c "%s")\n' "$((i++))" "$command" >>"$dir/CTestTestfile.cmake"
  done
}
# The build directory under /tmp is seen; a file made and removed in /tmp leaves nothing.
make_tests passing "test -f $work/passing/CTestTestfile.cmake" "touch /tmp/x.\$\$ && rm /tmp/x.\$\$"
make_tests failing "true" "false"
make_tests leaving "touch $left_behind"

status=0
fail() { echo "FAIL ($way): $*"; status=1; }

# try WAY: the steps, sourced from scripts/test, in a shell of their own.
try() {
  way="$1"
  (
    source "$src/scripts/test" "$work/build" || exit 1
    jobs=2
    if [[ "$way" == private ]]; then
      ((private_tmp)) || exit 77
    elif ((private_tmp)); then
      echo "FAIL ($way): NIGHTRUN_NO_PRIVATE_TMP=1 still made a private /tmp"; exit 1
    fi
    failed=0
    check() {  # check DIR STATUS RESULT_PATTERN
      local got=0
      run_tests "$work/$1" >"$work/$1.out" 2>&1 || got=$?
      [[ "$got" == "$2" ]] || { echo "FAIL ($way): $1 gave status $got, not $2"; cat "$work/$1.out"; failed=1; }
      [[ "$tests_result" =~ $3 ]] || { echo "FAIL ($way): $1 reads \"$tests_result\""; failed=1; }
    }
    mkdir -p "$work"/{passing,failing,leaving}/logs
    if [[ "$way" == private ]]; then
      check passing 0 '^2 of 2 tests passed, nothing left in /tmp$'
      # The exec log preloaded from under /tmp, as scripts/test does for a
      # checkout there: the tests get it, and the tree is let go of after them.
      cc -shared -fPIC -o "$work/passing/logs/exec_log.so" "$src/tests/support/exec_log.c" -ldl || exit 1
      LD_PRELOAD="$work/passing/logs/exec_log.so" NIGHTRUN_EXEC_LOG="$work/passing/logs/exec.log" \
        check passing 0 '^2 of 2 tests passed, nothing left in /tmp$'
      grep -q '/ctest$' "$work/passing/logs/exec.log" ||
        { echo "FAIL ($way): the tests did not get the preloaded exec log"; failed=1; }
      check leaving 1 "^FAILED: 0 of 1 tests failed; tests left in /tmp: $left_behind\$"
      [[ -e "$left_behind" ]] && { echo "FAIL ($way): the private /tmp was the machine's"; failed=1; }
    else
      check passing 0 '^2 of 2 tests passed; no private /tmp here \(no mount namespace\), so it was not checked that the tests leave /tmp empty$'
      check leaving 0 '^1 of 1 tests passed; no private /tmp here'
      grep -q "note: new in /tmp while the tests ran (perhaps not theirs): ${left_behind#/tmp/}" "$work/leaving.out" ||
        { echo "FAIL ($way): what was left in /tmp is not named"; failed=1; }
      rm -f "$left_behind"
    fi
    check failing 1 '^FAILED: 1 of 2 tests failed$'

    # The summary: FAILED exactly when a step failed, and its status says so.
    note passing "built; $tests_result"
    out=$(print_summary) && [[ "$out" == *$'\nall passed\n'* ]] || { echo "FAIL ($way): $out"; failed=1; }
    note failing "built; tests FAILED" failed
    out=$(print_summary) && { echo "FAIL ($way): a failed step, status 0"; failed=1; }
    [[ "$out" == *$'\nFAILED: 1 of 2 steps\n'* ]] || { echo "FAIL ($way): $out"; failed=1; }
    exit "$failed"
  )
}

unset NIGHTRUN_NO_PRIVATE_TMP
try private
private=$?
((private == 0 || private == 77)) || status=1
NIGHTRUN_NO_PRIVATE_TMP=1 try shared || status=1

((status == 0)) || exit 1
if ((private == 77)); then
  echo "no private /tmp can be made here: only the way without one was tried, and it passed"
  exit 77
fi
echo "scripts/test reads passed and FAILED truthfully with a private /tmp and without one"
