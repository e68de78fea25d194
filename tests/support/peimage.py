"""Reads what kel's tests need from a Windows executable (PE file) on the Linux
side, with the standard library only: the image base, the address of a global
from the COFF symbol table (the programs are not stripped), and the resources
(dialog templates, icon groups, manifest, version block).
"""
import struct

RT_ICON = 3
RT_DIALOG = 5
RT_GROUP_ICON = 14
RT_VERSION = 16
RT_MANIFEST = 24


class PeImage:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        d = self.data
        pe = struct.unpack_from("<I", d, 0x3C)[0]
        if d[pe:pe + 4] != b"PE\0\0":
            raise ValueError("%s is not a PE file" % path)
        (self.machine, sections, _, self.symbol_table, self.symbol_count,
         optional_size, _) = struct.unpack_from("<HHIIIHH", d, pe + 4)
        optional = pe + 24
        magic = struct.unpack_from("<H", d, optional)[0]
        self.is64 = magic == 0x20B
        if self.is64:
            self.image_base = struct.unpack_from("<Q", d, optional + 24)[0]
            directories = optional + 112
        else:
            self.image_base = struct.unpack_from("<I", d, optional + 28)[0]
            directories = optional + 96
        self.resource_rva = struct.unpack_from("<II", d, directories + 2 * 8)
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            name, vsize, vaddr, rsize, raddr = struct.unpack_from("<8sIIII", d, table + 40 * i)
            self.sections.append((name.rstrip(b"\0").decode("latin-1"), vaddr, vsize, raddr, rsize))

    # --- addresses -------------------------------------------------------------------

    def file_offset(self, rva):
        for _, vaddr, vsize, raddr, rsize in self.sections:
            if vaddr <= rva < vaddr + max(vsize, rsize):
                return raddr + (rva - vaddr)
        raise ValueError("rva 0x%x is in no section" % rva)

    def symbol_rva(self, name):
        """RVA (offset from the module's base) of a global, from the COFF
        symbol table. 32-bit names carry a leading underscore; both forms are
        tried."""
        if not self.symbol_table:
            raise LookupError("no symbol table (stripped program?)")
        strings = self.symbol_table + 18 * self.symbol_count
        wanted = {name, "_" + name}
        i = 0
        while i < self.symbol_count:
            entry = self.symbol_table + 18 * i
            raw, value, section, _, _, aux = struct.unpack_from("<8sIhHBB", self.data, entry)
            if raw[:4] == b"\0\0\0\0":
                offset = struct.unpack_from("<I", raw, 4)[0]
                end = self.data.index(b"\0", strings + offset)
                symbol = self.data[strings + offset:end].decode("latin-1")
            else:
                symbol = raw.rstrip(b"\0").decode("latin-1")
            if symbol in wanted and section > 0:
                return self.sections[section - 1][1] + value
            i += 1 + aux
        raise LookupError("symbol %s not found" % name)

    # --- resources -------------------------------------------------------------------

    def _resource_directory(self, offset):
        base = self.file_offset(self.resource_rva[0])
        d = self.data
        named, ids = struct.unpack_from("<HH", d, base + offset + 12)
        entries = []
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", d, base + offset + 16 + 8 * i)
            if name & 0x80000000:
                at = base + (name & 0x7FFFFFFF)
                length = struct.unpack_from("<H", d, at)[0]
                key = d[at + 2:at + 2 + 2 * length].decode("utf-16-le")
            else:
                key = name
            entries.append((key, target))
        return base, entries

    def resources(self):
        """{type: {name: {language: bytes}}} of every resource."""
        result = {}
        if not self.resource_rva[0]:
            return result
        base, types = self._resource_directory(0)
        for rtype, t in types:
            _, names = self._resource_directory(t & 0x7FFFFFFF)
            for name, n in names:
                _, langs = self._resource_directory(n & 0x7FFFFFFF)
                for lang, leaf in langs:
                    rva, size = struct.unpack_from("<II", self.data, base + leaf)
                    at = self.file_offset(rva)
                    result.setdefault(rtype, {}).setdefault(name, {})[lang] = self.data[at:at + size]
        return result


