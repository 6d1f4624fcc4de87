#!/usr/bin/env bash
# Installs the two packages that build.sh made on this machine with dpkg,
# checks what they put in place (dpkg -L, the system user, the data folder,
# the settings, the enabled service), runs the installed programs (the
# server as the single unit and as one group's template unit start it), removes
# and purges them, and checks that the machine is as it was: the same
# packages, users and groups, nothing of ours left behind.
#
# usage: install.sh PACKAGE_DIR
# Exit 77 (skipped) when not root, without dpkg, or when either package or
# the server's user is already there (the test must not take them away).
set -uo pipefail
packages=$1

if [ "$(id -u)" != 0 ]; then
  echo "SKIP: installing packages needs root"
  exit 77
fi
for tool in dpkg dpkg-query runuser; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not available"
    exit 77
  fi
done
for package in tsukikage tsukikage-server; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -qv "not-installed"; then
    echo "SKIP: $package is installed on this machine already"
    exit 77
  fi
done
if getent passwd tsukikage-server >/dev/null || getent group tsukikage-server >/dev/null; then
  echo "SKIP: a tsukikage-server user or group exists already"
  exit 77
fi

arch=$(dpkg --print-architecture)
client=$(ls "$packages"/tsukikage_*_"$arch".deb 2>/dev/null)
server=$(ls "$packages"/tsukikage-server_*_"$arch".deb 2>/dev/null)
if [ -z "$client" ] || [ -z "$server" ]; then
  echo "FAIL: no packages in $packages (the package_build test makes them)"
  exit 1
fi

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

work=$(mktemp -d)
snapshot() { # the state this test must leave as it found it
  dpkg-query -W -f='${db:Status-Abbrev} ${Package} ${Version}\n' | awk '$1 != "un"' | sort
  getent passwd | sort
  getent group | sort
  ls -a /etc/default /var/lib /etc/systemd/system/multi-user.target.wants 2>/dev/null
  ls -a /var/lib/systemd/deb-systemd-helper-enabled /var/lib/systemd/deb-systemd-helper-masked \
    /var/lib/systemd/deb-systemd-helper-enabled/multi-user.target.wants 2>/dev/null
}
snapshot >"$work/before"
# Also after a failure, and whatever a faulty package left: none of this
# was here before the test (it skips otherwise).
cleanup() {
  dpkg --purge tsukikage tsukikage-server >/dev/null 2>&1
  if getent passwd tsukikage-server >/dev/null; then userdel tsukikage-server; fi
  if getent group tsukikage-server >/dev/null; then groupdel tsukikage-server; fi
  rm -rf /var/lib/tsukikage-server /etc/default/tsukikage-server /etc/tsukikage-server \
    /etc/systemd/system/multi-user.target.wants/tsukikage-server.service \
    /var/lib/systemd/deb-systemd-helper-enabled/tsukikage-server.service.dsh-also \
    /var/lib/systemd/deb-systemd-helper-enabled/multi-user.target.wants/tsukikage-server.service \
    /var/lib/systemd/deb-systemd-helper-masked/tsukikage-server.service
  rm -rf "$work"
}
trap cleanup EXIT

if ! dpkg -i "$client" "$server" >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  echo "FAIL: dpkg -i (are the dependencies installed? bash scripts/setup installs them)"
  exit 1
fi
for package in tsukikage tsukikage-server; do
  status=$(dpkg-query -W -f='${Status}' "$package")
  [ "$status" = "install ok installed" ] || fail "$package: $status"
done

dpkg -L tsukikage >"$work/client.list"
dpkg -L tsukikage-server >"$work/server.list"
for path in /usr/bin/tsukikage /usr/bin/tsukikage-prepare-state /usr/share/applications/tsukikage.desktop \
  /usr/share/icons/hicolor/48x48/apps/tsukikage.png /usr/share/icons/hicolor/128x128/apps/tsukikage.png \
  /usr/share/icons/hicolor/256x256/apps/tsukikage.png; do
  grep -qxF "$path" "$work/client.list" && [ -f "$path" ] || fail "tsukikage: $path not installed"
