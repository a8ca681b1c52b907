#!/usr/bin/env bash
# Inside a headless session of the package test: a PolishText call with no Tessivo running
# makes the session bus start the installed /usr/bin/tessivo, whose answer (an error, as no
# provider key is saved) proves it serves; then it quits through its application action.
# /usr/bin/tessivo is the launcher: it becomes the full program, /usr/libexec/tessivo/tessivo, in
# the same process.
set -uo pipefail
bus_call() {
  gdbus call --session --timeout "$1" --dest "$2" --object-path "$3" --method "${@:4}"
}

answer=$(bus_call 120 com.corvane.tessivo /com/corvane/tessivo \
  com.corvane.tessivo.Services.PolishText 'some text' 2>&1)
case $answer in
  "('"* | *com.corvane.tessivo.Error.Failed*) ;;
  *) echo "FAIL: PolishText was not answered by Tessivo: $answer" >&2; exit 1 ;;
esac

pid=$(bus_call 10 org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.GetConnectionUnixProcessID com.corvane.tessivo |
  sed -n 's/^(uint32 \([0-9]*\),)$/\1/p')
program=$(readlink "/proc/${pid:-0}/exe")
[[ $program == /usr/libexec/tessivo/tessivo ]] || { echo "FAIL: the bus started '$program'" >&2; exit 1; }

bus_call 10 com.corvane.tessivo /com/corvane/tessivo org.gtk.Actions.Activate quit '[]' '{}' \
  >/dev/null || { echo "FAIL: the quit action was refused" >&2; exit 1; }
for _ in $(seq 300); do
  state=$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)
  [[ -z $state || $state == Z ]] && exit 0
  sleep 0.1
done
echo "FAIL: the installed Tessivo did not end after quit" >&2
exit 1
