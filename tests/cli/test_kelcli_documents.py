"""Every option of kelcli is named by every document that tells its options:
kelcli --help, both manual pages (in their synopsis and in their options),
docs/reference.md (a heading of its own) and the Korean user guide.

The options are read from kelcli's one list of them, the tables kRunOptions
and kAloneOptions in cli/command_line.cpp, which the parser and --help are
made from: an option added there without its words in a document fails here,
and the failure says which document lacks which option."""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "transfer"))
from kelcli_support import kelcli, kelenv  # noqa: E402

SOURCE = kelenv.SOURCE
TABLE_SOURCE = "cli/command_line.cpp"
TABLES = ("kRunOptions", "kAloneOptions")
MAN_PAGES = {"docs/man/kelcli.1": "SYNOPSIS", "docs/man/kelcli.ko.1": "사용법"}
REFERENCE = "docs/reference.md"
GUIDE = "docs/사용설명서.txt"

# One entry of a table: {"--name", takesValue, valueName, help..., unitsOnly},
# all but the first two fields may be left out.
STRING = r'"(?:[^"\\]|\\.)*"'
ENTRY = re.compile(r'\{\s*"(--[a-z0-9-]+)"\s*,\s*(?:true|false)'
                   r'(?:\s*,\s*(?:nullptr|' + STRING + r'))?'
                   r'(?:\s*,\s*(nullptr|(?:' + STRING + r'\s*)+))?'
                   r'(?:\s*,\s*(true|false))?\s*\}')


def read(relative):
    with open(os.path.join(SOURCE, relative), encoding="utf-8") as f:
        return f.read()


def option_table(source):
    """(name, has --help words, given to units only) for every entry of the
    tables, in their order. Fails when a table cannot be found, so that a
    table that moved is never read as an empty one."""
    options = []
    for table in TABLES:
        found = re.search(r"\b%s\[\]\s*=\s*\{(.*?)\n\};" % table, source, re.S)
        if not found:
            raise AssertionError("%s: no table %s[] = {...}; the documents are checked against it"
                                 % (TABLE_SOURCE, table))
        body = re.sub(r"//[^\n]*", "", found.group(1))
        entries = [(m.group(1), m.group(2) not in (None, "nullptr"), m.group(3) == "true")
                   for m in ENTRY.finditer(body)]
        if len(entries) != body.count('{"--'):
            raise AssertionError("%s: an entry of %s is not {\"--name\", takesValue, valueName, help, unitsOnly}"
                                 % (TABLE_SOURCE, table))
        options += entries
    return options


def names(text, option):
    """Whether the text names the option as a word of its own (--log is not
    named by --logfile)."""
    return re.search(r"(?<![\w-])%s(?![\w-])" % re.escape(option), text) is not None


def roff_text(page):
    """A manual page's source with roff's escapes for - and the zero-width
    break taken out, as the page reads."""
    return page.replace("\\-", "-").replace("\\&", "")


def roff_section(page, heading):
    found = re.search(r"^\.SH %s\n(.*?)(?=^\.SH )" % re.escape(heading), page, re.S | re.M)
    if not found:
        raise AssertionError("no section .SH %s" % heading)
    return found.group(1)


def headings(markdown):
    return "\n".join(line for line in markdown.splitlines() if line.startswith("#"))


class OptionDocuments(unittest.TestCase):
    def setUp(self):
        self.options = option_table(read(TABLE_SOURCE))

    def test_the_table_is_read_whole(self):
        # The tables the parser takes: a reading that lost an entry would let
        # a document lack it unseen.
        found = [name for name, _, _ in self.options]
        for option in ("--speed", "--log", "--timeout", "--expect-sha256", "--json", "--record",
                       "--station", "--watch", "--unit-events", "--list", "--version", "--help"):
            self.assertIn(option, found)
        self.assertEqual(len(found), len(set(found)), "an option is in the tables twice")

    def test_the_table_parses_every_shape_of_entry(self):
        table = ('const LongOption kRunOptions[] = {\n'
                 '    {"--a", true, "N", "말"},\n'
                 '    {"--b", false, nullptr,\n     "말 하나\\n"\n     "말 둘"},\n'
                 '    {"--c", true},  // no words yet\n'
                 '    {"--d", false, nullptr, nullptr, true},\n'
                 '};\nconst LongOption kAloneOptions[] = {\n    {"--e", false, nullptr, "말"},\n};\n')
        self.assertEqual(option_table(table), [("--a", True, False), ("--b", True, False), ("--c", False, False),
                                               ("--d", False, True), ("--e", True, False)])
        with self.assertRaises(AssertionError):
            option_table(table.replace("kAloneOptions", "kOthers"))
        with self.assertRaises(AssertionError):
            option_table(table.replace('{"--c", true}', '{"--c", 1 == 1}'))

    def test_every_option_has_help_words(self):
        missing = ["%s: %s has no --help words (the help field of its entry)" % (TABLE_SOURCE, name)
                   for name, has_help, units_only in self.options if not has_help and not units_only]
        if missing:
            self.fail("\n".join(missing))

    def test_every_document_names_every_option(self):
        result = kelenv.run(kelcli(), "--help")
        self.assertEqual(result.returncode, 0)
        documents = {"kelcli --help": (kelenv.cp949(result.stdout), False)}
        for page, synopsis in MAN_PAGES.items():
            text = roff_text(read(page))
            documents[page] = (text, False)
            documents["the %s section of %s" % (synopsis, page)] = (roff_section(text, synopsis), False)
        documents["the headings of %s" % REFERENCE] = (headings(read(REFERENCE)), True)
        documents[GUIDE] = (read(GUIDE), False)
        missing = []
        for document, (text, with_units_only) in documents.items():
            for name, _, units_only in self.options:
                if units_only and not with_units_only:
                    continue
                if not names(text, name):
                    missing.append("%s lacks %s" % (document, name))
        if missing:
            self.fail("\n".join(missing + [
                "(an option of %s is told by kelcli --help, in both manual pages' synopsis and options,"
                " under a heading of its own in %s, and in %s; an option only a station gives its units"
                " only in %s)" % (TABLE_SOURCE, REFERENCE, GUIDE, REFERENCE)]))


if __name__ == "__main__":
    unittest.main()
