#!/usr/bin/env bash
# Checks the built binaries' export and import tables as a loader sees them.
#
#   module-exports DLL      the module exports exactly DllMain @1, fltInfo
#                           @100, fltLoad @101 and fltSave @102, by name
#   module-imports DLL      it imports exactly the fifteen kernel services
#                           from hostkrn.dll by ordinal only, lstrcpyA and
#                           lstrlenA from KERNEL32.dll, and from the C runtime
#                           (msvcrt.dll) nothing but memcpy, memmove and
#                           memset
#   module-image DLL        stripped, it is at most 24,576 bytes; it has no
#                           TLS directory, and its entry point is its own
#                           DllMain, so that the loader runs nothing else
#   module-processor DLL    it runs on any i686: MMX and SSE registers appear
#                           only in the functions of the SSE2 path (named
#                           ...Sse2...), which the code enters only when
#                           CPUID reports SSE2; read from the unstripped
#                           file's symbols
#   kernel-exports DLL...   each kernel exports the fifteen services by name
#                           at their ordinals
#   static-runtime FILE...  no binary needs a compiler runtime DLL
#   so-exports SO           the native module's dynamic symbol table defines
#                           exactly the four entry points
#   so-needed SO            a native shared object (the module, the kernel)
#                           needs neither the C++ library nor libgcc_s
#
# PE files are read with $OBJDUMP (the cross binutils' objdump) and stripped
# with $STRIP, the shared object with $NM and $OBJDUMP.
set -euo pipefail
shopt -s inherit_errexit

objdump=${OBJDUMP:-objdump}
nm=${NM:-nm}
strip=${STRIP:-strip}

# The most a host should carry for one filter.
module_size_limit=24576

# The kernel services that the module imports, at the toolkit's ordinals.
kernel_services='100 krnBitmapAccess
112 krnBitmapCopy
114 krnBitmapCopyDescriptor
125 krnBitmapFree
134 krnBitmapInit
141 krnBitmapRelease
151 krnBitmapResize
163 krnPaletteCreate
174 krnMemAlloc
179 krnMemFree
188 krnFileClose
189 krnFileOpen
190 krnFileRead
191 krnFileSeek
192 krnFileWrite'

module_exports='1 DllMain
100 fltInfo
101 fltLoad
102 fltSave'

# The DLLs a cross-built binary may import: the system's own, and the kernel.
system_dlls='kernel32.dll
msvcrt.dll'

failures=0

fail() {
    printf 'FAIL: %s\n' "$*"
    failures=$((failures + 1))
}

pass() {
    printf 'ok: %s\n' "$*"
}

# Compares two texts line by line; prints the difference when they differ.
same() {
    local what=$1 expected=$2 actual=$3
    if [ "$expected" = "$actual" ]; then
        pass "$what"
    else
        fail "$what"
        diff -u --label expected --label actual <(printf '%s\n' "$expected") \
            <(printf '%s\n' "$actual") || true
    fi
}

dump() {
    "$objdump" -p "$1"
}

# "ORDINAL NAME" for every export of a PE file, by ordinal; NAME is "-" for
# an ordinal exported without a name. objdump lists the export address table
# with each entry's ordinal ("[   0] +base[   1] 14b0 Export RVA") and the
# name table by the index of the entry a name belongs to ("[   0] DllMain"),
# which is the ordinal less the ordinal base.
pe_exports() {
    dump "$1" | awk '
        /^Export Address Table -- Ordinal Base/ { base = $NF; part = "addresses"; next }
        /^\[Ordinal\/Name Pointer\] Table/ { part = "names"; next }
        /^[[:space:]]*$/ { part = ""; next }
        part == "addresses" { gsub(/[][]/, " "); ordinal[$3] = 1 }
        part == "names" { gsub(/[][]/, " "); name[$1 + base] = $2 }
        END {
            for (o in ordinal) print o, ((o in name) ? name[o] : "-")
            for (o in name) if (!(o in ordinal)) print o, name[o]
        }' | sort -n
}

# "DLL ordinal N" or "DLL name SYMBOL" for every import of a PE file. An
# import by ordinal has the top bit of its thunk set and no name.
pe_imports() {
    dump "$1" | awk '
        /^[[:space:]]*DLL Name:/ { dll = $3; next }
        /^[[:space:]]*vma:/ { if (dll != "") listing = 1; next }
        /^[[:space:]]*$/ { listing = 0; next }
        listing {
            if (length($1) == 8 && $1 ~ /^[89a-fA-F]/ && $3 == "<none>") print dll, "ordinal", $2
            else print dll, "name", $3
        }'
}

pe_dlls() {
    dump "$1" | awk '/^[[:space:]]*DLL Name:/ { print $3 }' | sort -u
}

# The DLLs a PE file imports from, other than the kernel and the system's.
non_system_dlls() {
    local dlls
    dlls=$(pe_dlls "$1" | tr '[:upper:]' '[:lower:]')
    grep -vxF -e hostkrn.dll -f <(printf '%s\n' "$system_dlls") <<<"$dlls" || true
}

check_module_exports() {
    local dll=$1
    same "$dll exports exactly DllMain @1, fltInfo @100, fltLoad @101, fltSave @102" \
        "$module_exports" "$(pe_exports "$dll")"
}

