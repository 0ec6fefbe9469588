#!/usr/bin/env bash
# Checks the plug-in bundles of a build tree (default build/test, configured with
# -DGK_BUILD_PLUGIN=ON) the way hosts see them, and what comes out of them:
#   VST3: pluginval at strictness 10 with its editor tests (under xvfb-run: the editor opens on a
#         virtual display of its own); the offline host gk_vst3host
#         (tools/vst3host, JUCE's own VST3 hosting) finds it filed as an effect and runs the demo
#         drum loop (gk_demo_loop) through it, as a host exports a track;
#   LV2:  lv2ls lists the plug-in, lv2info describes its class, author and ports, and the offline
#         host gk_lv2host (tools/lv2host) runs a generated WAV file and the demo loop through it.
# What comes out must be there: audio wherever the input is not silent, notes on the MIDI output,
# a latency, and every parameter's real value where the host reads it. The two formats must give
# the same: latency, parameter values, notes (pitch, and time within 10 ms) and audio.
# The validator is ../shared/tools/pluginval beside the repository unless PLUGINVAL names another.
# Every check runs as a fresh user (HOME in a temporary folder), so the user's own settings are
# neither read nor written. Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."

pluginval="${PLUGINVAL:-../shared/tools/pluginval}"

fail() { echo "host-checks: $*" >&2; exit 1; }
source scripts/bundles.sh "${1:-build/test}"
[ -x "$pluginval" ] || fail "no validator at $pluginval (set PLUGINVAL to its path)"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
# Each host run is a user of its own: the plug-in keeps its settings per user, and one run's
# (pluginval moves every parameter) must not be the next one's.
fresh_user() {
    export HOME="$(mktemp -d "$scratch/home.XXXX")"
    export XDG_CONFIG_HOME="$HOME/.config"
}
fresh_user

# The hosts load the plug-in, and JUCE's message thread opens the display (":0.0" when DISPLAY is
# unset): each host run gets a virtual display of its own, never one another program may close.
on_own_display() { xvfb-run -a "$@"; }

"$demoloop" --bars 4 "$scratch/demo" > /dev/null
loop="$scratch/demo/demo-loop.wav"

# The figure NAME of a check host's summary line ("...; NAME VALUE; ...").
figure() { sed -n "s/^gk_[a-z0-9]*host: [0-9]* frames.*[;>] $2 \([0-9.]*\).*/\1/p" "$1"; }

# What any host must find in a check host's log: a latency, notes, audio where the input has it,
# and real parameter values (not the zeros a host shows when the plug-in tells it nothing).
check_output() {
    local log="$1" what="$2"
    grep -q 'silent windows 0 of [1-9]' "$log" || { cat "$log"; fail "$what: the output is silent where the input is not"; }
    [ "$(figure "$log" 'notes out')" -gt 0 ]   || { cat "$log"; fail "$what: no notes on the MIDI output for a drum loop"; }
    [ "$(figure "$log" latency)" -gt 0 ]       || { cat "$log"; fail "$what: reports no latency"; }
    grep -q 'property "Mag Threshold" = -36$' "$log" && grep -q 'property "Enabled" = 1$' "$log" \
        && ! grep -q '= unknown$' "$log" || { cat "$log"; fail "$what: the host does not read the parameters' real values"; }
}

#------------------------------------------------------------------------------
start=$SECONDS
command -v xvfb-run > /dev/null || fail "no xvfb-run for pluginval's editor tests"
xvfb-run -a "$pluginval" --strictness-level 10 --output-dir "$scratch" --validate "$vst3" \
    > "$scratch/pluginval.txt" 2>&1 || { cat "$scratch/pluginval.txt"; fail "pluginval rejected $vst3"; }
grep -q '^SUCCESS' "$scratch/pluginval.txt" || { cat "$scratch/pluginval.txt"; fail "pluginval did not report SUCCESS"; }
echo "host-checks: pluginval (strictness 10, editor included) passed the VST3 in $((SECONDS - start)) s"

start=$SECONDS
fresh_user
on_own_display "$vst3host" --notes "$scratch/vst3-notes.txt" "$vst3" "$loop" "$scratch/vst3-out.wav" > "$scratch/vst3host.log" 2>&1 \
    || { cat "$scratch/vst3host.log"; fail "gk_vst3host could not run $vst3"; }
