"""An independent reader of the board's data files, written from the byte
layouts in docs/formats.md and sharing no code with the board: the message
ring MSG.DAT with a rebuild of its table, msg.tab and the counters of
etc.tab, and whole-record checks of LOG.DAT, ROOM.DAT, HALL.DAT and GRP.DAT.

Every check returns a list of faults (empty when the file is sound), so that
a test can print all of them at once with the seed that led there."""

import struct

LOG_RECORD, MAXLOGTAB = 1099, 250
ROOM_RECORD, MAXROOMS = 234, 250
HALL_RECORD, HALLS = 548, 64
GROUP_RECORD, GROUPS = 114, 64
MSGTAB_ENTRY = 21
B64 = set(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_")


def text(field):
    """A fixed-width text: up to its first NUL. None when the field has no
    NUL at all (a writer always leaves one)."""
    end = field.find(b"\0")
    return None if end < 0 else field[:end]


# --- MSG.DAT ------------------------------------------------------------------

class Message:
    def __init__(self, at, room, attr, number, fields, body, end):
        self.at, self.room, self.attr = at, room, attr
        self.number, self.fields, self.text, self.end = number, fields, body, end

    def __repr__(self):
        return "<#%s room %d at %d>" % (self.number, self.room, self.at)


def _message_at(data, at):
    """The message whose start marker is at `at`, read round the end of the
    ring; the walk is bounded by one lap."""
    size = len(data)
    steps = [0]

    def byte(p):
        steps[0] += 1
        if steps[0] > size:
            raise ValueError("message at %d runs round the whole ring" % at)
        return data[p % size]

    def value(p):
        out = bytearray()
        while True:
            c = byte(p)
            p += 1
            if c == 0:
                return bytes(out), p
            out.append(c)

    room, attr = byte(at + 1), byte(at + 2)
    number, p = value(at + 3)
    fields = {}
    while True:
        letter = byte(p)
        if letter == ord("M"):
            body, p = value(p + 1)
            break
        if not (65 <= letter <= 90 or 97 <= letter <= 122):
            body = None   # the header ends without a text
            break
        v, p = value(p + 1)
        fields[chr(letter)] = v
    return Message(at, room, attr, number, fields, body, p % size)


def ring_messages(data):
    """Every message of a MSG.DAT image in file order; each begins at a 0xFF
    byte, the only place that byte appears."""
    out = []
    at = data.find(b"\xff")
    while at >= 0:
        out.append(_message_at(data, at))
        at = data.find(b"\xff", at + 1)
    return out


def ring_faults(data, size):
    """The ring invariant: the file is exactly its configured size; every
    message has a decimal number, a room byte, a header that ends at M and a
    text; and read round the ring from the message after the newest, the
    numbers run oldest to newest one by one with no gap, no repeat and no
    stranger among them."""
    faults = []
    if len(data) != size:
        faults.append("MSG.DAT is %d bytes, not %d" % (len(data), size))
    try:
        msgs = ring_messages(data)
    except ValueError as e:
        return faults + [str(e)]
    for m in msgs:
        if not m.number.isdigit():
            faults.append("%r: number %r is not decimal" % (m, m.number))
        if m.room >= MAXROOMS:
            faults.append("%r: room %d" % (m, m.room))
        if m.text is None:
            faults.append("%r: header does not end at M" % m)
    if faults or not msgs:
        return faults
    newest = max(range(len(msgs)), key=lambda i: int(msgs[i].number))
    chain = msgs[newest + 1:] + msgs[:newest + 1]
    for a, b in zip(chain, chain[1:]):
        if int(b.number) != int(a.number) + 1:
            faults.append("chain breaks: %r then %r" % (a, b))
    return faults


def rebuild(data):
    """The table a configuration must rebuild from the ring: (oldest,
    newest, writeLoc, {number: (location, room)})."""
    msgs = ring_messages(data)
    if not msgs:
        return None
    table = {int(m.number): (m.at, m.room) for m in msgs}
    newest = max(table)
    end = [m for m in msgs if int(m.number) == newest][0].end
    return min(table), newest, end, table


def stored_table(etc, msgtab):
    """The counters of etc.tab and the entries of msg.tab, saved by an
    orderly shutdown: (oldest, newest, msgTabBase, writeLoc, {number:
    (location, room)})."""
    oldest, newest, base = struct.unpack_from("<III", etc, 50)
    write_loc = struct.unpack_from("<I", etc, 1862)[0]
    table = {}
    for n in range(base, newest + 1):
        e = msgtab[(n - base) * MSGTAB_ENTRY:(n - base + 1) * MSGTAB_ENTRY]
        table[n] = (struct.unpack_from("<I", e, 2)[0], e[8])
    return oldest, newest, base, write_loc, table


# --- the record files -----------------------------------------------------------

def _size_fault(name, data, record, count):
    if len(data) % record != 0:
        return ["%s is %d bytes: a torn record at its end" % (name, len(data))]
    if len(data) != record * count:
        return ["%s is %d bytes, not %d records of %d" % (name, len(data), count, record)]
    return []


def log_faults(data):
    """LOG.DAT: whole records; a record in use has a name, initials and a
    hashed password, a known terminal type and no reserved bit set."""
    faults = _size_fault("LOG.DAT", data, LOG_RECORD, MAXLOGTAB)
    for n in range(len(data) // LOG_RECORD):
        r = data[n * LOG_RECORD:(n + 1) * LOG_RECORD]
        where = "LOG.DAT record %d" % n
        for at in (0, 31, 62, 93, 124, 155):
            if text(r[at:at + 31]) is None:
                faults.append("%s: text at %d has no end" % (where, at))
        if not r[1093] & 1:
            continue
        name, initials, pw = text(r[0:31]), text(r[31:62]), r[62:93]
        if not name or not initials:
            faults.append("%s: in use without a name or initials" % where)
        if pw[0] != 0x7F or pw[1:2] != b"1" or not set(pw[2:30]) <= B64 or pw[30] != 0:
            faults.append("%s: password field is not a stored hash: %r" % (where, pw))
        if text(r[1083:1093]) not in (b"TTY", b"ANSI-BBS"):
            faults.append("%s: terminal type %r" % (where, r[1083:1093]))
        if r[1095] & 0x34 or r[1096] & 0xFE or any(r[1080:1082]) or any(r[1097:1099]):
            faults.append("%s: reserved bits set" % where)
        for room in range(MAXROOMS):
            if r[266 + 3 * room + 1] & 0x80:
                faults.append("%s: reserved bit of room %d's visit" % (where, room))
    return faults


def user_names(data):
    return {text(data[n * LOG_RECORD:n * LOG_RECORD + 31]).decode("latin-1")
            for n in range(len(data) // LOG_RECORD) if data[n * LOG_RECORD + 1093] & 1}


def room_faults(data):
    faults = _size_fault("ROOM.DAT", data, ROOM_RECORD, MAXROOMS)
    names = set()
    for n in range(len(data) // ROOM_RECORD):
        r = data[n * ROOM_RECORD:(n + 1) * ROOM_RECORD]
        where = "ROOM.DAT record %d" % n
        flags = r[1] | r[2] << 8
        name = text(r[3:34])
        if r[0] > 127:
            faults.append("%s: generation %d" % (where, r[0]))
        if flags & 0xD400:
            faults.append("%s: reserved flag bits 0x%04x" % (where, flags))
        if r[125] > 63:
            faults.append("%s: group %d" % (where, r[125]))
        for at, width in ((34, 64), (98, 13), (111, 13), (134, 100)):
            if text(r[at:at + width]) is None:
                faults.append("%s: text at %d has no end" % (where, at))
        if flags & 1:
            if not name:
                faults.append("%s: in use without a name" % where)
            elif name.lower() in names:
                faults.append("%s: second room named %r" % (where, name))
            else:
                names.add(name.lower())
            if flags & 4 and not flags & 8:
                faults.append("%s: directory room not permanent" % where)
    return faults


def hall_faults(data):
    faults = _size_fault("HALL.DAT", data, HALL_RECORD, HALLS)
    for n in range(len(data) // HALL_RECORD):
        r = data[n * HALL_RECORD:(n + 1) * HALL_RECORD]
        where = "HALL.DAT record %d" % n
        if text(r[0:31]) is None or text(r[535:548]) is None:
            faults.append("%s: a text has no end" % where)
        if r[31] > 63 or r[32] & 0xF8:
            faults.append("%s: group %d, flags 0x%02x" % (where, r[31], r[32]))
        if r[32] & 1 and not text(r[0:31]):
            faults.append("%s: in use without a name" % where)
        if any(r[34 + 2 * room] & 0xFC for room in range(MAXROOMS)):
            faults.append("%s: reserved bits in a room entry" % where)
    return faults


def group_faults(data):
    faults = _size_fault("GRP.DAT", data, GROUP_RECORD, GROUPS)
    for n in range(len(data) // GROUP_RECORD):
        r = data[n * GROUP_RECORD:(n + 1) * GROUP_RECORD]
        where = "GRP.DAT record %d" % n
        if text(r[0:31]) is None or text(r[32:112]) is None:
            faults.append("%s: a text has no end" % where)
        if r[31] > 127 or r[112] & 0xF8:
            faults.append("%s: generation %d, flags 0x%02x" % (where, r[31], r[112]))
        if r[112] & 1 and not text(r[0:31]):
            faults.append("%s: in use without a name" % where)
    return faults


# --- the network form -------------------------------------------------------------

def net_message(number, fields, body):
    """One message of a network room or mail file: the fields in the order
    the readers expect, each a letter, its value and a NUL."""
    out = bytearray(b"\xff\x00" + number.encode() + b"\0")
    for letter in "ADGIOoQPpRSNnTXZzq":
        if letter in fields:
            out += letter.encode() + fields[letter].encode("latin-1") + b"\0"
    out += b"M" + body.encode("latin-1") + b"\0"
    return bytes(out)
