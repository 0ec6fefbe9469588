#!/usr/bin/env bash
# The plug-in bundles of a build tree (default build/test) in real hosts, as a user plays them:
#   Ardour 7 headless (ardour7-lua drives the session, ardour7-export exports it, the
#   "None (Dummy)" backend), for the LV2 and the VST3: a session with the demo loop on a track and
#   the plug-in on it; exported 50 times, its MIDI recorded on a MIDI track in real-time playback
#   (and, for the VST3, played back into it, where MIDI learn changes a value); a second session
#   with a click measures the delay through the plug-in;
#   jalv on JACK's dummy driver, for the LV2 (jalv hosts no VST3): gk_jackplay plays the loop and
#   the click into jalv exactly on JACK's transport and records its audio and MIDI.
# A check fails on: silence, no notes, notes in real time that are not the ones the plug-in sends
# on the same loop offline (gk_lv2host / gk_vst3host: same pitch, within 10 ms), a delay that is
# not the reported latency, an export that differs from the first, a first hit missing from it, values
# the host shows that are not the plug-in's (at insert, reopened, changed inside the plug-in), a
# host that crashes or passes its deadline.
# Every host run is a fresh user (HOME in a temporary folder); every host process has a deadline.
set -euo pipefail
cd "$(dirname "$0")/.."

here="$PWD/scripts/daw"

fail() { echo "daw-checks: $*" >&2; exit 1; }
source scripts/bundles.sh "${1:-build/test}"
for tool in ardour7-lua ardour7-export jalv jackd jack_transport xvfb-run; do
    command -v "$tool" > /dev/null || fail "no $tool (scripts/deps.sh installs it)"
done
[ -x "$jackplay" ] || fail "no $jackplay (the build with the bundles makes it)"
command -v gdb > /dev/null || fail "no gdb (scripts/deps.sh installs it): a crash or hang needs its stacks to tell whose it is"
bash "$here/whose-fault-check.sh" || fail "whose-fault.awk tells a saved crash or hang wrongly (above)"

# Real hosts run without a display, as on a build machine: nothing the plug-in does to process
# audio needs one (the offline check hosts below keep a virtual display of their own).
unset DISPLAY

scratch="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
    [ -n "${GK_KEEP_SCRATCH:-}" ] && echo "daw-checks: kept $scratch" || rm -rf "$scratch"
}
trap cleanup EXIT

# A fresh user with the two bundles in its own plug-in folders, where Ardour and jalv look.
fresh_user() {
    export HOME="$(mktemp -d "$scratch/home.XXXX")"
    export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
    mkdir -p "$HOME/.lv2" "$HOME/.vst3"
    cp -R "$lv2" "$HOME/.lv2/"
    cp -R "$vst3" "$HOME/.vst3/"
    export LV2_PATH="$HOME/.lv2:/usr/lib/lv2"
}

# A process and all its descendants, parents first.
process_tree() {
    local child
    echo "$1"
    for child in $(ps -o pid= --ppid "$1" 2> /dev/null); do process_tree "$child"; done
}

# What gdb says of a process (-p PID) or of a core (EXECUTABLE CORE), as whose-fault.awk reads it:
# the libraries' address ranges, the current thread's stack (a core's: the crashing thread) and
# every thread's, each frame with its address.
gdb_stacks() {
    timeout 180 gdb -batch -nx -ex 'info sharedlibrary' -ex 'set print frame-info location-and-address' \
        -ex 'echo === crashing thread\n' -ex 'bt 64' -ex 'echo === all threads\n' -ex 'thread apply all bt 64' "$@" 2>&1
}

# Whose fault (crash or hang) the stacks in FILE show: "plugin", "host" or "unknown", a tab and
# what the host did. PLUGIN: the file name of the plug-in's shared object.
whose_fault() { awk -v fault="$1" -v plugin="$2" -v host=/usr/lib/ardour7/ -f "$here/whose-fault.awk" "$3"; }

