#!/usr/bin/env bash
# The Windows client under Wine plays a whole match against the Linux
# tsukikage-server on loopback, as a player on Windows would:
# - the installer (scripts/package-windows) run from the organiser's kit
#   folder into a fresh Wine prefix: the program with only its own DLLs and
#   plugins (no path into the toolchain), the kit copied into the player's
#   data folder, the program started from the Start-menu shortcut's target
#   and reaching the idle screen with the group's notice;
# - a nickname registered through the screen (xdotool under Xvfb);
# - the match: every card's reading started by the client while the card is
#   in play (the client's "play" beside the server's signal and end of that
#   card, on the machine's one monotonic clock, which Wine's is);
# - a card taken by a real click on its slot (where tsukikage-slot-geometry
#   says the client lays it out), and the server counting the take as the
#   player's;
# - the results: the client's own record of the match (each card's outcome,
#   its takes, rank and players) equal to what the server counted.
# Screenshots of the main screen, the match and the results in WORK.
#
# usage: endtoend.sh LINUX_BUILD INSTALLER WORK
#   LINUX_BUILD  build/ with tsukikage-server, tsukikage-prepare-state,
#                tests/tsukikage-slot-geometry (demo assets made if missing)
#   INSTALLER    dist/tsukikage-VERSION-windows-x64-setup.exe
set -euo pipefail

linux_build="$(cd "$1" && pwd)"
installer="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
work="$3"
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
say() { echo "windows-endtoend: $*"; }
started=$(date +%s)

for tool in wine wineserver Xvfb xdotool xwininfo curl jq python3 import; do
  command -v "$tool" >/dev/null || { say "missing $tool"; exit 1; }
done
if [ ! -s "$linux_build/demo-assets/freeOne/rcod44.mp3" ]; then
  (cd "$source_dir" && bash scripts/make-assets "$linux_build/demo-assets") >/dev/null
fi
rm -rf "$work"
mkdir -p "$work"
work="$(cd "$work" && pwd)"

export WINEPREFIX="$work/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM QT_QPA_FONTDIR

pids=()
cleanup() {
  local i
  wineserver -k 2>/dev/null || true
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[$i]}" 2>/dev/null || true
    wait "${pids[$i]}" 2>/dev/null || true
  done
}
trap cleanup EXIT
trap 'exit 143' TERM INT
fail() {
  say "FAILED: $*"
  import -window root "$work/failure.png" 2>/dev/null || true
  say "logs and screenshots in $work"
  exit 1
}

# A screen of our own, on a display number nobody holds.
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
read -r screen_w screen_h < <(xdotool getdisplaygeometry)

say "a fresh Wine prefix"
wine wineboot --init >"$work/wineboot.log" 2>&1 || fail "wineboot"
# The client's log: Wine hands no QT_ variable of Linux's environment to a
# Windows program, so these go into the prefix's own environment.
wine reg add 'HKCU\Environment' /v QT_FORCE_STDERR_LOGGING /t REG_SZ /d 1 /f >>"$work/wineboot.log" 2>&1
wine reg add 'HKCU\Environment' /v QT_LOGGING_RULES /t REG_SZ \
  /d "tsukikage.audio.debug=true;tsukikage.net.debug=true" /f >>"$work/wineboot.log" 2>&1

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
port=$(free_port) || fail "no free port pair from 28200"
admin_port=$((port + 1))
root="http://127.0.0.1:$port/karuta/"
database="$work/members.sqlite"
"$linux_build/tsukikage-server" --listen 127.0.0.1 --port "$port" --admin-port "$admin_port" \
  --root /karuta/ --group demo --database "$database" --assets "$linux_build/demo-assets" \
  --open-before 20s --near-go 1s --pace 3s --gap 1s --opponent ツバメ:1 \
  --notice "今夜の対戦は Windows の方もどうぞ。" >"$work/server.log" 2>&1 &
server_pid=$!
pids+=("$server_pid")
admin() {
  "$linux_build/tsukikage-server" admin --admin-port "$admin_port" --secret-file "$database.console-secret" "$@" 2>/dev/null
}
for _ in $(seq 100); do
  admin state >/dev/null 2>&1 && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
admin state >/dev/null 2>&1 || fail "the server did not start"

# The organiser's kit, as the Linux preparer makes it, with the installer
# put beside it.
kit="$work/kit"
mkdir -p "$kit"
cp -r "$linux_build/demo-assets/イメージ" "$linux_build/demo-assets/音声" "$kit/"
"$linux_build/tsukikage-prepare-state" --server-root "$root" --group demo "$kit/120.rmt" >/dev/null
cp "$installer" "$kit/"

