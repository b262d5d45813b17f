#!/usr/bin/env python3
"""Writes src/charset/bank_text_counts.inc: what the text of voice banks is made of, counted in
each language, for the model that chooses a file's character set (src/charset/bank_text.cc).

Usage: tools/bank_text_model.py REAL_BANKS WORDS > src/charset/bank_text_counts.inc

REAL_BANKS is a folder of real oto.ini files with a manifest.json that gives each one's set
(`id`, `set`); WORDS is the folder that bench/words.py writes from Debian's dictionaries. The
real banks are read where they are; only counts come out. Of the dictionaries' lists, those of
the families that the choice benchmark holds out (the school kanji, Spanish and Portuguese
words) are not read, so that its held-out tables measure what was not fitted.

Each file is counted as the choice reads one: each word beyond ASCII once (a word is a run of
letters and characters beyond ASCII), and the rest as it stands. Two things are counted for
each language: how often a character of one class follows one of another (where either is
beyond ASCII), and how often each character beyond ASCII occurs. Each source weighs as much in
a language as each other, in its steps and within each class of characters, so that a
dictionary of 150,000 words does not drown a language's real banks, nor one bank the
dictionary.
"""

import json
import sys
from collections import Counter
from pathlib import Path

LANGUAGES = ["Japanese", "SimplifiedChinese", "TraditionalChinese", "Korean", "Latin"]
CLASSES = ["Boundary", "Letter", "Digit", "Sign", "Kana", "HalfWidthKana", "Hangul", "Ideograph",
           "Accented", "WideSign", "Other"]
FIRST_BEYOND_ASCII = CLASSES.index("Kana")
# Counts are whole numbers: each row of steps, and each class of a source's characters, is
# scaled to this many, which keeps the rarest character of the largest source at a count of
# its own.
ROW_MASS = 1_000_000
# A row of steps from fewer characters than this says too little to weigh as a source's.
MIN_ROW = 10

# Half-width katakana are katakana that old systems wrote in one byte: where no bank of the
# language has them, they step as its kana do, this share as often.
HALF_WIDTH_SHARE = 0.05

CODECS = {"SHIFT_JIS": "cp932", "GBK": "gbk", "utf-8": "utf-8", "utf-8-bom": "utf-8-sig"}


def within(o, first, last):
    return first <= o <= last


def character_class(c):
    """The class of a character: the same function as ClassOf in src/charset/bank_text.cc."""
    o = ord(c)
    if c in "\n\r":
        return 0
    if o < 0x80:
        if within(o | 0x20, 0x61, 0x7A):
            return 1
        return 2 if within(o, 0x30, 0x39) else 3
    if within(o, 0x3041, 0x30FA) or within(o, 0x30FC, 0x30FF) or within(o, 0x31F0, 0x31FF):
        return 4
    if within(o, 0xFF66, 0xFF9F):
        return 5
    if within(o, 0xAC00, 0xD7A3) or within(o, 0x1100, 0x11FF) or within(o, 0x3130, 0x318F):
        return 6
    if (within(o, 0x3400, 0x4DBF) or within(o, 0x4E00, 0x9FFF) or within(o, 0xF900, 0xFAFF)
            or within(o, 0x20000, 0x3FFFF) or o in (0x3005, 0x3006, 0x3007)):
        return 7
    if (within(o, 0xC0, 0x24F) and o not in (0xD7, 0xF7)) or o == 0x192 or within(o, 0x1E00, 0x1EFF):
        return 8
    if (within(o, 0x80, 0xBF) or o in (0xD7, 0xF7, 0x30FB) or within(o, 0x2B0, 0x2FF)
            or within(o, 0x2010, 0x2BFF) or within(o, 0x3000, 0x303F) or within(o, 0x3200, 0x33FF)
            or within(o, 0xFF01, 0xFF65) or within(o, 0xFFE0, 0xFFEF)):
        return 9
    return 10


def in_word(c):
    return ord(c) >= 0x80 or within(ord(c) | 0x20, 0x61, 0x7A)


def words_once(text):
    """`text` without each word beyond ASCII that it has had before, as WordsOnce does."""
    out, seen, at = [], set(), 0
    while at < len(text):
        if not in_word(text[at]):
            out.append(text[at])
            at += 1
            continue
        start = at
        while at < len(text) and in_word(text[at]):
            at += 1
        word = text[start:at]
        if word.isascii() or word not in seen:
            seen.add(word)
            out.append(word)
    return "".join(out)


def beyond_ascii_lines(text):
    return "".join(line for line in text.splitlines(keepends=True) if not line.isascii())


class Counts:
    def __init__(self):
        self.transitions = Counter()
        self.characters = Counter()
        # The class of each first character beyond ASCII after an ASCII one, as a row after
        # class 0.
        self.first = Counter()

    def add(self, text):
        before = 0
        for c in text:
            now = character_class(c)
            # The transitions between ASCII classes count too, which the model never asks
            # for: they say how often what comes next is not beyond ASCII.
            self.transitions[before, now] += 1
            if now >= FIRST_BEYOND_ASCII > before:
                self.first[0, now] += 1
            if now >= FIRST_BEYOND_ASCII:
                self.characters[c] += 1
            before = now
        self.transitions[before, 0] += 1


def half_width(rows):
    """Steps into and out of half-width katakana, as those of kana: into them HALF_WIDTH_SHARE
    as often as into kana, and out of them as out of kana."""
    for row in rows:
        if row is not None:
            row[5] = row[4] * HALF_WIDTH_SHARE
    rows[5] = list(rows[4])
    rows[5][5], rows[5][4] = rows[4][4], 0


