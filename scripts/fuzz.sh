#!/usr/bin/env bash
# Builds one fuzzer (clang, libFuzzer, ASan, UBSan; JUCE's core modules where the target needs them) and runs it
# for [seconds] (default 60): scripts/fuzz.sh toml|documents|legacy [seconds].
# Exits 77 when clang or libFuzzer is missing, so that CTest reports the run as skipped.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
target="${1:-}"
seconds="${2:-60}"
cxx="${TONVESSEL_FUZZ_CXX:-clang++}"
juce="${TONVESSEL_JUCE_MODULES:-/usr/share/juce/modules}"
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined)
defines=(-DJUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1 -DJUCE_STANDALONE_APPLICATION=1 -DJUCE_USE_CURL=0
    -DJUCE_WEB_BROWSER=0 -DJUCE_DISPLAY_SPLASH_SCREEN=0 -DJUCE_MODULE_AVAILABLE_juce_core=1
    -DJUCE_MODULE_AVAILABLE_juce_events=1 -DJUCE_MODULE_AVAILABLE_juce_data_structures=1)
toml_sources=("$root"/state/toml/*.cpp "$root/appkit/Utf8.cpp")

# Per target: the sources, whether JUCE is linked, the longest input, the dictionary and the seed folder.
case "$target" in
    toml)
        sources=("${toml_sources[@]}" "$root/tests/fuzz/TomlReaderFuzzer.cpp")
        uses_juce=0 max_len=8192 dict=toml.dict seeds="$root/tests/data/toml"
        ;;
    documents)
        sources=("$root"/state/StateDocumentReader.cpp "$root"/state/StateDocumentWriter.cpp
            "$root"/state/ParamMigration.cpp "$root"/plugin/ParamValues.cpp "${toml_sources[@]}"
            "$root/tests/fuzz/StateDocumentFuzzer.cpp")
        uses_juce=1 max_len=16384 dict=state-document.dict seeds="$root/tests/data/state"
        ;;
    legacy)
        sources=("$root/state/LegacyXml.cpp" "$root/state/LegacyState.cpp" "$root/state/SoundTrees.cpp"
            "$root/state/SoundLimits.cpp" "$root/state/ParamMigration.cpp" "$root/state/StateDocumentWriter.cpp"
            "$root/plugin/ParamValues.cpp" "$root/plugin/IrPool.cpp" "${toml_sources[@]}"
            "$root/tests/fuzz/LegacyStateFuzzer.cpp")
        uses_juce=1 max_len=16384 dict=legacy.dict seeds="$root/tests/data/fuzz/legacy"
        ;;
    *)
        echo "usage: scripts/fuzz.sh toml|documents|legacy [seconds]" >&2
        exit 2
        ;;
esac
out="${TONVESSEL_FUZZ_DIR:-$root/build-fuzz}/$target"

if ! command -v "$cxx" >/dev/null 2>&1; then
    echo "fuzz $target: $cxx not found, skipping (install clang and libclang-rt-14-dev)"
    exit 77
fi
if [ "$uses_juce" = 1 ] && [ ! -f "$juce/juce_core/juce_core.cpp" ]; then
    echo "fuzz $target: JUCE modules not found in $juce, skipping"
    exit 77
fi

mkdir -p "$out/corpus" "$out/obj"
probe="$out/probe.cpp"
printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
    'extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t*, std::size_t) { return 0; }' >"$probe"
if ! "$cxx" "${flags[@]}" -fsanitize=fuzzer "$probe" -o "$out/probe" >/dev/null 2>&1; then
    echo "fuzz $target: $cxx cannot link libFuzzer with the sanitizers, skipping (install libclang-rt-14-dev)"
    exit 77
fi

# JUCE's modules are built once per output folder, with coverage so that the fuzzer sees into them.
objects=()
libraries=()
if [ "$uses_juce" = 1 ]; then
    pids=()
    for module in juce_core juce_events juce_data_structures; do
        obj="$out/obj/$module.o"
        if [ ! -f "$obj" ]; then
            ( "$cxx" "${flags[@]}" -fsanitize=fuzzer-no-link -w "${defines[@]}" -I"$juce" -x c++ \
                -c "$juce/$module/$module.cpp" -o "$obj.tmp" && mv "$obj.tmp" "$obj" ) &
            pids+=($!)
        fi
        objects+=("$obj")
    done
    for pid in "${pids[@]}"; do
        wait "$pid"
    done
    libraries=(-lz -lpthread -ldl -lrt)
fi

"$cxx" "${flags[@]}" -fsanitize=fuzzer "${defines[@]}" -I"$root" -I"$juce" "${sources[@]}" "${objects[@]}" \
    "${libraries[@]}" -o "$out/$target-fuzzer"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# New inputs go to the first directory; the seeds and earlier findings are only read. A finding exits 1, as
# libFuzzer's own code for it (77) would read as a skip.
exec "$out/$target-fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
    -error_exitcode=1 -timeout_exitcode=1 -print_final_stats=1 -artifact_prefix="$out/" \
    -dict="$root/tests/fuzz/$dict" "$out/corpus" "$seeds"
