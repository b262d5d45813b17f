#!/usr/bin/env python3
"""Makes the messages' catalogues into Windows string resources.

    mo_to_rc.py OUTDIR LANG.mo...

Each LANG.mo, made by msgfmt from po/LANG.po (LANG from its folder, as
share/locale/ja/LC_MESSAGES/precomma.mo), becomes a string table of its language in
OUTDIR/messages.rc; OUTDIR/message_ids.inc lists the messages in English, in the order of
strcmp(), so that a message's number is its place in that list. The program looks a message
up there and loads its string in the user's language (src/common/windows/messages_windows.cc).

The catalogues are read by Python's gettext module, the standard library's reader of msgfmt's
files: its table of translations is the one input here.
"""
import gettext
import os
import sys

# Windows' language and sublanguage of each catalogue (winnt.h), as LANGUAGE statements take them.
LANGUAGES = {
    "ja": ("LANG_JAPANESE", "SUBLANG_DEFAULT"),
    "ko": ("LANG_KOREAN", "SUBLANG_DEFAULT"),
    "zh_CN": ("LANG_CHINESE", "SUBLANG_CHINESE_SIMPLIFIED"),
    "zh_TW": ("LANG_CHINESE", "SUBLANG_CHINESE_TRADITIONAL"),
}


def language_of(path):
    """The language of a catalogue at LANG/LC_MESSAGES/precomma.mo."""
    return os.path.basename(os.path.dirname(os.path.dirname(os.path.abspath(path))))


def c_string(text):
    """`text` as a C string literal of its UTF-8 bytes."""
    out = []
    for byte in text.encode("utf-8"):
        char = chr(byte)
        if char in '"\\':
            out.append("\\" + char)
        elif 0x20 <= byte < 0x7F:
            out.append(char)
        else:
            # Octal takes three digits at most: a digit after it stays a digit.
            out.append("\\%03o" % byte)
    return '"' + "".join(out) + '"'


def rc_string(text):
    """`text` as a wide string of a resource script, each UTF-16 unit beyond ASCII escaped."""
    out = []
    units = text.encode("utf-16-le")
    for at in range(0, len(units), 2):
        unit = units[at] | units[at + 1] << 8
        char = chr(unit)
        if char == '"':
            out.append('""')
        elif char == "\\":
            out.append("\\\\")
        elif 0x20 <= unit < 0x7F:
            out.append(char)
        else:
            # Four digits always, so that a hexadecimal digit after it is not taken in.
            out.append("\\x%04x" % unit)
    return 'L"' + "".join(out) + '"'


def main():
    outdir, mos = sys.argv[1], sys.argv[2:]
    catalogues = {}
    for mo in mos:
        with open(mo, "rb") as f:
            # The table that gettext() looks in; the entry of the empty message is the header.
            table = gettext.GNUTranslations(f)._catalog  # pylint: disable=protected-access
        catalogues[language_of(mo)] = {k: v for k, v in table.items() if k and v}
    msgids = sorted({m for table in catalogues.values() for m in table}, key=lambda m: m.encode())
    with open(os.path.join(outdir, "message_ids.inc"), "w", encoding="ascii") as f:
        f.write("// Made by tools/mo_to_rc.py from the catalogues: the messages in English.\n")
        f.write("constexpr std::array<const char*, %d> kMessageIds = {\n" % len(msgids))
        for msgid in msgids:
            f.write("    %s,\n" % c_string(msgid))
        f.write("};\n")
    with open(os.path.join(outdir, "messages.rc"), "w", encoding="ascii") as f:
        f.write("// Made by tools/mo_to_rc.py from the catalogues: a string table a language.\n")
        f.write("#include <winnt.h>\n")
        for language in sorted(catalogues):
            # A table holds one string at least.
            if not catalogues[language]:
                continue
            primary, sub = LANGUAGES[language]
            f.write("\nLANGUAGE %s, %s\nSTRINGTABLE\nBEGIN\n" % (primary, sub))
            for number, msgid in enumerate(msgids):
                if msgid in catalogues[language]:
                    f.write("  %d, %s\n" % (number, rc_string(catalogues[language][msgid])))
            f.write("END\n")


if __name__ == "__main__":
    main()
