#!/usr/bin/env bash
# Asks qtractor's headless plug-in scanner to load the CLAP module and checks what it reports:
# one line "CLAP|name|inputs:outputs|midi|parameters:...|...", nothing when the module failed to load.
set -euo pipefail

clap="$1"
scanner="$(ls /usr/lib/*/qtractor/qtractor_plugin_scan 2>/dev/null | head -1 || true)"
if [ -z "$scanner" ]; then
    echo "qtractor_plugin_scan not found (Debian package qtractor)"
    exit 1
fi

output="$(echo "CLAP:$clap" | "$scanner" 2>&1 || true)"
echo "$output"
line="$(grep '^CLAP|' <<<"$output" | head -1 || true)"
if [ -z "$line" ]; then
    echo "the scanner could not load the plug-in"
    exit 1
fi

IFS='|' read -r kind name audio _ params _ <<<"$line"
failed=0
[ "$name" = "Tonvessel" ] || { echo "name: $name"; failed=1; }
[ "$audio" = "2:2" ] || { echo "audio inputs:outputs: $audio"; failed=1; }
[ "${params%%:*}" = "39" ] || { echo "parameters: $params"; failed=1; }
exit $failed
