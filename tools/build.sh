#!/usr/bin/env bash
# Configures (once) and builds the given targets in ./build, Release, with ccache.
# Usage: tools/build.sh [target...]   (no target: everything)
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$repo/build"

export CCACHE_BASEDIR="$repo"
export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"

if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi

jobs="$(nproc 2>/dev/null || echo 2)"
if [ $# -eq 0 ]; then
    cmake --build "$build" --parallel "$jobs"
else
    for target in "$@"; do
        cmake --build "$build" --parallel "$jobs" --target "$target"
    done
fi