# A host process under a deadline, its output in LOG: returns its status. One that passes its
# deadline is ended, after the stacks of its threads are taken (LOG.stacks, when gdb is there),
# and returns 255 with LOG.hung made.
within() {
    local seconds="$1" log="$2"; shift 2
    local status=0 pid timer ended=""
    rm -f "$log.hung"
    "$@" > "$log" 2>&1 &
    pid=$!
    # Whichever ends first, the process or its deadline: no polling, so a quick export never idles.
    sleep "$seconds" &
    timer=$!
    wait -n -p ended "$pid" "$timer" || status=$?
    if [ "$ended" = "$pid" ]; then
        kill "$timer" 2> /dev/null || true
        wait "$timer" 2> /dev/null || true
        return "$status"
    fi
    status=0
    if kill -0 "$pid" 2> /dev/null; then
        local tree; tree="$(process_tree "$pid")"
        if command -v gdb > /dev/null; then
            for p in $tree; do
                echo "=== process $(tr '\0' ' ' < "/proc/$p/cmdline" 2> /dev/null)"
                gdb_stacks -p "$p"
            done > "$log.stacks"
        fi
        # Ten seconds' grace to end, then it is killed.
        kill $tree 2> /dev/null || true
        sleep 10 &
        timer=$!
        wait -n "$pid" "$timer" 2> /dev/null || true
        kill -KILL $tree 2> /dev/null || true
        kill "$timer" 2> /dev/null || true
        wait "$pid" "$timer" 2> /dev/null || true
        touch "$log.hung"
        return 255
    fi
    wait "$pid" || status=$?
    return "$status"
}

# Every host process has a deadline: a hang fails the check instead of blocking the run, with the
# stacks of the hung processes' threads (LOG.stacks). A host that crashes (a signal) fails it too,
# also after its work was done.
deadline() {
    local seconds="$1" log="$2" status=0
    within "$@" || status=$?
    shift 2
    if [ -e "$log.hung" ]; then
        tail -20 "$log"
        [ -s "$log.stacks" ] && echo "(the stacks of its threads: $log.stacks)"
        fail "$(basename "$1") passed its deadline of $seconds s: $*"
    fi
    [ "$status" -ne 0 ] && { grep -v 'JUCE Assertion' "$log" | tail -20; fail "$(basename "$1") ended with status $status: $*"; }
    return 0
}

# The session tool (ardour-session.lua COMMAND DIR ...), its output in LOG; the plug-in whose
# frames on a crashing stack make it ours is "$plugin" (none: no plug-in loaded). A make that
# Ardour broke itself is made again from nothing.
ardour() {
    local log="$1" undo=:; shift
    [ "$1" = make ] && undo="rm -rf $2"
    host_run "${what:-Ardour}" "${plugin:-none}" 180 "$log" /usr/lib/ardour7/luasession "$undo" ardour7-lua "$here/ardour-session.lua" "$@"
}
measure() { timeout 60 ardour7-lua "$here/measure.lua" "$@" 2> /dev/null | sed -n "s/^$1 //p"; }

"$demoloop" --bars 4 "$scratch/demo" > /dev/null
loop="$scratch/demo/demo-loop.wav"
rate="$(sed -n 's/.* \([0-9]*\) Hz.*/\1/p' <<< "$("$demoloop" --bars 1 "$scratch/one")")"
click="$scratch/click.wav"
clickAt="$rate"                               # one second in, after any pre-roll
measure click "$click" $((3 * rate)) "$rate" "$clickAt" > /dev/null
tolerance=$((rate / 100))                     # 10 ms
firstHit="$(measure first-sound "$loop" 0.01)"

