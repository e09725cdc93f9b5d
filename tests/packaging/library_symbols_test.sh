#!/bin/bash
# What libtessera shows the programs that load it: the SONAME libtessera.so.1, and as its
# dynamic symbols the public header's functions and classes only, each under the version
# node TESSERA_1 and each listed in the Debian symbols file; nothing of libxml2, of the
# core's rooms (tessera::XmlDocument, tessera::AtomicFile, ...) or of the C++ library.
#   library_symbols_test.sh <library> <tessera.h> <libtessera1.symbols>
set -euo pipefail
library=$1 header=$2 symbols=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]$/\1/p')
[[ $soname == libtessera.so.1 ]] || fail "the SONAME is '$soname', not libtessera.so.1"

# The names that the header marks for export: TESSERA_API functions and classes.
public=$(sed -n 's/^TESSERA_API .* \([A-Za-z_]*\)(.*/\1/p; s/^class TESSERA_API \([A-Za-z_]*\).*/\1/p' "$header")
[[ $(wc -l <<<"$public") -ge 5 ]] || fail "found too few public names in $header: $public"

# name@@VERSION for every symbol that the library defines; the version node itself as
# its bare name.
exported=$(nm -D --defined-only "$library" | awk '{print $3}' | LC_ALL=C sort)
[[ -n $exported ]] || fail "the library exports nothing"
faults=()
while read -r symbol; do
    [[ $symbol == TESSERA_1 ]] && continue
    name=${symbol%@@TESSERA_1}
    [[ $name != "$symbol" ]] || { faults+=("$symbol: not under the version node TESSERA_1"); continue; }
    [[ $name != xml* && $name != _xml* ]] || { faults+=("$name: libxml2's"); continue; }
    demangled=$(c++filt "$name")
    [[ $demangled == tessera::* ]] || { faults+=("$demangled: not of namespace tessera"); continue; }
    first=${demangled#tessera::}
    first=${first%%[^A-Za-z_]*}
    grep -qx "$first" <<<"$public" || faults+=("$demangled: not of the public header")
done <<<"$exported"
[[ ${#faults[@]} -eq 0 ]] || fail "exported: $(printf '\n  %s' "${faults[@]}")"

# The symbols file, which dpkg goes by, lists exactly the exported symbols.
listed=$(sed -n 's/^ \([^ ]*\)@TESSERA_1 .*/\1/p' "$symbols" | LC_ALL=C sort)
actual=$(sed 's/@@TESSERA_1$//' <<<"$exported")
[[ $listed == "$actual" ]] ||
    fail "$(basename "$symbols") differs from the exported symbols (< listed, > exported):
$(diff <(echo "$listed") <(echo "$actual") || true)"
grep -q '^libtessera.so.1 libtessera1 ' "$symbols" || fail "$(basename "$symbols") is not of libtessera.so.1 in libtessera1"
echo "libtessera.so.1 exports the $(wc -l <<<"$actual") symbols of the public header and the symbols file"
