#!/bin/sh
# Fails when a program named on the command line needs a library of the
# window toolkit, of X11 or of JPEG pictures: what has no window links none
# of them. Each program's needs are its NEEDED entries (readelf -d).
status=0
for program in "$@"; do
  needed=$(readelf -d "$program") || { echo "cannot read $program"; exit 1; }
  windows=$(printf '%s\n' "$needed" | grep NEEDED | grep -E 'lib(fltk|X|xcb|jpeg)')
  if [ -n "$windows" ]; then
    echo "$program needs:"
    printf '%s\n' "$windows"
    status=1
  fi
done
exit $status
