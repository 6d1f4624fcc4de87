#!/usr/bin/env bash
# Builds the two Debian packages from this build tree with CPack and checks
# them without installing them: the file lists (programs, desktop entry,
# icons, unit, content), the dependencies dpkg-shlibdeps found next to the
# ones listed by hand, the maintainer scripts and what the unit and the
# desktop entry point at.
#
# usage: build.sh CPACK BUILD_DIR OUT_DIR
# Exit 77 (skipped) where the Debian packaging tools are missing.
set -uo pipefail
cpack=$1
build=$(realpath "$2")
out=$(realpath -m "$3")

for tool in dpkg-deb dpkg-shlibdeps file readelf; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

rm -rf "$out"
mkdir -p "$out"
began=$(date +%s%N)
if ! "$cpack" --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log"
  echo "FAIL: cpack"
  exit 1
fi
echo "cpack took $((($(date +%s%N) - began) / 1000000)) ms"

arch=$(dpkg --print-architecture)
client=$(ls "$out"/tsukikage_*_"$arch".deb 2>/dev/null)
server=$(ls "$out"/tsukikage-server_*_"$arch".deb 2>/dev/null)
if [ -z "$client" ] || [ -z "$server" ]; then
  ls -l "$out"
  echo "FAIL: expected tsukikage_*_$arch.deb and tsukikage-server_*_$arch.deb"
  exit 1
fi
ls -l "$client" "$server"

files() { dpkg-deb --fsys-tarfile "$1" | tar -t | sed 's|^\./|/|'; }
files "$client" >"$out/client.files"
files "$server" >"$out/server.files"

expect_file() { # LIST PATH
  grep -qxF "$2" "$1" || fail "$(basename "$1" .files) lacks $2"
}
refuse_file() {
  ! grep -qxF "$2" "$1" || fail "$(basename "$1" .files) should not hold $2"
}

for path in /usr/bin/tsukikage /usr/bin/tsukikage-prepare-state /usr/share/applications/tsukikage.desktop \
  /usr/share/icons/hicolor/48x48/apps/tsukikage.png /usr/share/icons/hicolor/128x128/apps/tsukikage.png \
  /usr/share/icons/hicolor/256x256/apps/tsukikage.png; do
  expect_file "$out/client.files" "$path"
done
for path in /usr/bin/tsukikage-server /usr/lib/systemd/system/tsukikage-server.service \
  /usr/lib/systemd/system/tsukikage-server@.service /usr/share/tsukikage-server/content/cards.txt \
  /usr/share/tsukikage-server/tsukikage-server.default /usr/share/tsukikage-server/tsukikage-server-group.conf \
  /usr/share/tsukikage-server/nginx/tsukikage; do
  expect_file "$out/server.files" "$path"
done
refuse_file "$out/client.files" /usr/bin/tsukikage-server
refuse_file "$out/server.files" /usr/bin/tsukikage
# Test and build helpers stay out of both.
for list in "$out/client.files" "$out/server.files"; do
  if grep -E '/(test_|tsukikage-demo-assets|tsukikage-render-icons|bench_)' "$list"; then
    fail "$(basename "$list" .files) holds build-only programs"
  fi
done
# The demo assets go with the server when they were made in this build tree.
if [ -d "$build/demo-assets/イメージ" ]; then
  for path in /usr/share/tsukikage-server/demo-assets/イメージ/1.jpg \
    /usr/share/tsukikage-server/demo-assets/音声/b44.mp3 /usr/share/tsukikage-server/demo-assets/freeOne/rcod.mp3; do
    expect_file "$out/server.files" "$path"
  done
fi

# Dependencies: the libraries as dpkg-shlibdeps found them (with versions),
# the plugins and fonts as listed by hand.
client_depends=$(dpkg-deb -f "$client" Depends)
server_depends=$(dpkg-deb -f "$server" Depends)
echo "tsukikage Depends: $client_depends"
echo "tsukikage-server Depends: $server_depends"
has_depend() { # DEPENDS PACKAGE [versioned]
  local list=", $1,"
  if [ "${3:-}" = versioned ]; then
    [[ $list == *", $2 (>= "* ]]
  else
    [[ $list == *", $2,"* || $list == *", $2 ("* ]]
  fi
}
for found in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6multimedia6 libqt6sql6 libcurl4; do
  has_depend "$client_depends" "$found" versioned || fail "tsukikage: no versioned dependency on $found"
done
for listed in gstreamer1.0-plugins-base gstreamer1.0-plugins-good libqt6sql6-sqlite fonts-ipafont-gothic fonts-ipafont-mincho; do
  has_depend "$client_depends" "$listed" || fail "tsukikage: no dependency on $listed"
