#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (display tests under Xvfb),
# then builds the tests again under AddressSanitizer and UndefinedBehaviorSanitizer and reruns them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"

jobs="$(nproc)"
run_ctest() {
    (cd "$1" && xvfb-run -a -s "-screen 0 1600x1200x24" ctest --output-on-failure --parallel "$jobs" --timeout 900 "${@:2}")
}

build="${TONVESSEL_TEST_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --parallel "$jobs"
run_ctest "$build"

if [ "${TONVESSEL_SKIP_SANITIZERS:-0}" != "1" ]; then
    asan="$build-asan"
    cmake -S "$root" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DTONVESSEL_SANITIZE=address,undefined -DTONVESSEL_BUILD_BENCH=OFF
    cmake --build "$asan" --parallel "$jobs"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        run_ctest "$asan" -LE fuzz
fi
