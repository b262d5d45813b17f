#!/usr/bin/env python3
"""Writes the word lists that the choice benchmark makes its voice banks of, from dictionaries
that Debian packages (none of them made for this benchmark, nor read by the choice itself):

  skkdic          SKK-JISYO.L: Japanese words in kana, and in kana with common kanji
  kanjidic        the kanji that Japan's elementary schools teach (grades 1 to 6)
  libhangul-data  hanja.txt: Sino-Korean words, whose hanja are Traditional Chinese
                  characters, and which OpenCC makes Simplified
  opencc          the Traditional to Simplified conversion
  unicode-data    Unihan: each character's Mandarin reading (for pinyin file names) and
                  the standards that call it common (Joyo kanji, GB2312 level 1, Big5 level 1)
  hunspell-ko     Korean words
  wfrench, wngerman, wspanish, wportuguese  Western words

Usage: words.py DIR. Each list is DIR/NAME.txt in UTF-8, a word a line; the Chinese lists
have the word's pinyin after a tab. Lists are sorted and deduplicated, so a seed makes the same
bank on every machine with the same packages.
"""
import bz2
import re
import subprocess
import sys
import unicodedata
from pathlib import Path

UNIHAN = Path("/usr/share/unicode")


def unihan(name, fields):
    values = {field: {} for field in fields}
    with bz2.open(UNIHAN / name, "rt", encoding="utf-8") as lines:
        for line in lines:
            parts = line.rstrip("\n").split("\t")
            if len(parts) == 3 and parts[1] in values:
                values[parts[1]][chr(int(parts[0][2:], 16))] = parts[2]
    return values


def plain_pinyin(reading):
    """The first reading, without tone marks: what a file name in ASCII holds."""
    first = reading.split()[0]
    return "".join(c for c in unicodedata.normalize("NFD", first) if c.isascii()).replace("ü", "v")


def write(directory, name, words):
    words = sorted(set(words))
    (directory / f"{name}.txt").write_text("".join(w + "\n" for w in words), encoding="utf-8")
    print(f"{name}: {len(words)} words")


def kana(c):
    return "\u3041" <= c <= "\u30fc"


def japanese(directory, joyo):
    readings, kanji_words = [], []
    text = Path("/usr/share/skk/SKK-JISYO.L").read_bytes().decode("euc_jp", errors="replace")
    for line in text.splitlines():
        if line.startswith(";") or " /" not in line:
            continue
        reading, candidates = line.split(" /", 1)
        # Okurigana entries end in a letter of the inflection: not a word as it stands.
        if not all(kana(c) for c in reading) or not 1 <= len(reading) <= 4:
            continue
        readings.append(reading)
        for candidate in candidates.split("/"):
            word = candidate.split(";")[0]
            if 1 <= len(word) <= 3 and all(c in joyo or kana(c) for c in word) and any(
                c in joyo for c in word
            ):
                kanji_words.append(word)
    write(directory, "ja-kana", readings)
    write(directory, "ja-kanji", kanji_words)


def kyoiku(directory):
    """The kanji of KANJIDIC's school grades 1 to 6: the commonest, as a romaji bank's aliases
    for breath (息) or strength (強) are."""
    text = Path("/usr/share/edict/kanjidic").read_bytes().decode("euc_jp")
    kanji = []
    for line in text.splitlines():
        grade = re.search(r" G([0-9]+) ", line)
        if not line.startswith("#") and grade and 1 <= int(grade.group(1)) <= 6:
            kanji.append(line.split(" ", 1)[0])
    write(directory, "ja-kyoiku", kanji)


def chinese(directory, mandarin, gb2312, big5):
    traditional = []
    for line in Path("/usr/share/libhangul/hanja/hanja.txt").read_text(encoding="utf-8").splitlines():
        parts = line.split(":")
        if line.startswith("#") or len(parts) < 2 or not 1 <= len(parts[1]) <= 3:
            continue
        if all(c in mandarin for c in parts[1]):
            traditional.append(parts[1])
    traditional = sorted(set(traditional))
    simplified = subprocess.run(
        ["opencc", "-c", "t2s"], input="\n".join(traditional), capture_output=True, text=True,
        check=True,
    ).stdout.splitlines()

    def listed(words, common):
        return [
            w + "\t" + "".join(plain_pinyin(mandarin[c]) for c in w)
            for w in words
            if w and all(c in common and c in mandarin for c in w)
        ]

    write(directory, "zh-hans", listed(simplified, gb2312))
    write(directory, "zh-hant", listed(traditional, big5))


def korean(directory):
    words = []
    for line in Path("/usr/share/hunspell/ko.dic").read_text(encoding="utf-8").splitlines()[1:]:
        # The dictionary keeps syllables as their letters (jamo); text keeps them composed.
        word = unicodedata.normalize("NFC", line.split("/")[0])
        if 1 <= len(word) <= 3 and all("\uac00" <= c <= "\ud7a3" for c in word):
            try:
                word.encode("euc_kr")
            except UnicodeEncodeError:
                continue
            words.append(word)
    write(directory, "ko", words)


def western(directory):
    for name, path in [("fr", "french"), ("de", "ngerman"), ("es", "spanish"), ("pt", "portuguese")]:
        words = []
        for word in Path("/usr/share/dict", path).read_text(encoding="utf-8").splitlines():
            if word.isascii() or not re.fullmatch(r"\w+", word):
                continue
            try:
                word.encode("cp1252")
            except UnicodeEncodeError:
                continue
            words.append(word)
        write(directory, f"latin-{name}", words)


def main():
    directory = Path(sys.argv[1])
    directory.mkdir(parents=True, exist_ok=True)
    other = unihan("Unihan_OtherMappings.txt.bz2", ["kJoyoKanji", "kGB0", "kBigFive"])
    mandarin = unihan("Unihan_Readings.txt.bz2", ["kMandarin"])["kMandarin"]
    # GB2312's level 1 is its rows 16 to 55; Big5's, A440 to C67E: the common characters.
    gb2312 = {c for c, v in other["kGB0"].items() if 1601 <= int(v) <= 5589}
    big5 = {c for c, v in other["kBigFive"].items() if 0xA440 <= int(v, 16) <= 0xC67E}
    japanese(directory, set(other["kJoyoKanji"]))
    kyoiku(directory)
    chinese(directory, mandarin, gb2312, big5)
    korean(directory)
    western(directory)


if __name__ == "__main__":
    main()
