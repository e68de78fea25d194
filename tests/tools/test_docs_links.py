"""The documents a newcomer reads hold together: the README stays short (at
most 200 lines: the rest belongs in docs/), and every link in the README and
in docs/*.md leads somewhere: a file of the checkout, and a heading of it
where the link names one (#anchor, as GitHub makes them from the headings).
Without Wine or a build."""
import glob
import os
import re
import tempfile
import unittest

SOURCE = os.environ.get("KEL_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
README_MOST_LINES = 200
# [text](target) and ![text](target), the target without a title.
LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")


def documents():
    return [os.path.join(SOURCE, "README.md")] + sorted(glob.glob(os.path.join(SOURCE, "docs", "*.md")))


def without_code(text):
    """The text outside ``` blocks and `code`, where a [x](y) is no link."""
    text = re.sub(r"^```.*?^```", "", text, flags=re.S | re.M)
    return re.sub(r"`[^`\n]*`", "", text)


def anchor(heading):
    """GitHub's anchor of a heading: lower case, punctuation but - and _
    dropped, each blank a -."""
    text = heading.strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path):
    with open(path, encoding="utf-8") as f:
        text = re.sub(r"^```.*?^```", "", f.read(), flags=re.S | re.M)
    return {anchor(line.lstrip("#")) for line in text.splitlines() if re.match(r"#+ ", line)}


def broken_links(path):
    with open(path, encoding="utf-8") as f:
        text = without_code(f.read())
    broken = []
    for target in LINK.findall(text):
        if re.match(r"[a-z]+:", target):
            continue   # http:, mailto: and the like: not the checkout's
        name, _, fragment = target.partition("#")
        linked = os.path.normpath(os.path.join(os.path.dirname(path), name)) if name else path
        if not os.path.exists(linked):
            broken.append("%s: %s: no such file" % (os.path.relpath(path, SOURCE), target))
        elif fragment and linked.endswith(".md") and fragment not in anchors(linked):
            broken.append("%s: %s: no such heading" % (os.path.relpath(path, SOURCE), target))
    return broken


class DocumentLinks(unittest.TestCase):
    def test_the_readme_is_short(self):
        with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
            lines = f.read().splitlines()
        self.assertLessEqual(len(lines), README_MOST_LINES,
                             "README.md has %d lines: move the details into docs/" % len(lines))

    def test_every_link_leads_somewhere(self):
        broken = [line for path in documents() for line in broken_links(path)]
        if broken:
            self.fail("\n".join(broken))

    def test_the_checks_find_what_is_broken(self):
        self.assertEqual(anchor("--json: kelcli for a test executive"), "--json-kelcli-for-a-test-executive")
        self.assertEqual(anchor("kelcli's forms"), "kelclis-forms")
        with tempfile.TemporaryDirectory() as folder:
            pages = {
                "a.md": "# Top heading\n\n[ok](b.md) [gone](c.md) [there](b.md#there) [missing](b.md#missing)\n"
                        "[self](#top-heading) [web](https://example.org/x.md) `[code](x.md)`\n"
                        "```\n[block](y.md)\n```\n![picture](p.png)\n",
                "b.md": "## There\n",
            }
            for name, text in pages.items():
                with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                    f.write(text)
            found = [line.split(": ", 1)[1] for line in broken_links(os.path.join(folder, "a.md"))]
        self.assertEqual(found, ["c.md: no such file", "b.md#missing: no such heading", "p.png: no such file"])


if __name__ == "__main__":
    unittest.main()
