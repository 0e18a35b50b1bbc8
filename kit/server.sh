#!/bin/sh
# Starts, stops or shows the kit's web server, which serves the html pages
# of this installation (the about page and the collected reports).
#
#   server.sh [-p port] -start | -stop | -status
#
# The server is the first HTTP server program found on the machine
# (python3's http.server or busybox httpd); without one it says so and fails.
cd "$(dirname "$0")" || exit 1
port=8450
action=
while [ $# -gt 0 ]; do
  case "$1" in
    -p) port=$2; shift 2 ;;
    -start|-stop|-status) action=$1; shift ;;
    *) echo "usage: server.sh [-p port] -start | -stop | -status" >&2; exit 1 ;;
  esac
done
case "$port" in
  ''|*[!0-9]*) echo "server.sh: bad port number '$port'" >&2; exit 1 ;;
esac
pidfile=server.pid

running() {
  [ -s "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null
}

case "$action" in
  -start)
    if running; then
      echo "server already running (pid $(cat "$pidfile"))"
      exit 0
    fi
    mkdir -p html/output
    if command -v python3 >/dev/null 2>&1; then
      nohup python3 -m http.server "$port" --directory html >server.log 2>&1 </dev/null &
    elif command -v busybox >/dev/null 2>&1; then
      nohup busybox httpd -f -p "$port" -h html >server.log 2>&1 </dev/null &
    else
      echo "server.sh: no HTTP server program (python3, busybox) found" >&2
      exit 1
    fi
    echo $! > "$pidfile"
    echo "server started on port $port (pid $!)"
    ;;
  -stop)
    if running; then
      kill "$(cat "$pidfile")"
      echo "server stopped"
    else
      echo "server not running"
    fi
    rm -f "$pidfile"
    ;;
  -status)
    if running; then
      echo "server running (pid $(cat "$pidfile"))"
    else
      echo "server not running"
      exit 1
    fi
    ;;
  *)
    echo "usage: server.sh [-p port] -start | -stop | -status" >&2
    exit 1
    ;;
esac
