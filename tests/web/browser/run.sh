#!/usr/bin/env bash
# The web console's browser tests: installs puppeteer-core (pinned by the
# lockfile) into the build folder with `npm ci`, then drives Debian's
# Chromium against a real server. Screenshots land in BUILD/test-artifacts/web.
# usage: run.sh BUILD_DIR TCPSRV TCPSRV_CLI EXAMPLES_DIR [TEST_SCRIPT]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build=$1
work="$build/tests/web/browser-node"
mkdir -p "$work"
# Installed again only when the lockfile changed.
if ! cmp -s "$here/package-lock.json" "$work/package-lock.json" || [ ! -d "$work/node_modules/puppeteer-core" ]; then
  cp "$here/package.json" "$here/package-lock.json" "$work/"
  (cd "$work" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
fi
export NODE_PATH="$work/node_modules"
export TCPSRV_BIN=$2 TCPSRV_CLI=$3 TCPSRV_EXAMPLES=$4
export TCPSRV_ARTIFACTS="$build/test-artifacts/web"
mkdir -p "$TCPSRV_ARTIFACTS"
exec node "$here/${5:-console.test.cjs}"
