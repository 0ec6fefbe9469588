#!/usr/bin/env bash
# Checks whose-fault.awk on stacks saved from real runs (scripts/daw/stacks/): each file's name
# says what it is (KIND-FAULT-…: KIND the one whose fault it is, FAULT crash or hang) and, in its
# first line, the plug-in's file name ("# plugin: NAME"). Prints each verdict; fails on a wrong one.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bad=0 count=0
for sample in "$here"/stacks/*.txt; do
    name="$(basename "$sample" .txt)"
    expected="${name%%-*}"
    fault="$(cut -d - -f 2 <<< "$name")"
    plugin="$(sed -n '1s/^# plugin: //p' "$sample")"
    verdict="$(awk -v fault="$fault" -v plugin="$plugin" -v host=/usr/lib/ardour7/ -f "$here/whose-fault.awk" "$sample")"
    count=$((count + 1))
    if [ "${verdict%%	*}" = "$expected" ]; then
        echo "whose-fault: $name: ${verdict/	/ (}), as it should"
    else
        echo "whose-fault: $name: ${verdict/	/ (}), where it is the $expected's" >&2
        bad=1
    fi
done
[ "$count" -gt 0 ] || { echo "whose-fault: no saved stacks in $here/stacks" >&2; exit 1; }
exit "$bad"