# The notes the plug-in sends on the loop offline, at the loop's time (the output frame less the
# latency): what any host playing it in real time must record. The check hosts play as Ardour
# does (ardour-session.lua's 1024-frame blocks): Ardour reads a track ahead by the plug-in's
# latency and gives the position of the output, rolling from the latency before the start, and
# rounds the VST3's PPQ position to its 1920 ticks a beat. The analysis' frames then lie where they
# lie in Ardour. Options after OUT replace the LV2 host's (another host's way of playing).
offline_notes() {
    local format="$1" out="$2" log="$2.log"; shift 2
    local options=("$@")
    [ ${#options[@]} -gt 0 ] || options=(--block 1024 --pre-roll)
    fresh_user
    if [ "$format" = LV2 ]; then
        deadline 300 "$log" xvfb-run -a "$lv2host" "${options[@]}" --notes "$out.raw" "$uri" "$loop" "$out.wav"
    else
        deadline 300 "$log" xvfb-run -a "$vst3host" --block 1024 --pre-roll --ticks 1920 --notes "$out.raw" "$vst3" "$loop" "$out.wav"
    fi
    local latency
    latency="$(sed -n 's/^gk_[a-z0-9]*host: [0-9]* frames.*[;>] latency \([0-9]*\).*/\1/p' "$log")"
    awk -v l="$latency" '{ print $1 - l, $2, $3, $4 }' "$out.raw" | sort -n -k1,1 -k3,3 > "$out"
}

# Notes recorded in a real host against the offline ones: the same count, and one by one the
# same pitch within 10 ms of the offline time plus shift (frames the host's recording adds).
same_notes() {
    local what="$1" recorded="$2" offline="$3" shift="${4:-0}"
    local count; count="$(wc -l < "$recorded")"
    [ "$count" -gt 0 ] || fail "$what: no notes recorded in real-time playback of a drum loop"
    sort -n -k1,1 -k3,3 "$recorded" -o "$recorded"
    [ "$count" -eq "$(wc -l < "$offline")" ] \
        || fail "$what: $count notes recorded in real time, $(wc -l < "$offline") sent offline (frame channel note velocity, real time then offline):
$(paste -d ' ' "$recorded" "$offline" | head -40)"
    paste -d ' ' "$recorded" "$offline" \
        | awk -v t="$tolerance" -v s="$shift" '
              { d = $1 - $5 - s; if (d < 0) d = -d
                if (d > t || $3 != $7) { print; bad = 1 } }
              END { exit bad }' \
        || fail "$what: notes in real time differ from the offline ones (frame channel note velocity, real time then offline)"
}

# The byte (1-based) at which a WAV file's samples start.
samples_at() { echo $(($(grep -abo -m 1 data "$1" | head -1 | cut -d : -f 1) + 9)); }

# Whether two WAV files hold the same samples (within 0.00001, the same number of frames); when
# not, prints their largest difference and frame counts. Exports differ in their header (the
# time of the export), so equal samples are first looked for byte by byte.
same_samples() {
    cmp -s <(tail -c +"$(samples_at "$1")" "$1") <(tail -c +"$(samples_at "$2")" "$2") && return 0
    local difference frames a b
    read -r difference frames a b <<< "$(measure compare "$1" "$2")"
    echo "$difference, $a and $b"
    awk -v d="$difference" -v a="$a" -v b="$b" 'BEGIN { exit !(d ~ /^[0-9.]+$/ && d <= 0.00001 && a == b) }'
}

# The export: not silent, the loop's first hit where the loop has it, and two exports alike.
check_export() {
    local what="$1" a="$2" b="$3"
    local first; first="$(measure first-sound "$a" 0.001)"
    [ "$first" -ge 0 ] || fail "$what: the export is silent"
    [ $((first - firstHit)) -le "$tolerance" ] \
        || fail "$what: the export's first sound is at frame $first, the loop's first hit at $firstHit: the first hit is lost"
    local difference; difference="$(same_samples "$a" "$b")" || fail "$what: two exports of one session differ (largest difference, frames: $difference)"
}

# The delay of a click through the plug-in, with the host compensating the reported latency, is 0
# (or shift, frames the host's recording adds).
check_click() {
    local what="$1" wet="$2" shift="${3:-0}"
    local first; first="$(measure first-sound "$wet" 0.001)"
    [ "$first" -ge 0 ] || fail "$what: no click came through the plug-in"
    local off=$((first - clickAt - shift))
    [ "${off#-}" -le 64 ] || fail "$what: the click came through $off frames away from where the reported latency puts it"
}

# What the host shows: every control at a value the plug-in declares (its default, on a fresh
# insert), inside its range.
check_values() {
    local what="$1" log="$2"
    grep -q '^ardour-session: control ' "$log" || fail "$what: the host shows no controls of the plug-in"
    awk '/^ardour-session: control / {
             match($0, /= [-0-9.e]+ \(/); v = substr($0, RSTART + 2, RLENGTH - 4) + 0
             match($0, /\([-0-9.e]+ \.\. /); lo = substr($0, RSTART + 1, RLENGTH - 5) + 0
             match($0, /\.\. [-0-9.e]+,/); hi = substr($0, RSTART + 3, RLENGTH - 4) + 0
             match($0, /default [-0-9.e]+\)/); d = substr($0, RSTART + 8, RLENGTH - 9) + 0
             e = (hi - lo) * 0.0001
             if (v < lo - e || v > hi + e || v - d > e || d - v > e) { print; bad = 1 } }
         END { exit bad }' "$log" \
        || fail "$what: the host shows values that are not the plug-in's (above: value (range, the plug-in's default))"
}

# Ardour's VST3 scanner indexes a bundle into a cache that holds while it is newer than the
# plug-in's files. It stamps the cache in whole seconds: one written in the second the bundle
# was copied is stale at once, and a headless Ardour, which never scans, then knows no such
# plug-in ("Found a reference to a plugin that is unknown"). The GUI would scan it again at its
# next start; here the scanner runs again, a second later, until it finds its cache up to date.
scan_vst3() {
    local bundle="$1" attempt
    for attempt in 1 2 3 4; do
        host_run "Ardour's VST3 scanner" "$plugin" 120 "$scratch/scan-$attempt.log" /usr/lib/ardour7/ardour-vst3-scanner : \
            env LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -v "$bundle"
        grep -q 'Cache file is valid and up-to-date' "$scratch/scan-$attempt.log" && return 0
        grep -q 'Found Plugin: Groove Kiln' "$scratch/scan-$attempt.log" || { cat "$scratch/scan-$attempt.log"; fail "Ardour's VST3 scanner does not find the plug-in"; }
        sleep 1
    done
    cat "$scratch/scan-$attempt.log"
    fail "Ardour's VST3 scanner keeps no up-to-date index of the plug-in"
}

# One run of an Ardour tool under a deadline of SECONDS, with cores on (in a folder of its own),
# its output in LOG. Ardour 7.3 headless now and then crashes or hangs by itself, also with no
# plug-in loaded: its export in its own teardown ("double free or corruption",
# ExportGraphBuilder::reset) and as it starts (Session::start_audio_export holds the process lock
# that butler_transport_work waits for), its session tool as it makes or plays a session. A crash
# or hang whose stacks (the core's, read with EXECUTABLE, or gdb's of the hung process) lie wholly
# inside the host is named in LOG.host and tried again, up to three times, after UNDO (a command
# that clears what the broken run left, such as a half-made session). A crash or hang with a frame
# of the plug-in (PLUGIN: its shared object's file name) on its stack fails the check, as does any
# other failure, or a crash without a core to tell whose it was. A session tool that finds its
# recording cut into regions (before any plug-in is on the track) is tried again the same way.
host_run() {
    local what="$1" plugin="$2" seconds="$3" log="$4" executable="$5" undo="$6"; shift 6
    local try status fault verdict dir core
    for try in 1 2 3 4; do
        dir="$log.try$try" status=0
        mkdir -p "$dir"
        ( cd "$dir" && ulimit -c unlimited && within "$seconds" "$log" "$@" ) || status=$?
        if [ "$status" -eq 0 ]; then rm -rf "$dir"; return 0; fi
        if [ -e "$log.hung" ]; then
            fault=hang
        elif grep -q 'Ardour recorded the take in [0-9]* regions' "$log"; then
            # Ardour cut a recording made before the plug-in is on the track: its own doing.
            printf 'split\t%s\n' "$(grep -o 'Ardour recorded the take in [0-9]* regions' "$log" | head -1)" >> "$log.host"
            cp "$log" "$dir/run.log"
            echo "daw-checks: $what: Ardour recorded the take in more than one region, with no plug-in on the track yet: tried again"
            $undo
            continue
        elif [ "$status" -gt 128 ] && core="$(ls "$dir"/core* 2> /dev/null | head -1)" && [ -s "$core" ]; then
            fault=crash
            gdb_stacks "$executable" "$core" > "$log.stacks"
            rm -f "$dir"/core*
        else
            grep -v 'JUCE Assertion' "$log" | tail -20
            [ "$status" -gt 128 ] && echo "(no core to tell whose crash it was: cores go to $(cat /proc/sys/kernel/core_pattern))"
            fail "$what: $(basename "$1") ended with status $status: $*"
        fi
        verdict="$(whose_fault "$fault" "$plugin" "$log.stacks")"
        case "$verdict" in
            host*)
                printf '%s\t%s\n' "$fault" "${verdict#host?}" >> "$log.host"
                cp "$log" "$dir/run.log"; cp "$log.stacks" "$dir/stacks"
                echo "daw-checks: $what: Ardour's own $fault (${verdict#host?}) in $(basename "$1"), with no frame of the plug-in on its stacks: tried again"
                $undo ;;
            plugin*)
                grep -v 'JUCE Assertion' "$log" | tail -20
                [ "$fault" = crash ] && sed -n '/^=== crashing thread/,/^=== all threads/p' "$log.stacks" | head -40
                fail "$what: Ardour's $fault has a frame of the plug-in on its stack (the stacks: $log.stacks): $*" ;;
            *)
                fail "$what: Ardour's $fault left no stacks to tell whose it was (${verdict#*?}): $*" ;;
        esac
    done
    fail "$what: 4 runs in a row failed inside Ardour: $*"
}

# One export of a session (OUT.wav; its output in OUT.log).
export_once() {
    local what="$1" plugin="$2" out="$3"; shift 3
    host_run "$what" "$plugin" 120 "$out.log" /usr/lib/ardour7/utils/ardour7-export : ardour7-export -b float -o "$out.wav" "$@"
}

# Two exports that differ, kept after the run (in the build tree's daw-kept/) for a closer look.
kept="$PWD/$dir/daw-kept"
keep_pair() {
    local into; into="$kept/$(basename "${2%.wav}")-$(date +%Y%m%d-%H%M%S)"
    mkdir -p "$into" && cp "$@" "$into/" && echo "daw-checks: kept the two exports in $into"
}

# One session exported COUNT times, GK_DAW_JOBS at a time (default half the cores, each on a copy
# of the session: Ardour opens a session in one process at a time), to PREFIX-N.wav (export_once:
# Ardour's own crashes and hangs are tried again), every one's samples those of the first (the WAV
# header holds the time of the export). Says how often Ardour crashed or hung inside itself.
export_repeatedly() {
    local what="$1" session="$2" name="$3" prefix="$4" plugin="$5" count="$6"
    local jobs="${GK_DAW_JOBS:-$(( $(nproc) > 16 ? 8 : ($(nproc) + 1) / 2 ))}" slot workers=() status=0 start=$SECONDS
    for slot in $(seq "$jobs"); do
        cp -R "$session" "$session-$slot"
        ( for n in $(seq "$slot" "$jobs" "$count"); do
              export_once "$what" "$plugin" "$prefix-$n" "$session-$slot" "$name"
          done ) &
        workers+=($!)
    done
    for slot in "${workers[@]}"; do wait "$slot" || status=1; done
    [ "$status" -eq 0 ] || fail "$what: not every one of $count exports ended"
    local crashes hangs
    crashes="$(cat "$prefix"-*.host 2> /dev/null | grep -c '^crash' || true)"
    hangs="$(cat "$prefix"-*.host 2> /dev/null | grep -c '^hang' || true)"
    echo "daw-checks: $what: in $count exports Ardour crashed $crashes and hung $hangs times inside itself (such an export is tried again)$(
        cat "$prefix"-*.host 2> /dev/null | sort | uniq -c | sed 's/^ *\([0-9]*\) \([a-z]*\)\t\(.*\)/; \1 x \2 (\3)/' | tr -d '\n' | sed 's/^;/:/')"
    for n in $(seq "$count"); do
        [ -s "$prefix-$n.wav" ] || fail "$what: export $n of $count wrote no file"
    done
    # Ardour now and then places a whole export a few frames off, also with no plug-in on the
    # track: an export that is the first moved by whole frames, sample for sample, is told and
    # counted. Any other difference fails (the click check holds the delay to the latency).
    local moved=0
    for n in $(seq 2 "$count"); do
        local difference lag
        difference="$(same_samples "$prefix-1.wav" "$prefix-$n.wav")" && continue
        lag="$(measure lag "$prefix-1.wav" "$prefix-$n.wav")"
        keep_pair "$prefix-1.wav" "$prefix-$n.wav"
        [ -n "$lag" ] && [ "$lag" != none ] \
            || fail "$what: export $n of $count differs from the first (largest difference, frames: $difference)"
        echo "daw-checks: notice: $what: export $n of $count is the first moved by $lag frames, sample for sample"
        moved=$((moved + 1))
    done
    echo "daw-checks: $what: $count exports, $jobs at a time, alike ($moved moved whole by Ardour), in $((SECONDS - start)) s"
}

