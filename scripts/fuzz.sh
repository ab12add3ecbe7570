#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while.
#
#   scripts/fuzz.sh [seconds per target, default 180] [target ...]
#
# Targets: fuzz_tags (tag, file-name and MP3 header parsers), fuzz_load (arbitrary bytes read
# as WAV, AIFF, FLAC, Ogg and MP3 files, as a load reads them), fuzz_copy (arbitrary bytes
# decoded as the stored copy in a saved state), fuzz_xml (the guarded reader of host states and
# preset files), fuzz_state (the saved state's reader). Needs clang and
# libclang-rt-14-dev (the set-up, scripts/dravo.sh, installs them). Each target writes its seeds
# into its corpus, build/fuzz/corpus/<target>, and starts from there. A crash, a hang or a leak
# fails the script: its input is kept in build/fuzz/artifacts/ and named, and the fuzzer's
# report is in build/fuzz/logs/<target>.log. The normal builds replay the same seeds as tests
# (tests/fuzz/CMakeLists.txt). FUZZ_BUILD_JOBS sets the build's parallel jobs (default 3).
# An input that runs longer than FUZZ_TIMEOUT seconds (default 10) is a hang, and one that holds
# more than 2 GB, or asks for more than 1 GB at once, is out of memory: either fails the script
# like a crash; no input of a working build comes near them.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-180}"
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(fuzz_tags fuzz_load fuzz_copy fuzz_xml fuzz_state)

build="$root/build/fuzz"
export CCACHE_BASEDIR="$root"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

cmake -S "$root/tests/fuzz" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" >/dev/null
cmake --build "$build" -j "${FUZZ_BUILD_JOBS:-3}" --target "${targets[@]}"

mkdir -p "$build/artifacts" "$build/logs"
export LSAN_OPTIONS="suppressions=$root/tests/fuzz/LeakSuppressions.txt:print_suppressions=0"
status=0

for target in "${targets[@]}"; do
    corpus="$build/corpus/$target"
    log="$build/logs/$target.log"
    mkdir -p "$corpus"
    before=$(mktemp)
    ls "$build/artifacts" > "$before"

    echo "== $target for $seconds s"
    if DRAVO_FUZZ_SEEDS="$corpus" "$build/$target" "$corpus" -max_total_time="$seconds" -max_len=65536 -timeout="${FUZZ_TIMEOUT:-10}" \
           -rss_limit_mb=2048 -malloc_limit_mb=1024 -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1 > "$log" 2>&1; then
        grep -E '^(stat::number_of_executed_units|stat::new_units_added|Done )' "$log" || tail -n 5 "$log"
    else
        status=1
        # The report: from the sanitizer's or libFuzzer's first error line on.
        sed -n '/runtime error\|^==[0-9]*== *ERROR\|deadly signal\|^ALARM/,$p' "$log" | head -n 80
        found=0
        while IFS= read -r name; do
            echo "$target: the input that failed is kept in $build/artifacts/$name"
            found=1
        done < <(ls "$build/artifacts" | comm -13 "$before" -)
        [ $found -eq 1 ] || echo "$target failed without leaving an input; see $log"
    fi
    rm -f "$before"
done

exit $status
