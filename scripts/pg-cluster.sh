#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the tests.
#
#   pg-cluster.sh start DIR   initdb into a new temporary directory, start the server on a Unix socket in
#                             it and on 127.0.0.1 at a free port, create the database "tarnwick", and write
#                             into DIR:
#                               uri       the URI of the database over the socket (trust, no password)
#                               tcp-uri   the URI over 127.0.0.1 (password authentication; no password
#                                         in it)
#                               pgpass    a password file (mode 600) holding the cluster's random password
#                                         for tcp-uri, for PGPASSFILE
#                               cluster   the temporary directory, for stop
#   pg-cluster.sh stop DIR    stop the server started for DIR and remove its directory and DIR's files.
#
# The server runs as an unprivileged user: the one running the script, or, when that is root, the
# "postgres" user of the package (else "nobody"). A start that fails says why (the server's log) and
# exits non-zero; it leaves nothing running.
set -euo pipefail

BIN=${PG_BIN:-/usr/lib/postgresql/15/bin}
command_name=${1:-}
out=${2:-}
if [[ -z "$command_name" || -z "$out" ]]; then
  echo "usage: $0 start|stop DIR" >&2
  exit 2
fi

run_as=""
if [[ $(id -u) -eq 0 ]]; then
  if id postgres >/dev/null 2>&1; then run_as=postgres; else run_as=nobody; fi
fi
as_user() {
  if [[ -n "$run_as" ]]; then runuser -u "$run_as" -- "$@"; else "$@"; fi
}

stop_cluster() {
  local dir=$1
  if [[ -f "$dir/data/postmaster.pid" ]]; then
    as_user "$BIN/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
}

case "$command_name" in
  start)
    if [[ ! -x "$BIN/initdb" ]]; then
      echo "pg-cluster: $BIN/initdb not found: install the Debian package postgresql (scripts/packages.txt)" >&2
      exit 1
    fi
    mkdir -p "$out"
    # A cluster left by an earlier run that did not reach its stop.
    if [[ -f "$out/cluster" ]]; then stop_cluster "$(cat "$out/cluster")"; fi
    rm -f "$out/uri" "$out/tcp-uri" "$out/pgpass" "$out/cluster"
    dir=$(mktemp -d /tmp/tarnwick-pg.XXXXXX)
    echo "$dir" >"$out/cluster"
    trap 'status=$?; if [[ $status -ne 0 ]]; then stop_cluster "$dir"; rm -f "$out/cluster"; fi' EXIT
    chmod 700 "$dir"
    [[ -n "$run_as" ]] && chown "$run_as" "$dir"
    password=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
    umask 077
    printf '%s\n' "$password" >"$dir/pwfile"
    [[ -n "$run_as" ]] && chown "$run_as" "$dir/pwfile"
    if ! as_user "$BIN/initdb" -D "$dir/data" -U tarnwick --pwfile="$dir/pwfile" --auth-local=trust \
        --auth-host=scram-sha-256 --encoding=UTF8 --locale=C >"$dir/initdb.log" 2>&1; then
      echo "pg-cluster: initdb failed:" >&2
      cat "$dir/initdb.log" >&2
      exit 1
    fi
    rm -f "$dir/pwfile"
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    if ! as_user "$BIN/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start -o \
        "-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories=$dir -c fsync=off \
         -c synchronous_commit=off -c full_page_writes=off -c max_connections=200 \
         -c max_pred_locks_per_transaction=256" >"$dir/pg_ctl.log" 2>&1; then
      echo "pg-cluster: the server did not start:" >&2
      cat "$dir/pg_ctl.log" "$dir/server.log" >&2 2>/dev/null || true
      exit 1
    fi
    if ! as_user "$BIN/../bin/psql" -h "$dir" -p "$port" -U tarnwick -d postgres -v ON_ERROR_STOP=1 -qc \
        "create database tarnwick" >"$dir/createdb.log" 2>&1; then
      echo "pg-cluster: cannot create the database:" >&2
      cat "$dir/createdb.log" >&2
      exit 1
    fi
    printf 'postgresql://tarnwick@/tarnwick?host=%s&port=%s\n' "$dir" "$port" >"$out/uri"
    printf 'postgresql://tarnwick@127.0.0.1:%s/tarnwick\n' "$port" >"$out/tcp-uri"
    printf '127.0.0.1:%s:*:tarnwick:%s\n' "$port" "$password" >"$out/pgpass"
    chmod 600 "$out/pgpass"
    echo "pg-cluster: started in $dir (socket and 127.0.0.1:$port)"
    ;;
  stop)
    if [[ -f "$out/cluster" ]]; then
      dir=$(cat "$out/cluster")
      stop_cluster "$dir"
      echo "pg-cluster: stopped and removed $dir"
    fi
    rm -f "$out/uri" "$out/tcp-uri" "$out/pgpass" "$out/cluster"
    ;;
  *)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
