#!/usr/bin/env bash
# A bank's folder dropped on precomma.exe, in a real console window: Wine's, on a virtual X
# display. The program is started as Explorer starts it, with a console of its own; the
# suffixes are typed into that window, and the files that come out are judged byte for byte.
# Then the same folder given with standard input redirected must never ask.
#
#   tools/drop-test.sh [BUILD]     BUILD is the 64-bit Windows build, build-win64 by default
#
# Runs at code pages 932 (ja_JP.UTF-8) and 936 (zh_CN.UTF-8); leaves a screenshot of each
# console, BUILD/drop-test-CP.png. Skips, saying why, where Xvfb, xdotool, xwd or convert
# is missing.
set -euo pipefail

build=${1:-build-win64}
exe=$build/precomma.exe
wine=/usr/lib/wine/wine64
for tool in Xvfb xdotool xwd convert; do
  if ! command -v "$tool" >/dev/null; then
    echo "drop-test: skipped: $tool is missing (apt-get install xvfb xdotool x11-apps imagemagick)"
    exit 0
  fi
done
[[ -x $wine && -f $exe ]] || { echo "drop-test: $wine or $exe is missing" >&2; exit 1; }

work=$(mktemp -d)
export WINEDEBUG=-all WINEPREFIX=${WINEPREFIX:-$PWD/$build/wine}
mkdir -p "$WINEPREFIX"
xvfb_pid=
cleanup() {
  wineserver -k 2>/dev/null || true
  if [[ -n $xvfb_pid ]]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "drop-test: FAILED: $*" >&2
  exit 1
}

# A display of its own, the first free one from :91 on.
display=91
while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=:$display
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
xdotool getmouselocation >/dev/null 2>&1 || fail "Xvfb did not start on $DISPLAY"

# The console's font, for the screenshot: one with kana and hanzi, as a Japanese or Chinese
# Windows has (Wine's own have none, and show boxes).
# The prefix is made first: making it sets the console's defaults, over a value set meanwhile.
if fc-list 2>/dev/null | grep -q 'WenQuanYi Micro Hei Mono'; then
  timeout 120 "$wine" wineboot >/dev/null 2>&1 || true
  "$wine" reg add 'HKCU\Console' /v FaceName /t REG_SZ /d "WenQuanYi Micro Hei Mono" /f >/dev/null 2>&1 || true
fi

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local seconds=$1
  shift
  for _ in $(seq $((seconds * 10))); do "$@" && return 0; sleep 0.1; done
  return 1
}

# A bank of three pitch folders, each oto.ini in Shift_JIS: あ い か, CR LF.
make_bank() {
  local bank=$1
  for pitch in A3 C4 F4; do
    mkdir -p "$bank/$pitch"
    printf '_\x82\xa0.wav=- \x82\xa0,50,120,-400,80,20\r\n_\x82\xa2.wav=- \x82\xa2,48,118,-390,78,20\r\n_\x82\xa9.wav=- \x82\xa9,45,110,-380,75,20\r\n' \
      >"$bank/$pitch/oto.ini"
    cp "$bank/$pitch/oto.ini" "$work/$pitch.old"
  done
}

# The bank's files as they must come out: each alias with its folder's suffix, and the old
# file beside it.
check_bank() {
  local bank=$1
  for pitch in A3 C4 F4; do
    cmp -s "$bank/$pitch/oto.ini~" "$work/$pitch.old" || fail "$bank/$pitch/oto.ini~ is not the old file"
    LC_ALL=C sed "s/,/_$pitch,/" "$work/$pitch.old" >"$work/$pitch.new"
    cmp -s "$bank/$pitch/oto.ini" "$work/$pitch.new" ||
      fail "$bank/$pitch/oto.ini does not have _$pitch on every alias: $(od -c "$bank/$pitch/oto.ini" | head -3)"
  done
}

# Drops the bank on the program in a console of its own at code page $2, types the suffixes.
drop() {
  local locale=$1 cp=$2 bank=$work/bank-$2
  make_bank "$bank"
  local winbank
  winbank=$(LC_ALL=$locale "$wine" winepath -w "$bank" 2>/dev/null)
  LC_ALL=$locale "$wine" start /wait "$(LC_ALL=$locale "$wine" winepath -w "$exe" 2>/dev/null)" \
    "$winbank" >"$work/start-$cp.log" 2>&1 &
  local run=$!
  local window=
  wait_for 60 bash -c 'xdotool search --name precomma >/dev/null 2>&1' ||
    fail "no console window named precomma came up at code page $cp"
  window=$(xdotool search --name precomma | head -n 1)
  xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
  for pitch in A3 C4 F4; do
    # The question comes once the file before it is done: its backup is there.
    sleep 1
    xdotool type --delay 50 "_$pitch"
    xdotool key Return
    wait_for 30 test -f "$bank/$pitch/oto.ini~" ||
      fail "$pitch/oto.ini was not rewritten at code page $cp"
  done
  sleep 1
  xwd -root -silent | convert xwd:- "$build/drop-test-$cp.png"
  # "Press Enter to close this window."
  xdotool key Return
  wait_for 30 bash -c "! kill -0 $run 2>/dev/null" || fail "the window did not close at code page $cp"
  wait "$run" || fail "start /wait ended with status $? at code page $cp"
  check_bank "$bank"
  echo "drop-test: code page $cp: the bank's folder dropped gave each oto.ini its suffix"
}

# With standard input redirected, the names are a command line, as today: no question.
redirected() {
  local locale=$1 cp=$2 bank=$work/redirected-$2
  make_bank "$bank"
  local status=0
  # In English, which the message is looked for in.
  LANGUAGE=en LC_ALL=$locale timeout 60 "$wine" "$exe" "$bank" </dev/null >"$work/out" 2>"$work/err" ||
    status=$?
  [[ $status == 2 ]] || fail "with standard input redirected: status $status, not 2: $(cat "$work/err")"
  grep -q "missing TEXT operand" "$work/err" || fail "with standard input redirected: $(cat "$work/err")"
  ! grep -q "TEXT to add" "$work/out" "$work/err" || fail "with standard input redirected, it asked"
  for pitch in A3 C4 F4; do
    cmp -s "$bank/$pitch/oto.ini" "$work/$pitch.old" || fail "with standard input redirected, $pitch/oto.ini changed"
  done
  echo "drop-test: code page $cp: with standard input redirected, nothing was asked"
}

for pair in ja_JP:932 zh_CN:936; do
  drop "${pair%%:*}.UTF-8" "${pair##*:}"
  redirected "${pair%%:*}.UTF-8" "${pair##*:}"
  wineserver -k 2>/dev/null || true
done
