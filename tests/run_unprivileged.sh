#!/bin/sh
# Runs a test program as an unprivileged user, so that read-only files really
# are read-only (root may write them anyway). Exit 77 (skipped) when that is
# not possible here.
if [ "$(id -u)" != 0 ]; then
    exec "$@"
fi
command -v setpriv >/dev/null 2>&1 || exit 77
as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
as_nobody test -x "$1" || exit 77
runtime=$(mktemp -d) || exit 77
chown 65534:65534 "$runtime"
chmod 700 "$runtime"
as_nobody env HOME="$runtime" XDG_RUNTIME_DIR="$runtime" "$@"
status=$?
rm -rf "$runtime"
exit $status
