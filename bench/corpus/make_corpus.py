#!/usr/bin/env python3
"""Picks the extraction benchmarks' corpus: real files of this machine in their deep folders
(headers and documentation as text, compilers' libraries and programs as binaries), about
5,000 files and 300 MB, in a fixed order, plus a few large generated files.

Writes into OUT:
  files.txt  absolute paths of the real files, one a line, for `zip -@`
  floor.txt  every file of the ZIP as write_floor.exe reads it: relative path, tab, size
  big/       the generated large files (stored in the ZIP as big/...)

Names a Windows folder cannot hold, and names that differ only in case, are left out, so the
same files come out under Wine and natively.

Usage: make_corpus.py OUT
"""
import os
import random
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)

BAD = set('<>:"|?*\\')
seen = set()


def usable(rel):
    if any(c in BAD or ord(c) < 32 for c in rel):
        return False
    if any(part.endswith((".", " ")) for part in rel.split("/")):
        return False
    key = rel.lower()
    if key in seen:
        return False
    # A folder and a file may not share a name either, whatever their case.
    seen.add(key)
    return True


def pick(roots, budget, max_files, keep=lambda p, s: True):
    total, files = 0, []
    for root in roots:
        for d, dirs, names in sorted(os.walk(root)):
            dirs.sort()
            for f in sorted(names):
                p = os.path.join(d, f)
                if os.path.islink(p) or not os.path.isfile(p):
                    continue
                s = os.path.getsize(p)
                rel = p.lstrip("/")
                if not keep(p, s) or total + s > budget or not usable(rel):
                    continue
                files.append((p, s))
                total += s
                if len(files) >= max_files or total >= budget:
                    return files, total
    return files, total


text, t = pick(["/usr/include", "/usr/share/doc"], 60 << 20, 4400)
binary, b = pick(["/usr/lib/gcc", "/usr/lib/x86_64-linux-gnu", "/usr/bin"], 170 << 20, 800,
                 keep=lambda p, s: (16 << 10) <= s <= (8 << 20))

# A few large files of mixed content, made here so every machine has them.
rng = random.Random(20240611)
words = ("marsh reed heron water disc setup install folder file program window button "
         "progress archive entry volume password cancel finish destination space").split()
big = os.path.join(out, "big")
os.makedirs(big, exist_ok=True)
generated = []


def make(name, size, kind):
    path = os.path.join(big, name)
    if not (os.path.exists(path) and os.path.getsize(path) == size):
        with open(path, "wb") as f:
            left = size
            while left > 0:
                n = min(left, 1 << 20)
                if kind == "text":
                    chunk = (" ".join(rng.choices(words, k=n // 6)) + "\r\n").encode()[:n]
                    chunk += b" " * (n - len(chunk))
                else:
                    chunk = rng.randbytes(n)
                f.write(chunk)
                left -= n
    generated.append(("big/" + name, size))


make("log0.txt", 30 << 20, "text")
make("log1.txt", 30 << 20, "text")
make("media.bin", 50 << 20, "noise")

with open(os.path.join(out, "files.txt"), "w") as f:
    for p, _ in text + binary:
        f.write(p + "\n")
with open(os.path.join(out, "floor.txt"), "w") as f:
    for p, s in text + binary:
        f.write(f"{p.lstrip('/')}\t{s}\n")
    for rel, s in generated:
        f.write(f"{rel}\t{s}\n")
count = len(text) + len(binary) + len(generated)
size = t + b + sum(s for _, s in generated)
print(f"corpus: {count} files, {size >> 20} MB (text {t >> 20} MB, binaries {b >> 20} MB, "
      f"generated {sum(s for _, s in generated) >> 20} MB)", file=sys.stderr)
