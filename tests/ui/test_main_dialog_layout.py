"""The main dialog as built: its template and icon in kel.exe, and the live
window that the dialog manager makes of them."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
import guiwin  # noqa: E402
import kelenv  # noqa: E402
import peimage  # noqa: E402

LANG_KOREAN = 0x0412
IDD_DOWNLOADER = 102
IDI_MAIN = 128

DIALOG_STYLE = 0x90CE0048
DIALOG_EXSTYLE = 0x00040000
DIALOG_RECT = (0, 0, 321, 46)
FONT = dict(points=8, weight=0, italic=0, charset=1, face="MS Shell Dlg")

BUTTON, EDIT, STATIC, COMBOBOX = 0x80, 0x81, 0x82, 0x85
CLASS_NAMES = {BUTTON: "Button", EDIT: "Edit", STATIC: "Static", COMBOBOX: "ComboBox"}

# id, class, text, (x, y, cx, cy), style; in creation and tab order.
CONTROLS = [
    (1, BUTTON, "시 작", (264, 25, 50, 14), 0x50010001),
    (2, BUTTON, "Cancel", (264, 25, 50, 14), 0x40010000),
    (1000, EDIT, "", (32, 7, 225, 14), 0x50810080),
    (1003, BUTTON, "...", (264, 7, 50, 14), 0x50010000),
    (1001, COMBOBOX, "", (32, 26, 48, 258), 0x50210102),
    (1002, COMBOBOX, "", (124, 26, 48, 212), 0x50210103),
    (-1, STATIC, "포트:", (7, 28, 24, 8), 0x50020000),
    (-1, STATIC, "속도:", (96, 28, 28, 8), 0x50020000),
    (-1, STATIC, "파일:", (7, 10, 24, 8), 0x50020000),
]

WS_BORDER = 0x00800000
WS_VSCROLL = 0x00200000
WS_CLIPSIBLINGS = 0x04000000
DS_3DLOOK = 0x0004
WS_EX_NOPARENTNOTIFY = 0x0004
WS_EX_CLIENTEDGE = 0x0200
WS_EX_WINDOWEDGE = 0x0100
WS_EX_CONTROLPARENT = 0x10000
WS_EX_ACCEPTFILES = 0x0010  # the dialog takes dropped files (set at run time)


def live_style(wclass, style):
    """What the system makes of a control's template style when it creates
    it: an edit turns its border into a sunken client edge, a combo box hands
    its scroll bar to its list."""
    if wclass == EDIT:
        return style & ~WS_BORDER
    if wclass == COMBOBOX:
        return style & ~WS_VSCROLL
    return style


def live_exstyle(wclass):
    extra = WS_EX_CLIENTEDGE if wclass == EDIT else 0
    return WS_EX_NOPARENTNOTIFY | extra  # the dialog manager adds NOPARENTNOTIFY


class TemplateTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.resources = peimage.PeImage(kelenv.exe("kel.exe")).resources()

    def test_dialog_template_matches_the_tables(self):
        languages = self.resources[peimage.RT_DIALOG][IDD_DOWNLOADER]
        self.assertEqual(list(languages), [LANG_KOREAN])
        dialog = peimage.parse_dialog_ex(languages[LANG_KOREAN])
        self.assertEqual(dialog["help_id"], 0)
        self.assertEqual(hex(dialog["style"]), hex(DIALOG_STYLE))
        self.assertEqual(hex(dialog["exstyle"]), hex(DIALOG_EXSTYLE))
        self.assertEqual(dialog["rect"], DIALOG_RECT)
        self.assertEqual((dialog["menu"], dialog["wclass"], dialog["title"]), ("", "", "Downloader"))
        self.assertEqual(dialog["font"], FONT)
        got = [(i["id"], i["wclass"], i["text"], i["rect"], i["style"]) for i in dialog["items"]]
        self.assertEqual(got, CONTROLS)
        for item in dialog["items"]:
            self.assertEqual((item["exstyle"], item["help_id"], item["extra"]), (0, 0, 0))

    def test_icon_group_holds_thirteen_images_of_several_sizes_and_depths(self):
        languages = self.resources[peimage.RT_GROUP_ICON][IDI_MAIN]
        self.assertEqual(list(languages), [LANG_KOREAN])
        images = peimage.parse_icon_group(languages[LANG_KOREAN])
        self.assertEqual(len(images), 13)
        self.assertGreaterEqual(len({(w, h) for w, h, _, _, _ in images}), 4)
        self.assertEqual({bits for _, _, _, bits, _ in images}, {4, 8, 32})
        for _, _, _, _, icon_id in images:
            self.assertIn(icon_id, self.resources[peimage.RT_ICON])


class LiveDialogTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.kel = guiwin.RunningKel().__enter__()
        cls.window = guiwin.info(cls.kel.window)
        cls.children = guiwin.children(cls.kel.window)

    @classmethod
    def tearDownClass(cls):
        cls.kel.__exit__(None, None, None)

    def pixels(self, rect):
        return guiwin.dialog_units(FONT["face"], FONT["points"], DIALOG_STYLE, rect)

    def test_window_has_the_template_styles(self):
        # The system adds clipping and the 3-D look to a dialog, and the edge
        # and control-parent bits to its extended style; kel adds that it
        # takes dropped files (the template itself has not the bit, see
        # above); nothing is taken away.
        self.assertEqual(self.window["class"], "#32770")
        self.assertEqual(self.window["style"] & ~(WS_CLIPSIBLINGS | DS_3DLOOK), DIALOG_STYLE)
        self.assertEqual(self.window["exstyle"] & ~(WS_EX_WINDOWEDGE | WS_EX_CONTROLPARENT),
                         DIALOG_EXSTYLE | WS_EX_ACCEPTFILES)
        client = self.window["client"]
        _, _, width, height = self.pixels((0, 0, DIALOG_RECT[2], DIALOG_RECT[3]))
        self.assertEqual((client[2], client[3]), (width, height))

    def test_controls_in_tab_order_with_ids_classes_texts_and_styles(self):
        # The combo boxes show their selected items by now (see the list
        # tests); every other text is the template's.
        got = [(c["id"], c["wclass"], None if c["wclass"] == "ComboBox" else c["text"], hex(c["style"]),
                hex(c["exstyle"]), c["visible"]) for c in self.children]
        expected = [(cid, CLASS_NAMES[wclass], None if wclass == COMBOBOX else text,
                     hex(live_style(wclass, style)), hex(live_exstyle(wclass)), bool(style & 0x10000000))
                    for cid, wclass, text, _, style in CONTROLS]
        self.assertEqual(got, expected)

    def test_controls_sit_where_the_template_puts_them(self):
        for child, (cid, wclass, text, rect, _) in zip(self.children, CONTROLS):
            with self.subTest(id=cid, text=text):
                left, top, right, bottom = self.pixels(rect)
                if wclass == COMBOBOX:
                    # A combo box's height in the template is that of the
                    # box with its dropped-down list: the window itself is
                    # only the box, the list drops below it. The list's
                    # borders take a few pixels of that height (how many is
                    # the system's business; the template is checked exactly
                    # above).
                    self.assertEqual(child["rect"][:3], (left, top, right))
                    dropped = guiwin.combo(self.kel.window, cid)["dropped"]
                    box_height = child["rect"][3] - child["rect"][1]
                    self.assertAlmostEqual(box_height + dropped[3] - dropped[1], bottom - top, delta=4)
                else:
                    self.assertEqual(child["rect"], (left, top, right, bottom))

    def test_start_button_has_the_focus(self):
        self.assertIn("id=1 class=Button", guiwin.probe("focus", self.kel.window)[0])


if __name__ == "__main__":
    unittest.main()
