#!/usr/bin/env bash
# Runs the host tests with a copy of the plug-in in the system's frei0r folder (/usr/lib/frei0r-1, where
# `cmake --install --prefix /usr` puts it): the tests must pass whatever the machine has installed. The copy is
# seen by this run alone: a private mount namespace lays a folder holding the system's plug-ins and the copy over
# /usr/lib/frei0r-1, and the mount ends with the namespace, so the system's folder is never written. Needs root
# (the namespace and the mount); skipped (77) without it or without that folder.
# Usage: run_with_system_copy.sh HOST_TESTS PLUGIN
set -euo pipefail
tests=$1 plugin=$2
system=/usr/lib/frei0r-1
[ "$(id -u)" -eq 0 ] || { echo "skipped: the private mount needs root"; exit 77; }
[ -d "$system" ] || { echo "skipped: no $system (Debian package frei0r-plugins)"; exit 77; }
unshare --mount --propagation private true 2>/dev/null ||
  { echo "skipped: no private mount namespace here (unshare --mount failed)"; exit 77; }

work=$(mktemp -d /tmp/udn-system-copy-XXXXXX)
trap 'rm -rf --one-file-system "$work"' EXIT
mkdir "$work/frei0r-1"
cp -a "$system/." "$work/frei0r-1/"
cp "$plugin" "$work/frei0r-1/undulon.so"
unshare --mount --propagation private -- bash -euo pipefail -c '
  mount --bind "$1" "$2"
  cmp -s "$2/undulon.so" "$3" || { echo "the copy is not in place in $2"; exit 1; }
  "$4"' bash "$work/frei0r-1" "$system" "$plugin" "$tests"
