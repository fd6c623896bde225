#!/usr/bin/env bash
# Fetches one npm package at an exact version with npm's own client, checks it against the
# integrity hash pinned in the repository and unpacks it. The tarball is kept in DEST, so a
# second build neither downloads nor unpacks it again.
#   cmake/npm_package.sh NAME VERSION INTEGRITY DEST
# INTEGRITY is the registry's "sha512-<base64>" string (npm view NAME@VERSION dist.integrity).
# Afterwards DEST/NAME-VERSION/package holds the package's files.
set -euo pipefail
name=$1 version=$2 integrity=$3 dest=$4

case "$integrity" in
    sha512-*) ;;
    *) echo "npm_package.sh: only sha512 integrity strings are accepted, not '$integrity'" >&2; exit 1 ;;
esac
want=$(printf '%s' "${integrity#sha512-}" | base64 -d | od -An -tx1 -v | tr -d ' \n')
if [ ${#want} -ne 128 ]; then
    echo "npm_package.sh: '$integrity' is no sha512 hash" >&2
    exit 1
fi

mkdir -p "$dest"
tarball="$dest/$name-$version.tgz"
unpacked="$dest/$name-$version"

hash_of() { sha512sum "$1" | cut -d' ' -f1; }

if [ ! -f "$tarball" ] || [ "$(hash_of "$tarball")" != "$want" ]; then
    if ! command -v npm >/dev/null 2>&1; then
        echo "npm_package.sh: npm is needed to fetch $name@$version (tests/install_deps.sh installs it)" >&2
        exit 1
    fi
    scratch=$(mktemp -d "$dest/.fetch.XXXXXX")
    trap 'rm -rf "$scratch"' EXIT
    # npm's cache goes into the scratch folder: nothing is left in the builder's home.
    (cd "$scratch" && npm pack "$name@$version" --silent --cache "$scratch/cache" >/dev/null)
    got="$scratch/$name-$version.tgz"
    if [ ! -f "$got" ]; then
        echo "npm_package.sh: npm pack $name@$version wrote no $name-$version.tgz" >&2
        exit 1
    fi
    if [ "$(hash_of "$got")" != "$want" ]; then
        echo "npm_package.sh: $name@$version does not match the pinned hash $integrity" >&2
        exit 1
    fi
    mv -f "$got" "$tarball"
    rm -rf "$unpacked"
fi

stamp="$unpacked/.unpacked-$(printf '%s' "$want" | cut -c1-16)"
if [ ! -f "$stamp" ]; then
    rm -rf "$unpacked" "$unpacked.tmp"
    mkdir -p "$unpacked.tmp"
    tar -xzf "$tarball" -C "$unpacked.tmp"
    mv "$unpacked.tmp" "$unpacked"
    touch "$stamp"
fi
