# Sourced by the test scripts that time what programs say: lines stamped as
# they come, and the times between them, in ms of the system clock (which
# the emulator's "ports back ... at N ms" lines use too).
#
#   now_ms              the system clock in ms
#   stamp_lines         copies stdin to stdout, each line after the ms it
#                       came at and a space
#   back_to_query EMU TIMED   per "ports back ... at N ms" line of the
#                       emulator's output EMU, the ms until the next version
#                       query in the stamped trace TIMED (kettlor-flash
#                       --trace through stamp_lines), a line each

now_ms() {
    local now=${EPOCHREALTIME/./}
    echo "${now%???}"
}

# No process per line: a transfer's trace would leave the stamps behind.
stamp_lines() {
    local line now
    while IFS= read -r line; do
        now=${EPOCHREALTIME/./}
        echo "${now%???} $line"
    done
}

back_to_query() {
    local back query
    grep -o ' at [0-9]* ms$' "$1" | tr -dc '0-9\n' | while read -r back; do
        query=$(grep -- ' -> drum ctrl CQryVersion$' "$2" | cut -d' ' -f1 |
            awk -v b="$back" '$1 >= b { print; exit }')
        [ -n "$query" ] && echo "$((query - back))"
    done
}
