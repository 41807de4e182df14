#!/usr/bin/env bash
# Configures (once) and builds targets with ccache, Release.
# Usage: tools/build.sh [target...]                       the main tree, ./build
#        tools/build.sh --tree DIR [cmake options] -- [target...]   another tree, e.g. a sanitizer build
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$repo/build"
options=()

if [ "${1:-}" = "--tree" ]; then
    build="$repo/$2"
    shift 2
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do
        options+=("$1")
        shift
    done
    [ "${1:-}" = "--" ] && shift
fi

export CCACHE_BASEDIR="$repo"
export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"

if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${options[@]}"
fi

jobs="$(nproc 2>/dev/null || echo 2)"
if [ $# -eq 0 ]; then
    cmake --build "$build" --parallel "$jobs"
else
    for target in "$@"; do
        cmake --build "$build" --parallel "$jobs" --target "$target"
    done
fi
