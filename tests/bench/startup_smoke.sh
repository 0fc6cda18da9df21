#!/bin/sh
# kovex-bench-startup's every mode once, the loops for a third of a second: a short run that fails when
# any mode dies. Usage: startup_smoke.sh KOVEX-BENCH-STARTUP
set -e
for mode in --panel --bare --bare-images --bare-recreation; do "$1" "$mode"; done
for mode in --loop --bare-loop --paced --minimised; do "$1" "$mode" 0.3; done
