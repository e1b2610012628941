"""Scripted calls of doors and outside programs on the demo board as it
ships: its own rooms survive the first start and a restart; the greeter
door of the Door Lounge talks to the caller, and the board takes back what
it left (readme.apl, a room change, a guest-book message) with the drop
file and output.apl holding exactly their lines; a caller who hangs up on a
door ends it; a user name full of shell characters runs nothing; an
external editor edits a message; the demo's two main-menu commands run."""

import os
import re
import stat

import board
import harness
from board import stored_messages

DOOR_LOUNGE, FILES, CHATTER = 4, 5, 6

# Stands in for a demo door: keeps what the board handed over (its
# arguments, the drop file and output.apl) in kept/<run>/, then runs the
# real door, so that the door the caller meets is the demo's own.
KEEPER = """#!/bin/sh
run=1
while [ -d ../kept/$run ]; do run=$((run + 1)); done
mkdir -p ../kept/$run
for a in "$@"; do printf '%s\\n' "$a"; done > ../kept/$run/args
cp DORINFO*.DEF output.apl ../kept/$run/ 2>/dev/null
exec sh ./{real} "$@"
"""


def write_script(path, text):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


class DemoBoard(board.BoardTest):
    def keep_door_files(self, door):
        os.rename(self.path("apps", door), self.path("apps", "real-" + door))
        write_script(self.path("apps", door), KEEPER.replace("{real}", "real-" + door))

    def kept(self, run, name):
        with open(self.path("kept", str(run), name), "rb") as f:
            return f.read()

    def goto(self, c, room, prompt=None):
        c.send(".G")
        c.expect("Goto")
        c.send(room + "\r")
        c.expect(prompt or room + ">")

    def upto(self, c, text):
        """What arrives from now up to text."""
        start = c.mark
        c.expect(text)
        return c.data[start:c.mark].decode("latin-1")

    def messages(self):
        with open(self.path("msgs", "MSG.DAT"), "rb") as f:
            return stored_messages(f.read())


class ShippedRooms(DemoBoard):
    def test_the_first_start_keeps_the_demo_rooms_and_a_restart_too(self):
        c = self.dial()
        self.assertIn(" 8 of 250 rooms in use", self.console())
        self.register(c, "ro", "roompass", "Rita Rooms", until="Lobby> ")
        for start in range(2):
            c.send("K")
            listing = self.upto(c, "Lobby> ")
            for shown in ("Lobby>", "Mail>", "Door Lounge>", "Files]", "Chatter>"):
                self.assertIn(shown, listing)
            # The hidden room is found by its name; then he knows it.
            if start == 0:
                self.assertNotIn("Hideaway", listing)
            else:
                self.assertIn("Hideaway)", listing)
            self.goto(c, "hideaway", "Hideaway) ")
            # The file area answers from its directory: records and archive.
            self.goto(c, "Files", "Files] ")
            c.send(".RI")
            c.expect("Info file(s)")
            c.send("\r")
            listing = self.upto(c, "Files] ")
            self.assertIn("demo.zip        1154  a small archive to view", listing.lower())
            self.assertIn("The house rules of the demo board", listing)
            c.send(".RVZ")
            c.expect("ZIP-file(s)")
            c.send("DEMO\r")
            listing = self.upto(c, "Files] ")
            # The viewer knows the methods of its time: deflate is "Unknown".
            for text in ("DEMO.zip - Demo Board sample archive",
                         "     540 Stored      540  0.0% 94Mar01 12:00:00 README.TXT",
                         "     658 Unknown     377 42.7% 94Mar01 12:00:00 RULES.TXT"):
                self.assertIn(text, listing)
            self.hang_up(c)
            if start == 0:
                self.restart_board()
                c = self.dial()
                # This start loads the saved tables: room.tab must keep them.
                self.assertNotIn("Configuration Complete", self.console()[self.console_mark:])
                self.login(c, "ro", "roompass")
                c.expect("Lobby> ")


