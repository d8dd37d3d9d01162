#!/usr/bin/env bash
# Shows that a fresh Debian 12 machine builds Undulon with nothing but the package list: makes a minimal root with
# mmdebstrap (Debian's essential packages and apt, as in a minimal image), copies this checkout into it (tracked and
# untracked files, not the ignored build folders), and inside it runs tools/dev/install_deps.sh, configures, builds
# the plug-in and undulon-render, and renders the demo with tools/dev/demo.sh. Prints each phase's time and the
# total; exits non-zero when any phase fails. Needs root (chroot, mounts). The root lives in a private mount
# namespace, so its mounts end with it, and is removed on every exit.
# Environment:
#   UDN_FRESH_DIR        where the root is made (default: /var/tmp)
#   UDN_FRESH_SOURCES    apt sources for the root, one-line or deb822 (default: the host's Debian sources)
#   UDN_FRESH_APT_CACHE  folder of downloaded .deb files that the root's apt may reuse (default: the host's
#                        /var/cache/apt/archives; empty: download everything). They are hard-linked into the root's
#                        apt cache, so the host's folder is never written. apt checks every file it reuses against the
#                        hash in the signed index, so it installs the same bytes as from the mirror, and which packages
#                        get installed is decided inside the root alone.
#   UDN_FRESH_TESTS=1    also build everything and run the normal tests (UDN_QUICK=1 tools/dev/test.sh) in the root
#   UDN_FRESH_CHECK=frei0r-install  instead of all the above in the root, follow the README's install of the frei0r
#                        plug-in as its reader would (tools/dev/frei0r_install_check.sh): its packages alone, a
#                        normal user's plug-in-only build, the install and uninstall as root, the one-user install
#   UDN_FRESH_KEEP=1     keep the root (unmounted) and say where it is
#   UDN_JOBS             parallel compile jobs (2)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
suite=bookworm
src=/root/undulon                       # the checkout's place inside the root

# Sets cpu_seconds to the processor time (user and system) of every child process ended so far, in whole seconds.
# `times` runs in this shell: in a subshell it would see only the subshell's children. The machine's other load
# stretches the wall time; the processor time says what a phase itself costs.
read_cpu_seconds() {
  times > "$timing_log.cpu"
  cpu_seconds=$(awk 'NR == 2 { t = 0; for (i = 1; i <= 2; i++) { split($i, a, /[ms]/); t += a[1] * 60 + a[2] }
                               printf "%d\n", t }' "$timing_log.cpu")
}

phase() {  # name, command...: runs the command, prints and logs its wall and processor time; returns its status
  local name=$1 start cpu status=0 verdict= line
  shift
  printf '\n---- fresh root: %s [%s]\n' "$name" "$(date -u +%H:%M:%S)"
  start=$SECONDS
  read_cpu_seconds
  cpu=$cpu_seconds
  "$@" || status=$?
  [ "$status" -eq 0 ] || verdict=" FAILED (exit $status)"
  read_cpu_seconds
  line=$(printf '%-28s %5ss  (processor %ss)%s' "$name" $((SECONDS - start)) $((cpu_seconds - cpu)) "$verdict")
  printf -- '---- fresh root: %s\n' "$line"
  printf '%s\n' "$line" >> "$timing_log"
  return "$status"
}

summary() {  # status: prints every phase's time and the total, then exits with status
  printf '\n---- fresh root: times\n'
  cat "$timing_log"
  read_cpu_seconds
  printf '%-28s %5ss  (processor %ss)\n' "total" $((SECONDS - started)) "$cpu_seconds"
  if [ "$1" -eq 0 ]; then
    if [ "${UDN_FRESH_CHECK:-}" = frei0r-install ]; then
      echo "fresh root: passed (the README's frei0r install and uninstall on a minimal Debian $suite root)"
    else
      echo "fresh root: passed (the demo rendered on a minimal Debian $suite root after install_deps.sh)"
    fi
  else
    echo "fresh root: FAILED"
  fi
  exit "$1"
}

