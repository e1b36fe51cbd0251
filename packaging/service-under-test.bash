# SPDX-License-Identifier: MIT
# Sourced by check-user-units and check-user-manager: the command that their checks run for the
# service unit's ExecStart, and a loopback upstream it may ask. Settings, from the environment:
#   KABU_SERVICE_TEST_ARGS      arguments added to ExecStart (default "--source sample": made-up
#                               prices, and no upstream to contact)
#   KABU_SERVICE_TEST_ENV       VAR=VALUE words for the service's environment
#   KABU_SERVICE_TEST_UPSTREAM  a command that serves a source's stand-in on loopback and prints
#                               its origin as its first line; @UPSTREAM@ in the two above is
#                               that origin
# @ROOT@ in the arguments and the environment is the package root as the service sees it.

upstream_pid=
upstream_origin=

# Starts KABU_SERVICE_TEST_UPSTREAM, if given, once; its output goes to FILE ($1).
start_upstream() {
  [ -n "${KABU_SERVICE_TEST_UPSTREAM:-}" ] && [ -z "$upstream_pid" ] || return 0
  # shellcheck disable=SC2086  # a command line, in words
  setsid $KABU_SERVICE_TEST_UPSTREAM >"$1" 2>&1 </dev/null &
  upstream_pid=$!
  for _ in $(seq 100); do
    if [ -s "$1" ]; then upstream_origin=$(head -n 1 "$1"); echo "upstream stand-in: $upstream_origin"; return 0; fi
    sleep 0.1
  done
  echo "FAIL: the upstream stand-in printed no origin: $(cat "$1")"
  return 1
}

stop_upstream() {
  if [ -n "$upstream_pid" ]; then kill "$upstream_pid" 2>/dev/null || true; wait "$upstream_pid" 2>/dev/null || true; fi
  upstream_pid=
}

# service_under_test UNIT_ROOT RUN_ROOT RELAY: sets `service` (the command, as an array) and
# `service_env` (VAR=VALUE words). UNIT_ROOT holds the unit file; RUN_ROOT is the package root
# where the service runs. Until the package holds the unit's program, the sample service (loopback
# TCP only) stands in behind RELAY, which takes the activated socket.
service_under_test() {
  local unit_root=$1 run_root=$2 relay=$3 exec_start program word
  local -a words
  exec_start=$(sed -n 's/^ExecStart=//p' "$unit_root/usr/lib/systemd/user/kabu-quote-service.service" | tail -n 1)
  read -r -a words <<<"$exec_start"
  program=${words[0]}
  service=()
  service_env=()
  local fill="s|@ROOT@|$run_root|g; s|@UPSTREAM@|$upstream_origin|g"
  if [ -x "$unit_root$program" ]; then
    service=("$run_root$program" "${words[@]:1}")
    for word in ${KABU_SERVICE_TEST_ARGS---source sample}; do service+=("$(sed "$fill" <<<"$word")"); done
  else
    echo "note: the package holds no $program: the sample service stands in, behind a relay"
    service=(/usr/bin/python3 "$relay" "$run_root/usr/bin/kabu-quote-service" --port 0 --quiet)
  fi
  for word in ${KABU_SERVICE_TEST_ENV:-}; do service_env+=("$(sed "$fill" <<<"$word")"); done
}
