#!/usr/bin/env bash
# Runs the older binary XML state fuzzer for [seconds] (default 60); see fuzz.sh.
exec bash "$(dirname "$0")/fuzz.sh" legacy "$@"
