"""Private mail on the real board, one board start for a series of calls:
Alice, Bob and Carol register, Carol forwards her mail to Alice; Alice
writes to Bob and to Carol from the Mail room, and to a name nobody has;
Bob finds his mail new, answers it with Respond, and sees it marked
received when he reads it again; Alice and Carol both find the mail for
Carol. What was stored is read from MSG.DAT itself."""

import board
import harness
from board import stored_messages

MAIL = 1   # the Mail room's number


class Mail(board.BoardTest):
    def call(self, initials, password, name=None):
        """Dials and logs in; a name registers a new user."""
        c = self.dial()
        if name:
            self.register(c, initials, password, name)
        else:
            self.login(c, initials, password)
            c.expect("Lobby> ")
        return c

    def to_mail_room(self, c):
        c.send(".G")
        c.expect("Goto")
        c.send("Mail\r")
        c.expect("Mail> ")

    def write_mail(self, c, recipient, lines):
        c.send(".EE")
        c.expect("Exclusive message")
        c.expect("recipient")
        c.send(recipient + "\r")
        c.expect("Use an empty line to end.")
        c.send("".join(line + "\r" for line in lines) + "\r")
        c.expect("Entry command:")
        c.send("S")
        c.expect("Mail> ")

    def mail(self):
        with open(self.path("msgs", "MSG.DAT"), "rb") as f:
            return [m for m in stored_messages(f.read()) if m["room"] == MAIL]

    def test_mail_is_delivered_forwarded_answered_and_refused(self):
        for initials, password, name in (("ab", "secret1", "Alice"), ("bo", "secret2", "Bob")):
            self.hang_up(self.call(initials, password, name))
        c = self.call("ca", "secret3", "Carol")
        c.send(".EF")
        c.expect("forwarding name")
        c.send("Alice\r")
        c.expect("Private mail now routed to Alice")
        c.expect("Lobby>")
        self.hang_up(c)

        # Alice writes from the Mail room.
        c = self.call("ab", "secret1")
        self.to_mail_room(c)
        self.write_mail(c, "Bob", ["Lunch on Friday?"])
        c.send(".EE")
        c.expect("recipient")
        c.send("Nobody\r")
        c.expect("No 'Nobody' known")
        c.expect("Mail> ")
        c.send(".EE")
        c.expect("recipient")
        c.send("carol\r")
        c.expect("Message forwarded to Alice")
        c.expect("Use an empty line to end.")
        c.send("Your parcel came.\r\r")
        c.expect("Entry command:")
        c.send("S")
        c.expect("Mail> ")
        self.hang_up(c)

        stored = self.mail()
        self.assertEqual([("Alice", "Bob", None, "Lunch on Friday?\n"),
                          ("Alice", "carol", "Alice", "Your parcel came.\n")],
                         [(m["fields"].get("A"), m["fields"].get("T"), m["fields"].get("F"), m["text"])
                          for m in stored], stored)
        with open(self.path("msgs", "MSG.DAT"), "rb") as f:
            data = f.read()
        self.assertEqual(1, data.count(b"Lunch on Friday?"))
        self.assertNotIn(b"Nobody", data)

        # Bob finds it new and answers it; the second reading shows it
        # received.
        c = self.call("bo", "secret2")
        self.to_mail_room(c)
        c.send("N")
        head = c.expect("Lunch on Friday?").decode("latin-1")
        first = head[head.rindex("From Alice"):]
        self.assertIn("To Bob", first, c.transcript())
        self.assertNotIn("[received]", first, c.transcript())
        self.assertNotIn("Your parcel came.", head, c.transcript())
        c.expect("Respond? (Y/N)[Y]:")
        c.send("Y")
        c.expect("Use an empty line to end.")
        c.send("Friday suits me.\r\r")
        c.expect("Entry command:")
        c.send("S")
        c.expect("Mail> ")
        c.send("F")
        again = c.expect("Lunch on Friday?").decode("latin-1")
        self.assertIn("To Bob [received]", again[again.rindex("From Alice"):], c.transcript())
        c.expect("Mail> ")
        self.hang_up(c)

        reply = [m for m in self.mail() if m["text"] == "Friday suits me.\n"]
        self.assertEqual(1, len(reply), self.mail())
        self.assertEqual(("Bob", "Alice"), (reply[0]["fields"].get("A"), reply[0]["fields"].get("T")))
        self.assertEqual(stored[0]["number"], reply[0]["fields"].get("I"), reply[0])

        # The forwarded mail reaches both Carol and Alice; Alice also has
        # Bob's answer and her own mail to Bob; Carol never sees the mail
        # between the other two.
        for initials, password, wanted, unseen in (
                ("ca", "secret3", ["Your parcel came."], b"Lunch on Friday?"),
                ("ab", "secret1", ["Lunch on Friday?", "Your parcel came.", "Friday suits me."], None)):
            c = self.call(initials, password)
            self.to_mail_room(c)
            start = c.mark
            c.send("F")
            for text in wanted:
                c.expect(text)
            c.expect("Mail> ")
            if unseen:
                self.assertNotIn(unseen, c.data[start:c.mark], c.transcript())
            self.hang_up(c)


if __name__ == "__main__":
    harness.main()
