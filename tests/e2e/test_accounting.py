"""Time accounting as a caller and the sysop meet it, on the real board with
its calendar fixed by QVEL_FAKE_TIME (a Tuesday noon, UTC): a board whose
accounting is on will not start without GRPDATA.VEL; a new user with a
small first balance is warned at his first prompt and his call's cost is
logged at logout; and a caller outside his group's calling hours is sent
away at login."""

import os

import board
import harness

# Tuesday 15 February 2005, 12:00:00 UTC.
NOON = "1108468800"


class AccountingBoard(board.BoardTest):
    grpdata = None   # GRPDATA.VEL's text; None removes the file

    def prepare(self):
        self.set_config("#ACCOUNTING", "1")
        self.set_config("#NEWBAL", "4.6")
        if self.grpdata is None:
            os.remove(self.path("GRPDATA.VEL"))
        else:
            with open(self.path("GRPDATA.VEL"), "w") as f:
                f.write(self.grpdata)

    def board_env(self):
        return {"QVEL_FAKE_TIME": NOON, "TZ": "UTC0"}

    def trap(self):
        with open(self.path("trap.log"), "rb") as f:
            return f.read().decode("latin-1")



class MissingFile(AccountingBoard):
    def test_the_board_does_not_start_without_the_group_file(self):
        try:
            code = self.board.wait(timeout=60)
        except Exception:
            self.fail("the board kept running\n" + self.console())
        self.assertEqual(1, code, self.console())
        self.assertIn("Can't find GRPDATA.VEL!", self.console())


class LowBalance(AccountingBoard):
    grpdata = "#GROUP Null\n#DAYS Any\n#HOURS Any\n"

    def test_a_new_user_is_warned_and_his_cost_is_logged(self):
        c = self.dial()
        self.register(c, "ab", "secret1", "Alice", until=None)
        c.expect("Only 5 minutes left today!")
        c.expect("Lobby>")
        c.send("T")
        c.expect("Confirm")
        c.send("Y")
        c.expect("Alice logged out")
        c.expect_close(timeout=30)
        self.stop_board()
        self.assertRegex(self.trap(), r"Cost was 0\b")


class OutsideTheHours(AccountingBoard):
    # Null may call only at three in the morning.
    grpdata = "#GROUP Null\n#HOURS 3\n"

    def test_a_caller_outside_his_hours_is_sent_away_at_login(self):
        c = self.dial()
        self.register(c, "ab", "secret1", "Bob", until=None)
        c.expect("your account may not call right now")
        c.expect_close(timeout=30)
        self.assertNotIn(b"Lobby>", c.data, c.transcript())


if __name__ == "__main__":
    harness.main()
