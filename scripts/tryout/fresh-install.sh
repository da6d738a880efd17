#!/usr/bin/env bash
# Try-out, not a CI stage: the README's install line on a machine that has nothing yet.
# Makes a minimal Debian 12 with debootstrap (or takes the one given), copies the
# committed tree into it, and runs there, as root, exactly what the README says:
#   scripts/package-deb.sh && apt install ./build/package/tarn_1.0_amd64.deb
# then checks that the installed tarn-render renders through the installed plug-in, and
# that apt remove leaves nothing behind. Needs debootstrap and the network to Debian's
# mirror; takes some 15 minutes.
#   scripts/tryout/fresh-install.sh [CHROOT]    (default: build/tryout-chroot)
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
chroot_dir=${1:-$root/build/tryout-chroot}

if [[ ! -x $chroot_dir/usr/bin/apt-get ]]; then
  debootstrap --variant=minbase bookworm "$chroot_dir" http://deb.debian.org/debian
fi
mkdir -p "$chroot_dir/proc" "$chroot_dir/dev"
mountpoint -q "$chroot_dir/proc" || mount -t proc proc "$chroot_dir/proc"
mountpoint -q "$chroot_dir/dev" || mount --bind /dev "$chroot_dir/dev"
trap 'umount "$chroot_dir/dev" "$chroot_dir/proc" 2>/dev/null || true' EXIT
cp /etc/resolv.conf "$chroot_dir/etc/resolv.conf"

rm -rf "$chroot_dir/root/tarn"
mkdir -p "$chroot_dir/root/tarn"
git archive HEAD | tar -x -C "$chroot_dir/root/tarn"

chroot "$chroot_dir" /bin/bash -eu -o pipefail -c '
  cd /root/tarn
  scripts/package-deb.sh && apt-get install -y ./build/package/tarn_1.0_amd64.deb
  tarn-render --quiet --ir /usr/share/tarn/responses/hall.wav \
    /usr/share/tarn/responses/small-room.wav /tmp/rendered.wav
  test -s /tmp/rendered.wav
  ls /usr/lib/lxvst /usr/lib/lv2/tarn.lv2
  apt-get remove -y tarn
  state=$(dpkg-query -W -f="\${db:Status-Abbrev}" tarn 2>/dev/null || true)
  echo "after apt remove: dpkg state [${state}]"
  case $state in rc*) echo "the package stays in the config-files state" >&2; exit 1 ;; esac
  test ! -e /usr/lib/lxvst/tarn.so
  echo "fresh install: the README line works"
'
