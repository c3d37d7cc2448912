#!/usr/bin/env bash
# Sets up, builds and runs every test (unit, net, e2e, keyring, page).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Tests reach only the local test servers.
unset http_proxy https_proxy all_proxy no_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY NO_PROXY
ctest --test-dir build --output-on-failure -j "$(nproc)" --timeout 900
