#!/usr/bin/env python3
"""Writes the Debian package's changelog from the project's CHANGES.md.

  deb_changelog.py --changes CHANGES.md --package NAME --version VERSION
                   --maintainer "NAME <ADDRESS>" --out changelog.gz

CHANGES.md has one section per version, newest first:

  ## [1.0.0.1] - 2026-12-16
  Text of the release.
  ### Added
  - **kel**, a program ...
    continued on the next line.

Each section becomes one changelog entry (`NAME (VERSION) unstable;
urgency=medium`, its paragraphs and items as `*` items, its headings as
`Added:` lines, the maintainer and the section's date as the trailer). A
section without a date ([Unreleased]) is left out. The newest section
must be VERSION: a package whose notes do not name it stops here. Markdown
emphasis and code marks are dropped, lines are wrapped to 78 columns. The
output is compressed with gzip's highest level and no name or time in its
header, so the same CHANGES.md gives the same bytes.
"""
import argparse
import datetime
import gzip
import re
import sys
import textwrap

SECTION = re.compile(r"^## \[([^\]]+)\](?: - (\d{4}-\d{2}-\d{2}))?\s*$")
HEADING = re.compile(r"^### (.+?)\s*$")
ITEM = re.compile(r"^[-*] (.*)$")
WIDTH = 78


class ChangesError(Exception):
    pass


def plain(text):
    """Markdown's emphasis, code marks and link brackets left out."""
    text = re.sub(r"\*\*(.+?)\*\*", r"\1", text)
    text = re.sub(r"`([^`]*)`", r"\1", text)
    text = re.sub(r"\[([^\]]+)\]\([^)]*\)", r"\1", text)
    return text


def sections(markdown):
    """(version, date, [(kind, text)]) per version section, in file order;
    kind is "heading", "item" or "text". Sections without a date (such as
    [Unreleased]) are left out: nothing was released under them."""
    found, current, block = [], None, None
    for line in markdown.splitlines():
        match = SECTION.match(line)
        if match:
            current = None
            if match.group(2):
                current = (match.group(1), match.group(2), [])
                found.append(current)
            block = None
            continue
        if current is None:
            continue
        stripped = line.strip()
        if not stripped:
            block = None
            continue
        heading = HEADING.match(line)
        item = ITEM.match(line)
        if heading:
            current[2].append(("heading", heading.group(1)))
            block = None
        elif item:
            block = ["item", item.group(1)]
            current[2].append(block)
        elif block is not None:
            block[1] += " " + stripped   # a continuation line of an item or paragraph
        else:
            block = ["text", stripped]
            current[2].append(block)
    return found


def wrapped(text, first, rest):
    return textwrap.wrap(plain(text), WIDTH, initial_indent=first, subsequent_indent=rest,
                         break_long_words=False, break_on_hyphens=False)


def entry(package, version, date, blocks, maintainer):
    try:
        day = datetime.datetime.strptime(date, "%Y-%m-%d").replace(tzinfo=datetime.timezone.utc)
    except ValueError:
        raise ChangesError("version %s: %s is not a date (YYYY-MM-DD)" % (version, date))
    lines = ["%s (%s) unstable; urgency=medium" % (package, version), ""]
    for kind, text in blocks:
        if kind == "heading":
            lines += ["", "  %s:" % plain(text)]
        else:
            lines += wrapped(text, "  * ", "    ")
    if not blocks:
        raise ChangesError("version %s has no text" % version)
    # RFC 5322 date, in English whatever the locale.
    stamp = "%s, %02d %s %d 00:00:00 +0000" % (
        ("Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun")[day.weekday()], day.day,
        ("Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec")[day.month - 1],
        day.year)
    lines += ["", " -- %s  %s" % (maintainer, stamp)]
    return "\n".join(lines) + "\n"


def changelog(markdown, package, version, maintainer):
    found = sections(markdown)
    if not found:
        raise ChangesError("no released version in it (## [VERSION] - YYYY-MM-DD)")
    if found[0][0] != version:
        raise ChangesError("its newest version is %s, the package's %s" % (found[0][0], version))
    return "\n".join(entry(package, v, d, blocks, maintainer) for v, d, blocks in found)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--changes", required=True)
    parser.add_argument("--package", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--maintainer", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    with open(args.changes, encoding="utf-8") as changes:
        markdown = changes.read()
    try:
        text = changelog(markdown, args.package, args.version, args.maintainer)
    except ChangesError as error:
        sys.exit("deb_changelog: %s: %s" % (args.changes, error))
    with open(args.out, "wb") as out:
        out.write(gzip.compress(text.encode("utf-8"), compresslevel=9, mtime=0))


if __name__ == "__main__":
    main()