say "installing from the kit folder"
wine "$kit/$(basename "$installer")" /S >"$work/install.log" 2>&1 || fail "the installer failed"
users="$WINEPREFIX/drive_c/users/$(whoami)"
shortcut="$users/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/ツキカゲ.lnk"
[ -f "$shortcut" ] || fail "no Start-menu entry"
[ -f "$users/AppData/Local/tsukikage/120.rmt" ] || fail "the kit did not reach the data folder"
# The shortcut's target: the path of a program in it.
target=$(python3 - "$shortcut" <<'PY'
import re, sys
data = open(sys.argv[1], 'rb').read()
found = [m.decode('utf-16-le') for m in re.findall(rb'(?:[A-Za-z]\x00:\x00\\\x00(?:[^\x00]\x00)+?\.\x00e\x00x\x00e\x00)', data)]
found += [m.decode('latin-1') for m in re.findall(rb'[A-Za-z]:\\[ -~]+?\.exe', data)]
print(found[0] if found else '')
PY
)
[ -n "$target" ] || fail "no program in the Start-menu entry"
say "the Start-menu entry starts $target"

say "starting the Windows client"
start_client() {
  wine "$target" >>"$work/client.log" 2>&1 &
  client_pid=$!
  pids+=("$client_pid")
}
start_client

