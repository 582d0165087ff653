#!/usr/bin/env bash
# Sets up, builds and starts freightdesk on its embedded database.
# The first run creates build/program/Data/Data.db and fills it with demo data.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
prog="$root/build/program"
if [ ! -f "$prog/Data/Data.db" ]; then
  "$prog/freightdesk" --demo
fi
exec "$prog/freightdesk" "$@"
