#!/bin/bash
# The hourly look at an unchanged managed reminder file of 1,000 reminders beside reading and
# importing it.
#   bench/managed/run.sh BUILD_DIR
exec "$(dirname "$0")/../run_program.sh" "${1:?usage: run.sh BUILD_DIR}" managed_bench.exe