# --- dialog templates --------------------------------------------------------------


def _sz_or_ord(data, at):
    """A string or an ordinal (0xFFFF, value) of a dialog template."""
    first = struct.unpack_from("<H", data, at)[0]
    if first == 0xFFFF:
        return struct.unpack_from("<H", data, at + 2)[0], at + 4
    end = at
    while struct.unpack_from("<H", data, end)[0] != 0:
        end += 2
    return data[at:end].decode("utf-16-le"), end + 2


def parse_dialog_ex(data):
    """An extended dialog template (DLGTEMPLATEEX) as a dict with its items."""
    (version, signature, help_id, exstyle, style, count, x, y, cx, cy) = struct.unpack_from(
        "<HHIIIHhhhh", data, 0)
    if (version, signature) != (1, 0xFFFF):
        raise ValueError("not an extended dialog template")
    at = 26
    menu, at = _sz_or_ord(data, at)
    wclass, at = _sz_or_ord(data, at)
    title, at = _sz_or_ord(data, at)
    dialog = dict(help_id=help_id, exstyle=exstyle, style=style, rect=(x, y, cx, cy),
                  menu=menu, wclass=wclass, title=title, items=[])
    if style & 0x40:  # DS_SETFONT
        points, weight, italic, charset = struct.unpack_from("<HHBB", data, at)
        face, at = _sz_or_ord(data, at + 6)
        dialog["font"] = dict(points=points, weight=weight, italic=italic, charset=charset, face=face)
    for _ in range(count):
        at = (at + 3) & ~3
        help_id, exstyle, style, x, y, cx, cy, cid = struct.unpack_from("<IIIhhhhi", data, at)
        at += 24
        iclass, at = _sz_or_ord(data, at)
        text, at = _sz_or_ord(data, at)
        extra = struct.unpack_from("<H", data, at)[0]
        at += 2 + extra
        dialog["items"].append(dict(help_id=help_id, exstyle=exstyle, style=style, rect=(x, y, cx, cy),
                                    id=cid, wclass=iclass, text=text, extra=extra))
    return dialog


def parse_icon_group(data):
    """[(width, height, colour count, bit count, icon id)] of a GRPICONDIR."""
    _, _, count = struct.unpack_from("<HHH", data, 0)
    images = []
    for i in range(count):
        w, h, colours, _, _, bits, _, icon_id = struct.unpack_from("<BBBBHHIH", data, 6 + 14 * i)
        images.append((w or 256, h or 256, colours, bits, icon_id))
    return images


def parse_version(data):
    """(file version, product version, {string name: value}, [translations])."""
    signature = data.find(struct.pack("<I", 0xFEEF04BD))
    if signature < 0:
        raise ValueError("no fixed version info")
    fms, fls, pms, pls = struct.unpack_from("<IIII", data, signature + 8)

    def four(ms, ls):
        return (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)

    strings = {}
    translations = []

    def walk(at, end, path):
        while at < end:
            length, value_length, vtype = struct.unpack_from("<HHH", data, at)
            if length == 0:
                break
            key, after = _sz_or_ord(data, at + 6)
            value_at = (after + 3) & ~3
            if path and path[0] == "StringFileInfo" and len(path) == 2:
                text = data[value_at:value_at + 2 * value_length].decode("utf-16-le").rstrip("\0")
                strings[(path[1], key)] = text
                child = end
            elif key == "Translation":
                for i in range(value_length // 4):
                    translations.append(struct.unpack_from("<HH", data, value_at + 4 * i))
                child = end
            else:
                child = (value_at + (value_length if vtype == 0 else 2 * value_length) + 3) & ~3
            if child < at + length:
                walk(child, at + length, path + [key])
            at = (at + length + 3) & ~3

    root_length = struct.unpack_from("<H", data, 0)[0]
    children = (signature + 52 + 3) & ~3
    walk(children, root_length, [])
    return four(fms, fls), four(pms, pls), strings, translations
