#!/usr/bin/env bash
# Renders the default remote photo from its SVG drawing (needs rsvg-convert from librsvg2-bin).
# The PNG is committed; the build embeds it and never runs this script.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rsvg-convert -w 793 -h 1983 -f png "$root/resources/default-remote.svg" -o "$root/resources/default-remote.png"
