#!/usr/bin/env python3
"""Reads the version resource back from a Windows executable and checks it
against the project version.

    version_resource.py EXE PROJECT_VERSION

The .exe is parsed here directly (PE headers, resource tree, VS_VERSIONINFO),
so the check needs nothing but Python.
"""
import struct
import sys

RT_VERSION = 16
FIXED_FILE_INFO_SIGNATURE = 0xFEEF04BD


def fail(text):
    print(f"FAIL version_resource: {text}")
    sys.exit(1)


def section_offset(sections, rva):
    """The file offset of the image address `rva`."""
    for virtual_address, virtual_size, raw_size, raw_offset in sections:
        if virtual_address <= rva < virtual_address + max(virtual_size, raw_size):
            return rva - virtual_address + raw_offset
    fail(f"address {rva:#x} lies in no section")


def version_resource(image):
    """The bytes of the first RT_VERSION resource of a PE32+ image."""
    if image[:2] != b"MZ":
        fail("not an executable (no MZ header)")
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe : pe + 4] != b"PE\0\0":
        fail("no PE signature")
    section_count, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    optional = pe + 24
    if struct.unpack_from("<H", image, optional)[0] != 0x20B:
        fail("not a 64-bit (PE32+) image")
    # Data directory 2 is the resource table.
    resource_rva, resource_size = struct.unpack_from("<II", image, optional + 112 + 2 * 8)
    if resource_size == 0:
        fail("the image has no resources")
    sections = []
    for index in range(section_count):
        header = optional + optional_size + 40 * index
        virtual_size, virtual_address, raw_size, raw_offset = struct.unpack_from(
            "<IIII", image, header + 8)
        sections.append((virtual_address, virtual_size, raw_size, raw_offset))
    root = section_offset(sections, resource_rva)

    def entries(directory):
        named, numbered = struct.unpack_from("<HH", image, directory + 12)
        for index in range(named + numbered):
            name, target = struct.unpack_from("<II", image, directory + 16 + 8 * index)
            yield name, target

    def descend(directory, wanted=None):
        for name, target in entries(directory):
            if wanted is None or (not name & 0x80000000 and name == wanted):
                return target
        return None

    node = descend(root, RT_VERSION)
    if node is None:
        fail("the image has no version resource")
    # Type, then name, then language: take the first of each.
    for _ in range(2):
        if not node & 0x80000000:
            fail("malformed resource tree")
        node = descend(root + (node & 0x7FFFFFFF))
        if node is None:
            fail("empty resource directory")
    data_rva, data_size = struct.unpack_from("<II", image, root + node)
    start = section_offset(sections, data_rva)
    return image[start : start + data_size]


def parse_block(data, offset):
    """One VS_VERSIONINFO-style block: (key, value, children, end)."""
    length, value_length, value_type = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    key_start = offset + 6
    key_end = key_start
    while data[key_end : key_end + 2] != b"\0\0":
        key_end += 2
    key = data[key_start:key_end].decode("utf-16-le")
    position = (key_end + 2 + 3) & ~3
    if value_type == 1:  # text, value_length counts UTF-16 units
        value = data[position : position + 2 * value_length].decode("utf-16-le").rstrip("\0")
        position += 2 * value_length
    else:
        value = data[position : position + value_length]
        position += value_length
    children = []
    position = (position + 3) & ~3
    while position < end:
        child = parse_block(data, position)
        children.append(child)
        position = (child[3] + 3) & ~3
    return key, value, children, end


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip())
        return 2
    with open(sys.argv[1], "rb") as executable:
        image = executable.read()
    version = sys.argv[2]
    major, minor = (int(part) for part in version.split("."))

    key, fixed, children, _ = parse_block(version_resource(image), 0)
    if key != "VS_VERSION_INFO":
        fail(f"the version resource starts with {key!r}")
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
    if signature != FIXED_FILE_INFO_SIGNATURE:
        fail("no fixed file information")
    expected_ms, expected_ls = (major << 16) | minor, 0
    for what, ms, ls in (("file", file_ms, file_ls), ("product", product_ms, product_ls)):
        if (ms, ls) != (expected_ms, expected_ls):
            fail(f"{what} version {ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF},"
                 f" expected {major}.{minor}.0.0")

    strings = {}
    for child_key, _, tables, _ in children:
        if child_key == "StringFileInfo":
            for _, _, table_strings, _ in tables:
                for string_key, string_value, _, _ in table_strings:
                    strings[string_key] = string_value
    expected = {
        "FileVersion": version,
        "ProductVersion": version,
        "ProductName": "tarvok_ca78k0r",
        "OriginalFilename": "tarvok_ca78k0r.exe",
    }
    for string_key, string_value in expected.items():
        if strings.get(string_key) != string_value:
            fail(f"{string_key} is {strings.get(string_key)!r}, expected {string_value!r}")
    if not strings.get("FileDescription"):
        fail("no FileDescription")
    if "2026 the tarvok_ca78k0r authors" not in strings.get("LegalCopyright", ""):
        fail(f"LegalCopyright is {strings.get('LegalCopyright')!r}")
    print(f"PASS version_resource: {major}.{minor}.0.0, {strings['FileDescription']}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
