#!/usr/bin/env bash
# Set-up, build and run, or set-up, build and test, on Debian 12.
#   scripts/dravo.sh run    installs what is missing, builds Release, installs Dravo.vst3
#                           into ~/.vst3 and starts the Standalone
#   scripts/dravo.sh test   installs what is missing, builds and runs every test, then
#                           builds and runs the unit tests, the VST3 host test and the fuzz
#                           targets' seed replays under ASan and UBSan, where a framework
#                           assertion or leak report fails the test that printed it, then
#                           builds the libFuzzer targets with clang and fuzzes each for
#                           30 s from its seeds (scripts/fuzz.sh)
#   scripts/dravo.sh fonts  installs and fetches the editor's fonts afresh (run and test
#                           fetch them only when they are missing)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"

packages=(
    cmake g++ make pkg-config ccache patch
    juce-modules-source libflac-dev libvorbis-dev libogg-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libfftw3-dev libsoxr-dev librubberband-dev
    lame sox xvfb xauth x11-utils x11-apps xdotool netpbm
    fonts-manrope openssl qemu-user clang libclang-rt-14-dev
)

install_missing() { # packages...
    local missing=()
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$p")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing Debian packages. Install them as root, then run this again:"
        echo "  apt-get update && apt-get install -y ${missing[*]}"
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
}

# The display face comes from npm. A Node.js that brings its own npm conflicts with Debian's
# npm package, so that is installed only when there is no npm at all.
fonts_dir=build/fonts
unbounded_package=@expo-google-fonts/unbounded@0.4.1
unbounded_integrity=sha512-L5wlbPo/TWCmkNwtxeurXxo8D8koCPzajYWIMBqVRmcW1riG48fiK2bOBwopVzL/ifWvuAUXYvcunIMcem/2Dg==

fetch_fonts() { # [force]
    local face="$fonts_dir/Unbounded_700Bold.ttf"
    [ -f "$face" ] && [ "${1:-}" != force ] && return 0

    if ! command -v npm > /dev/null; then
        install_missing npm
    fi

    local work
    work=$(mktemp -d)
    (cd "$work" && npm pack --silent "$unbounded_package" > /dev/null)
    local tarball=("$work"/*.tgz)
    local integrity
    integrity="sha512-$(openssl dgst -sha512 -binary "${tarball[0]}" | base64 -w0)"

    if [ "$integrity" != "$unbounded_integrity" ]; then
        echo "The npm package $unbounded_package is not the one Dravo is built with:"
        echo "  integrity $integrity"
        echo "  expected  $unbounded_integrity"
        rm -rf "$work"
        exit 1
    fi

    tar -xmzf "${tarball[0]}" -C "$work" package/700Bold/Unbounded_700Bold.ttf
    mkdir -p "$fonts_dir"
    mv "$work/package/700Bold/Unbounded_700Bold.ttf" "$face"
    rm -rf "$work"
    echo "Fetched $face from $unbounded_package"
}

jobs=$(nproc 2>/dev/null || echo 2)

# The tests share one X server. Left to itself it resets whenever its last client leaves, and a
# test that connects during the reset loses its connection (and dies of SIGPIPE); so it never does.
with_display() { # command...
    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$@"
}
export CCACHE_BASEDIR="$here"

configure_and_build() { # dir, cmake args..., -- targets...
    local dir=$1; shift
    local args=() targets=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do args+=("$1"); shift; done
    [ $# -gt 0 ] && shift
    targets=("$@")
    cmake -S . -B "$dir" "${args[@]}" > /dev/null
    local t=()
    for target in "${targets[@]}"; do t+=(--target "$target"); done
    cmake --build "$dir" -j "$jobs" "${t[@]}"
}

case "${1:-}" in
    run)
        install_missing "${packages[@]}"
        fetch_fonts
        configure_and_build build/release -DCMAKE_BUILD_TYPE=Release -- Dravo_VST3 Dravo_Standalone
        artefacts=build/release/Dravo_artefacts/Release
        mkdir -p "$HOME/.vst3"
        rm -rf "$HOME/.vst3/Dravo.vst3"
        cp -R "$artefacts/VST3/Dravo.vst3" "$HOME/.vst3/"
        echo "Installed the plug-in: $HOME/.vst3/Dravo.vst3"
        if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
            echo "No display: not starting the Standalone ($here/$artefacts/Standalone/Dravo)."
            exit 0
        fi
        exec "$artefacts/Standalone/Dravo"
        ;;
    test)
        install_missing "${packages[@]}"
        fetch_fonts
        start=$(date +%s)
        scripts/check-includes.sh
        configure_and_build build/release -DCMAKE_BUILD_TYPE=Release -- all
        (cd build/release && with_display ctest --output-on-failure -j "$jobs")
        configure_and_build build/asan -DCMAKE_BUILD_TYPE=Debug -DDRAVO_SANITIZE=ON -DDRAVO_FAIL_ON_FRAMEWORK_REPORTS=ON -- \
            dravo_tests dravo_host_test Dravo_Standalone fuzz_load_replay fuzz_copy_replay fuzz_tags_replay fuzz_xml_replay fuzz_state_replay
        (cd build/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
            with_display ctest --output-on-failure -j "$jobs")
        fuzz_start=$(date +%s)
        FUZZ_BUILD_JOBS="$jobs" scripts/fuzz.sh 30
        echo "Fuzzing (build and runs) took $(( $(date +%s) - fuzz_start )) s."
        echo "Build and tests took $(( $(date +%s) - start )) s."
        ;;
    fonts)
        install_missing "${packages[@]}"
        fetch_fonts force
        ;;
    *)
        echo "usage: scripts/dravo.sh run | test | fonts" >&2
        exit 2
        ;;
esac