class LoungeDoor(DemoBoard):
    def prepare(self):
        self.keep_door_files("greet.sh")

    def test_the_greeter_door_talks_hands_back_and_the_board_goes_on(self):
        c = self.dial()
        self.register(c, "dd", "doorpass", "Dora Door")
        self.goto(c, "Door Lounge")
        c.send(".EA")
        c.expect("Application")
        c.expect("Hello, Dora Door, and welcome to the greeter door.")
        c.expect("favourite colour?")
        c.send("teal\r")
        c.expect("teal - a fine choice, Dora Door.")
        c.expect("Your colour is in the guest book now.")    # readme.apl
        c.expect(" Room change to: Lobby")                  # input.apl
        c.expect("Lobby>")
        # The line runs on at its speed: the next command is answered, and
        # the next door is handed the same speed.
        c.send("W")
        c.expect("Welcome door")
        c.expect("favourite colour?")
        c.send("\r")
        c.expect("Grey it is")
        c.expect("Lobby>")
        c.send("Q")
        c.expect("Quick postcard")
        c.expect("> ")
        c.send("Wish you were here\r")
        c.expect("Posted in the Lobby. Thank you!")
        c.expect("Lobby>")
        self.assertEqual(b"COM1\n2400\n0\nDora Door\n", self.kept(1, "args"))
        self.assertEqual(b"1\n2400\n0\nDora Door\n", self.kept(2, "args"))

        posted = [m for m in self.messages() if m["room"] == DOOR_LOUNGE]
        self.assertEqual(1, len(posted), self.messages())
        self.assertEqual("Dora Door", posted[0]["fields"]["A"])
        self.assertEqual("Dora Door likes teal.\n", posted[0]["text"])
        cards = [m for m in self.messages() if m["room"] == 0]
        self.assertEqual(1, len(cards), self.messages())
        self.assertEqual("Dora Door", cards[0]["fields"]["A"])
        self.assertEqual("Postcard from Dora Door:\nWish you were here\n", cards[0]["text"])
        # The grey answer posts nothing: the door left no message.
        self.assertEqual(1, len([m for m in self.messages() if "likes" in m["text"]]))

        drop = (b"Demo Board\r\nSysop\r\n;\r\nCOM1\r\n2400 BAUD,N,8,1\r\n0\r\n"
                b"Dora\r\nDoor\r\nAnytown, USA\r\n0\r\n10\r\n999\r\n")
        for run in (1, 2):
            self.assertEqual(drop, self.kept(run, "DORINFO1.DEF"))
        here = self.dir.encode()
        expected = [b" Dora Door", b"!", b'"', b"#0", b"$0", b"%0", b"&0", b"'60.000000",
                    b"(1", b")0", b"*0", b"+1", b"20", b"31", b"40", b"50", b";0", b"679",
                    b"723", b"80", b"91", b":2", b"FDemo Board", b"GLocalhost", b"IRoot",
                    b"JDoor Lounge", b"K" + here + b"/temp", b"T", b"L" + here + b"/apps",
                    b"M" + here + b"/help", b"N" + here, b"O" + here + b"/rooms",
                    b"P" + here + b"/msgs", b"Q" + here + b"/printer.out",
                    b"R" + here + b"/trap.log", b"S0", b"Z7", b"[15", b"\\14", b"]11",
                    b"^1", b"_", b"`", b"a0", b"b", b"c1", b"d1", b"e1", b"f0", b"\xff", b""]
        lines = self.kept(1, "output.apl").split(b"\n")
        self.assertEqual(len(expected), len(lines), lines)
        for want, got in zip(expected, lines):
            if want in (b"_", b"`"):     # the characters sent and received so far
                self.assertRegex(got, re.escape(want) + rb"[1-9][0-9]*$")
            else:
                self.assertEqual(want, got)
        self.hang_up(c)
        for name in ("DORINFO1.DEF", "output.apl", "userdato.apl", "input.apl",
                     "message.apl", "readme.apl"):
            self.assertFalse(os.path.exists(self.path("apps", name)), name)


# Scratch programs of the tests' own, run from the scratch EXTERNAL.VEL.
HANGS_ON = """#!/bin/sh
trap 'echo hangup > ../hup.txt; exit 0' HUP
printf 'Holding the line.\\r\\n'
while :; do sleep 1; done
"""
NAMES = """#!/bin/sh
for a in "$@"; do printf '%s\\n' "$a"; done > ../names.txt
"""
APPENDER = """#!/bin/sh
printf 'Added by the editor.\\n' >> "$1"
"""
EXTERNALS = """
#EXTERNAL "Keep holding" 0 "holds.sh"
#EXTERNAL "Names" 0 "$./names.sh %n %s"
#EDITOR Xappend 0 "appender.sh %f"
"""


class ScratchExternals(DemoBoard):
    def prepare(self):
        write_script(self.path("apps", "holds.sh"), HANGS_ON)
        write_script(self.path("apps", "names.sh"), NAMES)
        write_script(self.path("apps", "appender.sh"), APPENDER)
        with open(self.path("EXTERNAL.VEL"), "a") as f:
            f.write(EXTERNALS)

    def test_a_door_hung_up_on_gets_sighup_and_the_next_caller_is_answered(self):
        c = self.dial()
        self.register(c, "hh", "hangpass", "Hank Hangup")
        c.send("K")
        c.expect("Keep holding")
        c.expect("Holding the line.")
        c.close()
        self.calls_ended += 1
        self.wait_line_free(self.calls_ended)
        with open(self.path("hup.txt")) as f:
            self.assertEqual("hangup\n", f.read())
        c = self.dial()
        self.login(c, "hh", "hangpass")
        c.expect("Lobby>")
        self.hang_up(c)

    def test_shell_characters_in_a_user_name_run_nothing(self):
        name = "Eve$(touch a);`touch b`|c>d"
        c = self.dial()
        self.register(c, "ev", "evepass", name, until=None)
        c.expect("Lobby>")
        c.send("N")
        c.expect("Names")
        c.expect("Lobby>")
        self.hang_up(c)
        with open(self.path("names.txt")) as f:
            args = f.read()
        # The runner blanks the redirection characters of every line.
        self.assertEqual("Eve$(touch a);`touch b` c d\n0\n", args)
        for where in ("", "apps"):
            for made in ("a", "b", "d"):
                self.assertFalse(os.path.exists(self.path(where, made)), os.path.join(where, made))

    def test_an_external_editor_edits_the_message_and_it_is_stored(self):
        c = self.dial()
        self.register(c, "ed", "editpass", "Ed Editor")
        self.goto(c, "Chatter")
        c.send(".EM")
        c.expect("Use an empty line to end.")
        c.send("Written at the prompt.\r\r")
        c.expect("Entry command:")
        c.send("X")
        c.expect("Xappend")
        c.expect("Entry command:")
        c.send("S")
        c.expect("Chatter>")
        self.hang_up(c)
        posted = [m for m in self.messages() if m["room"] == CHATTER]
        self.assertEqual(1, len(posted), self.messages())
        self.assertEqual("Ed Editor", posted[0]["fields"]["A"])
        self.assertEqual("Written at the prompt.\nAdded by the editor.\n", posted[0]["text"])
        self.assertFalse(os.path.exists(self.path("apps", "message.apl")))


if __name__ == "__main__":
    harness.main()