done
for found in libc6 libstdc++6 libsqlite3-0; do
  has_depend "$server_depends" "$found" versioned || fail "tsukikage-server: no versioned dependency on $found"
done
has_depend "$server_depends" adduser || fail "tsukikage-server: no dependency on adduser"
# The record's charts are the client's own drawing: no Qt Charts.
! has_depend "$client_depends" libqt6charts6 || fail "tsukikage should not need libqt6charts6"
for absent in libqt6widgets6 libqt6multimedia6 gstreamer1.0-plugins-good fonts-ipafont-gothic; do
  ! has_depend "$server_depends" "$absent" || fail "tsukikage-server should not need $absent"
done

# Unpacked: programs stripped, icons of their sizes, the unit's and the
# desktop entry's targets inside the packages, the maintainer scripts sound.
tree="$out/tree"
mkdir -p "$tree" "$out/control"
dpkg-deb -x "$client" "$tree"
dpkg-deb -x "$server" "$tree"
dpkg-deb -e "$server" "$out/control"
for program in tsukikage tsukikage-prepare-state tsukikage-server; do
  description=$(file -b "$tree/usr/bin/$program")
  [[ $description == ELF*", stripped"* ]] || fail "$program: $description"
done
# Each package carries the project's licence with the list of what its
# programs use.
for doc in tsukikage tsukikage-server; do
  grep -q "MIT License" "$tree/usr/share/doc/$doc/copyright" 2>/dev/null || fail "$doc: no copyright file"
  grep -q "LGPL-3.0-only" "$tree/usr/share/doc/$doc/copyright" || fail "$doc: the copyright file names no Qt licence"
done
# The packed programs are the hardened ones: position-independent, with
# full RELRO (bound at load), the stack protector, and for the group server
# on its open port the fortified libc calls as well.
for program in tsukikage tsukikage-prepare-state tsukikage-server; do
  binary="$tree/usr/bin/$program"
  grep -q 'Type:.*DYN' <<<"$(readelf -h "$binary")" || fail "$program: not a position-independent executable"
  grep -q GNU_RELRO <<<"$(readelf -lW "$binary")" || fail "$program: no RELRO segment"
  grep -Eq 'FLAGS.*BIND_NOW|FLAGS_1.*NOW' <<<"$(readelf -dW "$binary")" || fail "$program: not bound at load (-z now)"
  symbols=$(readelf --dyn-syms -W "$binary")
  grep -q __stack_chk_fail <<<"$symbols" || fail "$program: no stack protector"
  if [ "$program" = tsukikage-server ]; then
    grep -Eq '__[a-z]+_chk\b' <<<"${symbols//__stack_chk_fail/}" ||
      fail "$program: no fortified libc calls (_FORTIFY_SOURCE)"
  fi
done
for size in 48 128 256; do
  description=$(file -b "$tree/usr/share/icons/hicolor/${size}x${size}/apps/tsukikage.png")
  [[ $description == "PNG image data, $size x $size,"* ]] || fail "icon $size: $description"
done

desktop="$tree/usr/share/applications/tsukikage.desktop"
entry() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(entry Name)" = ツキカゲ ] || fail "desktop entry: Name is '$(entry Name)'"
[[ "$(entry Categories)" == *"Game;"* ]] || fail "desktop entry: Categories '$(entry Categories)' lack Game"
LC_ALL=C.UTF-8 grep -qP '^Comment=.*[\x{3040}-\x{30ff}\x{4e00}-\x{9fff}]' "$desktop" ||
  fail "desktop entry: the Comment is not Japanese"
exec_program=$(entry Exec | cut -d' ' -f1)
[ -x "$tree/usr/bin/$exec_program" ] || fail "desktop entry: Exec $exec_program is not in /usr/bin"
[ -f "$tree/usr/share/icons/hicolor/48x48/apps/$(entry Icon).png" ] || fail "desktop entry: no icon $(entry Icon)"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate"
fi

