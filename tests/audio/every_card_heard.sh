#!/usr/bin/env bash
# Every card is heard: the real client (build/tsukikage) plays whole matches
# against the real tsukikage-server with the generated recordings, its sound
# going to an audio sink of the test's own, and for every card the sound at
# the sink must start within a bound after the card's reading signal and
# before the next card's.
#
# - A PulseAudio daemon of its own (own runtime folder, no system daemon)
#   with a null sink; parec records the sink's monitor and
#   tsukikage-sink-check sets its sound levels on the machine's monotonic
#   clock, the one the server's log and the client's audio log use.
# - One nickname registered through the screen under Xvfb (xdotool), as a
#   newcomer does; the later installations carry that registration over.
# - A match on loopback, then one per added round trip (HEARD_DELAYS, in
#   milliseconds): the server in one network namespace, the client in
#   another, joined by a veth pair, the delay on that link only (tc netem
#   where the kernel has it, else tsukikage-net-delay on NFQUEUE in the
#   client's namespace: half the round trip each way). The namespaces go
#   away at the end, also on failure.
# - A failure names the silent cards; every log stays in WORK.
#
# usage: every_card_heard.sh BUILD_DIR SOURCE_DIR SINK_CHECK [NET_DELAY]
# Environment: HEARD_DELAYS ("50 150"), HEARD_PACE (3s), HEARD_GAP
# (1500ms), HEARD_BOUND_MS (1500), HEARD_LEAD (the server's default when unset).
# Exit 77 (skipped) without root: the namespaces need it.
set -euo pipefail

build="$(cd "$1" && pwd)"
source_dir="$(cd "$2" && pwd)"
sink_check="$3"
net_delay="${4:-}"
delays="${HEARD_DELAYS-50 150}"
# A slow opponent at a pace long enough that no card is taken before its
# reading can sound over a 150 ms round trip (about 0.8 s after the signal):
# at 1.2 s and strength 3 a card now and then went before its first sound.
pace="${HEARD_PACE:-3s}"
gap="${HEARD_GAP:-1500ms}"
bound_ms="${HEARD_BOUND_MS:-1500}"
lead_option=()
[ -n "${HEARD_LEAD:-}" ] && lead_option=(--lead "$HEARD_LEAD")
work="$build/every-card-heard"
say() { echo "every-card-heard: $*"; }

if [ "$(id -u)" != 0 ]; then
  say "skipped: network namespaces need root"
  exit 77
fi
missing=()
for tool in pulseaudio pactl parec Xvfb xdotool xwininfo ip iptables-legacy curl jq; do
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
mkdir -p "$work"

started=$(date +%s)
namespaces=()
pids=()
cleanup() {
  local i ns
  # Last started first: the clients before the screen and the sound server.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[$i]}" 2>/dev/null || true
    wait "${pids[$i]}" 2>/dev/null || true
  done
  for ns in "${namespaces[@]}"; do ip netns delete "$ns" 2>/dev/null || true; done
}
trap cleanup EXIT
trap 'exit 143' TERM INT # a stopped test cleans up too
fail() {
  say "FAILED: $*"
  say "logs in $work"
  exit 1
}

# A screen of our own for the client (registration is typed into it), on a
# display number that no other X server holds (no lock, no socket), taken
# by number: a server started with -displayfd takes the lowest free number
# without a lock file, and two of them (another program's and ours) were
# seen to share display 0, one losing its socket. The screen must answer
# before it is used.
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
    say "screen :$n does not answer; another one"
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  done
  return 1
}
start_screen || fail "Xvfb did not start"

# ------------------------------------------------------------ audio sink
runtime="$work/runtime"
mkdir -p "$runtime" "$work/home"
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
export PULSE_SERVER="unix:$runtime/pulse.sock"
# Clients use this daemon or none: never one they start themselves.
echo "autospawn = no" >"$work/client.conf"
export PULSE_CLIENTCONFIG="$work/client.conf"
HOME="$work/home" nice -n -10 pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
  --log-target=file:"$work/pulseaudio.log" \
  -L "module-native-protocol-unix auth-anonymous=1 socket=$runtime/pulse.sock" \
  -L "module-null-sink sink_name=reading" &
