#!/usr/bin/env bash
# Sets up, builds and runs every test: once on the embedded SQLite database, then once more
# with every test database on a throwaway PostgreSQL server (skipped, with a note, where no
# server can be started).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
cd "$root/build"
export QT_QPA_PLATFORM=offscreen
ctest --output-on-failure -j2 "$@"
if ./tests/tst_postgres 2>&1 | grep -q "^SKIP"; then
  echo "note: no PostgreSQL server could be started here; the tests ran on SQLite only" >&2
else
  FREIGHT_TEST_DRIVER=QPSQL ctest --output-on-failure -j2 "$@"
fi
