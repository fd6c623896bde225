#!/usr/bin/env bash
# This module's fixtures in the test prefix. tests/testbed.sh runs it with fx set to the
# prefix's C:\pvfixtures folder, as seen from Linux: links and hard links are made here,
# as Wine cannot make them.
set -euo pipefail
: "${fx:?}"

# Leftover search links: C:\pvfixtures\restelink holds files, a folder link jump ->
# restelinktarget, sub\toempty -> restelinkempty (an empty folder) and a file link
# filelink.txt -> restelinktarget\c.txt. None of the targets may be touched.
mkdir -p "$fx/restelink/sub" "$fx/restelinktarget" "$fx/restelinkempty"
echo a > "$fx/restelink/a.txt"; echo b > "$fx/restelink/sub/b.txt"; echo c > "$fx/restelinktarget/c.txt"
ln -s "$fx/restelinktarget" "$fx/restelink/jump"
ln -s "$fx/restelinkempty" "$fx/restelink/sub/toempty"
ln -s "$fx/restelinktarget/c.txt" "$fx/restelink/filelink.txt"

