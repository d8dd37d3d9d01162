#!/usr/bin/env bash
# Installs the Debian packages listed in packages.txt (or in the list file given as the argument, for a by-hand
# check's own packages) that are missing; does nothing when all are there. A list holds one package per line;
# '#' starts a comment that runs to the end of the line.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
list="${1:-$here/packages.txt}"
missing=()
n=0
while IFS= read -r line || [ -n "$line" ]; do
  n=$((n + 1))
  read -r -a words <<< "${line%%#*}"
  case ${#words[@]} in
    0) continue ;;
    1) ;;
    *) echo "$list:$n: one package per line, found: ${words[*]}" >&2; exit 1 ;;
  esac
  dpkg-query -W -f='${Status}' "${words[0]}" 2>/dev/null | grep -q 'install ok installed' || missing+=("${words[0]}")
done < "$list"
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}" >&2
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
