#!/usr/bin/env bash
# Sets up, builds and runs every test (unit, net, e2e, keyring, page).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

# The page and window tests' npm packages, installed again only when the lock file changed.
stamp=build/package-lock.sha256
if [ ! -d node_modules ] || ! sha256sum --status -c "$stamp" 2>/dev/null; then
  npm ci --no-audit --no-fund --loglevel=error
  sha256sum package-lock.json > "$stamp"
fi

cmake --build build
# Tests reach only the local test servers.
unset http_proxy https_proxy all_proxy no_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY NO_PROXY
ctest --test-dir build --output-on-failure -j "$(nproc)" --timeout 900
