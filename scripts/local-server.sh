#!/usr/bin/env bash
# A PostgreSQL server of its own on this machine, for trying freightdesk's server mode with
# several program folders (stations) on one database.
#
#   scripts/local-server.sh start [DIR]   create (first time) and start the server in DIR
#   scripts/local-server.sh stop  [DIR]   stop it
#
# DIR defaults to build/pg-local. The server listens on localhost, port $FREIGHT_PG_PORT
# (5433 by default), and asks for passwords (scram-sha-256). The first start makes the role
# and database "freightdesk" with a generated password, kept only in DIR/pgpass (mode 0600,
# libpq's password file format), and prints the lines for each station's system.ini.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
cmd="${1:-start}"
dir="$(realpath -m "${2:-$here/build/pg-local}")"
port="${FREIGHT_PG_PORT:-5433}"

"$here/scripts/setup.sh"

bin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)"
[ -x "$bin/initdb" ] || { echo "no PostgreSQL server installed" >&2; exit 1; }

# the server refuses to run as root: it runs as the postgres user then
as_server() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

data="$dir/data"
case "$cmd" in
start)
  if [ ! -d "$data" ]; then
    mkdir -p "$dir"
    password="$(head -c 18 /dev/urandom | base64 | tr -d '/+=')"
    pwfile="$(mktemp)"
    printf '%s\n' "$password" > "$pwfile"
    if [ "$(id -u)" -eq 0 ]; then chown postgres "$dir" "$pwfile"; fi
    as_server "$bin/initdb" -D "$data" -U freightdesk -A scram-sha-256 --pwfile="$pwfile" -E UTF8 --no-locale >/dev/null
    rm -f "$pwfile"
    (umask 077 && printf 'localhost:%s:*:freightdesk:%s\n' "$port" "$password" > "$dir/pgpass")
    created=1
  fi
  if ! as_server "$bin/pg_ctl" -D "$data" status >/dev/null 2>&1; then
    as_server "$bin/pg_ctl" -D "$data" -l "$data/server.log" -w \
      -o "-p $port -k $data -c listen_addresses=localhost" start >/dev/null
  fi
  if [ -n "${created:-}" ]; then
    PGPASSFILE="$dir/pgpass" "$bin/createdb" -h localhost -p "$port" -U freightdesk freightdesk
  fi
  echo "PostgreSQL runs on localhost:$port (data in $data)."
  echo "Each station's system.ini:"
  echo
  echo "[Database]"
  echo "Driver=QPSQL"
  echo "Host=localhost"
  echo "Port=$port"
  echo "Name=freightdesk"
  echo "User=freightdesk"
  echo "PasswordFile=$dir/pgpass"
  ;;
stop)
  as_server "$bin/pg_ctl" -D "$data" -m fast -w stop
  ;;
*)
  echo "usage: $0 start|stop [DIR]" >&2
  exit 2
  ;;
esac
