#!/usr/bin/env bash
# The match keeps in step with its player, in real time: the real client
# (build/tsukikage, under Xvfb) plays whole matches against the real
# tsukikage-server at a brisk pace, the pause between cards at the server's
# floor and the default lead, against a quick simulated opponent, and must
# ask for every card's recording while that card is in play (after its
# reading signal, before its end).
#
# Runs (MATCH_RUNS, in this order):
#   loopback   client and server on this machine's loopback;
#   rtt150     the server in one network namespace, the client in another,
#              150 ms of round trip added on the veth link between them
#              (tc netem where the kernel has it, else tsukikage-net-delay
#              on iptables' NFQUEUE, as the audio test does);
#   stall      the same link with 150 ms, and once card 12 is in play the
#              link holds every packet for MATCH_STALL_MS (6 s) and then
#              lets them go: the server may hold the next card at most its
#              cap (the pause after a card at most the gap + 3 s), and the
#              client must be in step again by the third card read after
#              the stall.
# The server's log (every card's signal, counter and end) and the client's
# (its plays, QT_LOGGING_RULES tsukikage.audio.debug) are set side by side
# by tsukikage-sink-check in-play; every log stays in WORK.
#
# usage: match_in_step.sh BUILD_DIR SOURCE_DIR SINK_CHECK [NET_DELAY]
# Environment: MATCH_RUNS ("loopback rtt150 stall"), MATCH_PACE (2500ms),
# MATCH_GAP (700ms, the server's floor), MATCH_LEAD (the server's default
# when unset), MATCH_OPPONENT (5: its strength), MATCH_STALL_MS (6000),
# MATCH_EXPECT (1; 0 only reports, for measuring a server without the
# pacing rule).
# Exit 77 (skipped) without root or where network namespaces cannot be
# made: the links need them.
set -euo pipefail

build="$(cd "$1" && pwd)"
source_dir="$(cd "$2" && pwd)"
sink_check="$3"
net_delay="${4:-}"
runs="${MATCH_RUNS-loopback rtt150 stall}"
pace="${MATCH_PACE:-2500ms}"
gap="${MATCH_GAP:-700ms}"
opponent="${MATCH_OPPONENT:-5}"
stall_ms="${MATCH_STALL_MS:-6000}"
expect="${MATCH_EXPECT:-1}"
lead_option=()
[ -n "${MATCH_LEAD:-}" ] && lead_option=(--lead "$MATCH_LEAD")
work="$build/match-in-step"
say() { echo "match-in-step: $*"; }
fail() {
  say "FAILED: $*"
  say "logs in $work"
  exit 1
}

if [ "$(id -u)" != 0 ]; then
  say "skipped: network namespaces need root"
  exit 77
fi
probe="tsk-step-probe-$$"
if ! ip netns add "$probe" 2>/dev/null; then
  say "skipped: network namespaces cannot be made here (ip netns add failed)"
  exit 77
