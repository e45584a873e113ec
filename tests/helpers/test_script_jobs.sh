#!/bin/sh
# scripts/test and scripts/demo take the jobs of their build (and scripts/test
# of its tests) from VRUPDATE_JOBS (every core without it) and refuse a value
# that is not a count. They run on copies beside stand-ins of the programs
# they call, which write down their arguments (the demo then stops: its
# stand-in build made no programs).
#   test_script_jobs.sh <source folder>
set -eu
top=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/vrupdate-test-jobs-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts" "$work/bin" "$work/build/test"
cp "$top/scripts/test" "$top/scripts/demo" "$work/scripts/"
printf '#!/bin/sh\n' > "$work/scripts/install-deps"
for program in cmake ctest; do
  printf '#!/bin/sh\necho "%s $*" >> "%s/calls"\n' "$program" "$work" > "$work/bin/$program"
done
printf '#!/bin/sh\necho 5\n' > "$work/bin/nproc"
chmod +x "$work/scripts/test" "$work/scripts/demo" "$work/scripts/install-deps" "$work/bin/"*

fail() { echo "FAIL: $*"; cat "$work/calls" 2>/dev/null; exit 1; }
run() {  # run <script> <VRUPDATE_JOBS or "unset">: the exit code; calls in $work/calls
  rm -f "$work/calls"
  if [ "$2" = unset ]; then
    env -u VRUPDATE_JOBS -u VRUPDATE_DEMO_PROGRAMS PATH="$work/bin:$PATH" "$work/scripts/$1" > "$work/out" 2>&1 &&
      return 0 || return $?
  fi
  env -u VRUPDATE_DEMO_PROGRAMS VRUPDATE_JOBS="$2" PATH="$work/bin:$PATH" "$work/scripts/$1" > "$work/out" 2>&1 &&
    return 0 || return $?
}

for case in "3 3" "unset 5" "12 12"; do
  set -- $case
  run test "$1" || fail "scripts/test, VRUPDATE_JOBS=$1 ended with $?: $(cat "$work/out")"
  grep -qx "cmake --build build/test -j $2" "$work/calls" || fail "scripts/test, VRUPDATE_JOBS=$1: the build is not given -j $2"
  grep -q "^ctest .* -j $2 " "$work/calls" || fail "scripts/test, VRUPDATE_JOBS=$1: the tests are not given -j $2"
  run demo "$1" || true
  grep -q "^cmake --build build/demo -j $2 " "$work/calls" ||
    fail "scripts/demo, VRUPDATE_JOBS=$1: the build is not given -j $2: $(cat "$work/out")"
done
for script in test demo; do
  for bad in 0 abc "2 3" -1 07; do
    code=0
    run "$script" "$bad" || code=$?
    [ "$code" -ne 0 ] || fail "scripts/$script: VRUPDATE_JOBS=\"$bad\" was taken"
    [ ! -e "$work/calls" ] || fail "scripts/$script: VRUPDATE_JOBS=\"$bad\": something was built"
    grep -q "VRUPDATE_JOBS must be a whole number above 0" "$work/out" ||
      fail "scripts/$script: VRUPDATE_JOBS=\"$bad\": $(cat "$work/out")"
  done
done
grep -q '`VRUPDATE_JOBS=<n> scripts/demo` gives the build at most n jobs' "$top/README.md" ||
  fail "the README does not say that VRUPDATE_JOBS limits the demo's build"
echo "scripts/test and scripts/demo take their jobs from VRUPDATE_JOBS"
