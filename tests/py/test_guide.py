"""The user guide quotes the program's own words: every text it sets in
italics, and every line of its example log, is a text of the resource
library (or of the menu), with the guide's placeholders standing for the
values; the few that are not (Windows' words, a server's reply, names of
things) are listed here. So a changed message cannot leave the guide behind."""
import os
import re

import harness

GUIDE = os.path.join(harness.ROOT, "docs", "USER_GUIDE.md")
RC = os.path.join(harness.ROOT, "resources", "langftp.rc")
STARTUP = os.path.join(harness.ROOT, "app", "startup_win.cpp")

# Italic texts of the guide that are not the program's messages: names of
# products, folders, programs and keys, and words that Windows or a server give.
NOT_MESSAGES = {
    "Varnel FTP", "User guide", "Uninstall Varnel FTP", "Varnel", "Add/Remove Programs",
    "Apps & features", "empty", "UserName", "Company",
    "530 Authentication failed.",
    "The system cannot find the file specified. (2)",
    "C:\\Jobs\\a.txt: The system cannot find the file specified. (2)",
}

# How the program joins a subject (a file, a step) and a system error number
# to the words of a message.
SUBJECT = re.compile(r"^(?:\.\.\.|[A-Z]+): ")
NUMBER = re.compile(r" \((?:N|\d+)\)$")


def product_source():
    """Every product source file's text, to tell the messages in use."""
    out = ""
    for folder in ("app", "core", "ftp", "transcript", "settings", "dialup"):
        for name in sorted(os.listdir(os.path.join(harness.ROOT, folder))):
            if name.endswith((".cpp", ".h")):
                with open(os.path.join(harness.ROOT, folder, name), encoding="latin-1") as f:
                    out += f.read()
    return out


def rc_texts():
    """The texts of the string table that the program uses (a named one only
    when the code names it: the catalogue keeps a few it no longer says),
    the menu entries (without their shortcut marks) and the dialog captions,
    as the resource script gives them."""
    with open(RC, encoding="latin-1") as f:
        rc = f.read()
    source = product_source()
    texts = []
    table = rc[rc.index("STRINGTABLE"):]
    for m in re.finditer(r'^\s*(\w+)\s+"((?:[^"]|"")*)"', table, re.M):
        name = m.group(1)
        if name.isdigit() or re.search(r"\b%s\b" % name, source):
            texts.append(m.group(2).replace('""', '"').replace("\\\\", "\\"))
    for m in re.finditer(r'^\s*(?:MENUITEM|POPUP|CAPTION)\s+"([^"]*)"', rc, re.M):
        texts.append(m.group(1).split("\\t")[0].replace("&", ""))
    return texts


def program_texts():
    """The two texts start-up shows before the resource library is there."""
    with open(STARTUP, encoding="latin-1") as f:
        return list(re.search(r'MessageBoxA\(NULL, "([^"]+)", "([^"]+)"', f.read()).groups())


def pattern(text):
    """A catalogue format as a pattern: every conversion stands for any text."""
    out = ""
    for piece in re.split(r"(%%|%[-#0]*\d*(?:\.\d+)?[lh]?[a-zA-Z])", text):
        if piece == "%%":
            out += "%"
        elif piece.startswith("%"):
            out += ".+"
        else:
            out += re.escape(piece)
    return re.compile(out + r"\Z")


def known(quoted, patterns):
    candidates = {quoted, SUBJECT.sub("", quoted), NUMBER.sub("", quoted),
                  NUMBER.sub("", SUBJECT.sub("", quoted))}
    if any(p.match(c) for p in patterns for c in candidates):
        return True
    # A menu path: each step is an entry.
    return " > " in quoted and all(known(step, patterns) for step in quoted.split(" > "))


def guide():
    with open(GUIDE, encoding="utf-8") as f:
        return f.read()


def italics(text):
    """Texts set in single stars, a line break inside one read as a blank;
    code spans and bold are not italics."""
    text = re.sub(r"`[^`]*`", "", text)
    text = re.sub(r"\*\*[^*]+\*\*", "", text)
    return [" ".join(m.split()) for m in re.findall(r"(?<![\w*])\*([^*\s][^*]*?)\*(?![\w*])", text)]


def example_log_lines(text):
    """The text of every line of the guide's example logs (date and time off)."""
    stamp = re.compile(r"^\d\d/\d\d \d\d:\d\d:\d\d (.*)$")
    lines, inside = [], False
    for line in text.splitlines():
        if line.startswith("```"):
            inside = not inside
        elif inside and stamp.match(line):
            lines.append(stamp.match(line).group(1))
    return lines


def test_the_pattern_of_a_format_takes_any_value_for_its_conversions():
    p = pattern("Run ended: %lu files, %s bytes moved; exit code %d")
    assert p.match("Run ended: N files, M bytes moved; exit code X")
    assert not p.match("Run ended: N files, M bytes; exit code X")
    assert pattern("100%% done").match("100% done")
    assert known("...: The server did not answer within N seconds. (12002)",
                 [pattern("The server did not answer within %d seconds.")])
    assert known("File > Exit", [pattern("File"), pattern("Exit")])
    assert not known("File > Quit", [pattern("File"), pattern("Exit")])


def test_every_message_the_guide_quotes_is_the_programs_own():
    patterns = [pattern(t) for t in rc_texts() + program_texts()]
    quoted = [q for q in italics(guide()) if q not in NOT_MESSAGES]
    assert len(quoted) > 30, "the guide's quotes were not found: %r" % quoted
    unknown = [q for q in quoted if not known(q, patterns)]
    assert unknown == [], "quoted in the guide but not said by the program: %r" % unknown


def test_every_line_of_the_example_log_is_a_catalogue_text():
    patterns = [pattern(t) for t in rc_texts()]
    caption = next(t for t in rc_texts() if t.endswith(" error"))
    lines = example_log_lines(guide())
    assert any(l.startswith("Run ended") for l in lines), lines
    # The two line layouts the guide describes, with their placeholders.
    lines = [l[len(caption) + 1:] if l.startswith(caption + " ") else l
             for l in lines if l not in ("text", caption + " text")]
    unknown = [l for l in lines if not known(l, patterns)]
    assert unknown == [], "example log lines the program does not write: %r" % unknown
