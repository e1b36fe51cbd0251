# SPDX-License-Identifier: MIT
# Sourced by scripts/run and scripts/screenshots: start the helpers a tray needs (the sample quote
# service, Xvfb, a private D-Bus, a tray host) as children of this shell, and stop every one of
# them, newest first, when the shell exits.
#
# Each child runs in its own session (setsid), so a Ctrl-C reaches only this shell, whose trap
# then takes them down in order: the tray first, so that it can take its icon down.

kabu_tmp=$(mktemp -d)
kabu_children=()

kabu_stop_children() {
  local i pid
  for ((i = ${#kabu_children[@]} - 1; i >= 0; i--)); do
    pid=${kabu_children[i]}
    kill -TERM "$pid" 2>/dev/null || continue
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    # The newest child is the tray: give the others a moment to notice that it went away.
    [ "$i" -ne $((${#kabu_children[@]} - 1)) ] || sleep 0.3
  done
  kabu_children=()
  rm -rf "$kabu_tmp"
}
trap kabu_stop_children EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# kabu_start NAME COMMAND...: runs COMMAND as a child, its output in $kabu_tmp/NAME.log.
kabu_start() {
  local name=$1; shift
  setsid "$@" >"$kabu_tmp/$name.log" 2>&1 </dev/null &
  kabu_children+=($!)
}

# kabu_wait_line FILE WHAT: waits up to 10 s for FILE to hold a first line and prints it.
kabu_wait_line() {
  local line
  for _ in $(seq 100); do
    if [ -s "$1" ] && line=$(head -n 1 "$1") && [ -n "$line" ]; then
      printf '%s\n' "$line"
      return 0
    fi
    sleep 0.1
  done
  echo "$2 did not start in 10 s; its output:" >&2
  cat "$kabu_tmp"/*.log >&2 2>/dev/null || true
  return 1
}

# kabu_sample_service [OPTION...]: starts the built kabu-quote-service (build/default, or
# $KABU_QUOTE_SERVICE) on a free loopback port and
# exports KABUTRAY_QUOTE_ORIGIN to it.
kabu_sample_service() {
  setsid "${KABU_QUOTE_SERVICE:-build/default/service/kabu-quote-service}" --source sample --port 0 "$@" \
    >"$kabu_tmp/service.out" \
    2>"$kabu_tmp/service.log" </dev/null &
  kabu_children+=($!)
  local address
  address=$(kabu_wait_line "$kabu_tmp/service.out" "The sample quote service") || return 1
  case $address in
    http://*) ;;
    *) address="http://$address" ;;
  esac
  export KABUTRAY_QUOTE_ORIGIN=${address%/}
  # A proxy from the user's environment would be asked for 127.0.0.1 too.
  export no_proxy="127.0.0.1${no_proxy:+,$no_proxy}"
}

# kabu_xvfb [WxH]: a private X server; exports DISPLAY. kabu_bus: a private session bus, so that
# nothing reaches the user's own; exports DBUS_SESSION_BUS_ADDRESS.
kabu_xvfb() {
  setsid Xvfb -displayfd 3 -screen 0 "${1:-1024x768}x24" -nolisten tcp 3>"$kabu_tmp/display" \
    >"$kabu_tmp/xvfb.log" 2>&1 </dev/null &
  kabu_children+=($!)
  DISPLAY=:$(kabu_wait_line "$kabu_tmp/display" Xvfb) || return 1
  export DISPLAY
  unset WAYLAND_DISPLAY
  export QT_QPA_PLATFORM=xcb
  if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    mkdir -m 700 "$kabu_tmp/runtime"
    export XDG_RUNTIME_DIR=$kabu_tmp/runtime
  fi
}

kabu_bus() {
  setsid dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$kabu_tmp/bus" \
    >"$kabu_tmp/dbus.log" 2>&1 </dev/null &
  kabu_children+=($!)
  DBUS_SESSION_BUS_ADDRESS=$(kabu_wait_line "$kabu_tmp/bus" dbus-daemon) || return 1
  export DBUS_SESSION_BUS_ADDRESS
}

# kabu_headless_display: kabu_xvfb, kabu_bus and the StatusNotifierItem host on that bus; the
# host's output (one line per tooltip change) is in $kabu_tmp/host.log.
kabu_headless_display() {
  kabu_xvfb && kabu_bus || return 1
  # The tests' fake watcher, as a host that prints what it shows.
  setsid /usr/bin/python3 -B tests/e2e/sni_watcher.py --follow --ready-fd 3 3>"$kabu_tmp/host-ready" \
    >"$kabu_tmp/host.log" 2>&1 </dev/null &
  kabu_children+=($!)
  kabu_wait_line "$kabu_tmp/host-ready" "The tray host" >/dev/null
}