# Ends the processes still running inside the root (a wineserver, say), by id.
end_processes_in() {  # rootfs
  local p pids=()
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$1" ] && pids+=("${p#/proc/}")
  done
  [ ${#pids[@]} -eq 0 ] && return 0
  echo "ending processes left in the root: ${pids[*]}" >&2
  kill "${pids[@]}" 2>/dev/null || true
  sleep 2
  kill -9 "${pids[@]}" 2>/dev/null || true
}

mounts_under() {  # path: the mount points at or below it, deepest first
  awk -v p="$1" '$5 == p || index($5, p "/") == 1 { print $5 }' /proc/self/mountinfo | sort -r
}

# ---- Inside the private mount namespace: mount what the root needs, then run each phase in the chroot.
unmount_all() {  # rootfs
  local m
  end_processes_in "$1"
  for m in $(mounts_under "$1"); do umount "$m" 2>/dev/null || umount -l "$m"; done
}
inside() {  # rootfs
  local rootfs=$1
  timing_log="$rootfs/../timings"
  trap "unmount_all '$rootfs'" EXIT
  mount -t proc proc "$rootfs/proc"
  mount -t sysfs -o ro sysfs "$rootfs/sys"
  mount --rbind /dev "$rootfs/dev"
  # A clean environment, as a new user's shell has.
  local run=(chroot "$rootfs" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb
             PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
             UDN_JOBS="${UDN_JOBS:-2}" UDN_BUILD_JOBS="${UDN_JOBS:-2}" UDN_SKIP_FRESH=1
             /bin/bash -euo pipefail -c)
  if [ "${UDN_FRESH_CHECK:-}" = frei0r-install ]; then
    phase "frei0r install as the README says" "${run[@]}" \
      "cd $src && UDN_THROWAWAY_ROOT=1 bash tools/dev/frei0r_install_check.sh" || exit
    return 0
  fi
  phase "install_deps.sh" "${run[@]}" "cd $src && bash tools/dev/install_deps.sh" || exit
  phase "configure" "${run[@]}" "cd $src && . tools/dev/lib.sh && udn_configure build" || exit
  phase "build plug-in and renderer" "${run[@]}" \
    "cd $src && cmake --build build -j \$UDN_JOBS --target Undulon undulon-render" || exit
  phase "demo.sh" "${run[@]}" "cd $src && bash tools/dev/demo.sh && test -s build/demo/contact_sheet.png" || exit
  if [ "${UDN_FRESH_TESTS:-0}" = 1 ]; then
    phase "tests (UDN_QUICK=1)" "${run[@]}" "cd $src && UDN_QUICK=1 bash tools/dev/test.sh" || exit
  fi
}

if [ "${1:-}" = --inside ]; then
  inside "$2"
  exit 0
fi

# ---- On the host.
case ${UDN_FRESH_CHECK:-} in
  '' | frei0r-install) ;;
  *) echo "UDN_FRESH_CHECK is '$UDN_FRESH_CHECK'; it takes frei0r-install (or nothing)" >&2; exit 1 ;;
esac
[ "$(id -u)" -eq 0 ] || { echo "check_fresh.sh needs root (mmdebstrap's root mode, chroot and mounts)" >&2; exit 1; }
started=$SECONDS

sources=${UDN_FRESH_SOURCES:-}
if [ -z "$sources" ]; then
  for f in /etc/apt/sources.list.d/debian.sources /etc/apt/sources.list; do
    [ -s "$f" ] && { sources=$f; break; }
  done
fi
cache=${UDN_FRESH_APT_CACHE-/var/cache/apt/archives}
[ -z "$cache" ] || [ -d "$cache" ] || { echo "UDN_FRESH_APT_CACHE: no folder $cache" >&2; exit 1; }

work=$(mktemp -d "${UDN_FRESH_DIR:-/var/tmp}/undulon-fresh.XXXXXX")
rootfs="$work/root"
timing_log="$work/timings"
cleanup() {
  local status=$?
  end_processes_in "$rootfs"
  if [ -n "$(mounts_under "$work")" ]; then
    # Never delete through a mount: it could reach the host's files.
    echo "check_fresh.sh: still mounted under $work, not removed:" >&2
    mounts_under "$work" >&2
  elif [ "${UDN_FRESH_KEEP:-0}" = 1 ]; then
    echo "kept the root: $rootfs"
  else
    rm -rf --one-file-system "$work"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

phase "host: install_deps.sh" bash "$here/install_deps.sh" || summary $?

# dpkg without fsync after each file, as in Debian's container images: what gets installed is the same, and it
# takes minutes off the installs here.
mmdebstrap_args=(--mode=root --variant=minbase --format=directory --dpkgopt=force-unsafe-io "$suite" "$rootfs")
[ -n "$sources" ] && mmdebstrap_args+=("$sources")
phase "mmdebstrap (minbase)" mmdebstrap "${mmdebstrap_args[@]}" || summary $?

copy_checkout() {
  mkdir -p "$rootfs$src"
  if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$root" ls-files -z --cached --others --exclude-standard |
      tar -C "$root" --null --ignore-failed-read -T - -cf - | tar -C "$rootfs$src" -xf -
  else
    tar -C "$root" --exclude='./build*' --exclude=./out -cf - . | tar -C "$rootfs$src" -xf -
  fi
  cp -L /etc/resolv.conf "$rootfs/etc/resolv.conf"
  echo "$(du -sh "$rootfs$src" | cut -f1) copied; the root has $(chroot "$rootfs" dpkg-query -W | wc -l) packages"
}
phase "copy the checkout" copy_checkout || summary $?

link_apt_cache() {
  local debs=("$cache"/*.deb)
  [ -e "${debs[0]}" ] || { echo "no .deb files in $cache"; return 0; }
  mkdir -p "$rootfs/var/cache/apt/archives/partial"
  if cp -l --target-directory="$rootfs/var/cache/apt/archives" "${debs[@]}" 2>/dev/null; then
    echo "${#debs[@]} downloaded packages linked from $cache"
  else
    # Hard links need one file system; without them the root downloads everything.
    find "$rootfs/var/cache/apt/archives" -maxdepth 1 -name '*.deb' -delete
    echo "$cache is on another file system; the root downloads every package"
  fi
}
[ -z "$cache" ] || phase "link the apt cache" link_apt_cache || summary $?

status=0
unshare --mount --propagation private -- bash "$here/check_fresh.sh" --inside "$rootfs" || status=$?
summary "$status"
