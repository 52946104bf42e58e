"""What the BIOS should find in the diskette parameter table that INT 1Eh
points to while KESTRIN.COM runs: the BIOS's own table with the image's
sectors per track (byte 4), the format gap of a PC controller's track for
that many sectors (byte 7) and the fill byte F6h (byte 8)."""
LAST_SECTOR, FORMAT_GAP, FILL = 4, 7, 8
# The format gap, by sectors per track, as large as fits the track. Eleven
# sectors fit no double-density track: no format is made of them, and the
# BIOS's own gap stays.
GAPS = {9: 0x50, 10: 0x22, 18: 0x6C, 19: 0x4C, 20: 0x2B}


def table_in_force(bios_table, sectors):
    """The 11 bytes every read, write and format of the run should meet."""
    expected = bytearray(bios_table)
    expected[LAST_SECTOR] = sectors
    expected[FORMAT_GAP] = GAPS.get(sectors, bios_table[FORMAT_GAP])
    expected[FILL] = 0xF6
    return bytes(expected)
