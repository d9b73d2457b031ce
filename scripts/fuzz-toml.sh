#!/usr/bin/env bash
# Runs the TOML-subset reader fuzzer for [seconds] (default 60); see fuzz.sh.
exec bash "$(dirname "$0")/fuzz.sh" toml "$@"
