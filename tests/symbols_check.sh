#!/bin/sh
# symbols_check.sh NM FILE PATTERN present|absent: whether the symbol table
# of FILE (demangled) has a name matching PATTERN, as the last word says.
nm_program=$1 file=$2 pattern=$3 want=$4
symbols=$("$nm_program" -C "$file") || { echo "cannot read the symbols of $file" >&2; exit 1; }
if printf '%s\n' "$symbols" | grep -q -- "$pattern"; then found=present; else found=absent; fi
[ "$found" = "$want" ] || { echo "$file: $pattern $found, expected $want" >&2; exit 1; }
