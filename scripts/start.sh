#!/usr/bin/env bash
# Starts the launcher, installing the system packages and building first what is
# missing or out of date.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Ninja's own lines for a build with nothing to do are dropped; a real build shows its steps.
ninja -C build quorvane | { grep -v -e '^ninja: Entering directory' -e '^ninja: no work to do\.$' || true; }
exec ./build/src/shell/quorvane "$@"
