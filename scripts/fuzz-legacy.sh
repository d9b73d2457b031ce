#!/usr/bin/env bash
# Builds the legacy state fuzzer (clang, libFuzzer, ASan, UBSan) with the JUCE modules it needs and runs it for
# [seconds] (default 60). Exits 77 when clang or libFuzzer is missing, so that CTest reports the run as skipped.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
out="${TONVESSEL_FUZZ_DIR:-$root/build-fuzz}/legacy"
cxx="${TONVESSEL_FUZZ_CXX:-clang++}"
juce="${TONVESSEL_JUCE_MODULES:-/usr/share/juce/modules}"
sanitize=(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer "${sanitize[@]}")
defines=(-DJUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1 -DJUCE_STANDALONE_APPLICATION=1 -DJUCE_USE_CURL=0
    -DJUCE_WEB_BROWSER=0 -DJUCE_DISPLAY_SPLASH_SCREEN=0 -DJUCE_MODULE_AVAILABLE_juce_core=1
    -DJUCE_MODULE_AVAILABLE_juce_events=1 -DJUCE_MODULE_AVAILABLE_juce_data_structures=1)

if ! command -v "$cxx" >/dev/null 2>&1; then
    echo "fuzz-legacy: $cxx not found, skipping (install clang and libclang-rt-14-dev)"
    exit 77
fi
if [ ! -f "$juce/juce_core/juce_core.cpp" ]; then
    echo "fuzz-legacy: JUCE modules not found in $juce, skipping"
    exit 77
fi

mkdir -p "$out/corpus" "$out/obj"
probe="$out/probe.cpp"
printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
    'extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t*, std::size_t) { return 0; }' >"$probe"
if ! "$cxx" "${flags[@]}" -fsanitize=fuzzer "$probe" -o "$out/probe" >/dev/null 2>&1; then
    echo "fuzz-legacy: $cxx cannot link libFuzzer with the sanitizers, skipping (install libclang-rt-14-dev)"
    exit 77
fi

# The JUCE modules are built once per output folder; the product sources every run.
objects=()
for module in juce_core juce_events juce_data_structures; do
    obj="$out/obj/$module.o"
    if [ ! -f "$obj" ]; then
        "$cxx" "${flags[@]}" -fsanitize=fuzzer-no-link -w "${defines[@]}" -I"$juce" -c "$juce/$module/$module.cpp" \
            -o "$obj.tmp"
        mv "$obj.tmp" "$obj"
    fi
    objects+=("$obj")
done

"$cxx" "${flags[@]}" -fsanitize=fuzzer "${defines[@]}" -I"$root" -I"$juce" \
    "$root/state/LegacyXml.cpp" "$root/state/toml/Utf8.cpp" "$root/state/LegacyState.cpp" "$root/state/SoundTrees.cpp" "$root/plugin/IrPool.cpp" \
    "$root/tests/fuzz/LegacyStateFuzzer.cpp" "${objects[@]}" -lz -lpthread -ldl -lrt -o "$out/legacy-state-fuzzer"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# New inputs go to the first directory; the seeds and earlier findings are only read. A finding exits 1, as
# libFuzzer's own code for it (77) would read as a skip.
exec "$out/legacy-state-fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
    -error_exitcode=1 -timeout_exitcode=1 \
    -print_final_stats=1 -artifact_prefix="$out/" -dict="$root/tests/fuzz/legacy.dict" "$out/corpus" \
    "$root/tests/data/fuzz/legacy"
