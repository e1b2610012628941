"""The sysop's guide against the code: every keyword and list name that the
readers of the .VEL files accept is in the guide's keyword table and is
described in a reference page, and every link between the documents leads
to a file and a heading that exist."""

import os
import re
import unittest

import harness

DOCS = os.path.join(harness.SOURCE, "docs")
READER_DIRS = ["base", "board", "terminal", "admin", "network", "platform", "doors", "rooms", "navigation", "login", "messages"]
# Names the table of the guide lists that the readers do not spell whole:
# MODEM.VEL's port keywords are built from their digit, and the directory
# rule is recognised by its first five characters.
SPELLED_ELSEWHERE = {"#DIRE": "#DIRECTORY"}
BUILT_NAMES = ["#COM1", "#COM2", "#COM3", "#COM4"]
# The word lists of the readers: #TRAP and #USER names, #DO types, days.
LISTS = ["kTrapNames", "kUserNames", "kTypeNames", "kDayNames"]


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def sources():
    for d in READER_DIRS:
        for name in sorted(os.listdir(os.path.join(harness.SOURCE, d))):
            if name.endswith(".cc"):
                yield os.path.join(harness.SOURCE, d, name)


def accepted_words():
    """Every keyword literal of the readers, the values they compare
    arguments with, and the entries of their word lists."""
    words = set(BUILT_NAMES)
    for path in sources():
        text = read(path)
        keys = set(re.findall(r'"(#[A-Za-z][A-Za-z0-9_]*)"', text))
        if keys:
            words |= {SPELLED_ELSEWHERE.get(k, k) for k in keys}
            words |= set(re.findall(r'sameWord\(args\[[^\]]+\],\s*"(\w+)"\)', text))
        for name in LISTS:
            m = re.search(name + r"\[[^\]]*\]\s*=\s*\{(.*?)\};", text, re.S)
            if m:
                words |= set(re.findall(r'"(\w+)"', m.group(1)))
    return words


def has_word(text, word):
    return re.search(r"(?<![\w#])" + re.escape(word) + r"(?!\w)", text) is not None


def section(text, heading):
    """The text under a heading, up to the next heading of its level or
    higher."""
    m = re.search(r"(?m)^(#+) " + re.escape(heading) + r"\s*$", text)
    if not m:
        return ""
    rest = text[m.end():]
    end = re.search(r"(?m)^#{1,%d} " % len(m.group(1)), rest)
    return rest[:end.start()] if end else rest


def slug(heading):
    s = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return s.replace(" ", "-")


def anchors(text):
    text = re.sub(r"(?ms)^```.*?^```", "", text)
    return {slug(h) for h in re.findall(r"(?m)^#+ (.+)$", text)}


class Guide(unittest.TestCase):
    def test_every_accepted_keyword_is_in_the_guide_and_described(self):
        words = accepted_words()
        # The scan must find the readers at all, or it proves nothing.
        for sample in ["#HOMEPATH", "#DO", "#NODE", "#DEFAULT_ROUTE", "#DIAL", "#GROUP",
                       "#PROTOCOL", "SHELL_1", "NO_MAIL", "CARRIER", "TELNET"]:
            self.assertIn(sample, words)
        table = section(read(os.path.join(DOCS, "guide.md")), "The .VEL files")
        self.assertTrue(table, "the guide has no section 'The .VEL files'")
        missing = sorted(w for w in words if not has_word(table, w))
        self.assertEqual([], missing, "accepted but not in the guide's keyword table")
        reference = "".join(read(os.path.join(DOCS, n)) for n in sorted(os.listdir(DOCS))
                            if n.endswith(".md") and n != "guide.md")
        undescribed = sorted(w for w in words if not has_word(reference, w))
        self.assertEqual([], undescribed, "accepted but described nowhere beside the guide")

    def test_links_between_the_documents_lead_somewhere(self):
        pages = [os.path.join(DOCS, n) for n in sorted(os.listdir(DOCS)) if n.endswith(".md")]
        pages.append(os.path.join(harness.SOURCE, "README.md"))
        broken = []
        for page in pages:
            text = re.sub(r"(?ms)^```.*?^```", "", read(page))
            for target in re.findall(r"\]\(([^)\s]+)\)", text):
                if re.match(r"[a-z]+:", target):
                    continue
                path, _, anchor = target.partition("#")
                full = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
                if not os.path.exists(full):
                    broken.append("%s: %s (no such file)" % (os.path.basename(page), target))
                elif anchor and anchor not in anchors(read(full)):
                    broken.append("%s: %s (no such heading)" % (os.path.basename(page), target))
        self.assertEqual([], broken)

    def test_the_guide_links_every_document(self):
        guide = read(os.path.join(DOCS, "guide.md"))
        for name in sorted(os.listdir(DOCS)):
            if name.endswith(".md") and name != "guide.md":
                self.assertIn("(%s" % name, guide, name)


if __name__ == "__main__":
    harness.main()
