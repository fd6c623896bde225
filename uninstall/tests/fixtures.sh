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


# A leftover that is a second name of a user's document: restehard\app\notes.txt and
# restehard\Documents\notes.txt are one file (a hard link). Removing the leftover, even with
# wiping, must leave the document's content alone.
mkdir -p "$fx/restehard/app" "$fx/restehard/Documents"
printf 'my precious notes\n' > "$fx/restehard/Documents/notes.txt"
ln -f "$fx/restehard/Documents/notes.txt" "$fx/restehard/app/notes.txt"
echo plain > "$fx/restehard/app/plain.txt"