grep '^gk_vst3host: [0-9]* frames' "$scratch/vst3host.log"
grep -q '^gk_vst3host: plug-in .*category "Fx", an effect$' "$scratch/vst3host.log" \
    || { cat "$scratch/vst3host.log"; fail "the VST3 is not filed as an effect (category Fx)"; }
check_output "$scratch/vst3host.log" "the VST3 in gk_vst3host"

# Two files of notes ("frame channel note velocity") alike: the same count, and one by one the
# same pitch within 10 ms; what names the two in the failure.
same_notes() {
    local a="$1" b="$2" what="$3"
    local tolerance=$(( $(sed -n 's/.*at \([0-9]*\) Hz.*/\1/p' "$scratch/vst3host.log" | head -1) / 100 ))
    [ "$(wc -l < "$a")" -eq "$(wc -l < "$b")" ] || fail "$what: $(wc -l < "$a") notes against $(wc -l < "$b")"
    paste -d ' ' "$a" "$b" \
        | awk -v t="$tolerance" '{ d = $1 - $5; if (d < 0) d = -d; if (d > t || $3 != $7) { print; bad = 1 } } END { exit bad }' \
        || fail "$what: the notes differ (frame channel note velocity, each then the other)"
}

# Ardour rounds the PPQ position it sends to 1920 ticks a beat: the plug-in plays the same notes.
fresh_user
on_own_display "$vst3host" --ticks 1920 --notes "$scratch/vst3-ticks-notes.txt" "$vst3" "$loop" "$scratch/vst3-ticks-out.wav" > "$scratch/vst3host-ticks.log" 2>&1 \
    || { cat "$scratch/vst3host-ticks.log"; fail "gk_vst3host could not run $vst3 with the position in ticks"; }
same_notes "$scratch/vst3-ticks-notes.txt" "$scratch/vst3-notes.txt" "the VST3 with the PPQ position in Ardour's ticks, and exact"
echo "host-checks: gk_vst3host passed the VST3 in $((SECONDS - start)) s"

#------------------------------------------------------------------------------
start=$SECONDS
# The system's LV2 specifications name the plug-in classes.
export LV2_PATH="$artefacts/LV2:/usr/lib/lv2"

lv2ls | grep -qxF "$uri" || fail "lv2ls does not list $uri on LV2_PATH=$LV2_PATH"

# One line per port: its types, its symbol and its properties.
lv2info "$uri" > "$scratch/lv2info.txt" || fail "lv2info cannot describe $uri"
ports="$(awk '/^\tPort [0-9]+:/ { if (p != "") print p; p = $2 }
              /^\t\t/ && p != "" { p = p " " $NF }
              END { if (p != "") print p }' "$scratch/lv2info.txt")"

count_ports() { printf '%s\n' "$ports" | grep "$1" | grep -c "$2" || true; }
[ "$(count_ports 'lv2core#AudioPort' 'lv2core#InputPort')" -eq 2 ]  || fail "lv2info shows no stereo audio input"
[ "$(count_ports 'lv2core#AudioPort' 'lv2core#OutputPort')" -eq 2 ] || fail "lv2info shows no stereo audio output"
[ "$(count_ports 'atom#AtomPort' 'lv2core#InputPort')" -ge 1 ]      || fail "lv2info shows no atom input"
[ "$(count_ports 'atom#AtomPort' 'lv2core#OutputPort')" -ge 1 ]     || fail "lv2info shows no atom output"
grep -q 'Has latency: *yes' "$scratch/lv2info.txt"                   || fail "lv2info shows no latency port"
grep -q '^\s*Class: *Analyser Plugin$' "$scratch/lv2info.txt"        || fail "lv2info does not show the effect class Analyser Plugin"
! grep -q 'Author Email' "$scratch/lv2info.txt"                        || fail "lv2info shows an author e-mail the plug-in does not have"
[ "$(sed -n '/^\tPresets:/,/^$/p' "$scratch/lv2info.txt" | grep -cE '^\s+Default\s*$|Presets: +Default')" -eq 1 ] \
    || fail "lv2info does not list the bundle's preset under its label Default"

# Two seconds of stereo 16-bit audio in; 32-bit float out, one channel per audio output.
frames=96000
"$lv2host" --make-test-wav "$scratch/in.wav" 2 48000
fresh_user
on_own_display "$lv2host" "$uri" "$scratch/in.wav" "$scratch/out.wav" > "$scratch/lv2host.log" 2>&1 \
    || { cat "$scratch/lv2host.log"; fail "gk_lv2host could not run $uri"; }