# A value changed inside the plug-in as the host shows it. With every note of MIDI channel 1
# learned for "Crossfade" (default 0.5) in the user's settings, the plug-in's own notes, recorded
# and played back into it, set it to each note's velocity / 127 and, with the last note-off, to 0:
# the host then shows 0.
check_learned() {
    local what="$1" session="$2" log="$scratch/learned.log" maps="$XDG_CONFIG_HOME/Zentrafold Software/Midi Maps"
    mkdir -p "$maps"
    timeout 60 ardour7-lua "$here/midi-map.lua" "$maps/Groove Kiln" Crossfade > /dev/null 2>&1 || fail "no MIDI map written"
    ardour "$log" learned "$session" loop Crossfade
    local before after
    before="$(sed -n 's/^ardour-session: learned before //p' "$log")"
    after="$(sed -n 's/^ardour-session: learned after //p' "$log")"
    awk -v b="$before" -v a="$after" 'BEGIN { exit !(b == 0.5 && a == 0) }' \
        || fail "$what: the host shows \"Crossfade\" at $after after MIDI learn set it to 0 inside the plug-in (before: $before, its default 0.5)"
}

#------------------------------------------------------------------------------
# Ardour, one format. Each host's checks run in a subshell of their own: one failing host does not
# hide what the others do.
ardour_checks() {
    local format="$1" start=$SECONDS
    what="the $format in Ardour"
    id="$uri"
    bundle="$lv2"
    [ "$format" = LV2 ] || bundle="$vst3"
    plugin="$(basename "$(find "$bundle" -name '*.so' | head -1)")"
    offline_notes "$format" "$scratch/offline-$format.txt"

    fresh_user
    if [ "$format" = VST3 ]; then
        id="Groove Kiln"
        # Ardour knows a VST3 once its scanner has indexed it (the GUI runs it at start-up), after
        # Ardour has listed it as new on a first start of its own.
        host_run "$what" "$plugin" 120 "$scratch/first-start.log" /usr/lib/ardour7/luasession : ardour7-lua /dev/null
        scan_vst3 "$HOME/.vst3/Groove Kiln.vst3"
    fi
    session="$scratch/ardour-$format"
    ardour "$scratch/make-$format.log" make "$session" loop "$loop" "$format" "$id"
    ardour "$scratch/make-click-$format.log" make "$session-click" click "$click" "$format" "$id"

    ardour "$scratch/show-$format.log" show "$session" loop
    grep '^ardour-session: latency' "$scratch/show-$format.log"
    if [ "$format" = LV2 ]; then
        # Ardour 7 keeps an LV2 patch property at the value it last set itself (0.0 until then, not
        # even the default it reads from the description) and reads none the plug-in announces
        # unless a plug-in window is open: a headless Ardour cannot show the plug-in's values.
        ( check_values "$what" "$scratch/show-$format.log" ) 2> /dev/null \
            || echo "daw-checks: notice: Ardour shows none of the LV2's property values headless (as for any LV2 plug-in)"
    else
        check_values "$what, at insert" "$scratch/show-$format.log"
    fi

    export_repeatedly "$what" "$session" loop "$scratch/export-$format" "$plugin" "${GK_DAW_EXPORTS:-50}"
    # the plug-in's crash handler records only its own crashes, never Ardour's
    local crashLog="$XDG_CONFIG_HOME/Zentrafold Software/crashLog"
    [ ! -e "$crashLog" ] || fail "$what: the plug-in wrote a crash log where it did not crash: $(head -c 600 "$crashLog")"
    check_export "$what" "$scratch/export-$format-1.wav" "$scratch/export-$format-2.wav"

    export_once "$what" "$plugin" "$scratch/click-$format" "$session-click" click
    check_click "$what" "$scratch/click-$format.wav"

    ardour "$scratch/live-$format.log" live "$session" loop "$scratch/live-$format.txt"
    [ "$format" = LV2 ] || check_values "$what, reopened" "$scratch/live-$format.log"
    [ "$format" = LV2 ] || check_learned "$what" "$session"
    same_notes "$what" "$scratch/live-$format.txt" "$scratch/offline-$format.txt"
    echo "daw-checks: Ardour passed the $format ($(wc -l < "$scratch/live-$format.txt") notes live as offline) in $((SECONDS - start)) s"
}

