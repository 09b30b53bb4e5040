#!/usr/bin/env bash
# Starts a throw-away PostgreSQL 15 cluster on 127.0.0.1 at a free port for the
# tests. Prints the shell lines that export its connection string and the
# command that stops it. Usage: eval "$(scripts/start-postgres.sh DIR)"
set -euo pipefail

dir=${1:?usage: start-postgres.sh DIR}
bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$bindir/initdb" ] || { echo "PostgreSQL server binaries not found" >&2; exit 1; }

# The server refuses to run as root: use the postgres account then.
run_as=()
owner=$(id -un)
if [ "$(id -u)" -eq 0 ]; then
  run_as=(runuser -u postgres --)
  owner=postgres
fi

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
mkdir -p "$dir"
chmod a+x "$(dirname "$dir")" # the postgres account must reach the folder
chown "$owner" "$dir"
chmod 700 "$dir"
"${run_as[@]}" "$bindir/initdb" -D "$dir/data" -U postgres --auth=trust -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1
# The settings live in the cluster, so a plain restart or start keeps them.
cat >>"$dir/data/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '$dir'
fsync = off
CONF
pg_ctl="${run_as[*]} $bindir/pg_ctl -D $dir/data -l $dir/server.log -w -t 60"
$pg_ctl start >/dev/null

psql=(psql -X -q -h 127.0.0.1 -p "$port" -U postgres -d postgres -v ON_ERROR_STOP=1)
"${psql[@]}" -c "CREATE ROLE tcpsrv LOGIN PASSWORD 'tcpsrv' SUPERUSER" >/dev/null
"${psql[@]}" -c "CREATE DATABASE tcpsrv_test OWNER tcpsrv ENCODING 'UTF8' TEMPLATE template0" >/dev/null

echo "export TCPSRV_TEST_PG='Provider=PostgreSQL;Data Source=127.0.0.1;Port=$port;Initial Catalog=tcpsrv_test;User ID=tcpsrv;Password=tcpsrv'"
echo "export TCPSRV_TEST_PG_STOP='${run_as[*]} $bindir/pg_ctl -D $dir/data -m immediate stop'"
# For the tests of a database that restarts or stops under the server:
# $TCPSRV_TEST_PG_CTL restart -m fast, stop -m fast, start. The server it
# starts belongs to the run, not to the test: it does not carry the test
# run's marker.
echo "export TCPSRV_TEST_PG_CTL='env -u TCPSRV_TEST_RUN $pg_ctl'"
