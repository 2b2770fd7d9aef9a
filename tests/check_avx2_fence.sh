#!/bin/sh
# The AVX2 fence of the module's objects:
# - an object compiled from a *_avx2.cpp file exports nothing but its own AVX2 entry points
#   (every externally visible symbol it defines has Avx2 in its name), so no shared helper
#   compiled for AVX2 can be kept by the linker in place of the baseline's copy;
# - every other object holds no 256-bit instruction at all.
#   check_avx2_fence.sh OBJDUMP NM OBJECT...
set -eu
objdump=$1
nm=$2
shift 2
failed=0
for object in "$@"; do
    case "$object" in
    *_avx2.cpp.o | *_avx2.cpp.obj)
        leaks=$("$nm" -C --defined-only --extern-only "$object" | grep -v "Avx2" || true)
        if [ -n "$leaks" ]; then
            echo "$object exports symbols compiled for AVX2 that baseline code may link to:"
            echo "$leaks"
            failed=1
        fi
        ;;
    *)
        if "$objdump" -d "$object" | grep -q "%ymm"; then
            echo "$object is not an AVX2 file but holds 256-bit instructions"
            failed=1
        fi
        ;;
    esac
done
[ "$failed" -eq 0 ] && echo "AVX2 fence holds over $# objects"
exit "$failed"
