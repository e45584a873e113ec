#!/bin/sh
# Runs scripts/demo on the programs of a test build laid out as the
# benchmark build (scripts/bench) lays them out: no test folders, the
# update-file tool beside the benchmarks.
#   demo_on_bench_layout.sh <test build folder> <source folder>
set -eu
build=$1
top=$2
layout=$(mktemp -d "${TMPDIR:-/tmp}/vrupdate-bench-layout-XXXXXX")
trap 'rm -rf "$layout"' EXIT
mkdir -p "$layout/loader/program" "$layout/exec/program" "$layout/updatefile_builders"
ln -s "$build/loader/program/vrLoader" "$layout/loader/program/vrLoader"
ln -s "$build/exec/program/vrExec" "$layout/exec/program/vrExec"
ln -s "$build/tests/updatefile/builders/vr_make_update_file" "$layout/updatefile_builders/vr_make_update_file"
VRUPDATE_DEMO_PROGRAMS=$layout "$top/scripts/demo" --clean
