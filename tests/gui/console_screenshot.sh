#!/usr/bin/env bash
# Starts the server with its console under Xvfb on a fresh demo home, lets it
# start the service and take a few connections, and keeps the picture of the
# console it saves. Fails when no picture of a plausible size appears.
set -euo pipefail
bin=$1
out=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config
mkdir -p "$(dirname "$out")" "$XDG_CONFIG_HOME"
rm -f "$out"
"$bin" --create-demo "$work/home"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
# A port of its own, so it never meets another server on this machine.
if grep -qi '^PORTNO=' "$work/home/tcpsrv.INI"; then
  sed -i "s/^PORTNO=.*/PORTNO=$port/I" "$work/home/tcpsrv.INI"
else
  sed -i "0,/^\[PARAM\]/s//[PARAM]\nPORTNO=$port/" "$work/home/tcpsrv.INI"
fi
# A few terminals come and go while the console is up, so the grid has entries.
(
  for _ in 1 2 3 4 5 6; do
    sleep 0.3
    python3 - "$port" <<'PY' 2>/dev/null || true
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=0.5)
s.sendall(b"QV35TCPCNT009416\x03QV35ECHOSV00\x03")
s.recv(100)
s.close()
PY
  done
) &
terminals=$!
# The leak check at exit of a program with a window (X11, fonts, GL) can spin
# in its stop of the world for good; the leak checks of the other tests
# cover the code. Whatever still runs after its time is killed.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  timeout -k 5 20 xvfb-run -a "$bin" --home "$work/home" --start-delay 0 --screenshot "$out" >"$work/run.log" 2>&1 &
runner=$!
for _ in $(seq 1 100); do
  if [ -s "$out" ]; then sleep 1; break; fi
  sleep 0.2
done
# The server ends on SIGTERM as on the operator's exit; the display goes with it.
pkill -TERM -f -- "--home $work/home" 2>/dev/null || true
wait "$runner" 2>/dev/null || true
pkill -KILL -f -- "--home $work/home" 2>/dev/null || true
kill "$terminals" 2>/dev/null || true
wait "$terminals" 2>/dev/null || true
if [ ! -s "$out" ]; then
  echo "no picture of the console was saved"; cat "$work/run.log"; exit 1
fi
size=$(stat -c %s "$out")
echo "console picture: $out ($size bytes)"
[ "$size" -gt 10000 ]
