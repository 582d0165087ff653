#!/usr/bin/env bash
# A PostgreSQL server of its own on this machine, for trying freightdesk's server mode with
# several program folders (stations) on one database, set up the way a real server is.
#
#   scripts/local-server.sh start [DIR]   create (first time) and start the server in DIR
#   scripts/local-server.sh stop  [DIR]   stop it
#
# DIR defaults to build/pg-local. The server listens on localhost, port $FREIGHT_PG_PORT
# (5433 by default), speaks only SSL over TCP and asks for passwords (scram-sha-256). The
# first start makes:
#   - DIR/ca.crt, DIR/ca.key: a small certificate authority of this server (the key stays
#     here, mode 0600); ca.crt is the file every station checks the server against;
#   - a server certificate signed by it, for localhost and 127.0.0.1;
#   - the cluster's superuser "postgres", the administrator's: its generated password is kept
#     only in DIR/pgpass (mode 0600, libpq's password file), never given to a station;
#   - an empty database "freightdesk", which the administrator's `freightdesk --init` sets up.
# Stations get no shared role and no password: each person logs in with their own.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
cmd="${1:-start}"
dir="$(realpath -m "${2:-$here/build/pg-local}")"
port="${FREIGHT_PG_PORT:-5433}"
admin=postgres

"$here/scripts/setup.sh"

bin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)"
[ -x "$bin/initdb" ] || { echo "no PostgreSQL server installed" >&2; exit 1; }

# the server refuses to run as root: it runs as the postgres user then
as_server() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}
server_owns() {
  if [ "$(id -u)" -eq 0 ]; then chown postgres "$@"; fi
}

# A certificate authority and a server certificate signed by it, in DIR (the CA) and the
# data folder (the server's pair, where PostgreSQL looks for server.crt and server.key).
make_certificates() {
  local tmp
  tmp="$(mktemp -d)"
  (
    umask 077
    openssl req -new -x509 -days 3650 -nodes -subj "/CN=freightdesk local CA" \
      -addext "basicConstraints=critical,CA:true" -addext "keyUsage=critical,keyCertSign,cRLSign" \
      -keyout "$dir/ca.key" -out "$dir/ca.crt" 2>/dev/null
    openssl req -new -nodes -subj "/CN=localhost" -keyout "$data/server.key" -out "$tmp/server.csr" 2>/dev/null
    printf '%s\n' "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1" "extendedKeyUsage=serverAuth" > "$tmp/ext"
    openssl x509 -req -in "$tmp/server.csr" -CA "$dir/ca.crt" -CAkey "$dir/ca.key" -CAcreateserial \
      -CAserial "$dir/ca.srl" -days 825 -extfile "$tmp/ext" -out "$data/server.crt" 2>/dev/null
  )
  rm -rf "$tmp"
  chmod 0644 "$dir/ca.crt" "$data/server.crt"
  chmod 0600 "$dir/ca.key" "$data/server.key"
  server_owns "$data/server.key" "$data/server.crt"
}

data="$dir/data"
case "$cmd" in
start)
  if [ -d "$data" ] && [ ! -f "$dir/ca.crt" ]; then
    cat >&2 <<EOF
$dir was made by an older version of this script: its stations log in as the cluster's
superuser, without SSL. Keep its data and make the folder anew:
  PGPASSFILE=$dir/pgpass pg_dump -h localhost -p $port -U freightdesk --format=custom -f freightdesk.dump freightdesk
  $0 stop $dir && mv $dir $dir.old && $0 start $dir
then restore the dump as the administrator and convert it with freightdesk --init (README).
EOF
    exit 1
  fi
  if [ ! -d "$data" ]; then
    mkdir -p "$dir"
    server_owns "$dir"
    password="$(head -c 18 /dev/urandom | base64 | tr -d '/+=')"
    pwfile="$(mktemp)"
    printf '%s\n' "$password" > "$pwfile"
    server_owns "$pwfile"
    as_server "$bin/initdb" -D "$data" -U "$admin" -A scram-sha-256 --pwfile="$pwfile" -E UTF8 --no-locale >/dev/null
    rm -f "$pwfile"
    # the administrator's password file: libpq matches the host as it is written, so a line
    # for each way of writing it: the name, the address, and the socket folder
    socket_host="$(printf '%s' "$data" | sed 's/[\\:]/\\&/g')"
    (umask 077 && for host in localhost 127.0.0.1 "$socket_host"; do
      printf '%s:%s:*:%s:%s\n' "$host" "$port" "$admin" "$password"
    done > "$dir/pgpass")
    unset password
    make_certificates
    # over TCP only SSL with a password; the local socket (the administrator's) with a password
    as_server tee "$data/pg_hba.conf" >/dev/null <<EOF
# TYPE    DATABASE  USER  ADDRESS       METHOD
local     all       all                 scram-sha-256
hostssl   all       all   127.0.0.1/32  scram-sha-256
hostssl   all       all   ::1/128       scram-sha-256
hostnossl all       all   all           reject
EOF
    printf '%s\n' "" "# freightdesk: encrypted connections (server.crt and server.key in this folder)" "ssl = on" |
      as_server tee -a "$data/postgresql.conf" >/dev/null
    created=1
  fi
  if ! as_server "$bin/pg_ctl" -D "$data" status >/dev/null 2>&1; then
    as_server "$bin/pg_ctl" -D "$data" -l "$data/server.log" -w \
      -o "-p $port -k $data -c listen_addresses=localhost" start >/dev/null
  fi
  if [ -n "${created:-}" ]; then
    PGPASSFILE="$dir/pgpass" PGSSLMODE=verify-full PGSSLROOTCERT="$dir/ca.crt" \
      "$bin/createdb" -h localhost -p "$port" -U "$admin" freightdesk
  fi
  cat <<EOF
PostgreSQL runs on localhost:$port with SSL (data in $data).

The administrator's connection, for \`freightdesk --init\` and the backups: a program folder
of the administrator's own, with this in its system.ini (the password only in $dir/pgpass):

[Database]
Driver=QPSQL
Host=localhost
Port=$port
Name=freightdesk
User=$admin
PasswordFile=$dir/pgpass
SslMode=verify-full
SslRootCert=$dir/ca.crt

Each station's system.ini (each person logs in with their own name and password; copy
$dir/ca.crt to a station on another machine and name it in SslRootCert):

[Database]
Driver=QPSQL
Host=localhost
Port=$port
Name=freightdesk
SslMode=verify-full
SslRootCert=$dir/ca.crt
EOF
  ;;
stop)
  as_server "$bin/pg_ctl" -D "$data" -m fast -w stop
  ;;
*)
  echo "usage: $0 start|stop [DIR]" >&2
  exit 2
  ;;
esac
