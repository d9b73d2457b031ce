#!/usr/bin/env bash
# Builds the state document fuzzer (clang, libFuzzer, ASan, UBSan, JUCE core modules) and runs it for [seconds].
# Exits 77 when clang or libFuzzer is missing, so that CTest reports the run as skipped.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
out="${TONVESSEL_FUZZ_DIR:-$root/build-fuzz}"
cxx="${TONVESSEL_FUZZ_CXX:-clang++}"
juce="${TONVESSEL_JUCE_MODULES:-/usr/share/juce/modules}"
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined)
defs=(-DNDEBUG=1 -DJUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1 -DJUCE_STANDALONE_APPLICATION=0 -DJUCE_USE_CURL=0
    -DJUCE_WEB_BROWSER=0 -DJUCE_MODULE_AVAILABLE_juce_core=1 -DJUCE_MODULE_AVAILABLE_juce_events=1
    -DJUCE_MODULE_AVAILABLE_juce_data_structures=1)

if ! command -v "$cxx" >/dev/null 2>&1; then
    echo "fuzz-documents: $cxx not found, skipping (install clang and libclang-rt-14-dev)"
    exit 77
fi
if [ ! -f "$juce/juce_core/juce_core.cpp" ]; then
    echo "fuzz-documents: JUCE modules not found in $juce, skipping"
    exit 77
fi

mkdir -p "$out/corpus" "$out/obj"
probe="$out/probe.cpp"
printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
    'extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t*, std::size_t) { return 0; }' >"$probe"
if ! "$cxx" "${flags[@]}" -fsanitize=fuzzer "$probe" -o "$out/probe" >/dev/null 2>&1; then
    echo "fuzz-documents: $cxx cannot link libFuzzer with the sanitizers, skipping (install libclang-rt-14-dev)"
    exit 77
fi

# JUCE's modules are built with the sanitizers but without coverage, once per output folder.
pids=()
for module in juce_core juce_events juce_data_structures; do
    if [ ! -f "$out/obj/$module.o" ]; then
        "$cxx" "${flags[@]}" "${defs[@]}" -I"$juce" -x c++ -c "$juce/$module/$module.cpp" -o "$out/obj/$module.o" &
        pids+=($!)
    fi
done
for pid in "${pids[@]}"; do
    wait "$pid"
done

sources=("$root"/state/StateDocumentReader.cpp "$root"/state/StateDocumentWriter.cpp "$root"/state/ParamMigration.cpp
    "$root"/state/ReverbModes.cpp "$root"/plugin/ParamValues.cpp "$root"/state/toml/*.cpp)
"$cxx" "${flags[@]}" -fsanitize=fuzzer "${defs[@]}" -I"$juce" -I"$root" "${sources[@]}" \
    "$root/tests/fuzz/StateDocumentFuzzer.cpp" "$out"/obj/juce_*.o -o "$out/state-document-fuzzer" -lpthread -ldl -lz

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# New inputs go to the first directory; the golden documents are only read.
exec "$out/state-document-fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
    -error_exitcode=1 -timeout_exitcode=1 \
    -print_final_stats=1 -dict="$root/tests/fuzz/state-document.dict" "$out/corpus" "$root/tests/data/state"