def real_banks(folder):
    """Each real bank's text, as the choice reads it, by language."""
    by_language = {}
    for entry in json.loads((folder / "manifest.json").read_text(encoding="utf-8")):
        codec = CODECS.get(entry["set"])
        if codec is None:
            continue
        text = (folder / f"{entry['id']}.ini").read_bytes().decode(codec)
        text = words_once(beyond_ascii_lines(text))
        if not text:
            continue
        kinds = Counter(character_class(c) for c in text)
        # A bank's language is that of the system that saved it, but for a Japanese bank of
        # kana saved in another set; a UTF-8 bank's is its script's.
        if entry["set"] == "SHIFT_JIS" or kinds[4] or kinds[5]:
            language = "Japanese"
        elif entry["set"] == "GBK":
            language = "SimplifiedChinese"
        elif kinds[6]:
            language = "Korean"
        elif kinds[8]:
            language = "Latin"
        else:
            continue
        by_language.setdefault(language, []).append(text)
    return by_language


def dictionary(folder, name, upper=False):
    """The lines of banks of a list's words: each word its file's name and its alias, as a CV
    bank's are, the second time left out as the choice leaves it."""
    lines = []
    for line in (folder / f"{name}.txt").read_text(encoding="utf-8").splitlines():
        word = line.split("\t")[0]
        for form in [word, word.upper()] if upper else [word]:
            lines.append(f"_{form}.wav=- ,100,200,-300,40,50\n")
    return lines


def row_shares(transitions, before):
    """The steps from class `before` in `transitions`, as shares of the row; None for no row."""
    total = sum(transitions[before, now] for now in range(len(CLASSES)))
    if total < MIN_ROW:
        return None
    return [transitions[before, now] / total for now in range(len(CLASSES))]


def mixed(rows):
    """The mean of the rows that there are; None where there is none."""
    rows = [row for row in rows if row is not None]
    if not rows:
        return None
    return [sum(row[now] for row in rows) / len(rows) for now in range(len(CLASSES))]


def steps(language, counted, pooled_real):
    """The steps of a language's bank text, as a row of shares for each class before.

    Out of an ASCII class, whether the next character is beyond ASCII at all is a matter of how
    banks are laid out, the same in every language: the real banks of all languages tell it.
    Which class it then is, is the language's: the classes that its sources' words start with,
    each source alike. Out of a class beyond ASCII, each source that has the row weighs alike:
    real banks say what follows a word (息1), dictionaries what follows within one (声門).
    """
    shares = []
    entering = mixed([row_shares(c.first, 0) for c in counted])
    for before in range(len(CLASSES)):
        if before < FIRST_BEYOND_ASCII:
            layout = row_shares(pooled_real, before)
            beyond = sum(layout[FIRST_BEYOND_ASCII:])
            row = layout[:FIRST_BEYOND_ASCII] + [beyond * entering[now]
                                                 for now in range(FIRST_BEYOND_ASCII, len(CLASSES))]
        else:
            row = mixed([row_shares(c.transitions, before) for c in counted])
        shares.append(row)
    return shares


def main():
    real, words = Path(sys.argv[1]), Path(sys.argv[2])
    sources = {language: [] for language in LANGUAGES}
    pooled_real = Counts()
    for language, texts in real_banks(real).items():
        sources[language].append(texts)
        for text in texts:
            pooled_real.add(text)
    sources["Japanese"] += [dictionary(words, "ja-kana"), dictionary(words, "ja-kanji")]
    sources["SimplifiedChinese"].append(dictionary(words, "zh-hans"))
    sources["TraditionalChinese"].append(dictionary(words, "zh-hant"))
    sources["Korean"].append(dictionary(words, "ko"))
    sources["Latin"] += [dictionary(words, "latin-fr", True), dictionary(words, "latin-de", True)]

    print("// Generated by tools/bank_text_model.py from real voice banks and Debian's dictionaries;")
    print("// do not edit it by hand. For each language's bank text: how often a class of characters")
    print(f"// follows another, in {ROW_MASS:,} steps from each, and how often each character beyond")
    print("// ASCII occurs, in as many of each class from each source.")
    print()
    print(f"constexpr uint32_t kTransitionCounts[{len(LANGUAGES)}][{len(CLASSES)}][{len(CLASSES)}] = {{")
    tables = []
    for language in LANGUAGES:
        counted = []
        characters = Counter()
        for source in sources[language]:
            counts = Counts()
            for text in source:
                counts.add(text)
            counted.append(counts)
            # Within a class, each source weighs alike: the few kanji of real banks (息, 吸)
            # are what banks hold, and a dictionary's many would drown them.
            in_class = Counter()
            for c, n in counts.characters.items():
                in_class[character_class(c)] += n
            for c, n in counts.characters.items():
                characters[c] += max(1, round(n * ROW_MASS / in_class[character_class(c)]))
        rows = steps(language, counted, pooled_real.transitions)
        if language == "Japanese" and not any(row and row[5] for row in rows):
            half_width(rows)
        print(f"    // {language}")
        print("    {")
        for before, row in enumerate(rows):
            cells = ", ".join(str(round(share * ROW_MASS)) for share in row) if row else \
                ", ".join("0" for _ in CLASSES)
            print(f"        {{{cells}}},  // after {CLASSES[before]}")
        print("    },")
        tables.append((language, characters))
    print("};")
    for language, characters in tables:
        print()
        print(f"constexpr CharacterCount k{language}Counts[] = {{")
        entries = [f"{{0x{ord(c):04X}, {n}}}" for c, n in sorted(characters.items())]
        for i in range(0, len(entries), 6):
            print("    " + ", ".join(entries[i:i + 6]) + ",")
        print("};")


if __name__ == "__main__":
    main()
