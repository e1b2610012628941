#!/bin/sh
# The postcard door: takes one line from the caller and posts it in the
# Lobby under his name, through message.apl and msginfo.apl.
#
# Started from EXTERNAL.VEL as:  postcard.sh "name"
# msginfo.apl is 72 bytes: the room name in bytes 0-30 and the author in
# bytes 31-71, each ended by NUL bytes.

name=${1:-}

stty icanon echo icrnl 2>/dev/null

printf '\r\nWrite one line for the Lobby postcard wall:\r\n> '
text=
IFS= read -r text
text=$(printf '%s' "$text" | tr -d '\r')
if [ -z "$text" ]; then
  printf '\r\nNothing written, nothing posted.\r\n'
  exit 0
fi

# field TEXT LONGEST WIDTH: TEXT cut to LONGEST bytes, NUL-filled to WIDTH.
field() {
  { printf '%s' "$1" | head -c "$2"; dd if=/dev/zero bs=1 count="$3" 2>/dev/null; } | head -c "$3"
}

printf 'Postcard from %s:\n%s\n' "$name" "$text" > message.apl
{ field Lobby 30 31; field "$name" 30 41; } > msginfo.apl
printf '\r\nPosted in the Lobby. Thank you!\r\n'