done
for path in /usr/bin/tsukikage-server /usr/lib/systemd/system/tsukikage-server.service \
  /usr/share/tsukikage-server/content/cards.txt; do
  grep -qxF "$path" "$work/server.list" && [ -f "$path" ] || fail "tsukikage-server: $path not installed"
done

# What postinst made: an unprivileged system user without a login, its
# private data folder, the settings, the service enabled.
IFS=: read -r _ _ uid _ _ home shell < <(getent passwd tsukikage-server)
if [ -z "${uid:-}" ]; then
  fail "no user tsukikage-server"
else
  ((uid > 0 && uid < 1000)) || fail "tsukikage-server is not a system user (uid $uid)"
  [ "$shell" = /usr/sbin/nologin ] || fail "tsukikage-server has the shell $shell"
  [ "$home" = /var/lib/tsukikage-server ] || fail "tsukikage-server's home is $home"
fi
[ "$(stat -c '%U:%G %a' /var/lib/tsukikage-server 2>&1)" = "tsukikage-server:tsukikage-server 750" ] ||
  fail "/var/lib/tsukikage-server: $(stat -c '%U:%G %a' /var/lib/tsukikage-server 2>&1)"
[ -f /etc/default/tsukikage-server ] || fail "no /etc/default/tsukikage-server"
[ -d /etc/tsukikage-server ] || fail "no /etc/tsukikage-server for the groups' settings"
[ -L /etc/systemd/system/multi-user.target.wants/tsukikage-server.service ] || fail "the service is not enabled"

# The installed server, started as the unit starts it, as its user, on a
# free port: it finds its cards and keeps its members under /var/lib.
unit=/usr/lib/systemd/system/tsukikage-server.service
read -ra command <<<"$(sed -n 's/^ExecStart=//p' "$unit" | sed 's/\$TSUKIKAGE_SERVER_OPTIONS/--port 0 --root \/karuta\//')"
runuser -u tsukikage-server -- "${command[@]}" >"$work/server.out" 2>&1 &
server_pid=$!
root=""
for _ in $(seq 100); do
  root=$(sed -n 's/^tsukikage-server: server root //p' "$work/server.out")
  [ -n "$root" ] && break
  sleep 0.1
done
if [ -z "$root" ]; then
  cat "$work/server.out"
  fail "the installed server did not start"
else
  [ "$(stat -c %U /var/lib/tsukikage-server/members.sqlite 2>&1)" = tsukikage-server ] ||
    fail "members.sqlite: $(stat -c %U /var/lib/tsukikage-server/members.sqlite 2>&1)"
  # The players' port answers the group's weekdays (a plain HTTP GET on loopback).
  port=$(sed 's|http://127.0.0.1:\([0-9]*\)/.*|\1|' <<<"$root")
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf 'GET /karuta/serial/demo/youbi.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' >&3
  answer=$(timeout 10 cat <&3)
  exec 3<&-
  [[ $answer == *$'\r\n\r\n1234567'* ]] || fail "the installed server answered: $answer"
fi
kill "$server_pid" 2>/dev/null
wait "$server_pid" 2>/dev/null

# The daily backup, as its unit runs it: a copy of the database beside it.
backup_unit=/usr/lib/systemd/system/tsukikage-server-backup.service
read -ra command <<<"$(sed -n 's/^ExecStart=//p' "$backup_unit")"
runuser -u tsukikage-server -- "${command[@]}" >"$work/backup.out" 2>&1 || { cat "$work/backup.out"; fail "the backup unit's command"; }
copy=$(ls /var/lib/tsukikage-server/backups/members-*.sqlite 2>/dev/null | head -1)
[ -n "$copy" ] && [ "$(stat -c %U "$copy")" = tsukikage-server ] || fail "no backup in /var/lib/tsukikage-server/backups"
[ "$(head -c 15 "$copy")" = "SQLite format 3" ] || fail "the backup is no SQLite file"