fi
ip netns delete "$probe"
missing=()
for tool in Xvfb xdotool xwininfo ip iptables-legacy curl jq python3; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if ((${#missing[@]})); then
  say "missing ${missing[*]}: run scripts/setup"
  exit 1
fi
if [ ! -s "$build/demo-assets/freeOne/rcod44.mp3" ]; then
  (cd "$source_dir" && bash scripts/make-assets "$build/demo-assets") >/dev/null
fi
rm -rf "$work"
mkdir -p "$work/runtime"
chmod 700 "$work/runtime"
# No sound server of the machine's: the client plays into GStreamer's fake
# sink. What counts here is when it asks for each recording.
export XDG_RUNTIME_DIR="$work/runtime"
unset PULSE_SERVER

started=$(date +%s)
namespaces=()
pids=()
cleanup() {
  local i ns
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[$i]}" 2>/dev/null || true
    wait "${pids[$i]}" 2>/dev/null || true
  done
  for ns in "${namespaces[@]}"; do ip netns delete "$ns" 2>/dev/null || true; done
}
trap cleanup EXIT
trap 'exit 143' TERM INT

# A screen of our own, on a display number no other X server holds.
start_screen() {
  local n xvfb
  for n in $(seq 40 99); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp 2>>"$work/xvfb.log" &
    xvfb=$!
    pids+=("$xvfb")
    export DISPLAY=":$n"
    for _ in $(seq 50); do
      xdotool getdisplaygeometry >/dev/null 2>&1 && return 0
      kill -0 "$xvfb" 2>/dev/null || break
      sleep 0.1
    done
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  done
  return 1
}
start_screen || fail "Xvfb did not start"

free_port() {
  local port
  for port in $(seq 28200 2 28298); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null \
      && ! (exec 3<>"/dev/tcp/127.0.0.1/$((port + 1))") 2>/dev/null; then
      echo "$port"
      return
    fi
  done
  return 1
}

# run_in NAMESPACE COMMAND...: in the namespace, or here for "".
run_in() {
  local ns="$1"
  shift
  if [ -n "$ns" ]; then ip netns exec "$ns" "$@"; else "$@"; fi
}
# spawn NAMESPACE COMMAND...: the same in the background, its id in
# spawned. What plays the match runs at a raised priority: builds sharing
# the machine must not stall the client, as nothing else would on a
# player's desktop.
spawn() {
  local ns="$1"
  shift
  if [ -n "$ns" ]; then ip netns exec "$ns" nice -n -10 "$@" & else nice -n -10 "$@" & fi
  spawned=$!
  pids+=("$spawned")
}
stop_pid() { kill "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; }
wait_for() { # seconds command...
  local limit=$(($1 * 10))
  shift
  for _ in $(seq "$limit"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# The link between the server's and the client's namespaces with the round
# trip added: by tc netem, or by tsukikage-net-delay (always for a link that
# must stall: it holds packets on SIGUSR1).
delay_pid=""
link_up() { # round-trip-ms needs-stall
  local rtt="$1" half=$(($1 / 2)) ns
  server_ns="tsk-step-srv-$$"
  client_ns="tsk-step-cli-$$"
  ip netns add "$server_ns"
  namespaces+=("$server_ns")
  ip netns add "$client_ns"
  namespaces+=("$client_ns")
  ip link add tskstep0 netns "$server_ns" type veth peer name tskstep1 netns "$client_ns"
  ip -n "$server_ns" addr add 10.213.14.1/30 dev tskstep0
  ip -n "$client_ns" addr add 10.213.14.2/30 dev tskstep1
  for ns in "$server_ns" "$client_ns"; do ip -n "$ns" link set lo up; done
  ip -n "$server_ns" link set tskstep0 up
  ip -n "$client_ns" link set tskstep1 up
  if [ "$2" = 0 ] && ip netns exec "$server_ns" tc qdisc add dev tskstep0 root netem delay "${half}ms" 2>/dev/null \
    && ip netns exec "$client_ns" tc qdisc add dev tskstep1 root netem delay "${half}ms" 2>/dev/null; then
    say "round trip +${rtt} ms by tc netem"
    return 0
  fi
  [ -x "$net_delay" ] || fail "no tsukikage-net-delay built (libnetfilter-queue-dev): needed for a link without netem or one that stalls"
  ip netns exec "$client_ns" iptables-legacy -A OUTPUT -o tskstep1 -j NFQUEUE --queue-num 15
  ip netns exec "$client_ns" iptables-legacy -A INPUT -i tskstep1 -j NFQUEUE --queue-num 15
  spawn "$client_ns" "$net_delay" 15 "$half" "$stall_ms" >"$work/net-delay-$run.log" 2>&1
  delay_pid=$spawned
  sleep 0.3
  say "round trip +${rtt} ms by tsukikage-net-delay"
}

port=$(free_port) || fail "no free port pair from 28200"
admin_port=$((port + 1))

start_server() { # namespace listen database log
  spawn "$1" "$build/tsukikage-server" --listen "$2" --port "$port" --admin-port "$admin_port" \
    --root /karuta/ --group demo --database "$3" --assets "$build/demo-assets" \
    --open-before 20s --near-go 1s --pace "$pace" --gap "$gap" "${lead_option[@]}" \
    --opponent "ハヤブサ:$opponent" >"$4" 2>&1
  server_pid=$spawned
  database="$3"
  for _ in $(seq 100); do
    admin state >/dev/null 2>&1 && return 0
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$4" >&2
  fail "the server did not start"
}
admin() {
  run_in "$server_ns" "$build/tsukikage-server" admin --admin-port "$admin_port" \
    --secret-file "$database.console-secret" "$@" 2>/dev/null
}

# Registers an ASCII nickname as the client does (busy check, mark, one
# request per symbol, check, verdict, member counter, clearing) and writes
# the nickname record into the installation's state file.
register() { # namespace root folder nickname
  local ns="$1" root="$2" state="$3/120.rmt" name="$4" code="" i symbols="1234567890ABCDEFgh" p=0 number
  get() { run_in "$ns" curl -sf --max-time 5 "$root$1"; }
  for ((i = 0; i < ${#name}; i++)); do code+=$(printf 'gg%02X' "'${name:i:1}"); done
  [ "$(get nicka/busyin.dat)" != 1 ] || return 1
  get nicka/busyin.php >/dev/null
  for ((i = 0; i < ${#code}; i++)); do
    local rest="${symbols%%"${code:i:1}"*}"
    get "nicka/nick$((i + 1))/nick$(printf %02d $((${#rest} + 1))).php" >/dev/null
  done
  get nicka/checkirai.php >/dev/null
  for _ in $(seq 50); do
    [ "$(get nicka/checkirai.dat)" = 0 ] && break
    sleep 0.1
  done
  [ "$(get nicka/mbr.dat)" = 0 ] || return 1
  number=$(printf %05d $(($(get nicka/mbrnbr.dat) - 1)))
  for p in $(seq 40); do get "nicka/nick$p/nick00.php" >/dev/null; done
  get nicka/busyinclr.php >/dev/null
  printf '(%s)%s\\' "$number" "$code" | dd of="$state" bs=1 seek=799 conv=notrunc status=none
}

start_client() { # namespace folder host log
  spawn "$1" env TSUKIKAGE_APP_FOLDER="$2" TSUKIKAGE_TIME_URL="http://$3/cgi-bin/json" XDG_DATA_HOME="$2/data" \
    QT_QPA_PLATFORM=xcb QT_ENABLE_HIGHDPI_SCALING=0 QT_LOGGING_RULES="tsukikage.audio.debug=true" \
    "$build/tsukikage" >"$4" 2>&1
  client_pid=$spawned
}

# The client's main screen is up: a shown window named ツキカゲ as wide as
# the screen (the splash is smaller).
main_screen() {
  local id info
  for id in $(xdotool search --name '^ツキカゲ$' 2>/dev/null); do
    info="$(xwininfo -id "$id" 2>/dev/null)" || continue
    grep -q "Map State: IsViewable" <<<"$info" || continue
    [ "$(sed -n 's/^ *Width: *//p' <<<"$info")" = 1920 ] && return 0
  done
  return 1
}

# The counter of the card in play, from the server's log.
counter_at() { grep -c ' counter=' "$1" 2>/dev/null || true; }

results=()
failed=0
play_match() { # run
  local run="$1" rtt=0 stall=0 listen=127.0.0.1 host ns_server="" ns_client=""
  case "$run" in
    loopback) ;;
    rtt150) rtt=150 ;;
    stall) rtt=150 stall=1 ;;
    *) fail "unknown run $run" ;;
  esac
  server_ns=""
  if [ "$run" != loopback ]; then
    link_up "$rtt" "$stall"
    ns_server="$server_ns"
    ns_client="$client_ns"
    listen=10.213.14.1
  fi
  host="$listen:$port"
  local root="http://$host/karuta/" folder="$work/app-$run"
  local server_log="$work/$run-server.log" client_log="$work/$run-client.log"
  mkdir -p "$folder"
  cp -r "$build/demo-assets/イメージ" "$build/demo-assets/音声" "$folder/"
  "$build/tsukikage-prepare-state" --server-root "$root" --group demo "$folder/120.rmt" >/dev/null
  start_server "$ns_server" "$listen" "$work/$run-members.sqlite" "$server_log"
  register "$ns_client" "$root" "$folder" "Hikari" || fail "$run: the nickname was not registered"
  start_client "$ns_client" "$folder" "$host" "$client_log"
  # The session opens at once, its restart signal takes the waiting client
  # in; once it has entered, the start comes close.
  wait_for 60 main_screen || fail "$run: the client's main screen did not come up"
  sleep 1
  admin start 20 >/dev/null || fail "$run: the match could not be scheduled"
  entered() { [ "$(run_in "$ns_client" curl -sf --max-time 5 "${root}rmt01/count.dat" | cut -d, -f1)" -ge 1 ] 2>/dev/null; }
  wait_for 25 entered || fail "$run: the client did not join the match"
  admin start 3 >/dev/null || fail "$run: the match could not be rescheduled"
  local phase="" stall_from="" stall_to=""
  for _ in $(seq 3000); do
    if ((stall)) && [ -z "$stall_from" ] && (($(counter_at "$server_log") >= 12)); then
      # On the monotonic clock, as the server's and the client's logs.
      stall_from=$(python3 -c 'import time; print(f"{time.monotonic():.6f}")')
      kill -USR1 "$delay_pid"
      stall_to=$(python3 -c "print(f'{$stall_from + $stall_ms / 1000:.6f}')")
      say "$run: the link stalls for $stall_ms ms from t=$stall_from"
    fi
    phase="$(admin state | jq -r .phase 2>/dev/null || true)"
    [ "$phase" = ended ] || [ "$phase" = stopped ] && break
    kill -0 "$client_pid" 2>/dev/null || fail "$run: the client ended during the match"
    sleep 0.1
  done
  [ "$phase" = ended ] || fail "$run: the match did not end (phase $phase)"
  sleep 1
  stop_pid "$client_pid"
  stop_pid "$server_pid"
  [ -n "$delay_pid" ] && stop_pid "$delay_pid"
  delay_pid=""
  # No pause between two cards beyond the gap and the cap of 3 s after it
  # (and a little for the driver's wake-up on a loaded machine).
  local gap_ms
  gap_ms=$(python3 -c "import re; m=re.fullmatch(r'([0-9.]+)(ms|s)?', '$gap'); print(int(float(m[1]) * (1 if m[2] == 'ms' else 1000)))")
  local check=("$sink_check" in-play --server-log "$server_log" --client-log "$client_log"
    --most-pause-ms $((gap_ms + 3000 + 250)))
  [ -n "$stall_from" ] && check+=(--stall "$stall_from:$stall_to")
  local verdict=0
  "${check[@]}" >"$work/$run-cards.txt" || verdict=1
  say "$run: card by card"
  cat "$work/$run-cards.txt"
  results+=("$run: $(grep '^requested' "$work/$run-cards.txt")")
  for ns in $ns_server $ns_client; do ip netns delete "$ns" 2>/dev/null || true; done
  return $verdict
}

for run in $runs; do
  play_match "$run" || failed=1
done
say "took $(($(date +%s) - started)) s"
for line in "${results[@]}"; do say "$line"; done
if ((failed)); then
  ((expect)) || { say "measured only (MATCH_EXPECT=0): some cards were not asked for in play"; exit 0; }
  fail "a card's recording was not asked for while it was in play"
fi
say "every card in step"
