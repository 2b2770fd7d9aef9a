"""Reads the DLL's resource directory with an independent PE reader (pefile) and checks that the
file carries exactly the declaration resources, in U.S. English, with the expected bytes.

Usage: python3 check_resources.py MODULE.dll PROJECT_VERSION
The expected bytes are built here field by field, not taken from the resource script; only the
version numbers follow the project's version (major.minor.patch, as CMake states it).
"""
import struct
import sys
import unittest

import pefile

MODULE_PATH = None
PROJECT_VERSION = None

US_ENGLISH = (0x09, 0x01)  # language, sublanguage
DECLARATION_ID = 16000
RT_DIALOG, RT_STRING, RT_VERSION = 5, 6, 16


def four_char_code(code):
    """The 32-bit number whose most significant byte is the code's first character."""
    return int.from_bytes(code.encode("ascii"), "big")


def zero_extended(value, length):
    assert len(value) <= length
    return value + bytes(length - len(value))


def length_prefixed(text, length):
    return zero_extended(bytes([len(text)]) + text.encode("ascii"), length)


def u32(number):
    return struct.pack("<I", number)


def expected_property_list():
    properties = [
        ("kind", u32(four_char_code("KWNP"))),
        ("name", length_prefixed("Quorvane Routines", 20)),
        ("nabo", u32(1)),
        ("znam", length_prefixed(
            "$$$/OrvexPlugin/QDRLInfo/PluginName/QuorvaneRoutines=Quorvane Routines", 72)),
        ("vers", u32(0x00020000)),
        ("prty", u32(0)),
        ("cmpt", zero_extended(u32(5) + b"Quorvane", 16)),
        ("8664", zero_extended(b"PluginMain", 12)),
    ]
    data = struct.pack("<HII", 1, 0, len(properties))
    for key, value in properties:
        data += struct.pack("<IIII", four_char_code("KWQV"), four_char_code(key), 0, len(value))
        data += value
    return data


def expected_dialog():
    header = struct.pack("<IIHhhhh", 0x800000C0, 0, 0, 0, 0, 215, 77)
    menu_class_title_points = struct.pack("<HHHH", 0, 0, 0, 8)
    return header + menu_class_title_points + "MS Sans Serif\0".encode("utf-16-le")


EXPECTED_STRINGS = {
    16001: "Quorvane Routines",
    16002: "Fast image routines for the host's filters: medians, edge-preserving smoothing, "
           "sparse convolution and diffusion.",
}


def expected_string_block():
    """Ids 16000 to 16015: 16 strings, each a 16-bit length and that many UTF-16 units."""
    block = b""
    for string_id in range(16000, 16016):
        text = EXPECTED_STRINGS.get(string_id, "")
        block += struct.pack("<H", len(text)) + text.encode("utf-16-le")
    return block


def expected_version_strings():
    four_parts = PROJECT_VERSION + ".0"
    return {
        "CompanyName": "Quorvane",
        "FileDescription": "Fast image routines for the host's filter table",
        "FileVersion": four_parts,
        "InternalName": "Quorvane",
        "OriginalFilename": "quorvane_routines.dll",
        "ProductName": "Quorvane Routines",
        "ProductVersion": four_parts,
    }


def type_key(entry):
    return str(entry.name) if entry.name is not None else entry.id


class DeclarationResources(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(MODULE_PATH)
        # (type, id) -> list of (language, sublanguage, bytes)
        cls.resources = {}
        for type_entry in cls.pe.DIRECTORY_ENTRY_RESOURCE.entries:
            for name_entry in type_entry.directory.entries:
                key = (type_key(type_entry), name_entry.id if name_entry.name is None
                       else str(name_entry.name))
                for language_entry in name_entry.directory.entries:
                    data = language_entry.data
                    raw = cls.pe.get_data(data.struct.OffsetToData, data.struct.Size)
                    cls.resources.setdefault(key, []).append((data.lang, data.sublang, raw))

    def resource(self, type_id, resource_id):
        """The bytes of the one U.S. English resource at this type and id."""
        found = self.resources.get((type_id, resource_id))
        self.assertIsNotNone(found, f"no resource {type_id}/{resource_id}")
        self.assertEqual([(lang, sublang) for lang, sublang, _ in found], [US_ENGLISH])
        return found[0][2]

    def test_exactly_the_declaration_resources_in_us_english(self):
        self.assertEqual(sorted(self.resources, key=str), sorted([
            ("QDRL", DECLARATION_ID),
            (RT_DIALOG, DECLARATION_ID),
            (RT_STRING, DECLARATION_ID // 16 + 1),
            (RT_VERSION, 1),
        ], key=str))
        for key, languages in self.resources.items():
            self.assertEqual([(lang, sublang) for lang, sublang, _ in languages], [US_ENGLISH],
                             f"languages of {key}")

    def test_property_list_bytes(self):
        expected = expected_property_list()
        self.assertEqual(len(expected), 274)
        self.assertEqual(self.resource("QDRL", DECLARATION_ID), expected)

    def test_eighth_property_is_an_exported_routine(self):
        data = self.resource("QDRL", DECLARATION_ID)
        offset = 10
        for _ in range(7):
            offset += 16 + struct.unpack_from("<I", data, offset + 12)[0]
        _, key, _, length = struct.unpack_from("<IIII", data, offset)
        self.assertEqual(key, four_char_code("8664"))
        self.assertEqual(offset + 16 + length, len(data))
        name = data[offset + 16:offset + 16 + length].rstrip(b"\0")
        exported = [symbol.name for symbol in self.pe.DIRECTORY_ENTRY_EXPORT.symbols]
        self.assertEqual(exported, [name])
        self.assertEqual(name, b"PluginMain")

    def test_dialog_template(self):
        self.assertEqual(self.resource(RT_DIALOG, DECLARATION_ID), expected_dialog())

    def test_string_block(self):
        block = self.resource(RT_STRING, DECLARATION_ID // 16 + 1)
        self.assertEqual(block, expected_string_block())

    def test_version_strings(self):
        self.resource(RT_VERSION, 1)
        fixed = self.pe.VS_FIXEDFILEINFO[0]
        major, minor, patch = (int(part) for part in PROJECT_VERSION.split("."))
        numbers = (major << 16 | minor, patch << 16)
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), numbers)
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), numbers)
        string_tables, translations = [], []
        for file_info in self.pe.FileInfo[0]:
            string_tables += getattr(file_info, "StringTable", [])
            for var in getattr(file_info, "Var", []):
                translations.append(var.entry)
        self.assertEqual(len(string_tables), 1)
        self.assertEqual(string_tables[0].LangID.upper(), b"040904B0")
        strings = {key.decode(): value.decode() for key, value in string_tables[0].entries.items()}
        self.assertEqual(strings, expected_version_strings())
        self.assertEqual(translations, [{b"Translation": "0x0409 0x04b0"}])


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    PROJECT_VERSION = sys.argv.pop(2)
    MODULE_PATH = sys.argv.pop(1)
    unittest.main(verbosity=2)
