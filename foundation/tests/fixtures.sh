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

# Another name for Program Files: C:\pvfixtures\aliasroot\pf leads to the prefix's Program
# Files, so "C:\pvfixtures\aliasroot\pf\Common Files" is Common Files by another name.
mkdir -p "$fx/aliasroot"
ln -sfn "$(cd "$fx/../Program Files" && pwd)" "$fx/aliasroot/pf"
