#!/usr/bin/env bash
# Runs the preset and session document fuzzer for [seconds] (default 60); see fuzz.sh.
exec bash "$(dirname "$0")/fuzz.sh" documents "$@"
