#!/usr/bin/python3
# Gives a launcher that lld linked what GNU ld gives its own: the standard
# DOS stub and a valid PE image checksum. lld 14 writes a shorter stub of
# its own, which scanners flag, and has no option for the checksum, so this
# rewrites the file after the link: the stub replaced, the PE headers moved
# up behind it (into the zero padding that ends the header block), and the
# checksum computed. The file is replaced whole or not at all.
#
#   finish-lld-image.py FILE
import os
import sys

import pefile

# The MS-DOS header and program that GNU ld puts before the PE header: a
# 16-bit program that prints "This program cannot be run in DOS mode." and
# exits. Its e_lfanew (at 0x3c) is 0x80, where the PE header then starts.
STANDARD_DOS_STUB = bytes.fromhex(
    "4d5a90000300000004000000ffff0000b8000000000000004000000000000000"
    "0000000000000000000000000000000000000000000000000000000080000000"
    "0e1fba0e00b409cd21b8014ccd21546869732070726f6772616d2063616e6e6f"
    "742062652072756e20696e20444f53206d6f64652e0d0d0a2400000000000000")


def finished(data):
    image = pefile.PE(data=data, fast_load=True)
    pe_header = image.DOS_HEADER.e_lfanew
    table = pe_header + 24 + image.FILE_HEADER.SizeOfOptionalHeader
    headers_end = table + 40 * image.FILE_HEADER.NumberOfSections
    headers_size = image.OPTIONAL_HEADER.SizeOfHeaders
    headers = data[pe_header:headers_end]
    moved_end = len(STANDARD_DOS_STUB) + len(headers)
    if headers_end > headers_size or moved_end > headers_size:
        sys.exit(f"finish-lld-image.py: the PE headers end at {moved_end:#x} behind the "
                 f"standard DOS stub, past SizeOfHeaders {headers_size:#x}")
    if any(data[headers_end:headers_size]):
        sys.exit("finish-lld-image.py: the header block does not end in zero padding")
    block = STANDARD_DOS_STUB + headers + bytes(headers_size - moved_end)
    image = pefile.PE(data=block + data[headers_size:], fast_load=True)
    image.OPTIONAL_HEADER.CheckSum = image.generate_checksum()
    return bytes(image.write())


path = sys.argv[1]
with open(path, "rb") as original:
    result = finished(original.read())
temporary = path + ".finishing.tmp"
try:
    with open(temporary, "wb") as out:
        out.write(result)
        out.flush()
        os.fsync(out.fileno())
    os.replace(temporary, path)
except BaseException:
    if os.path.exists(temporary):
        os.remove(temporary)
    raise
