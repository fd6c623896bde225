#!/usr/bin/env bash
# This module's fixtures in the test prefix. tests/testbed.sh runs it with fx set to the
# prefix's C:\pvfixtures folder, as seen from Linux: links and hard links are made here,
# as Wine cannot make them.
set -euo pipefail
: "${fx:?}"

# A folder link for the walk tests: C:\pvfixtures\linkwalk\jump -> C:\pvfixtures\linktarget.
mkdir -p "$fx/linkwalk/sub" "$fx/linktarget/empty"
echo a > "$fx/linkwalk/a.txt"; echo b > "$fx/linkwalk/sub/b.txt"; echo c > "$fx/linktarget/c.txt"
ln -s "$fx/linktarget" "$fx/linkwalk/jump"