pids+=($!)
sink=1
for _ in $(seq 50); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.1
done
if ! pactl info >/dev/null 2>&1; then
  # A machine that cannot host an audio server: the client then plays into
  # GStreamer's fake sink, and the player's position stands in for sound.
  say "no audio server could be started (see pulseaudio.log): judging by the player's position"
  sink=0
  unset PULSE_SERVER
fi

# --------------------------------------------------------- installations
free_port() {
  local port
  for port in $(seq 28080 2 28198); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null \
      && ! (exec 3<>"/dev/tcp/127.0.0.1/$((port + 1))") 2>/dev/null; then
      echo "$port"
      return
    fi
  done
  return 1
}
port=$(free_port) || fail "no free port pair from 28080"
admin_port=$((port + 1))
database="$work/members.sqlite"

# An installation folder for a server root: state file, pictures, local readings.
install_for() { # folder root
  rm -rf "$1"
  mkdir -p "$1"
  cp -r "$build/demo-assets/イメージ" "$build/demo-assets/音声" "$1/"
  "$build/tsukikage-prepare-state" --server-root "$2" --group demo "$1/120.rmt" >/dev/null
}

# run_in NAMESPACE COMMAND...: in the namespace, or here for "".
run_in() {
  local ns="$1"
  shift
  if [ -n "$ns" ]; then ip netns exec "$ns" "$@"; else "$@"; fi
}
# spawn NAMESPACE COMMAND...: the same in the background; its process id
# (ip netns exec and nice become the command) in spawned, to be stopped at
# the end. What plays the match runs at a raised priority: builds sharing
# the machine must not stall the client for longer than a card's lead, as
# nothing else would on a player's desktop.
spawn() {
  local ns="$1"
  shift
  if [ -n "$ns" ]; then ip netns exec "$ns" nice -n -10 "$@" & else nice -n -10 "$@" & fi
  spawned=$!
  pids+=("$spawned")
}