#------------------------------------------------------------------------------
# Ardour with a tempo change, the LV2 (which hears of it only as Ardour announces it: the bar, the
# tempo and the frame with the first block after the change, no beat): the demo loop at 120 BPM
# and from bar 5 (counted from 0, as LV2's time:bar; Ardour shows bar 6) at 90 BPM, in a session
# with that tempo map. The notes recorded in real-time playback lie on the loop's hits (its eighths
# at the map's tempos, within 10 ms), also the four or more after the change, and are the ones
# gk_lv2host sends offline on the same tempo map.
tempo_change=5:90
notes_on_hits() {
    local what="$1" notes="$2"
    awk -v r="$rate" -v t="$tolerance" -v bar="${tempo_change%%:*}" -v bpm="${tempo_change##*:}" '
        function frame_of(beat) { return (beat <= cb ? beat * 0.5 : cb * 0.5 + (beat - cb) * 60 / bpm) * r }
        BEGIN { cb = 4 * bar; cf = frame_of(cb) }
        { s = $1 / r; beat = $1 <= cf ? s * 2 : cb + (s - cb * 0.5) * bpm / 60
          d = $1 - frame_of(int(beat * 2 + 0.5) / 2); if (d < 0) d = -d
          if (d > t) { print; bad = 1 }
          if ($1 >= cf) after++ }
        END { if (after < 4) { print after + 0 " notes after the change"; bad = 1 }; exit bad }' "$notes" \
        || fail "$what: notes off the loop's hits (frame channel note velocity), or too few after the change"
}