unit="$tree/usr/lib/systemd/system/tsukikage-server.service"
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
read -ra command <<<"$exec_start"
[ -x "$tree${command[0]}" ] || fail "unit: ExecStart ${command[0]} is not in the package"
for ((i = 1; i < ${#command[@]}; i++)); do
  case "${command[i]}" in
  --content) [ -f "$tree${command[i + 1]}/cards.txt" ] || fail "unit: --content ${command[i + 1]} has no cards.txt" ;;
  --database) [[ ${command[i + 1]} == /var/lib/tsukikage-server/* ]] || fail "unit: database ${command[i + 1]}" ;;
  esac
done
grep -qx 'User=tsukikage-server' "$unit" || fail "unit: not run as tsukikage-server"

# The unit of one group among several: the same program, user and hardening,
# its settings and its database per group.
template="$tree/usr/lib/systemd/system/tsukikage-server@.service"
[ "$(sed -n 's/^ExecStart=//p' "$template" | cut -d' ' -f1)" = "${command[0]}" ] ||
  fail "template unit: ExecStart is not ${command[0]}"
for line in 'EnvironmentFile=/etc/tsukikage-server/%i.conf' 'StateDirectory=tsukikage-server/%i' \
  'User=tsukikage-server'; do
  grep -qxF "$line" "$template" || fail "template unit: no $line"
done
exec_template=$(sed -n 's/^ExecStart=//p' "$template")
for part in '--database /var/lib/tsukikage-server/%i/members.sqlite' '--group %i' '--root /%i/' \
  '--forwarded-for'; do
  [[ " $exec_template " == *" $part "* ]] || fail "template unit: ExecStart lacks $part"
done
# The hardening of the single unit, line for line.
diff <(grep -E '^(NoNewPrivileges|Private|Protect|Restrict)' "$unit") \
  <(grep -E '^(NoNewPrivileges|Private|Protect|Restrict)' "$template") ||
  fail "template unit: not hardened as the single unit"
# The daily backups: the program, the database and a folder beside it, the
# same user and hardening (and no network); each with its timer.
for backup in tsukikage-server-backup.service tsukikage-server-backup@.service; do
  file="$tree/usr/lib/systemd/system/$backup"
  read -ra backup_command <<<"$(sed -n 's/^ExecStart=//p' "$file")"
  [ "${backup_command[0]}" = "${command[0]}" ] && [ "${backup_command[1]}" = backup ] ||
    fail "$backup: ExecStart is not ${command[0]} backup"
  [[ ${backup_command[*]: -2:1} == /var/lib/tsukikage-server/*members.sqlite ]] &&
    [[ ${backup_command[*]: -1} == /var/lib/tsukikage-server/*backups ]] || fail "$backup: ExecStart ${backup_command[*]}"
  grep -qx 'User=tsukikage-server' "$file" && grep -qx 'PrivateNetwork=yes' "$file" || fail "$backup: user or network"
  diff <(grep -E '^(NoNewPrivileges|Private[^N]|Protect)' "$unit") \
    <(grep -E '^(NoNewPrivileges|Private[^N]|Protect)' "$file") || fail "$backup: not hardened as the single unit"
  [ -f "$tree/usr/lib/systemd/system/${backup%.service}.timer" ] || fail "no timer for $backup"
done
site="$tree/usr/share/tsukikage-server/nginx/tsukikage"
for line in 'proxy_http_version 1.1;' 'proxy_set_header X-Forwarded-For $remote_addr;' \
  'proxy_set_header X-Real-Port $remote_port;' 'proxy_buffering off;'; do
  grep -qF "$line" "$site" || fail "nginx site: no $line"
done

if command -v systemd-analyze >/dev/null; then
  # Checked against the unpacked tree: the program it names must exist there.
  # The template as an instance of its own, the group "demo".
  mkdir -p "$out/units"
  sed "s|ExecStart=/|ExecStart=$tree/|" "$unit" >"$out/units/tsukikage-server.service"
  sed "s|ExecStart=/|ExecStart=$tree/|" "$template" >"$out/units/tsukikage-server@.service"
  systemd-analyze verify "$out/units/tsukikage-server.service" || fail "systemd-analyze verify"
  for backup in tsukikage-server-backup tsukikage-server-backup@; do
    sed "s|ExecStart=/|ExecStart=$tree/|" "$tree/usr/lib/systemd/system/$backup.service" >"$out/units/$backup.service"
    cp "$tree/usr/lib/systemd/system/$backup.timer" "$out/units/"
  done
  (cd "$out/units" && SYSTEMD_UNIT_PATH="$out/units:" systemd-analyze verify tsukikage-server-backup.timer \
    tsukikage-server-backup.service tsukikage-server-backup@demo.timer tsukikage-server-backup@demo.service) ||
    fail "systemd-analyze verify the backups' units"
  (cd "$out/units" && SYSTEMD_UNIT_PATH="$out/units:" systemd-analyze verify tsukikage-server@demo.service) ||
    fail "systemd-analyze verify tsukikage-server@demo.service"
else
  echo "systemd-analyze is not installed: the units are not verified"
fi
for script in postinst prerm postrm; do
  [ -x "$out/control/$script" ] || fail "tsukikage-server: no executable $script"
  sh -n "$out/control/$script" || fail "tsukikage-server: $script does not parse"
done
grep -q /usr/share/tsukikage-server/tsukikage-server.default "$out/control/postinst" || fail "postinst: no settings"

echo "tsukikage files: $(wc -l <"$out/client.files"), tsukikage-server files: $(wc -l <"$out/server.files")"
if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "packages ok"