check_module_imports() {
    local dll=$1 imports expected
    imports=$(pe_imports "$dll")
    expected=$(printf '%s\n' "$kernel_services" | awk '{ print "hostkrn.dll ordinal", $1 }')
    same "$dll imports the fifteen kernel services from hostkrn.dll, by ordinal only" \
        "$expected" "$(printf '%s\n' "$imports" | awk '$1 == "hostkrn.dll"' | sort -n -k3)"

    same "$dll imports exactly lstrcpyA and lstrlenA from KERNEL32.dll" \
        "$(printf 'KERNEL32.dll name %s\n' lstrcpyA lstrlenA)" \
        "$(printf '%s\n' "$imports" | awk '$1 == "KERNEL32.dll"' | sort)"

    local other
    other=$(printf '%s\n' "$imports" | grep -vxF \
        -e 'msvcrt.dll name memcpy' -e 'msvcrt.dll name memmove' -e 'msvcrt.dll name memset' |
        awk '$1 != "hostkrn.dll" && $1 != "KERNEL32.dll"' || true)
    if [ -z "$other" ]; then
        pass "$dll imports nothing else but memcpy, memmove and memset from msvcrt.dll"
    else
        fail "$dll imports more:"
        printf '  %s\n' "$other"
    fi
}

# The value of a field of the PE optional header, as objdump prints it. (The
# awk programs read to the end, so that objdump never writes to a closed pipe.)
pe_field() {
    dump "$1" | awk -v field="$2" '$1 == field && !found { print $2; found = 1 }'
}

check_module_image() {
    local dll=$1 work size
    work=$(mktemp -d)
    "$strip" -o "$work/stripped.dll" "$dll"
    size=$(stat -c %s "$work/stripped.dll")
    rm -r "$work"
    if [ "$size" -le "$module_size_limit" ]; then
        pass "$dll is $size bytes stripped, at most $module_size_limit"
    else
        fail "$dll is $size bytes stripped, more than $module_size_limit"
    fi

    # Data directory entry 9: "Entry 9 RVA SIZE Thread Storage Directory [.tls]".
    local tls
    tls=$(dump "$dll" | awk '$1 == "Entry" && $2 == "9" { print $3, $4 }')
    if [ "$tls" = "00000000 00000000" ]; then
        pass "$dll has no TLS directory"
    else
        fail "$dll has a TLS directory (RVA and size: ${tls:-not listed})"
    fi

    # DllMain's address is its export at ordinal 1: "[   0] +base[   1] 1000 Export RVA".
    local entry dll_main
    entry=$(pe_field "$dll" AddressOfEntryPoint)
    dll_main=$(dump "$dll" | awk '
        /^Export Address Table -- Ordinal Base/ { listing = 1; next }
        /^[[:space:]]*$/ { listing = 0; next }
        listing { gsub(/[][]/, " "); if ($3 == 1) print $4 }')
    if [ -n "$dll_main" ] && [ $((16#$entry)) -eq $((16#$dll_main)) ]; then
        pass "$dll enters at its DllMain (RVA $dll_main)"
    else
        fail "$dll enters at RVA $entry, not at its DllMain (RVA ${dll_main:-not found})"
    fi
}

check_module_processor() {
    local dll=$1 functions
    functions=$("$objdump" -d "$dll" | awk '
        /^[0-9a-f]+ <.*>:$/ { function_name = $2; next }
        /%x?mm[0-9]/ { used[function_name] = 1 }
        END { for (f in used) print f }' | sort)
    if [ -z "$functions" ]; then
        fail "$dll uses no SSE register at all: its SSE2 path is missing"
    elif grep -qv Sse2 <<<"$functions"; then
        fail "$dll uses MMX or SSE registers outside its SSE2 path:" $(grep -v Sse2 <<<"$functions")
    else
        pass "$dll uses MMX and SSE registers only in its SSE2 path:" $functions
    fi
}

check_kernel_exports() {
    local dll exports missing
    for dll in "$@"; do
        exports=$(pe_exports "$dll")
        missing=$(grep -vxF -f <(printf '%s\n' "$exports") <<<"$kernel_services" || true)
        if [ -z "$missing" ]; then
            pass "$dll exports the fifteen kernel services at their ordinals"
        else
            fail "$dll lacks these exports (ordinal name):"
            printf '  %s\n' "$missing"
        fi
    done
}

check_static_runtime() {
    local file other
    for file in "$@"; do
        other=$(non_system_dlls "$file")
        if [ -z "$other" ]; then
            pass "$file needs no DLL but hostkrn.dll and the system's"
        else
            fail "$file needs" $other
        fi
    done
}

check_so_exports() {
    local so=$1
    same "$so defines exactly the functions DllMain, fltInfo, fltLoad, fltSave" \
        "$(printf '%s\n' DllMain fltInfo fltLoad fltSave | sed 's/$/ T/')" \
        "$("$nm" -D --defined-only --format=posix "$so" | awk '{ print $1, $2 }' | sort)"
}

check_so_needed() {
    local so=$1 needed runtime
    needed=$("$objdump" -p "$so" | awk '$1 == "NEEDED" { print $2 }')
    runtime=$(grep -E '^lib(stdc\+\+|gcc_s)\.so' <<<"$needed" || true)
    if [ -n "$needed" ] && [ -z "$runtime" ]; then
        pass "$so needs neither the C++ library nor libgcc_s:" $needed
    else
        fail "$so needs" ${runtime:-nothing at all}
    fi
}

[ $# -ge 2 ] || { echo "usage: $0 CHECK FILE..." >&2; exit 2; }
check=$1
shift
for file in "$@"; do
    [ -f "$file" ] || { echo "no such file: $file" >&2; exit 2; }
done

case $check in
module-exports) check_module_exports "$1" ;;
module-imports) check_module_imports "$1" ;;
module-image) check_module_image "$1" ;;
module-processor) check_module_processor "$1" ;;
kernel-exports) check_kernel_exports "$@" ;;
static-runtime) check_static_runtime "$@" ;;
so-exports) check_so_exports "$1" ;;
so-needed) check_so_needed "$1" ;;
*) echo "unknown check: $check" >&2; exit 2 ;;
esac

[ "$failures" -eq 0 ]
