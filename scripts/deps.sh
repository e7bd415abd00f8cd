#!/usr/bin/env bash
# Checks the Debian packages the build needs; installs the missing ones when run as root.
set -euo pipefail

packages=(cmake g++ make libgtest-dev libsparsehash-dev xz-utils)
# scripts/shards runs its shards with GNU parallel; without it only its test is skipped, so
# it is installed when it can be and never stops the build.
optional=(parallel)
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "ok installed"; }
missing=() wanted=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
for p in "${optional[@]}"; do installed "$p" || wanted+=("$p"); done
[ ${#missing[@]} -eq 0 ] && { [ ${#wanted[@]} -eq 0 ] || [ "$(id -u)" -ne 0 ]; } && exit 0

if [ "$(id -u)" -eq 0 ]; then
    echo "Installing missing packages: ${missing[*]} ${wanted[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >&2 || [ ${#missing[@]} -eq 0 ]
    [ ${#missing[@]} -eq 0 ] || apt-get install -y -qq "${missing[@]}" >&2
    [ ${#wanted[@]} -eq 0 ] || apt-get install -y -qq "${wanted[@]}" >&2 ||
        echo "Could not install ${wanted[*]}; the tests that need it are skipped" >&2
else
    echo "Missing Debian packages: ${missing[*]}" >&2
    echo "Install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
fi
