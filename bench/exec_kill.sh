#!/bin/sh
# Runs of the real vrExec killed (kill -9) at random points of large updates:
# the executor's kill test of the test suite (ExecFaults.RunsKilledAtRandomPointsLoseNothing)
# with 10,000 files and 50 kills by default, half of them installing new files
# and half replacing installed ones whose records the history holds (or all
# of one kind: mode "fresh" or "replacing"). After each kill it checks that no
# installed file is partial, that every record of the history (as both
# programs read it) names a file installed whole, that no record completed
# before the kill is lost and, when replacing, that each file has exactly one
# record, then
# that the next run completes the update. Prints the seed (to repeat a run),
# the number of runs killed and the test's verdict, with the load.
#
#   bench/exec_kill.sh <build folder configured with -DVRUPDATE_TESTS=ON> [files] [kills] [seed] [mode]
#
# A release folder is fastest; there GCC's optimiser may report warnings in
# test code that the test build does not see: build vr_exec_e2e_tests there
# as you can (or use the test build) and the script runs what is built.
set -eu
build=${1:?build folder}
files=${2:-10000}
kills=${3:-50}
seed=${4:-$(od -An -N2 -tu2 /dev/urandom | tr -d ' ')}
mode=${5:-}
cmake --build "$build" --target vr_exec_e2e_tests vrExec >/dev/null || echo "(build failed; running what is built)"
echo "load before: $(cat /proc/loadavg)"
echo "files $files, kills $kills, seed $seed, mode ${mode:-fresh and replacing in turn}"
VRUPDATE_KILL_FILES=$files VRUPDATE_KILL_COUNT=$kills VRUPDATE_KILL_SEED=$seed VRUPDATE_KILL_MODE=$mode \
  "$build/tests/exec_e2e/vr_exec_e2e_tests" --gtest_filter=ExecFaults.RunsKilledAtRandomPointsLoseNothing
echo "load after: $(cat /proc/loadavg)"
