#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (display tests under Xvfb),
# then reruns the suite under AddressSanitizer and UndefinedBehaviorSanitizer, the concurrency tests
# under ThreadSanitizer and the audio-path checks under clang's RealtimeSanitizer. Set TONVESSEL_SKIP_SANITIZERS=1 for the plain run only.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"

jobs="$(nproc)"
# Compile jobs: the sanitizer builds of the larger units take up to 2 GB each, so at most one job per
# 2 GB of the memory available when the build starts.
build_jobs() {
    local kib
    kib="$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo)"
    local by_memory=$(( ${kib:-0} / (2 * 1024 * 1024) ))
    (( by_memory < 1 )) && by_memory=1
    (( by_memory < jobs )) && echo "$by_memory" || echo "$jobs"
}
build="${TONVESSEL_TEST_BUILD_DIR:-$root/build}"
# Line tables only, compressed: enough for sanitizer stacks and profiles, at a fraction of the disk that full
# debug information takes in each of the four trees. The compiler pipes its assembly instead of writing it to /tmp.
flags="-O2 -g1 -gz -pipe -DNDEBUG"
config=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$flags"
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$flags")
summary="$(mktemp)"
trap 'rm -f "$summary"' EXIT

run_ctest() {
    local dir="$1"
    shift
    local log="$dir/ctest-output.log"
    set +e
    (cd "$dir" && xvfb-run -a -s "-screen 0 1600x1200x24" \
        ctest --output-on-failure --parallel "$jobs" --timeout 900 "$@") 2>&1 | tee "$log"
    local rc=${PIPESTATUS[0]}
    set -e
    grep -Eo '[0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1 >> "$summary" || true
    return "$rc"
}

cmake -S "$root" -B "$build" "${config[@]}"
cmake --build "$build" --parallel "$(build_jobs)"
run_ctest "$build"

if [ "${TONVESSEL_SKIP_SANITIZERS:-0}" != "1" ]; then
    asan="$build-asan"
    cmake -S "$root" -B "$asan" "${config[@]}" \
        -DTONVESSEL_SANITIZE=address,undefined -DTONVESSEL_BUILD_BENCH=OFF
    cmake --build "$asan" --parallel "$(build_jobs)"
    # The desktop run (label desktop) drives the standalone window with xdotool on deadlines; it runs in the plain
    # stage above, where the application runs at its real speed.
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        run_ctest "$asan" -LE "fuzz|external|desktop"

    # Threads that meet: audio against loader, timer and host state calls, and the release check's worker.
    tsan="$build-tsan"
    cmake -S "$root" -B "$tsan" "${config[@]}" \
        -DTONVESSEL_SANITIZE=thread -DTONVESSEL_BUILD_BENCH=OFF
    cmake --build "$tsan" --parallel "$(build_jobs)" --target tests_plugin tests_state tests_appkit
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
        run_ctest "$tsan" -R "Thread|Concurren|Loader|Checker|WhileProcessing|Stress"

    # Deferred template parsing keeps clang 22 from rejecting an unused JUCE 7 constructor template.
    rtsan="$build-rtsan"
    CC=clang-22 CXX=clang++-22 cmake -S "$root" -B "$rtsan" "${config[@]}" \
        -DTONVESSEL_SANITIZE=realtime -DTONVESSEL_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS=-fdelayed-template-parsing
    cmake --build "$rtsan" --parallel "$(build_jobs)" --target tests_realtime
    run_ctest "$rtsan" -L realtime
fi

awk '{ failed += $1; total += $6 } END { printf "Total: %d passed, %d failed\n", total - failed, failed }' "$summary"