grep '^gk_lv2host:' "$scratch/lv2host.log" || true
[ -f "$scratch/out.wav" ] || fail "gk_lv2host wrote no output file"
# No MIDI input (Ardour then sends the LV2 its transport on an audio track), a MIDI output.
grep -q 'MIDI ports in 0, out [1-9]' "$scratch/lv2host.log" || fail "the LV2 has a MIDI input or no MIDI output in a real host"
expected=$((44 + frames * 2 * 4))
actual="$(stat -c %s "$scratch/out.wav")"
[ "$actual" -eq "$expected" ] || fail "the LV2 output is $actual bytes, not $expected ($frames stereo float frames)"

fresh_user
on_own_display "$lv2host" --notes "$scratch/lv2-notes.txt" "$uri" "$loop" "$scratch/lv2-out.wav" > "$scratch/lv2host-loop.log" 2>&1 \
    || { cat "$scratch/lv2host-loop.log"; fail "gk_lv2host could not run $uri on the demo loop"; }
grep '^gk_lv2host: [0-9]* frames' "$scratch/lv2host-loop.log"
check_output "$scratch/lv2host-loop.log" "the LV2 in gk_lv2host"
# JUCE's LV2 layer checks, in a Debug build, that it can write every parameter's name into the
# description as it is (else it writes another) and that no two are alike.
! grep -q 'JUCE Assertion failure in juce_LV2_Client' "$scratch/lv2host-loop.log" \
    || fail "JUCE's LV2 layer asserted on the plug-in: $(grep -c 'JUCE Assertion failure in juce_LV2_Client' "$scratch/lv2host-loop.log") times"
echo "host-checks: lv2ls, lv2info and gk_lv2host passed the LV2 in $((SECONDS - start)) s"

#------------------------------------------------------------------------------
# The same plug-in in either format gives the same.
[ "$(figure "$scratch/lv2host-loop.log" latency)" = "$(figure "$scratch/vst3host.log" latency)" ] \
    || fail "the LV2 reports a latency of $(figure "$scratch/lv2host-loop.log" latency), the VST3 $(figure "$scratch/vst3host.log" latency)"
diff <(sed -n 's/^gk_lv2host: property //p' "$scratch/lv2host-loop.log") \
     <(sed -n 's/^gk_vst3host: property //p' "$scratch/vst3host.log") \
    || fail "the LV2 host and the VST3 host read different parameter values (above: LV2 <, VST3 >)"

same_notes "$scratch/lv2-notes.txt" "$scratch/vst3-notes.txt" "the LV2 and the VST3"

# Played as Ardour plays a track (the transport rolling from the latency before the file, in
# 1024-frame blocks), where the analysis' frames lie elsewhere on the loop: the same notes too.
for format in lv2 vst3; do
    fresh_user
    if [ "$format" = lv2 ]; then host="$lv2host" plugin="$uri"; else host="$vst3host" plugin="$vst3"; fi
    on_own_display "$host" --block 1024 --pre-roll --notes "$scratch/$format-pre-roll-notes.txt" "$plugin" "$loop" "$scratch/$format-pre-roll.wav" \
        > "$scratch/$format-pre-roll.log" 2>&1 || { cat "$scratch/$format-pre-roll.log"; fail "$(basename "$host") could not run $plugin with a pre-roll"; }
done
same_notes "$scratch/lv2-pre-roll-notes.txt" "$scratch/vst3-pre-roll-notes.txt" "the LV2 and the VST3 with a pre-roll"

"$lv2host" --compare "$scratch/lv2-out.wav" "$scratch/vst3-out.wav" > "$scratch/compare.txt" || { cat "$scratch/compare.txt"; fail "the two formats' outputs differ in shape"; }
difference="$(sed -n 's/.*largest difference //p' "$scratch/compare.txt")"
awk -v d="$difference" 'BEGIN { exit !(d <= 0.001) }' \
    || fail "the LV2's and the VST3's audio differ by up to $difference"
echo "host-checks: the LV2 and the VST3 gave the same latency, values, $(wc -l < "$scratch/lv2-notes.txt") notes and audio"


#------------------------------------------------------------------------------
# The same bundles in real hosts: Ardour headless and jalv on JACK's dummy driver.
scripts/daw-checks.sh "$dir"
