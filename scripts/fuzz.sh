#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while.
#
#   scripts/fuzz.sh [seconds per target, default 180] [target ...]
#
# Targets: fuzz_tags (tag, file-name and MP3 header parsers), fuzz_load (arbitrary bytes loaded
# as WAV, AIFF, FLAC, Ogg and MP3 files, and as a stored copy), fuzz_xml (the guarded reader of
# host states and preset files), fuzz_state (the saved state's reader). Needs clang and
# libclang-rt-14-dev. Each target writes its seeds into its corpus, build/fuzz/corpus/<target>;
# crashes land in build/fuzz/artifacts/. The normal builds replay the same seeds as tests
# (tests/fuzz/CMakeLists.txt).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-180}"
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(fuzz_tags fuzz_load fuzz_xml fuzz_state)

build="$root/build/fuzz"
export CCACHE_BASEDIR="$root"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

cmake -S "$root/tests/fuzz" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" >/dev/null
cmake --build "$build" -j "${FUZZ_BUILD_JOBS:-3}" --target "${targets[@]}"

mkdir -p "$build/artifacts"
status=0

for target in "${targets[@]}"; do
    corpus="$build/corpus/$target"
    mkdir -p "$corpus"

    echo "== $target for $seconds s"
    DRAVO_FUZZ_SEEDS="$corpus" "$build/$target" "$corpus" -max_total_time="$seconds" -max_len=65536 -timeout=60 \
        -rss_limit_mb=4096 -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1 2>&1 | tail -n 25 || status=1
done

exit $status
