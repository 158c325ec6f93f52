#!/usr/bin/env python3
"""Produces the nine-key dictionary resource from Debian's rime-data-pinyin-simp.

The package's pinyin_simp.dict.yaml holds a YAML header, a "..." line, then "word TAB pinyin TAB
frequency" lines: the body is copied as it is (blank and comment lines dropped), and the package's licence
notice is written beside it.

Usage: gen_pinyin_dictionary.py <dict.yaml> <copyright> <out dictionary> <out licence notice>
"""
import sys


def main(argv):
    if len(argv) != 5:
        sys.stderr.write(__doc__)
        return 2
    source, copyright_path, out_dict, out_licence = argv[1:]
    with open(source, encoding="utf-8") as f:
        lines = f.read().split("\n")
    header, body, in_body = [], [], False
    for line in lines:
        if not in_body:
            if line.rstrip() == "...":
                in_body = True
            elif line.startswith("#"):
                header.append(line)
            continue
        if line and not line.startswith("#"):
            body.append(line)
    if not body:
        sys.stderr.write(f"{source}: no dictionary lines after the header\n")
        return 1
    with open(out_dict, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(body) + "\n")
    with open(copyright_path, encoding="utf-8") as f:
        notice = f.read()
    with open(out_licence, "w", encoding="utf-8", newline="\n") as f:
        f.write("pinyin-simp-dictionary.txt is the word list of Debian's rime-data-pinyin-simp\n")
        f.write("(pinyin_simp.dict.yaml without its header), distributed under its licence below.\n\n")
        f.write("Header of pinyin_simp.dict.yaml:\n")
        f.write("\n".join(header) + "\n\n")
        f.write("Debian copyright file of rime-data-pinyin-simp:\n")
        f.write(notice)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