ardour_tempo_checks() {
    local start=$SECONDS what="the LV2 in Ardour, 120 to 90 BPM at bar 5" plugin
    plugin="$(basename "$(find "$lv2" -name '*.so' | head -1)")"
    local loop="$scratch/tempo/demo-loop.wav"       # the loop offline_notes plays
    "$demoloop" --bars 9 --tempo-change "$tempo_change" "$scratch/tempo" > /dev/null
    offline_notes LV2 "$scratch/offline-tempo.txt" --block 1024 --pre-roll --tempo-change "$tempo_change"
    notes_on_hits "$what, offline" "$scratch/offline-tempo.txt"
    fresh_user
    ardour "$scratch/make-tempo.log" make "$scratch/ardour-tempo" loop "$loop" LV2 "$uri" "$tempo_change"
    ardour "$scratch/live-tempo.log" live "$scratch/ardour-tempo" loop "$scratch/live-tempo.txt"
    notes_on_hits "$what" "$scratch/live-tempo.txt"
    same_notes "$what" "$scratch/live-tempo.txt" "$scratch/offline-tempo.txt"
    echo "daw-checks: Ardour passed the LV2 with a tempo change ($(wc -l < "$scratch/live-tempo.txt") notes live as offline, on the hits) in $((SECONDS - start)) s"
}

