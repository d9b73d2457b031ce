#!/usr/bin/env bash
# Fetches the pinned typeface packages of tools/fonts/fonts.txt with npm into a cache outside the source tree.
# The cache is TONVESSEL_FONT_CACHE, else ~/.cache/tonvessel/fonts; the build reads the same place. Safe to run again.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cache="${TONVESSEL_FONT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tonvessel/fonts}"

if ! command -v npm >/dev/null 2>&1; then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends npm
fi

mkdir -p "$cache"
while read -r package version file _; do
    case "$package" in '' | '#'*) continue ;; esac
    dest="$cache/${package#@fontsource/}-$version"
    [ -f "$dest/$file" ] && continue
    work="$(mktemp -d)"
    (cd "$work" && npm pack --silent --pack-destination "$work" "$package@$version" >/dev/null)
    mkdir -p "$work/x"
    tar -xzf "$work"/*.tgz -C "$work/x"
    rm -rf "$dest"
    mv "$work/x/package" "$dest"
    rm -rf "$work"
    [ -f "$dest/$file" ] || { echo "fetch-fonts: $package@$version has no $file" >&2; exit 1; }
done < "$root/tools/fonts/fonts.txt"
