#!/usr/bin/env bash
# Builds TARN's Debian package and tries it the way a user's machine would take it:
#   1. a release build for the prefix /usr in build/package, and CPack's package
#      build/package/tarn_<version>_amd64.deb; its files and control fields are shown;
#   2. lintian: any error fails;
#   3. the run-time dependencies: what apt would install with the package on a machine
#      that has nothing yet (apt's resolver over the Debian 12 archive, with an empty
#      package database), which must be Debian 12 packages and hold no compiler,
#      no -dev package and no build tool;
#   4. dpkg -i and dpkg -r into a scratch root whose database holds just the packages
#      the package depends on, as this machine has them: the installed tarn-render
#      finds the installed plug-in and renders through it with an installed response,
#      and the removal leaves no file behind.
# Installs what it needs first (scripts/install-deps.sh --package), as root on Debian 12.
#   scripts/package-deb.sh            build, check and try
#   scripts/package-deb.sh --system   also install on this machine for real and remove
#                                     again (for a throw-away machine or container)
#   scripts/package-deb.sh -j 4       parallel jobs (default: the number of cores, at most 8)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

jobs=$(($(nproc) < 8 ? $(nproc) : 8))
system=0
while (($#)); do
  case "$1" in
    --system) system=1 ;;
    -j) shift; jobs=${1:?-j needs a number} ;;
    -j*) jobs=${1#-j} ;;
    *) echo "package-deb: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

fail() { echo "package-deb: $*" >&2; exit 1; }
step() { printf '\n-- %s\n' "$*"; }

step "what the package's build and checks need"
scripts/install-deps.sh --package || fail "the packages it needs could not be installed"

build=$root/build/package
step "building ($build)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARN_WERROR=ON \
  -DTARN_BUILD_TESTS=OFF -DTARN_BUILD_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build" -j "$jobs" >"$build/build.log" 2>&1 || { tail -n 40 "$build/build.log"; fail "the build failed"; }
rm -f "$build"/tarn_*.deb
(cd "$build" && cpack -G DEB >"$build/cpack.log" 2>&1) || { cat "$build/cpack.log"; fail "cpack failed"; }
debs=("$build"/tarn_*_amd64.deb)
deb=${debs[0]}
[[ -f $deb ]] || fail "cpack made no package"
echo "$deb"
dpkg-deb --field "$deb" Package Version Architecture Depends Installed-Size
dpkg-deb --contents "$deb"

step "lintian"
command -v lintian >/dev/null || fail "lintian is missing (scripts/install-deps.sh --package)"
# Root may run lintian here: the package is our own. A warning fails as an error does.
lintian --fail-on error,warning "$deb" 2>&1 | grep -v '^running with root privileges' || true
lintian --fail-on error,warning "$deb" >/dev/null 2>&1 || fail "lintian reports errors or warnings"

step "what a machine with nothing installed would install with it"
empty=$(mktemp)
scratch=$(mktemp -d)
trap 'rm -rf "$empty" "$scratch"' EXIT
pulled=$(apt-get --simulate -o Dir::State::status="$empty" -o Debug::NoLocking=1 install "$deb" 2>&1) ||
  { echo "$pulled" | tail -n 20; fail "apt cannot satisfy the package's dependencies"; }
installs=$(awk '/^Inst / {print $2}' <<<"$pulled" | grep -vx tarn || true)
echo $installs
# (gcc-12-base is the compiler's run-time base: its documents, no compiler.)
bad=$(grep -E -- '-dev$|^(gcc|g\+\+|cpp|clang)(-[0-9.]+)?$|^(cmake|ninja-build|make|binutils|lintian)$|^lib(gtest|benchmark)' \
  <<<"$installs" || true)
[[ -z $bad ]] || fail "the package pulls in build dependencies: $(echo $bad)"
foreign=$(awk '/^Inst / && $2 != "tarn" && !/Debian/ {print $2}' <<<"$pulled")
[[ -z $foreign ]] || fail "dependencies from outside Debian: $(echo $foreign)"

step "dpkg -i and dpkg -r in a scratch root"
admin=$scratch/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
: >"$admin/available"
: >"$admin/status"
# The database knows the direct dependencies as this machine has them installed.
depends=$(dpkg-deb --field "$deb" Depends | tr ',' '\n' | sed -E 's/^ *([^ (]+).*/\1/')
arch=$(dpkg --print-architecture)
for p in $depends; do
  # The package's own architecture, where another one (i386 for wine) is installed too.
  q=$p:$arch
  dpkg-query --status "$q" >/dev/null 2>&1 || q=$p
  dpkg-query --status "$q" >>"$admin/status" || fail "$p, a dependency, is not installed here"
  echo >>"$admin/status"
  : >"$admin/info/$(dpkg-query -W -f='${binary:Package}' "$q").list"
done
# Maintainer scripts run without a chroot: the scratch root has no shell.
dpkg_root=(dpkg --root="$scratch" --log="$scratch/dpkg.log" --force-not-root --force-script-chrootless)
"${dpkg_root[@]}" --install "$deb" >/dev/null || fail "dpkg --install failed"
"${dpkg_root[@]}" --status tarn | grep -q '^Status: install ok installed' || fail "tarn is not installed"
while read -r f; do
  [[ -e $scratch$f ]] || fail "dpkg lists $f, which is not there"
done < <("${dpkg_root[@]}" --listfiles tarn)
echo "installed: $("${dpkg_root[@]}" --listfiles tarn | grep -c .) paths"
# The installed tarn-render finds the installed plug-in by itself.
"$scratch/usr/bin/tarn-render" --info >"$scratch/info.txt" || fail "the installed tarn-render does not find the plug-in"
head -n 3 "$scratch/info.txt"
"$scratch/usr/bin/tarn-render" --quiet --ir "$scratch/usr/share/tarn/responses/plate.wav" \
  "$scratch/usr/share/tarn/responses/small-room.wav" "$scratch/rendered.wav" || fail "the installed tarn-render failed"
[[ -s $scratch/rendered.wav ]] || fail "the installed tarn-render wrote nothing"
# A removal (what apt remove does) leaves nothing for a purge: no file, and no
# config-files state, which a maintainer script or a conffile would keep.
"${dpkg_root[@]}" --remove tarn >/dev/null || fail "dpkg --remove failed"
state=$("${dpkg_root[@]}" --status tarn 2>/dev/null | sed -n 's/^Status: //p' || true)
[[ -z $state || $state == *not-installed* ]] || fail "after dpkg --remove tarn is still '$state'"
left=$(find "$scratch/usr" -type f 2>/dev/null || true)
[[ -z $left ]] || fail "files left after removal: $left"
echo "removed: no file left, nothing for a purge"

if ((system)); then
  step "dpkg -i and dpkg -r on this machine"
  dpkg --install "$deb" >/dev/null
  /usr/bin/tarn-render --info >"$scratch/info.txt" || fail "the installed tarn-render does not find the plug-in"
  head -n 1 "$scratch/info.txt"
  dpkg --remove tarn >/dev/null
  [[ ! -e /usr/lib/lxvst/tarn.so && ! -e /usr/share/tarn ]] || fail "files left after removal"
  echo "removed"
fi
echo
echo "package: $deb"
