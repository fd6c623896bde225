#!/usr/bin/env bash
# This module's fixtures in the test prefix. tests/testbed.sh runs it with fx set to the
# prefix's C:\pvfixtures folder, as seen from Linux: links and hard links are made here,
# as Wine cannot make them.
set -euo pipefail
: "${fx:?}"

# File Wiper links: C:\pvfixtures\wipelink holds files and two folder links leading out of it,
# jump -> wipelinktarget (with files) and sub\toempty -> wipelinkempty (an empty folder, which a
# careless removal of the link would delete); wipeitemlink is a folder link listed on its own.
mkdir -p "$fx/wipelink/sub" "$fx/wipelinktarget/inner" "$fx/wipelinkempty"
echo wipe-a > "$fx/wipelink/a.txt"; echo wipe-b > "$fx/wipelink/sub/b.txt"
echo keep > "$fx/wipelinktarget/keep.txt"; echo deep > "$fx/wipelinktarget/inner/deep.txt"
ln -s "$fx/wipelinktarget" "$fx/wipelink/jump"
ln -s "$fx/wipelinkempty" "$fx/wipelink/sub/toempty"
ln -s "$fx/wipelinktarget" "$fx/wipeitemlink"
# A file link, which some systems show as a plain file: wipefilelink.txt -> wipefiletarget.txt.
echo precious > "$fx/wipefiletarget.txt"
ln -s "$fx/wipefiletarget.txt" "$fx/wipefilelink.txt"

# File Wiper passes: per method a file of 4 MiB + 1000 bytes (one whole block and a rest) in
# wipehard\victim\mN, with a second hard link in wipehard\witness: the wiped inode stays
# readable through the witness after the victim's name is gone.
for m in 0 1 2 3; do
    mkdir -p "$fx/wipehard/victim/m$m" "$fx/wipehard/witness"
    { yes "Purvane hard link fixture $m" || true; } | head -c 4195304 > "$fx/wipehard/victim/m$m/data.bin"
    ln "$fx/wipehard/victim/m$m/data.bin" "$fx/wipehard/witness/m$m.bin"
done

# Drive Cleaner links: C:\pvfixtures\dclink holds a temporary file, a folder link out -> dclinktarget
# (whose files all look superfluous) and a file link f.tmp -> dclinktarget/filevictim.tmp.
mkdir -p "$fx/dclink" "$fx/dclinktarget/inner"
echo own > "$fx/dclink/own.tmp"
for f in victim.tmp victim.bak inner/deep.tmp filevictim.tmp; do echo "precious $f" > "$fx/dclinktarget/$f"; done
ln -s "$fx/dclinktarget" "$fx/dclink/out"
ln -s "$fx/dclinktarget/filevictim.tmp" "$fx/dclink/f.tmp"
