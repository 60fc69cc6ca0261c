#!/usr/bin/env python3
"""Prints the version resource of a Windows binary, as the binary carries it, one field a line:

  FILEVERSION 0.1.0.0
  PRODUCTVERSION 0.1.0.0
  FILETYPE 2
  CompanyName The convert developers
  ...

The resource is taken out with wrestool (icoutils, `wrestool -x --raw -t16`) and read as the VS_VERSIONINFO tree it is:
its fixed part and every string of its StringFileInfo tables. Exits 1 when the file carries no
version resource or one that does not read as that tree."""
import struct
import subprocess
import sys

FIXED_SIGNATURE = 0xFEEF04BD


def align4(offset):
    return (offset + 3) & ~3


def read_node(data, start):
    """One node (length, value length, type, key, value, children) at `start`."""
    length, value_length, kind = struct.unpack_from("<HHH", data, start)
    if length < 6 or start + length > len(data):
        raise ValueError(f"a node at {start} of length {length} runs past the resource")
    end = start + length
    key_end = start + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
        if key_end >= end:
            raise ValueError(f"the key of the node at {start} has no end")
    key = data[start + 6:key_end].decode("utf-16-le")
    value_start = align4(key_end + 2)
    # Text values count UTF-16 words, binary ones bytes.
    value_bytes = value_length * 2 if kind == 1 else value_length
    value = data[value_start:value_start + value_bytes]
    children = []
    child = align4(value_start + value_bytes)
    while child < end:
        node = read_node(data, child)
        children.append(node)
        child = align4(child + node["length"])
    return {"length": length, "type": kind, "key": key, "value": value, "children": children}


def version(ms, ls):
    return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: read-version-resource.py FILE")
    extract = subprocess.run(["wrestool", "--extract", "--raw", "--type=16", sys.argv[1]], capture_output=True)
    if extract.returncode != 0 or not extract.stdout:
        sys.exit(f"{sys.argv[1]}: no version resource")
    try:
        root = read_node(extract.stdout, 0)
        if root["key"] != "VS_VERSION_INFO" or len(root["value"]) < 52:
            raise ValueError("the root is no VS_VERSION_INFO with its fixed part")
        fixed = struct.unpack_from("<13I", root["value"])
        if fixed[0] != FIXED_SIGNATURE:
            raise ValueError("the fixed part has no signature")
    except (ValueError, struct.error, UnicodeDecodeError) as error:
        sys.exit(f"{sys.argv[1]}: the version resource does not read: {error}")
    print("FILEVERSION", version(fixed[2], fixed[3]))
    print("PRODUCTVERSION", version(fixed[4], fixed[5]))
    print("FILETYPE", fixed[9])
    for info in root["children"]:
        if info["key"] != "StringFileInfo":
            continue
        for table in info["children"]:
            for string in table["children"]:
                print(string["key"], string["value"].decode("utf-16-le").rstrip("\0"))


if __name__ == "__main__":
    main()
