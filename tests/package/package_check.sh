#!/usr/bin/env bash
# The Debian package: its file list, its dependencies (computed from the binaries), and a whole
# life on a system: installed with dpkg, started by the session bus for a PolishText call, quit,
# purged, and nothing left behind.
#
# The life runs in a private mount namespace whose /usr and dpkg database are overlays on a
# throwaway tmpfs: dpkg and the session bus see an ordinary system, while the machine itself
# (and every other session bus on it, which would otherwise start /usr/bin/tessivo) never sees
# the package. A root file system lent by `dpkg --root` would not do: the session bus reads its
# service files from the real /usr/share.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
readonly SKIPPED=77
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

if [[ ${1-} == --inside ]]; then
  # Second half, run by unshare: $2 is the package, $3 the scratch directory.
  deb=$2 work=$3
  mount -t tmpfs tmpfs "$work/layers" || exit 1
  for dir in /usr /var/lib/dpkg; do
    name=${dir//\//_}
    mkdir -p "$work/layers/$name.upper" "$work/layers/$name.work"
    mount -t overlay overlay \
      -o "lowerdir=$dir,upperdir=$work/layers/$name.upper,workdir=$work/layers/$name.work" "$dir" ||
      exit 1
  done

  # The package's own directories that the system does not already have must go with it.
  new_dirs=()
  while read -r path; do
    [[ -e $path ]] || new_dirs+=("$path")
  done < <(dpkg-deb -c "$deb" | awk '$1 ~ /^d/ {sub(/^\./, "", $6); sub(/\/$/, "", $6); print $6}')

  dpkg --log=/dev/null -i "$deb" >"$work/dpkg-install.log" 2>&1 ||
    { cat "$work/dpkg-install.log" >&2; fail "dpkg -i failed"; exit 1; }
  dpkg-query -L tessivo >"$work/installed-files"
  [[ -x /usr/bin/tessivo && -x /usr/bin/tessivo-polish ]] || fail "the programs are not in /usr/bin"

  "$here/../../scripts/headless-session" "$here/activation_check.sh" ||
    fail "D-Bus activation of the installed program failed"

  dpkg --log=/dev/null --purge tessivo >"$work/dpkg-remove.log" 2>&1 ||
    { cat "$work/dpkg-remove.log" >&2; fail "dpkg --purge failed"; }
  if dpkg-query -W tessivo >/dev/null 2>&1; then fail "dpkg still knows the package"; fi
  while read -r path; do
    if [[ -f $path || -L $path ]]; then fail "left behind: $path"; fi
  done <"$work/installed-files"
  for dir in "${new_dirs[@]}"; do
    if [[ -e $dir ]]; then fail "directory left behind: $dir"; fi
  done
  left=$(find /usr /var/lib/dpkg -name '*tessivo*' 2>/dev/null)
  [[ -z $left ]] || fail "files named after the program are left: $left"
  exit $((failures > 0))
fi

build=${TESSIVO_BUILD_DIR:?TESSIVO_BUILD_DIR must name the build directory}
work=$(mktemp -d "${TMPDIR:-/tmp}/tessivo-package.XXXXXX") || exit 1
trap 'umount "$work/layers" 2>/dev/null; rm -rf -- "$work"' EXIT
mkdir -p "$work/out" "$work/layers" "$work/root"

(cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; echo "FAIL: cpack failed" >&2; exit 1; }
version=$(sed -n 's/^project(tessivo VERSION \([0-9.]*\).*/\1/p' "$here/../../CMakeLists.txt")
deb=$work/out/tessivo_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || { ls "$work/out" >&2; echo "FAIL: no $deb" >&2; exit 1; }

# The file list: exactly these files, under /usr.
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
expected=$(printf '%s\n' ./usr/bin/tessivo ./usr/bin/tessivo-polish ./usr/libexec/tessivo/tessivo \
  ./usr/share/applications/com.corvane.tessivo.desktop \
  ./usr/share/dbus-1/services/com.corvane.tessivo.service \
  ./usr/share/icons/hicolor/scalable/apps/com.corvane.tessivo.svg | sort)
[[ $files == "$expected" ]] || fail "file list:"$'\n'"$files"
dpkg-deb -x "$deb" "$work/root"
# The bus starts it in the background: a process started for a text-service call shows no window.
grep -qx 'Exec=/usr/bin/tessivo --background' "$work/root/usr/share/dbus-1/services/com.corvane.tessivo.service" ||
  fail "the D-Bus service file does not start /usr/bin/tessivo --background"
[[ $(dpkg-deb -f "$deb" Package Architecture | tr '\n' ' ') == "Package: tessivo Architecture: $(dpkg --print-architecture) " ]] ||
  fail "control: $(dpkg-deb -f "$deb" Package Architecture)"

# The dependencies: every shared library the two programs load is provided by a package that
# Depends names, with no hand-written list to fall behind the code.
depends=$(dpkg-deb -f "$deb" Depends)
[[ -n $depends ]] || fail "the package has no Depends"
depended=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//')
for program in bin/tessivo bin/tessivo-polish libexec/tessivo/tessivo; do
  while read -r soname; do
    library=$(ldconfig -p | awk -v n="$soname" '$1 == n {print $NF; exit}')
    [[ -n $library ]] || { fail "$program needs $soname, which ldconfig does not know"; continue; }
    owner=$(dpkg -S "$(readlink -f "$library")" 2>/dev/null | head -n1 | cut -d: -f1)
    [[ -n $owner ]] || owner=$(dpkg -S "$library" 2>/dev/null | head -n1 | cut -d: -f1)
    if ! grep -Fxq "$owner" <<<"$depended"; then
      fail "$program needs $soname from $owner, which Depends does not name: $depends"
    fi
  done < <(readelf -d "$work/root/usr/$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
done
grep -Fxq libayatana-appindicator3-1 <<<"$depended" || fail "Depends lacks the tray library: $depends"

if ((failures)); then exit 1; fi
if [[ $(id -u) != 0 ]] || ! command -v unshare >/dev/null; then
  echo "skipped: installing the package needs root and unshare" >&2
  exit $SKIPPED
fi
unshare --mount --propagation private -- "$0" --inside "$deb" "$work"
