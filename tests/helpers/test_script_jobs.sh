#!/bin/sh
# scripts/test takes the jobs of the build and of the tests from VRUPDATE_JOBS
# (every core without it) and refuses a value that is not a count. It runs on
# a copy beside stand-ins of the programs it calls, which write down their
# arguments.
#   test_script_jobs.sh <source folder>
set -eu
top=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/vrupdate-test-jobs-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts" "$work/bin" "$work/build/test"
cp "$top/scripts/test" "$work/scripts/test"
printf '#!/bin/sh\n' > "$work/scripts/install-deps"
for program in cmake ctest; do
  printf '#!/bin/sh\necho "%s $*" >> "%s/calls"\n' "$program" "$work" > "$work/bin/$program"
done
printf '#!/bin/sh\necho 5\n' > "$work/bin/nproc"
chmod +x "$work/scripts/test" "$work/scripts/install-deps" "$work/bin/"*

fail() { echo "FAIL: $*"; cat "$work/calls" 2>/dev/null; exit 1; }
run() {  # run <VRUPDATE_JOBS or "unset">: the exit code; calls in $work/calls
  rm -f "$work/calls"
  if [ "$1" = unset ]; then
    env -u VRUPDATE_JOBS PATH="$work/bin:$PATH" "$work/scripts/test" > "$work/out" 2>&1 && return 0 || return $?
  fi
  env VRUPDATE_JOBS="$1" PATH="$work/bin:$PATH" "$work/scripts/test" > "$work/out" 2>&1 && return 0 || return $?
}

for case in "3 3" "unset 5" "12 12"; do
  set -- $case
  run "$1" || fail "VRUPDATE_JOBS=$1 ended with $?: $(cat "$work/out")"
  grep -qx "cmake --build build/test -j $2" "$work/calls" || fail "VRUPDATE_JOBS=$1: the build is not given -j $2"
  grep -q "^ctest .* -j $2 " "$work/calls" || fail "VRUPDATE_JOBS=$1: the tests are not given -j $2"
done
for bad in 0 abc "2 3" -1 07; do
  code=0
  run "$bad" || code=$?
  [ "$code" -ne 0 ] || fail "VRUPDATE_JOBS=\"$bad\" was taken"
  [ ! -e "$work/calls" ] || fail "VRUPDATE_JOBS=\"$bad\": something was built"
  grep -q "VRUPDATE_JOBS must be a whole number above 0" "$work/out" || fail "VRUPDATE_JOBS=\"$bad\": $(cat "$work/out")"
done
echo "scripts/test takes its jobs from VRUPDATE_JOBS"