start_server() { # namespace listen log
  spawn "$1" "$build/tsukikage-server" --listen "$2" --port "$port" --admin-port "$admin_port" \
    --root /karuta/ --group demo --database "$database" --assets "$build/demo-assets" \
    --open-before 20s --near-go 1s --pace "$pace" --gap "$gap" "${lead_option[@]}" \
    --opponent ツバメ:1 >"$3" 2>&1
  server_pid=$spawned
  server_ns="$1"
  for _ in $(seq 100); do
    admin state >/dev/null 2>&1 && return 0
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$3" >&2
  fail "the server did not start"
}
# An admin command through the server's own client, with the console secret
# the server keeps beside its database.
admin() {
  run_in "$server_ns" "$build/tsukikage-server" admin --admin-port "$admin_port" \
    --secret-file "$database.console-secret" "$@" 2>/dev/null
}
stop_pid() { kill "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; }

start_client() { # namespace folder root log
  local host
  host="$(sed -E 's|^http://([^/]+)/.*|\1|' <<<"$3")"
  # The player's data folder (the record) beside the installation, not in
  # the home folder of whoever runs the test.
  spawn "$1" env TSUKIKAGE_APP_FOLDER="$2" TSUKIKAGE_TIME_URL="http://$host/cgi-bin/json" XDG_DATA_HOME="$2/data" \
    QT_QPA_PLATFORM=xcb QT_ENABLE_HIGHDPI_SCALING=0 QT_LOGGING_RULES="tsukikage.audio.debug=true;tsukikage.net.debug=true" \
    "$build/tsukikage" >"$4" 2>&1
  client_pid=$spawned
}

# The shown window of the client whose width is in a range: "X Y W H".
find_window() { # min_w max_w xdotool-search-arguments...
  local min_w="$1" max_w="$2" id info w
  shift 2
  for id in $(xdotool search "$@" 2>/dev/null); do
    info="$(xwininfo -id "$id" 2>/dev/null)" || continue
    grep -q "Map State: IsViewable" <<<"$info" || continue
    w=$(sed -n 's/^ *Width: *//p' <<<"$info")
    if ((w >= min_w && w <= max_w)); then
      echo "$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info") $(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")"
      return 0
    fi
  done
  return 1
}
wait_for() { # seconds command...
  local limit=$(($1 * 10))
  shift
  for _ in $(seq "$limit"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
read -r screen_w _ < <(xdotool getdisplaygeometry)
main_screen() { find_window "$screen_w" "$screen_w" --name '^ツキカゲ$' >/dev/null; }
click() { xdotool mousemove "$1" "$2" click 1; }
# Centre of a control at (left, top, width, height) twips on the main screen.
click_twips() { click $((($1 + $3 / 2) / 15)) $((($2 + $4 / 2) / 15)); }

# ----------------------------------------------- registration (once)
say "registering a nickname through the screen"
registered_app="$work/registered"
install_for "$registered_app" "http://127.0.0.1:$port/karuta/"
start_server "" 127.0.0.1 "$work/registration-server.log"
start_client "" "$registered_app" "http://127.0.0.1:$port/karuta/" "$work/registration-client.log"
wait_for 60 main_screen || fail "the client's main screen did not come up"
members() { [ "$(admin state | jq -r .members)" -ge 1 ] 2>/dev/null; }
# Close the notice, type the nickname, press 登録; on a busy machine a click
# may come before the screen is ready for it: then once more.
for attempt in 1 2 3; do
  sleep $((attempt * 2))
  click_twips 13200 2040 2600 360 # お知らせを閉じる
  sleep 1
  click_twips 6900 10470 4500 510 # the nickname box
  xdotool key ctrl+a
  xdotool type --delay 60 "つきこ"
  sleep 0.5
  click_twips 11600 10470 1200 510 # 登録
  wait_for 15 members && break
  say "registration attempt $attempt did not arrive"
done
members || fail "the nickname was not registered"
sleep 1
stop_pid "$client_pid"
stop_pid "$server_pid"

# ------------------------------------------------------------- matches
# Carries the registered nickname record (bytes 800-854 of 120.rmt, written
# by the client at registration) into a fresh installation for another root.
carry_registration() { # folder
  dd if="$registered_app/120.rmt" of="$1/120.rmt" bs=1 skip=799 seek=799 count=55 conv=notrunc status=none
}

# The link between the server's and the client's namespaces, with the
# round trip added on it.
link_up() { # delay_ms
  local rtt="$1" half=$(($1 / 2))
  server_ns="tsk-heard-srv-$$"
  client_ns="tsk-heard-cli-$$"
  ip netns add "$server_ns"
  namespaces+=("$server_ns")
  ip netns add "$client_ns"
  namespaces+=("$client_ns")
  ip link add tskheard0 netns "$server_ns" type veth peer name tskheard1 netns "$client_ns"
  ip -n "$server_ns" addr add 10.213.13.1/30 dev tskheard0
  ip -n "$client_ns" addr add 10.213.13.2/30 dev tskheard1
  for ns in "$server_ns" "$client_ns"; do
    ip -n "$ns" link set lo up
  done
  ip -n "$server_ns" link set tskheard0 up
  ip -n "$client_ns" link set tskheard1 up
  if ((rtt == 0)); then return 0; fi
  if ip netns exec "$server_ns" tc qdisc add dev tskheard0 root netem delay "${half}ms" 2>/dev/null \
    && ip netns exec "$client_ns" tc qdisc add dev tskheard1 root netem delay "${half}ms" 2>/dev/null; then
    say "round trip +${rtt} ms by tc netem"
  else
    [ -x "$net_delay" ] || fail "no netem in this kernel and no tsukikage-net-delay built (libnetfilter-queue-dev)"
    ip netns exec "$client_ns" iptables-legacy -A OUTPUT -o tskheard1 -j NFQUEUE --queue-num 13
    ip netns exec "$client_ns" iptables-legacy -A INPUT -i tskheard1 -j NFQUEUE --queue-num 13
    spawn "$client_ns" "$net_delay" 13 "$half" >"$work/net-delay-$rtt.log" 2>&1
    delay_pid=$spawned
    sleep 0.3
    say "round trip +${rtt} ms by tsukikage-net-delay (no netem in this kernel)"
  fi
}

# The link's round trip as the client meets it: a new connection (one round
# trip) and one request on it (another).
measure_link() {
  ip netns exec "$client_ns" curl -s -o /dev/null --max-time 5 \
    -w 'connect %{time_connect} s, connect and answer %{time_total} s' "http://10.213.13.1:$port/cgi-bin/json" \
    || echo "no answer"
}

results=()
delay_pid=""
play_match() { # delay_ms ("" for loopback)
  local delay="$1" name root folder ns_server="" ns_client="" listen=127.0.0.1 host=127.0.0.1
  name="loopback"
  if [ -n "$delay" ]; then
    name="rtt-$delay"
    link_up "$delay"
    ns_server="$server_ns"
    ns_client="$client_ns"
    listen=10.213.13.1
    host=10.213.13.1
  fi
  server_ns="$ns_server"
  root="http://$host:$port/karuta/"
  folder="$work/app-$name"
  install_for "$folder" "$root"
  carry_registration "$folder"
  local server_log="$work/$name-server.log" client_log="$work/$name-client.log" levels="$work/$name-levels.txt"
  start_server "$ns_server" "$listen" "$server_log"
  [ -n "$delay" ] && say "$name: $(measure_link)"
  local recorder="" meter=""
  if ((sink)); then
    rm -f "$work/pcm"
    mkfifo "$work/pcm"
    nice -n -10 "$sink_check" record 8000 "$levels" <"$work/pcm" &
    meter=$!
    pids+=("$meter")
    nice -n -10 parec -d reading.monitor --raw --format=s16le --channels=1 --rate=8000 --latency-msec=10 >"$work/pcm" &
    recorder=$!
    pids+=("$recorder")
  fi
  start_client "$ns_client" "$folder" "$root" "$client_log"
  wait_for 60 main_screen || fail "$name: the client's main screen did not come up"
  sleep 1
  # The session opens at once; its restart signal takes the waiting client
  # in. Once the client has entered (the participant counter), the start
  # comes close: a slow link's join must not miss the first cards. The
  # first card comes the server's usual 3 s after "go", the time a client
  # has to lay out its board.
  admin start 20 >/dev/null || fail "$name: the match could not be scheduled"
  entered() { [ "$(run_in "$server_ns" curl -sf --max-time 5 "${root}rmt01/count.dat" | cut -d, -f1)" -ge 1 ] 2>/dev/null; }
  wait_for 20 entered || fail "$name: the client did not join the match"
  admin start 3 >/dev/null || fail "$name: the match could not be rescheduled"
  local phase=""
  for _ in $(seq 2400); do
    phase="$(admin state | jq -r .phase 2>/dev/null || true)"
    [ "$phase" = ended ] || [ "$phase" = stopped ] && break
    kill -0 "$client_pid" 2>/dev/null || fail "$name: the client ended during the match"
    sleep 0.1
  done
  [ "$phase" = ended ] || fail "$name: the match did not end (phase $phase)"
  sleep 1
  stop_pid "$client_pid"
  stop_pid "$server_pid"
  if [ -n "$recorder" ]; then
    stop_pid "$recorder"
    wait "$meter" 2>/dev/null || true
  fi
  say "$name: the match as the player heard it"
  local check=("$sink_check" check --server-log "$server_log" --client-log "$client_log" --bound-ms "$bound_ms")
  ((sink)) && check+=(--levels "$levels")
  local verdict=0
  "${check[@]}" >"$work/$name-cards.txt" || verdict=1
  cat "$work/$name-cards.txt"
  results+=("$name: $(grep '^heard' "$work/$name-cards.txt")")
  if [ -n "$delay_pid" ]; then stop_pid "$delay_pid"; fi
  delay_pid=""
  for ns in $ns_server $ns_client; do ip netns delete "$ns" 2>/dev/null || true; done
  return $verdict
}

failed=0
play_match "" || failed=1
for delay in $delays; do
  play_match "$delay" || failed=1
done
say "took $(($(date +%s) - started)) s"
for line in "${results[@]}"; do say "$line"; done
if ((failed)); then fail "some cards were not heard"; fi
say "every card heard"
