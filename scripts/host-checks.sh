#!/usr/bin/env bash
# Checks the plug-in bundles of a build tree (default build/test, configured with
# -DGK_BUILD_PLUGIN=ON) the way hosts see them:
#   VST3: pluginval at strictness 10 without its GUI tests;
#   LV2:  lv2ls lists the plug-in, lv2info describes its ports, and the offline host gk_lv2host
#         (tools/lv2host) runs a generated WAV file through it into a WAV file of the same length.
# The validator is ../shared/tools/pluginval beside the repository unless PLUGINVAL names another.
# Every check runs as a fresh user (HOME in a temporary folder), so the user's own settings are
# neither read nor written. Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."

dir="${1:-build/test}"
uri="https://zentrafold.example/plugins/groovekiln"
pluginval="${PLUGINVAL:-../shared/tools/pluginval}"

fail() { echo "host-checks: $*" >&2; exit 1; }

config="$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$dir/CMakeCache.txt")"
artefacts="$dir/GrooveKiln_artefacts/$config"
vst3="$artefacts/VST3/Groove Kiln.vst3"
lv2="$artefacts/LV2/Groove Kiln.lv2"
lv2host="$dir/tools/gk_lv2host"

[ -d "$vst3" ] && [ -d "$lv2" ] && [ -x "$lv2host" ] \
    || fail "no bundles or no gk_lv2host in $dir (configure it with -DGK_BUILD_PLUGIN=ON and build it)"
[ -x "$pluginval" ] || fail "no validator at $pluginval (set PLUGINVAL to its path)"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config"
mkdir -p "$HOME"

#------------------------------------------------------------------------------
start=$SECONDS
"$pluginval" --strictness-level 10 --skip-gui-tests --output-dir "$scratch" --validate "$vst3" \
    > "$scratch/pluginval.txt" 2>&1 || { cat "$scratch/pluginval.txt"; fail "pluginval rejected $vst3"; }
grep -q '^SUCCESS' "$scratch/pluginval.txt" || { cat "$scratch/pluginval.txt"; fail "pluginval did not report SUCCESS"; }
echo "host-checks: pluginval (strictness 10) passed the VST3 in $((SECONDS - start)) s"

#------------------------------------------------------------------------------
start=$SECONDS
export LV2_PATH="$PWD/$artefacts/LV2"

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

# Two seconds of stereo 16-bit audio in; 32-bit float out, one channel per audio output.
frames=96000
"$lv2host" --make-test-wav "$scratch/in.wav" 2 48000
"$lv2host" --note 64 "$uri" "$scratch/in.wav" "$scratch/out.wav" > "$scratch/lv2host.log" 2>&1 \
    || { cat "$scratch/lv2host.log"; fail "gk_lv2host could not run $uri"; }
grep '^gk_lv2host:' "$scratch/lv2host.log" || true
[ -f "$scratch/out.wav" ] || fail "gk_lv2host wrote no output file"
grep -q 'MIDI ports in [1-9][0-9]*, out [1-9]' "$scratch/lv2host.log" || fail "the LV2 has no MIDI input and output in a real host"
expected=$((44 + frames * 2 * 4))
actual="$(stat -c %s "$scratch/out.wav")"
[ "$actual" -eq "$expected" ] || fail "the LV2 output is $actual bytes, not $expected ($frames stereo float frames)"
echo "host-checks: lv2ls, lv2info and gk_lv2host passed the LV2 in $((SECONDS - start)) s"