wait_for() { # seconds command...
  local limit=$(($1 * 10))
  shift
  for _ in $(seq "$limit"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
# The main screen: the shown window as wide as the screen. Its corner, which
# Wine without a window manager may place a little below the screen's top,
# is where the clicks count from.
window_x=0
window_y=0
main_screen() {
  local id info w
  for id in $(xdotool search --name '^ツキカゲ$' 2>/dev/null); do
    info=$(xwininfo -id "$id" 2>/dev/null) || continue
    grep -q "Map State: IsViewable" <<<"$info" || continue
    w=$(sed -n 's/^ *Width: *//p' <<<"$info")
    if [ "$w" = "$screen_w" ]; then
      window_x=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")
      window_y=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")
      return 0
    fi
  done
  return 1
}
click() { xdotool mousemove $((window_x + $1)) $((window_y + $2)) click 1; }
click_twips() { click $((($1 + $3 / 2) / 15)) $((($2 + $4 / 2) / 15)); }

wait_for 120 main_screen || fail "the client's main screen did not come up"
sleep 2
main_screen
say "the main screen is up at $window_x,$window_y"
import -window root "$work/1-idle.png"
say "registering a nickname through the screen"
members() { [ "$(admin state | jq -r .members)" -ge 1 ] 2>/dev/null; }
for attempt in 1 2 3; do
  sleep $((attempt * 2))
  click_twips 13200 2040 2600 360 # お知らせを閉じる
  sleep 1
  click_twips 6900 10470 4500 510 # the nickname box
  xdotool key ctrl+a
  xdotool type --delay 80 "Tsukiko"
  sleep 0.5
  click_twips 11600 10470 1200 510 # 登録
  wait_for 20 members && break
  say "registration attempt $attempt did not arrive"
done
members || fail "the nickname was not registered"
sleep 2
import -window root "$work/2-registered.png"
# "ニックネーム登録が済みました。" waits for its OK: Enter, as a player would.
xdotool key Return
sleep 2
import -window root "$work/3-after-ok.png"

say "the match"
admin start 20 >/dev/null || fail "the match could not be scheduled"
entered() { [ "$(curl -sf --max-time 5 "${root}rmt01/count.dat" | cut -d, -f1)" -ge 1 ] 2>/dev/null; }
wait_for 40 entered || fail "the client did not join the match"
admin start 3 >/dev/null || fail "the match could not be rescheduled"

mapfile -t geometry < <("$linux_build/tests/tsukikage-slot-geometry" "$screen_w" "$screen_h")
slot_centre() { # slot → "x y"
  local line
  for line in "${geometry[@]}"; do
    read -r s x y <<<"$line"
    [ "$s" = "$1" ] && { echo "$x $y"; return 0; }
  done
  return 1
}
board=""
clicked=()
own_take=0
phase=""
shot_taken=0
for _ in $(seq 3000); do
  state=$(admin state || true)
  phase=$(jq -r .phase <<<"$state" 2>/dev/null || true)
  [ "$phase" = ended ] || [ "$phase" = stopped ] && break
  kill -0 "$client_pid" 2>/dev/null || fail "the client ended during the match"
  ordinal=$(jq -r .ordinal <<<"$state" 2>/dev/null || echo 0)
  card=$(jq -r .card <<<"$state" 2>/dev/null || echo 0)
  if ((own_take == 0)) && [ "$(jq '[.takes[] | select(.by == "player")] | length' <<<"$state")" -ge 1 ]; then
    own_take=1
    say "the player's click took a card"
  fi
  # From the third card on, until a click has taken one: a click on the
  # card in play, once per card, where the client shows it.
  if ((own_take == 0 && ordinal >= 3 && card > 0)) && [[ " ${clicked[*]} " != *" $card "* ]] \
    && ! jq -e --argjson c "$card" '.takes[] | select(.card == $c)' <<<"$state" >/dev/null; then
    [ -n "$board" ] || board=$(curl -sf --max-time 5 "${root}saikoro.txt" | tr -c '0-9' ' ')
    slot=0
    i=0
    for number in $board; do
      i=$((i + 1))
      [ "$number" = "$card" ] && slot=$i && break
    done
    if ((slot > 0)) && centre=$(slot_centre "$slot"); then
      sleep 0.4 # the card is on the client's board a moment after the counter moves
      read -r x y <<<"$centre"
      say "card $card (reading $ordinal) in slot $slot: a click at $x,$y"
      click "$x" "$y"
      clicked+=("$card")
      if ((shot_taken == 0)); then
        import -window root "$work/4-match.png"
        shot_taken=1
      fi
    fi
  fi
  sleep 0.1
done
[ "$phase" = ended ] || fail "the match did not end (phase $phase)"
admin state >"$work/final-state.json"
((own_take)) || fail "no click took a card (clicked ${clicked[*]:-none})"

# The results: the client shows them once it has the server's report, and
# keeps them in its record.
record=""
results_kept() {
  record=$(find "$WINEPREFIX/drive_c/users" -name record.sqlite -print -quit)
  [ -n "$record" ] && python3 - "$record" <<'PY' 2>/dev/null
import sqlite3, sys
row = sqlite3.connect(f'file:{sys.argv[1]}?mode=ro', uri=True).execute(
    'SELECT own_takes FROM matches ORDER BY id DESC LIMIT 1').fetchone()
sys.exit(0 if row and row[0] is not None else 1)
PY
}
wait_for 120 results_kept || fail "the client kept no results of the match"
sleep 2
import -window root "$work/5-results.png"
for part in "" -wal -shm; do
  [ ! -f "$record$part" ] || cp "$record$part" "$work/record.sqlite$part"
done
wineserver -k 2>/dev/null || true

say "checking the readings and the results"
python3 - "$work/server.log" "$work/client.log" "$work/final-state.json" "$work/record.sqlite" <<'PY' || fail "see above"
import json, re, sqlite3, sys, time
server_log, client_log, state_file, record_file = sys.argv[1:]
# Wine's steady clock is Linux's CLOCK_MONOTONIC_RAW, the server's is
# CLOCK_MONOTONIC; they part by the rate corrections of the system's time
# (a quarter of a second after two hours here), so the client's times are
# moved onto the server's clock.
raw_to_monotonic = time.clock_gettime(time.CLOCK_MONOTONIC) - time.clock_gettime(time.CLOCK_MONOTONIC_RAW)
stamp = re.compile(r't=(\d+\.\d+)')
signal, end = {}, {}
for line in open(server_log, encoding='utf-8', errors='replace'):
    m = stamp.search(line)
    c = re.search(r'\bcard=(\d+)', line)
    s = re.search(r'\bsignal=(\S+)', line)
    if not (m and c and s):
        continue
    card, at = int(c.group(1)), float(m.group(1))
    if s.group(1) == 'no':
        end.setdefault(card, at)
    else:
        signal.setdefault(card, (at, s.group(1)))
plays = []
for line in open(client_log, encoding='utf-8', errors='replace'):
    m = re.search(r't=(\d+\.\d+) play (\S+)', line)
    if m:
        plays.append((float(m.group(1)) + raw_to_monotonic, m.group(2).rsplit('/', 1)[-1]))
problems = []
if len(signal) != 44:
    problems.append(f'the server signalled {len(signal)} cards, not 44')
for card, (at, code) in sorted(signal.items()):
    name = 'rcod.mp3' if code == '1' else f'rcod{code}.mp3'
    until = end.get(card, float('inf'))
    if not any(at <= t <= until and f == name for t, f in plays):
        problems.append(f'card {card}: no play of {name} between its signal ({at:.3f}) and its end ({until:.3f})')
print(f'readings: {len(signal) - len([p for p in problems if p.startswith("card")])} of {len(signal)} started '
      f'while in play (the client\'s clock moved by {raw_to_monotonic * 1000:.0f} ms)')

state = json.load(open(state_file))
takes = {t['card']: t['by'] for t in state['takes']}
db = sqlite3.connect(record_file)
match = db.execute('SELECT id, own_takes, rank, players, end FROM matches ORDER BY id DESC LIMIT 1').fetchone()
if not match:
    problems.append('no match in the record')
else:
    mid, own_takes, rank, players, ended = match
    cards = dict(db.execute('SELECT card, outcome FROM cards WHERE match_id = ?', (mid,)).fetchall())
    if len(cards) != 44:
        problems.append(f'the record has {len(cards)} cards, not 44')
    for card, outcome in sorted(cards.items()):
        by = takes.get(card)
        expected = 'own' if by == 'player' else 'other' if by else 'nobody'
        if outcome != expected:
            problems.append(f'card {card}: the client recorded {outcome}, the server {by or "no take"}')
    server_own = sum(1 for by in takes.values() if by == 'player')
    rows = sorted((r['cards'] for r in state['report']), reverse=True)
    server_rank = 1 + sum(1 for n in rows if n > server_own)
    print(f'results: the client {own_takes} takes, rank {rank} of {players} ({ended}); '
          f'the server {server_own} takes, rank {server_rank} of {len(rows)}; '
          f'the report {[(r["label"], r["cards"]) for r in state["report"]]}')
    if (own_takes, rank, players) != (server_own, server_rank, len(rows)):
        problems.append('the results differ')
for p in problems:
    print('  ' + p)
sys.exit(1 if problems else 0)
PY
say "passed in $(($(date +%s) - started)) s"
