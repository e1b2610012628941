"""The board run by its aides and sysop from the modem. Sue is given aide
and sysop rights in LOG.DAT while the board is stopped (as a sysop would at
the console); everything else happens in calls: she creates a private room,
edits it hidden and group-only, and kills it, each step leaving its trap
line and its note in Aide; Bob, who knew the killed room, does not know the
room made next in its slot. A sysop on the modem who points a directory
room at a forbidden path is stripped and hung up; the sysop, who may not
leave the board from the modem, verifies Bob and edits his flags."""

import os

import board
import harness

AIDEROOM = 2


class Admin(board.BoardTest):
    def setUp(self):
        super().setUp()
        c = self.dial()
        self.register(c, "su", "sue-pass-1", "Sue")
        self.hang_up(c)
        c = self.dial()
        self.register(c, "bo", "bob-pass-2", "Bob")
        self.hang_up(c)
        self.stop_board()
        self.change_user_flags("Sue", {board.AIDE: True, board.SYSOP: True})
        self.restart_board()

    def call(self, initials, password):
        c = self.dial()
        self.login(c, initials, password)
        c.expect("Lobby> ")
        return c

    def trap(self):
        with open(self.path("trap.log"), "rb") as f:
            return f.read().decode("latin-1")

    def aide_notes(self):
        with open(self.path("msgs", "MSG.DAT"), "rb") as f:
            return [m["text"] for m in board.stored_messages(f.read()) if m["room"] == AIDEROOM]

    def make_room(self, c, name, public=False):
        """A room from the Enter menu; a private room's prompt ends in ')'."""
        c.send(".ER")
        c.expect("name for new room")
        c.send(name + "\r")
        c.expect("Description for new room")
        c.send("A room for the test\r")
        c.expect("Make room public")
        c.send("Y" if public else "N")
        c.expect('Install "%s" as a %s room' % (name, "public" if public else "private"))
        c.send("Y")
        c.expect(name + (">" if public else ")"))

    def make_group(self, c, name):
        c.send(".S")
        c.expect("Privileged function:")
        c.send("G")
        c.expect("Group special:")
        c.send("N")
        c.expect("group")
        c.send(name + "\r")
        c.expect("group description")
        c.send("Friends of the board\r")
        c.expect("Lock group from aides")
        c.send("N")
        c.expect("Hide group")
        c.send("N")
        c.expect("Confirm")
        c.send("Y")
        c.expect("Add users to new group")
        c.send("N")
        c.expect("Privileged function:")
        c.send("A")

    def known_rooms(self, c):
        c.send("K")
        return c.expect("Lobby>").decode("latin-1")

    def room_made_edited_and_killed(self):
        c = self.call("su", "sue-pass-1")
        self.make_group(c, "Friends")
        c.expect("Lobby>")
        self.make_room(c, "Secret", public=True)
        self.hang_up(c)

        c = self.call("bo", "bob-pass-2")
        self.assertIn("Secret>", self.known_rooms(c), c.transcript())
        self.hang_up(c)

        c = self.call("su", "sue-pass-1")
        c.send(".GSecret\r")
        c.expect("Secret>")
        c.send("A")                       # the aide menu's room edit
        c.expect("Room Edit function:")
        c.send("H")
        c.expect("Hidden room")
        c.send("Y")
        c.expect("Room Edit function:")
        c.send("G")
        c.expect("Change Group")
        c.send("Y")
        c.expect("Group for room")
        c.send("Friends\r")
        c.expect("Room Edit function:")
        c.send("S")
        c.expect("Save changes")
        c.send("Y")
        c.expect("Secret:)")              # group-only and hidden
        c.send(".A")
        c.expect("Aide special fn:")
        c.send("K")
        c.expect("Kill room")
        c.expect("Confirm")
        c.send("Y")
        c.expect("Lobby>")
        self.make_room(c, "Another")
        self.hang_up(c)

        trap = self.trap()
        changed = "Room 'Secret' changed to 'Secret' by Sue"
        for line in ("Secret> created by Sue", changed, "Secret> killed by Sue",
                     "Another> created by Sue"):
            self.assertIn(line, trap)
        notes = "\n".join(self.aide_notes())
        for line in ("Secret> created by Sue", changed, "Secret> killed by Sue"):
            self.assertIn(line, notes)
        edited = notes[notes.index(changed):]
        self.assertIn("hidden", edited.splitlines()[1])
        self.assertIn("Friends", edited)

        # The hidden room, and the new room in its slot, are unknown to Bob.
        c = self.call("bo", "bob-pass-2")
        rooms = self.known_rooms(c)
        self.assertNotIn("Secret", rooms, c.transcript())
        self.assertNotIn("Another", rooms, c.transcript())
        self.hang_up(c)

    def forbidden_directory_strips_the_sysop(self):
        with open(self.path("EXTERNAL.VEL"), "a") as f:
            f.write("#DIRECTORY /etc*\n")
        c = self.call("su", "sue-pass-1")
        self.make_room(c, "System Files")
        c.send("A")
        c.expect("Room Edit function:")
        c.send("D")
        c.expect("Directory room")
        c.send("Y")
        c.expect("Path")
        c.send("/etc/ssh\r")
        c.expect("Security violation, your account is being held")
        c.expect_close(timeout=30)
        self.stop_board()
        with open(self.path("LOG.DAT"), "rb") as f:
            data = f.read()
        rec = next(data[at:at + board.LOG_RECORD] for at in range(0, len(data), board.LOG_RECORD)
                   if data[at:at + 4] == b"Sue\0")
        self.assertFalse(rec[board.AIDE[0]] & (1 << board.AIDE[1]))
        self.assertFalse(rec[board.SYSOP[0]] & (1 << board.SYSOP[1]))
        self.assertTrue(rec[board.UNVERIFIED[0]] & (1 << board.UNVERIFIED[1]))
        self.assertIn("Security violation on directory /etc/ssh by Sue", "\n".join(self.aide_notes()))

    def sysop_verifies_and_edits_a_user(self):
        c = self.call("su", "sue-pass-1")
        c.send(".S")
        c.expect("Sysop Menu")
        c.expect("Privileged function:")
        c.send("Q")
        c.expect("'?' for menu.")
        c.expect("Privileged function:")
        c.send("X")                       # not from the modem
        c.expect("Exit to MS-DOS")
        c.expect("Remote sysops can not exit to DOS")
        c.expect("Privileged function:")
        self.assertIsNone(self.board.poll())
        c.send("U")                       # Bob is held for review first
        c.expect("who")
        c.send("Bob\r")
        c.expect("Change: ")
        c.send("V")
        c.expect("Verified No")
        c.send("Q")
        c.expect("Save changes")
        c.send("Y")
        c.expect("Privileged function:")
        c.send("N")
        c.expect("New user Verification")
        c.expect("Bob")
        c.expect("Verify")
        c.send("Y")
        c.expect("Edit account")
        c.send("Y")
        c.expect("Change: ")
        c.send("A")
        c.expect("Aide Yes")
        c.send("P")
        c.expect("Problem user Yes")
        c.send("Q")
        c.expect("Save changes")
        c.send("Y")
        c.expect("Add to groups")
        c.send("N")
        c.expect("Privileged function:")
        c.send("A")
        c.expect("Lobby>")
        self.hang_up(c)
        trap = self.trap()
        self.assertIn("Bob verified by Sue", trap)
        held, verified = [line[line.index("Bob has:"):].rstrip()
                          for line in trap.splitlines() if "Bob has:" in line]
        # The demo makes every new user a permanent one (#USER).
        self.assertEqual("Bob has: Permanent Log Entry: Un-Verified:", held)
        self.assertEqual("Bob has: Aide Priv: Permanent Log Entry: Problem User:", verified)


    def test_a_sysop_team_runs_the_board(self):
        # One board for the three, in an order that leaves Sue her rights
        # until the last: every setup costs two registrations and a restart.
        self.room_made_edited_and_killed()
        self.sysop_verifies_and_edits_a_user()
        self.forbidden_directory_strips_the_sysop()


if __name__ == "__main__":
    harness.main()