# One group's server as tsukikage-server@hanami starts it (the folder that
# systemd's StateDirectory= would make, made here): its root is the group's,
# its members in the group's own folder.
install -d -o tsukikage-server -g tsukikage-server -m 0750 /var/lib/tsukikage-server/hanami
template=/usr/lib/systemd/system/tsukikage-server@.service
read -ra command <<<"$(sed -n 's/^ExecStart=//p' "$template" | sed 's/%i/hanami/g; s/\$TSUKIKAGE_SERVER_OPTIONS/--port 0/')"
runuser -u tsukikage-server -- "${command[@]}" >"$work/group.out" 2>&1 &
server_pid=$!
root=""
for _ in $(seq 100); do
  root=$(sed -n 's/^tsukikage-server: server root //p' "$work/group.out")
  [ -n "$root" ] && break
  sleep 0.1
done
kill "$server_pid" 2>/dev/null
wait "$server_pid" 2>/dev/null
if [[ $root != http://127.0.0.1:*/hanami/ ]]; then
  cat "$work/group.out"
  fail "the group's server did not start on its root: '$root'"
fi
[ "$(stat -c %U /var/lib/tsukikage-server/hanami/members.sqlite 2>&1)" = tsukikage-server ] ||
  fail "hanami's members.sqlite: $(stat -c %U /var/lib/tsukikage-server/hanami/members.sqlite 2>&1)"

# The installed client and preparer run (the client only as far as --help:
# without a kit it would wait for its message to be read).
QT_QPA_PLATFORM=offscreen /usr/bin/tsukikage --help >"$work/help.out" 2>&1 || fail "tsukikage --help"
grep -q -- --folder "$work/help.out" || fail "tsukikage --help: $(cat "$work/help.out")"
if [ -d /usr/share/tsukikage-server/demo-assets/イメージ ]; then
  # With the server's demo assets installed, a kit needs no folders given.
  /usr/bin/tsukikage-prepare-state --kit "$work/kit" --server-root http://127.0.0.1:8080/karuta/ --group demo \
    || fail "tsukikage-prepare-state --kit with the installed demo assets"
  [ -f "$work/kit/イメージ/1.jpg" ] && [ -f "$work/kit/音声/b1.mp3" ] || fail "the kit lacks the demo assets"
else
  /usr/bin/tsukikage-prepare-state --server-root http://127.0.0.1:8080/karuta/ --group demo "$work/120.rmt" \
    || fail "tsukikage-prepare-state"
fi

# Removed: programs gone, the members and settings kept for a reinstall.
dpkg -r tsukikage tsukikage-server >"$work/remove.log" 2>&1 || { cat "$work/remove.log"; fail "dpkg -r"; }
for path in /usr/bin/tsukikage /usr/bin/tsukikage-server /usr/share/applications/tsukikage.desktop; do
  [ ! -e "$path" ] || fail "$path is left after dpkg -r"
done
[ -f /var/lib/tsukikage-server/members.sqlite ] || fail "dpkg -r took the members' database"
getent passwd tsukikage-server >/dev/null || fail "dpkg -r took the user"

# Purged: nothing of either package is left.
dpkg --purge tsukikage tsukikage-server >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "dpkg --purge"; }
while read -r path; do
  [ -f "$path" ] && fail "$path is left after the purge"
done < <(cat "$work/client.list" "$work/server.list")
for path in /var/lib/tsukikage-server /etc/default/tsukikage-server /etc/tsukikage-server \
  /etc/systemd/system/multi-user.target.wants/tsukikage-server.service \
  /var/lib/systemd/deb-systemd-helper-enabled/tsukikage-server.service.dsh-also \
  /var/lib/systemd/deb-systemd-helper-enabled/multi-user.target.wants/tsukikage-server.service \
  /var/lib/systemd/deb-systemd-helper-masked/tsukikage-server.service; do
  [ ! -e "$path" ] && [ ! -L "$path" ] || fail "$path is left after the purge"
done
snapshot >"$work/after"
if ! diff "$work/before" "$work/after"; then
  fail "the machine is not as it was before the test"
fi

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "installed, checked, removed and purged"
