#!/bin/sh
# Checks the built module file's binary interface: it exports PluginMain and nothing else, and
# the Windows DLL imports only system DLLs (no MinGW runtime the host would have to ship) and
# never moves a 256-bit register to or from its stack with an aligned move: Windows promises
# only 16-byte stack alignment, so such a spill could fault in the host.
# Usage: check_module_binary.sh MODULE OBJDUMP NM
set -eu
module=$1 objdump=$2 nm=$3

fail() { echo "FAIL: $*" >&2; exit 1; }

case "$module" in
*.dll)
    dump=$("$objdump" -p "$module")
    # The export table lists its names as "[   0] Name" after "[Ordinal/Name Pointer] Table".
    exports=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
              sed -n 's/^[[:space:]]*\[ *[0-9]*\] *\([^ ]*\)$/\1/p')
    [ "$exports" = "PluginMain" ] || fail "exports are: $exports"
    imports=$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u)
    [ -n "$imports" ] || fail "no import table found"
    for dll in $imports; do
        case $(printf '%s' "$dll" | tr 'A-Z' 'a-z') in
        kernel32.dll|msvcrt.dll) ;;
        *) fail "imports $dll" ;;
        esac
    done
    stack='[^ ,]*\(%r[sb]p(,%r[0-9a-z]+,[1248])?\)'
    aligned=$("$objdump" -d --no-show-raw-insn "$module" |
              grep -E "vmov(aps|apd|dqa|dqa32|dqa64)[[:space:]]+(%ymm[0-9]+,$stack|$stack,%ymm[0-9]+)" |
              head -3 || true)
    [ -z "$aligned" ] || fail "aligned 256-bit stack moves: $aligned"
    echo "exports: $exports; imports: $(echo $imports); no aligned 256-bit stack moves"
    ;;
*)
    exports=$("$nm" -D --defined-only "$module" | awk '{print $NF}')
    [ "$exports" = "PluginMain" ] || fail "exports are: $exports"
    echo "exports: $exports"
    ;;
esac
