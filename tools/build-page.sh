#!/usr/bin/env bash
# Builds the editor page (web/) into one self-contained HTML file.
# Usage: tools/build-page.sh [--out FILE]      default FILE: web/dist/index.html
# Installs Node.js from apt when it is missing and the npm packages from web/package-lock.json
# when web/node_modules is missing or older than the lock file; re-runs only build.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
web="$repo/web"
out="$web/dist/index.html"

while [ $# -gt 0 ]; do
    case "$1" in
        --out) out="$2"; shift 2 ;;
        --out=*) out="${1#--out=}"; shift ;;
        *) echo "usage: $0 [--out FILE]" >&2; exit 2 ;;
    esac
done
# Relative to where the caller stands, not to web/ where the build runs.
out="$(realpath -m -- "$out")"

if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    as_root=()
    [ "$(id -u)" -ne 0 ] && as_root=(sudo)
    echo "Installing: nodejs npm"
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends nodejs npm
fi

cd "$web"

# Several build trees (plain, ThreadSanitizer, fuzz) may build the page at once; they share
# web/node_modules, so take turns.
exec 9<"$web/package.json"
flock 9

# The tree is installed from the lock file's content, not its date: a fresh checkout (or a
# second work tree sharing this node_modules) has a new lock file with the same packages.
lock_sum="$(sha256sum package-lock.json | cut -d' ' -f1)"
if [ ! -f node_modules/.vorneleq-lock-sum ] || [ "$(cat node_modules/.vorneleq-lock-sum)" != "$lock_sum" ]; then
    npm ci --no-audit --no-fund
    echo "$lock_sum" > node_modules/.vorneleq-lock-sum
fi

staging="$(mktemp -d)"
trap 'rm -rf "$staging"' EXIT

node_modules/.bin/tsc --noEmit
node_modules/.bin/vite build --logLevel warn --outDir "$staging"

built=("$staging"/*)
if [ "${#built[@]}" -ne 1 ] || [ "${built[0]}" != "$staging/index.html" ]; then
    echo "the page build must produce only index.html; it produced:" >&2
    (cd "$staging" && find . -type f) >&2
    exit 1
fi

# Replace the output in one step so a reader never sees half a page.
mkdir -p "$(dirname "$out")"
cp "$staging/index.html" "$out.tmp.$$"
mv -f "$out.tmp.$$" "$out"
echo "page: $out ($(stat -c %s "$out") bytes)"
