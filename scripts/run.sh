#!/usr/bin/env bash
# Builds Release, installs the plug-ins for this user and starts the standalone application.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"

build="$root/build-release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTONVESSEL_BUILD_TESTS=OFF -DTONVESSEL_BUILD_BENCH=OFF
cmake --build "$build" --parallel

artefacts="$build/Tonvessel_artefacts/Release"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Brambleworth Tonvessel.vst3"
cp -R "$artefacts/VST3/Brambleworth Tonvessel.vst3" "$HOME/.vst3/"
if [ -f "$artefacts/CLAP/Brambleworth Tonvessel.clap" ]; then
    mkdir -p "$HOME/.clap"
    cp "$artefacts/CLAP/Brambleworth Tonvessel.clap" "$HOME/.clap/"
fi

exec "$artefacts/Standalone/Brambleworth Tonvessel"