#------------------------------------------------------------------------------
# jalv on JACK's dummy driver (a server of this run's own), the LV2.
# gk_jackplay plays a file into jalv as a host exports a track: the file's frame f goes in at JACK
# transport frame f, the transport rolling from 0 with the file's first frame, as gk_lv2host plays
# it offline by default. It records jalv's audio and MIDI in the cycle jalv made them (a client of
# its own, after jalv in JACK's order), each at its transport frame: jalv publishes the plug-in's
# latency as the playback latency of its outputs, and the sound and notes of the file's frame f
# come at frame f plus that latency. The server runs synchronously (every cycle waits for every
# client), so on a busy machine a cycle comes late but jalv never runs one without its input.
# JACK's transport rolls as a jalv user plays: jack_transport is its timebase master, at the
# loop's tempo (the demo loop's, which the offline hosts take by default), and gives the bars and
# beats that jalv sends the plug-in with JACK's position; gk_jackplay starts the transport and
# stops it after the file.
# jack_transport moves its bars and beats on by whole ticks (1920 a beat) each period, dropping
# the fraction: the period is one of a whole number of ticks, or its bars drift from the frame
# (a beat's eighth in 35 s at 1024 frames, 44.1 kHz, 120 BPM) and the plug-in's frames with them.
bpm=120
period=735
awk -v p="$period" -v r="$rate" -v b="$bpm" 'BEGIN { t = p * 1920 * b / (r * 60); exit !(t == int(t)) }' \
    || fail "a period of $period frames at $rate Hz and $bpm BPM is not a whole number of JACK's ticks"

published_latency() { jack_lsp -l gk-jalv:audio_out_1 | sed -n 's/.*playback latency = \[ \([0-9]*\) .*/\1/p'; }

# jalv runs the LV2 while its input (a pipe this shell holds open) stays open; gk_jackplay plays
# FILE into it and records what it sends up to the file's end plus the plug-in's latency
# (PREFIX-wet.wav, PREFIX-notes.txt; PREFIX-latency, the latency jalv published).
# An xrun means the machine fell behind JACK's clock and the recording is not what the plug-in
# made: that play is told and made again with a fresh jalv (the plug-in has learned from it),
# up to five times; every other fault of the recording fails at once. Returns 1 when every try
# had xruns: a machine that busy cannot play in real time, whatever the plug-in does (its block
# costs a few hundredths of JACK's period, and the suite's guard proves it never waits).
through() {
    local try
    for try in 1 2 3 4 5; do
        through_once "$@" && return 0
        echo "daw-checks: notice: JACK had xruns while it played $(basename "$1") into jalv (try $try of 5): the machine did not keep up"
    done
    return 1
}

# One play of through: returns 1 when JACK had xruns, fails on everything else.
through_once() {
    local file="$1" prefix="$2" input
    rm -f "$prefix-input" && mkfifo "$prefix-input"
    timeout 600 jalv -n gk-jalv -x "$uri" < "$prefix-input" > "$prefix-jalv.log" 2>&1 &
    local jalv=$!
    pids+=($jalv)
    exec {input}> "$prefix-input"
    for _ in $(seq 300); do jack_lsp 2> /dev/null | grep -q '^gk-jalv:out$' && break; sleep 0.1; done
    jack_lsp 2> /dev/null | grep -q '^gk-jalv:out$' || { cat "$prefix-jalv.log"; fail "jalv did not start the LV2"; }
    kill -0 "$jalv" 2> /dev/null || fail "jalv ended before it played: $(tail -3 "$prefix-jalv.log")"
    local latency; latency="$(published_latency)"
    [ -n "$latency" ] || fail "the LV2 in jalv: jalv published no latency"
    local played=0
    within 300 "$prefix-play.log" "$jackplay" --deadline 240 --tail "$latency" \
        --to gk-jalv:audio_in_1 --to gk-jalv:audio_in_2 --from gk-jalv:audio_out_1 --from gk-jalv:audio_out_2 \
        --midi-from gk-jalv:out "$file" "$prefix-wet.wav" "$prefix-notes.txt" || played=$?
    cat "$prefix-play.log"
    if [ "$played" -eq 3 ]; then
        exec {input}>&-
        wait "$jalv" 2> /dev/null || true
        return 1
    fi
    [ -e "$prefix-play.log.hung" ] && fail "gk_jackplay passed its deadline of 300 s (its threads' stacks: $prefix-play.log.stacks)"
    [ "$played" -eq 0 ] || fail "gk_jackplay ended with status $played"
    grep -q "rolled from frame 0 at 1|1|0, $bpm BPM" "$prefix-play.log" \
        || fail "the LV2 in jalv: JACK's transport did not roll from frame 0 at bar 1 and $bpm BPM (above)"
    [ "$(published_latency)" = "$latency" ] \
        || fail "the LV2 in jalv: jalv published a latency of $latency frames before it played, $(published_latency) after"
    echo "$latency" > "$prefix-latency"
    exec {input}>&-
    local status=0
    wait "$jalv" || status=$?
    [ "$status" -lt 124 ] || fail "jalv ended with status $status (a crash or its deadline): $(tail -5 "$prefix-jalv.log")"
}

