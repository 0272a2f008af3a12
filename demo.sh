#!/bin/sh
# A real DLOAD session without a CoCo: builds everything, makes a served
# directory of sample CoCo files, lets cocosim play the CoCo on a pty at
# 1200 baud, and runs pendrake in a private tmux session at 80x25. In a
# terminal you watch it live and leave with Alt-E; without one the final
# screen is printed. Everything it made is removed on the way out.
set -eu

cd "$(dirname "$0")"
root=$(pwd)

cmake --preset default
cmake --build build/default

pendrake="$root/build/default/downloader/pendrake"
cocosim="$root/build/default/tools/cocosim"
work=$(mktemp -d "${TMPDIR:-/tmp}/pendrake-demo.XXXXXX")
socket="pendrake-demo-$$"
cocosim_pid=""
watcher_pid=""

cleanup() {
  if [ -n "$watcher_pid" ]; then kill "$watcher_pid" 2>/dev/null || true; fi
  if [ -n "$cocosim_pid" ]; then kill "$cocosim_pid" 2>/dev/null || true; fi
  tmux -L "$socket" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# The sample files, written here so nothing comes from elsewhere.
mkdir "$work/coco" "$work/received"
# A BASIC program as a Linux editor saves it (lines end in LF).
printf '10 CLS\n20 PRINT "HELLO FROM THE PC"\n30 FOR I=1 TO 3:PRINT I:NEXT I\n' \
  >"$work/coco/HELLO.BAS"
# A tokenized program as the CoCo saves it: 10 CLS, 20 PRINT "...", 30 END.
printf '\377\000\047\046\007\000\012\236\000\046\042\000\024\207"HELLO FROM PENDRAKE"\000\046\050\000\036\212\000' \
  >"$work/coco/TOKENS.BAS"
# A machine-language file: any bytes go through unchanged.
dd if=/dev/urandom of="$work/coco/GAME.BIN" bs=700 count=1 2>/dev/null

# The CoCo: it waits on its pty until pendrake opens the line, then asks for
# the catalogue program and each sample in turn, at the CoCo's real speed.
"$cocosim" --pty "$work/com1" --baud 1200 --wait 3 --linger 30 --out "$work/received" \
  DLOADDIR HELLO TOKENS GAME >"$work/cocosim.log" 2>"$work/cocosim.err" &
cocosim_pid=$!
tries=0
until [ -L "$work/com1" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ]; then
    echo "demo: cocosim did not make its pty:" >&2
    cat "$work/cocosim.err" >&2
    exit 1
  fi
  sleep 0.1
done

# pendrake serves C:\COCO from the sample directory, COM1 being the pty. The
# pane stays after pendrake ends, so its last screen can still be read.
printf 'set -g remain-on-exit on\nset -g remain-on-exit-format ""\nset -g status off\n' \
  >"$work/tmux.conf"
tmux -L "$socket" -f "$work/tmux.conf" new-session -d -s demo -x 80 -y 25 -c "$work/coco" \
  "env COCO_DRIVE_C='$work' COCO_COM1='$work/com1' LANG='${LANG:-C.UTF-8}' '$pendrake'"

screen_shows() {
  tmux -L "$socket" capture-pane -p -t demo 2>/dev/null | grep -q "$1"
}
pendrake_ended() {
  [ "$(tmux -L "$socket" display-message -p -t demo '#{pane_dead}' 2>/dev/null)" != 0 ]
}

# The four start-up answers: current drive, current directory, COM1, 1200.
tries=0
until screen_shows "(Q to quit):"; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ] || pendrake_ended; then
    echo "demo: pendrake did not start:" >&2
    tmux -L "$socket" capture-pane -p -t demo >&2 || true
    exit 1
  fi
  sleep 0.1
done
for answer in drive directory port speed; do
  tmux -L "$socket" send-keys -t demo Enter
  sleep 0.3
done

# Once the CoCo has loaded everything it closes its end of the line, and
# pendrake would report the lost line: Alt-E goes first, during the pause
# after the last transfer. When pendrake has ended (that way or by the user's
# Alt-E), its last screen is kept and the session closed.
watch_pendrake() {
  alt_e_sent=""
  until pendrake_ended; do
    if [ -z "$alt_e_sent" ] && { [ "$(grep -c 'outcome=' "$work/cocosim.log")" -ge 4 ] ||
                                 ! kill -0 "$cocosim_pid" 2>/dev/null; }; then
      tmux -L "$socket" send-keys -t demo M-e
      alt_e_sent=yes
    fi
    sleep 0.1
  done
  tmux -L "$socket" capture-pane -p -t demo >"$work/screen.txt"
  tmux -L "$socket" kill-server 2>/dev/null || true
}
watch_pendrake &
watcher_pid=$!

if [ -t 0 ] && [ -t 1 ]; then
  echo "The simulated CoCo now loads DLOADDIR, HELLO, TOKENS and GAME at 1200 baud."
  echo "Press Alt-E to leave pendrake; the demo leaves by itself after the last file."
  sleep 3
  tmux -L "$socket" attach -t demo || true
fi
wait "$watcher_pid" || true
watcher_pid=""

echo "pendrake's last screen:"
cat "$work/screen.txt"
echo
echo "What the simulated CoCo received:"
cat "$work/cocosim.log"
for name in HELLO TOKENS; do
  if [ -f "$work/received/$name" ]; then
    echo
    echo "$name as the CoCo loaded it (its lines end in CR):"
    tr '\r' '\n' <"$work/received/$name"
  fi
done
