#!/usr/bin/env bash
# Builds the document reader fuzzer (clang, libFuzzer, ASan, UBSan) and runs it for [seconds] (default 60).
# Exits 77 when clang or libFuzzer is missing, so that CTest reports the run as skipped.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
out="${TONVESSEL_FUZZ_DIR:-$root/build-fuzz}"
cxx="${TONVESSEL_FUZZ_CXX:-clang++}"
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)

if ! command -v "$cxx" >/dev/null 2>&1; then
    echo "fuzz-toml: $cxx not found, skipping (install clang and libclang-rt-14-dev)"
    exit 77
fi

mkdir -p "$out/corpus"
probe="$out/probe.cpp"
printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
    'extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t*, std::size_t) { return 0; }' >"$probe"
if ! "$cxx" "${flags[@]}" "$probe" -o "$out/probe" >/dev/null 2>&1; then
    echo "fuzz-toml: $cxx cannot link libFuzzer with the sanitizers, skipping (install libclang-rt-14-dev)"
    exit 77
fi

"$cxx" "${flags[@]}" -I"$root" "$root"/state/toml/*.cpp "$root/tests/fuzz/TomlReaderFuzzer.cpp" \
    -o "$out/toml-reader-fuzzer"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# New inputs go to the first directory; the golden texts are only read.
exec "$out/toml-reader-fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
    -error_exitcode=1 -timeout_exitcode=1 \
    -print_final_stats=1 -dict="$root/tests/fuzz/toml.dict" "$out/corpus" "$root/tests/data/toml"
