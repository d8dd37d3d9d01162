#!/usr/bin/env bash
# Follows the README's install of the frei0r plug-in word for word on a fresh Debian root, as its reader would:
# the packages it names (as root, with no sudo on the machine), the plug-in-only build as a normal user, the
# install as root, then checks that ffmpeg, melt and GStreamer load it with no FREI0R_PATH and that Kdenlive's and
# Shotcut's files are where those editors read them; runs the README's uninstall and checks that /usr is as it
# was before the install (every file and folder the install made gone, nothing else) and that no host finds the
# plug-in; then the same for the README's one-user install.
# The commands are read from the README (the blocks after its "<!-- frei0r install: NAME -->" lines), never
# written here. It installs into /usr and adds a user, so it runs only where UDN_THROWAWAY_ROOT=1 says the
# machine is a throwaway root: tools/dev/check_fresh.sh runs it with UDN_FRESH_CHECK=frei0r-install.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
[ "${UDN_THROWAWAY_ROOT:-0}" = 1 ] ||
  { echo "frei0r_install_check.sh installs into /usr and adds a user: run it through check_fresh.sh" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "frei0r_install_check.sh runs as root" >&2; exit 1; }

user=undulon-reader
home=/home/$user
say() { printf 'frei0r install check: %s\n' "$*"; }
fail() { printf 'frei0r install check: FAILED: %s\n' "$*" >&2; exit 1; }

readme_block() {  # name: the indented block after the README's "<!-- frei0r install: name -->" line
  local block
  block=$(awk -v marker="<!-- frei0r install: $1 -->" '
    $0 == marker { on = 1; next }
    on && !got && /^$/ { next }
    on && /^    / { print substr($0, 5); got = 1; next }
    on { exit }' "$src/README.md")
  [ -n "$block" ] || fail "no block '$1' in README.md"
  printf '%s\n' "$block"
}
as_root() {  # name: the README's block, in a root shell in the reader's source folder
  say "as root: $(readme_block "$1" | tr '\n' ' ')"
  (cd "$home/undulon" && bash -euo pipefail -c "$(readme_block "$1")") || fail "the README's '$1' failed as root"
}
as_user_cmd() {  # command: in the reader's login environment, in their source folder
  runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" LANG=C.UTF-8 \
    PATH=/usr/local/bin:/usr/bin:/bin bash -euo pipefail -c "cd ~/undulon && $1"
}
as_user() {  # name: the README's block, as the reader
  say "as $user: $(readme_block "$1" | tr '\n' ' ')"
  as_user_cmd "$(readme_block "$1")" || fail "the README's '$1' failed as $user"
}

# Which hosts load the plug-in, as the reader runs them (a fresh GStreamer registry each time, so that none kept
# from an earlier run answers): prints the hosts that do.
hosts_finding_it() {
  as_user_cmd '
    export GST_REGISTRY=$(mktemp -u /tmp/gst-registry-XXXXXX.bin)
    ffmpeg -nostdin -v error -f lavfi -i testsrc2=s=64x64:d=0.08 -vf frei0r=filter_name=undulon -f null - \
      >/dev/null 2>&1 && echo ffmpeg
    melt -query filters 2>/dev/null | grep "frei0r\.undulon" >/dev/null && echo melt  # grep -q would end melt early
    gst-inspect-1.0 frei0r-filter-undulon >/dev/null 2>&1 && echo gstreamer
    rm -f "$GST_REGISTRY"
    true' | tr '\n' ' '
}
all_hosts="ffmpeg melt gstreamer "

! command -v sudo >/dev/null || fail "this root has sudo; the check is of a machine without it"
useradd --create-home --shell /bin/bash "$user"
mkdir "$home/undulon"
tar -C "$src" --exclude='./build*' -cf - . | tar -C "$home/undulon" -xf -
chown -R "$user:$user" "$home/undulon"

# A fresh minimal root holds no package lists, which a Debian system has: fetch them, as the machine would have.
apt-get update -qq
export DEBIAN_FRONTEND=noninteractive
printf 'APT::Get::Assume-Yes "true";\n' > /etc/apt/apt.conf.d/90undulon-check   # the reader answers yes
as_root packages
rm /etc/apt/apt.conf.d/90undulon-check
as_user build
[ -f "$home/undulon/build-frei0r/frei0r/undulon.so" ] || fail "the build made no undulon.so"

bash "$here/install_deps.sh" "$here/frei0r-host-packages.txt"
[ -z "$(hosts_finding_it)" ] || fail "a host finds the plug-in before the install"
snapshot() { find /usr -xdev | LC_ALL=C sort > "$1"; }
snapshot /tmp/usr.before
as_root install
for file in /usr/lib/frei0r-1/undulon.so /usr/share/kdenlive/effects/frei0r_undulon.xml \
            /usr/share/shotcut/qml/filters/undulon/meta.qml /usr/share/shotcut/qml/filters/undulon/ui.qml; do
  [ -f "$file" ] || fail "the install put no $file"
done
as_user_cmd "cmake --build build-frei0r --target undulon_frei0r >/dev/null" ||
  fail "after the install as root the reader cannot build in their build folder"
found=$(hosts_finding_it)
[ "$found" = "$all_hosts" ] || fail "after the install only these hosts load the plug-in: '$found'"
say "installed: ffmpeg, melt and GStreamer load it with no FREI0R_PATH"

as_root uninstall
snapshot /tmp/usr.after
diff /tmp/usr.before /tmp/usr.after >&2 || fail "after the uninstall /usr is not as it was before the install"
[ ! -e "$home/undulon/build-frei0r/install_manifest_frei0r.txt" ] || fail "the manifest outlived the uninstall"
[ -z "$(hosts_finding_it)" ] || fail "a host still finds the plug-in after the uninstall: $(hosts_finding_it)"
say "uninstalled: /usr holds nothing of it, and no host finds it"

as_user "user install"
found=$(hosts_finding_it)
[ "$found" = "$all_hosts" ] || fail "after the one-user install only these hosts load the plug-in: '$found'"
as_user "user uninstall"
[ -z "$(hosts_finding_it)" ] || fail "a host still finds the plug-in after the one-user uninstall"
say "one user: found after the install, gone after the removal"
say "passed"
