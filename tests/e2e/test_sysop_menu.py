"""The privileged-function menu as a sysop on the modem meets it: the
extended S of the main prompt opens it, an unknown key is answered, Exit
is refused to a remote sysop and the board keeps running, and Abort goes
back to the room prompt."""

import os
import subprocess

import board
import harness

RECORD = 1099          # bytes per LOG.DAT record
FLAGS_A, FLAGS_B = 1093, 1094
AIDE, SYSOP = 0x10, 0x04


class SysopMenu(board.BoardTest):
    def restart(self):
        self.stop_board()
        out = open(self.path("console.out"), "wb")
        env = dict(os.environ, QVEL_HEADLESS="1")
        self.board = subprocess.Popen([harness.program("qvel")], cwd=self.dir, stdout=out,
                                      stderr=subprocess.STDOUT, env=env)
        out.close()

    def make_sysop(self, name):
        with open(self.path("LOG.DAT"), "r+b") as f:
            log = bytearray(f.read())
            at = log.index(name.encode() + b"\0")
            self.assertEqual(0, at % RECORD)
            log[at + FLAGS_A] |= AIDE
            log[at + FLAGS_B] |= SYSOP
            f.seek(0)
            f.write(log)

    def test_a_remote_sysop_uses_the_menu_but_cannot_exit_to_dos(self):
        c = self.dial()
        self.login(c, "ab", "secret1")
        c.expect("No record: Enter as new user")
        c.send("Y")
        c.expect("Is this OK")
        c.send("Y")
        c.expect("your 'nym")
        c.send("Alice\r")
        c.expect("OK? (Y/N/A)")
        c.send("Y")
        c.expect("Lobby>")
        c.send("T")
        c.expect("Confirm")
        c.send("Y")
        c.expect_close(timeout=30)
        self.wait_line_free(1)
        self.stop_board()
        self.make_sysop("Alice")
        self.restart()

        c = self.dial()
        self.login(c, "ab", "secret1")
        c.expect("Lobby>")
        c.send(".S")
        c.expect("Sysop Menu")
        c.expect("Privileged function:")
        c.send("Q")
        c.expect("'?' for menu.")
        c.expect("Privileged function:")
        c.send("X")
        c.expect("Exit to MS-DOS")
        c.expect("Remote sysops can not exit to DOS")
        c.expect("Privileged function:")
        c.send("A")
        c.expect("Abort")
        c.expect("Lobby>")
        self.assertIsNone(self.board.poll())
        c.send("T")
        c.expect("Confirm")
        c.send("Y")
        c.expect_close(timeout=30)


if __name__ == "__main__":
    harness.main()
