#!/bin/sh
# Compiler launcher: relative paths in ccache's key let every build folder share one cache.
root=$(CDPATH= cd -- "$(dirname -- "$0")/.." && pwd)
CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=time_macros exec ccache "$@"