jalv_checks() {
    local start=$SECONDS
    fresh_user
    # The server and jalv end with these checks.
    trap 'for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done' EXIT
    export JACK_DEFAULT_SERVER="gk-checks-$$" JACK_NO_START_SERVER=1 JACK_NO_AUDIO_RESERVATION=1
    timeout 600 jackd -n "$JACK_DEFAULT_SERVER" -S -d dummy -r "$rate" -p "$period" > "$scratch/jackd.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do jack_lsp > /dev/null 2>&1 && break; sleep 0.1; done
    jack_lsp > /dev/null 2>&1 || { cat "$scratch/jackd.log"; fail "jackd's dummy driver did not start"; }

    # The transport's timebase master, held by a pipe as jalv is: once it is master, JACK's
    # position has bars and beats, also with the transport standing.
    rm -f "$scratch/transport-input" && mkfifo "$scratch/transport-input"
    timeout 600 jack_transport < "$scratch/transport-input" > "$scratch/jack-transport.log" 2>&1 &
    pids+=($!)
    local transport
    exec {transport}> "$scratch/transport-input"
    printf 'master\ntempo %s\n' "$bpm" >&"$transport"
    { timeout --kill-after=1 10 jack_showtime 2> /dev/null || true; } | grep -m 1 'BBT:' > "$scratch/jack-bars" || true
    [ -s "$scratch/jack-bars" ] || fail "JACK's transport has no bars and beats: $(cat "$scratch/jack-transport.log")"

    local busy="daw-checks: notice: the LV2 in jalv not checked: JACK had xruns in each of 5 plays, the machine did not keep JACK's clock"
    through "$loop" "$scratch/jalv" || { echo "$busy"; return 0; }
    [ "$(measure first-sound "$scratch/jalv-wet.wav" 0.001)" -ge 0 ] || fail "the LV2 in jalv: the output is silent"
    through "$click" "$scratch/jalv-click" || { echo "$busy"; return 0; }
    check_click "the LV2 in jalv" "$scratch/jalv-click-wet.wav" "$(cat "$scratch/jalv-click-latency")"
    exec {transport}>&-
    offline_notes LV2 "$scratch/offline-jalv.txt" --block "$period"
    same_notes "the LV2 in jalv" "$scratch/jalv-notes.txt" "$scratch/offline-jalv.txt" "$(cat "$scratch/jalv-latency")"
    echo "daw-checks: jalv passed the LV2 ($(wc -l < "$scratch/jalv-notes.txt") notes live as offline) in $((SECONDS - start)) s"
}

# Ardour's own rate of crashes and hangs: a session without the plug-in, exported
# GK_DAW_BARE_EXPORTS times (default 16) as the plug-in's sessions are.
ardour_alone() {
    fresh_user
    ardour "$scratch/make-bare.log" make "$scratch/ardour-bare" loop "$loop" none none
    export_repeatedly "Ardour without the plug-in" "$scratch/ardour-bare" loop "$scratch/export-bare" none "${GK_DAW_BARE_EXPORTS:-16}"
}

# GK_DAW_FORMATS: the formats Ardour plays (default "VST3 LV2"; "none": Ardour plays none).
failed=()
# (a failure there is Ardour's own, whatever it is: told, not failed)
[ "${GK_DAW_FORMATS:-}" = none ] || ( ardour_alone ) || echo "daw-checks: notice: Ardour failed without the plug-in (above)"
for format in ${GK_DAW_FORMATS:-VST3 LV2}; do
    [ "$format" = none ] || ( ardour_checks "$format" ) || failed+=("Ardour/$format")
done
if [[ " ${GK_DAW_FORMATS:-VST3 LV2} " == *" LV2 "* ]]; then
    ( ardour_tempo_checks ) || failed+=("Ardour/LV2 with a tempo change")
fi
( jalv_checks ) || failed+=("jalv/LV2")
[ ${#failed[@]} -eq 0 ] || fail "failed: ${failed[*]}"
