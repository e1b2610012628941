#!/bin/sh
# The greeter door: says hello, asks the caller one question, answers it,
# writes his answer in the guest book of the room he came from, and sends
# him back to the Lobby through input.apl.
#
# Started as a room application:  greet.sh COMn|LOCAL speed sysop "name"
# and from EXTERNAL.VEL as:       greet.sh port speed sysop "name"
# The board runs it in the application directory, where it leaves its
# files: readme.apl (shown to the caller afterwards), message.apl (the
# guest-book entry) and input.apl.

name=${4:-caller}

# The board hands over its line raw; a door that reads lines wants the
# terminal to echo and to end a line at the caller's carriage return.
stty icanon echo icrnl 2>/dev/null

printf '\r\nHello, %s, and welcome to the greeter door.\r\n' "$name"
printf 'What is your favourite colour? '
colour=
IFS= read -r colour
colour=$(printf '%s' "$colour" | tr -d '\r')
if [ -z "$colour" ]; then
  printf '\r\nNo colour at all? Grey it is, then.\r\n'
else
  printf '\r\n%s - a fine choice, %s.\r\n' "$colour" "$name"
  # With input.apl beside it, message.apl is posted in the room the caller
  # was in; the code byte 200 (octal 310) names its author.
  printf '%s likes %s.\n' "$name" "$colour" > message.apl
  printf 'Your colour is in the guest book now.\n' > readme.apl
fi
printf 'Taking you back to the Lobby.\r\n'

# J: the room to go to. The end line is the byte 0xFF.
{
  [ -n "$colour" ] && printf '\310%s\n' "$name"
  printf 'JLobby\n\377\n'
} > input.apl
