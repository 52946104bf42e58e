"""Runs KESTRIN.COM under SeaBIOS in QEMU (software emulation) on the test
host of this directory, and reads back what it left.

The hard disk image QEMU boots holds the boot sector, the host (40
sectors), the case block (8 sectors, laid out as in case_block.h), the
program and the case's files. Drive A: is a QEMU floppy holding a copy of
the case's diskette (none: an empty drive). The host reports on the debug
console (port E9h): every INT 13h call of the program, the opens, the exit
status, the cursor and the final screen; then it ends QEMU through
isa-debug-exit.
"""
import concurrent.futures
import os
import shutil
import struct
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "dos"))

from dos_machine import DEFAULT_PAINT, Screen  # noqa: E402

SOURCE = os.environ.get("KESTRIN_SOURCE", os.path.join(HERE, "../.."))
KESTRIN_COM = os.environ.get("KESTRIN_COM", os.path.join(SOURCE, "build/KESTRIN.COM"))
KESTRIN_DOS_ELF = os.environ.get("KESTRIN_DOS_ELF",
                                 os.path.join(SOURCE, "build/platform/dos/kestrin_dos.elf"))
HOST_DIR = os.environ.get("KESTRIN_BIOS_HOST", os.path.join(SOURCE, "build/tests/bios"))
KESTRIN = os.environ.get("KESTRIN", os.path.join(SOURCE, "build/kestrin"))
QEMU = os.environ.get("QEMU") or shutil.which("qemu-system-i386") or "qemu-system-i386"

SECTOR = 512
HOST_SECTORS = 40
CASE_BLOCK_SECTOR = 1 + HOST_SECTORS
CASE_BLOCK_SECTORS = 8
MOST_FILES = 32
CYLINDER = 16 * 63 * SECTOR
READ_AHEAD = 64               # sectors the host's file cache reads at once
DEFAULT_SEGMENT = 0x1000
RUN_TIMEOUT = 60
# isa-debug-exit: QEMU's status is (value * 2 + 1) & 0xFF.
ENDED, REFUSED = 1, 3


@dataclass
class HostFile:
    """A file of the host's table."""
    data: bytes
    read_only: bool = False
    critical_at: int = 0      # 1: a critical error at the open, 2: at the first read
    critical_error: int = 0


@dataclass
class BiosCase:
    """One start of KESTRIN.COM under SeaBIOS."""
    args: str = ""
    keys: tuple = ()          # words of scan code and character, as for INT 16h 05h
    files: dict = field(default_factory=dict)   # name -> bytes or HostFile
    disk: bytes = None        # the diskette in drive A:, or none (an empty drive)
    read_only: bool = False   # the diskette is write protected
    segment: int = DEFAULT_SEGMENT
    paint: int = DEFAULT_PAINT
    row: int = 0
    disk_filter: bool = False  # 15h says change line, 16h says changed
    program: bytes = None     # another program than KESTRIN.COM, to test the host itself
    dos_version: int = 5      # the major version INT 21h 30h reports


@dataclass
class DiskCall:
    """One INT 13h call of the program: registers in, AX and carry out."""
    ax: int
    bx: int
    cx: int
    dx: int
    es: int
    ax_out: int
    carry: bool

    @property
    def function(self):
        return self.ax >> 8


@dataclass
class BiosResult:
    status: int               # the program's exit status, None when the run did not end by 4Ch
    screen: Screen
    disk: bytes
    calls: list
    opens: list
    log: str
    refusals: list            # lines of things the host does not provide
    qemu_status: int = None


def check_built():
    missing = [path for path in (KESTRIN_COM, os.path.join(HOST_DIR, "BOOT.BIN"),
                                 os.path.join(HOST_DIR, "HOST.BIN"))
               if not os.path.isfile(path)]
    if missing:
        raise AssertionError("not built: " + ", ".join(missing))
    if not shutil.which(QEMU):
        raise AssertionError("QEMU is not installed (" + QEMU + ")")


def buffer_area_offset():
    """Where KESTRIN.COM's buffer area lies in its segment, from its symbols."""
    out = subprocess.run(["nm", "-C", KESTRIN_DOS_ELF], check=True, stdout=subprocess.PIPE,
                         text=True).stdout
    for line in out.splitlines():
        if line.endswith("::BufferArea"):
            return int(line.split()[0], 16)
    raise AssertionError("no BufferArea in " + KESTRIN_DOS_ELF)


def sectors(data):
    return (len(data) + SECTOR - 1) // SECTOR


def padded(data):
    return data + bytes(sectors(data) * SECTOR - len(data))


def hard_disk(case):
    """The image QEMU boots for the case."""
    with open(os.path.join(HOST_DIR, "BOOT.BIN"), "rb") as boot:
        boot_sector = boot.read()
    with open(os.path.join(HOST_DIR, "HOST.BIN"), "rb") as host:
        host_image = host.read()
    program_image = case.program
    if program_image is None:
        with open(KESTRIN_COM, "rb") as program:
            program_image = program.read()
    if len(boot_sector) != SECTOR or len(host_image) > HOST_SECTORS * SECTOR:
        raise AssertionError("the boot sector or the host has the wrong size")
    tail = (" " + case.args if case.args else "").encode("latin-1")
    if len(case.keys) > 15 or len(tail) > 126 or len(case.files) > MOST_FILES:
        raise AssertionError("the case does not fit the case block")

    contents = bytearray(padded(program_image))
    next_sector = CASE_BLOCK_SECTOR + CASE_BLOCK_SECTORS
    program_sector = next_sector
    next_sector += sectors(program_image)
    entries = b""
    for name, item in case.files.items():
        item = item if isinstance(item, HostFile) else HostFile(item)
        entries += struct.pack("<80sIIBBB5x", name.encode("latin-1"), next_sector,
                               len(item.data), int(item.read_only), item.critical_at,
                               item.critical_error)
        contents += padded(item.data)
        next_sector += sectors(item.data)
    block = (b"KBH1" + struct.pack("<HHIBBBB", case.segment, len(program_image), program_sector,
                                   case.paint, case.row, int(case.disk_filter), len(case.keys))
             + struct.pack("<16H", *case.keys, *([0] * (16 - len(case.keys))))
             + struct.pack("<B127s", len(tail), tail)
             + struct.pack("<BB14x", len(case.files), case.dos_version) + entries)
    block += bytes(CASE_BLOCK_SECTORS * SECTOR - len(block))
    image = (boot_sector + host_image + bytes(HOST_SECTORS * SECTOR - len(host_image)) + block
             + bytes(contents) + bytes(READ_AHEAD * SECTOR))
    # SeaBIOS sizes a disk in whole cylinders of its geometry: none may be cut.
    return image + bytes(-len(image) % CYLINDER)


def parse(log, disk):
    status = None
    screen_cells = None
    cursor = None
    calls = []
    opens = []
    refusals = []
    for line in log.splitlines():
        words = line.split()
        if not words:
            continue
        if words[0] == "int13" and len(words) == 9:
            values = [int(word, 16) for word in words[1:6] + words[7:9]]
            calls.append(DiskCall(*values[:6], values[6] == 1))
        elif words[0] == "open":
            opens.append(line[len("open 00 "):])
        elif words[0] == "exit":
            status = int(words[1], 16)
        elif words[0] == "cursor":
            cursor = (int(words[1], 16), int(words[2], 16))
        elif words[0] == "screen":
            screen_cells = bytes.fromhex(words[1])
        elif line.startswith(("unsupported", "host:")):
            refusals.append(line)
    screen = Screen(screen_cells, cursor) if screen_cells is not None else None
    return BiosResult(status, screen, disk, calls, opens, log, refusals)


def run_case(case):
    with tempfile.TemporaryDirectory(prefix="kestrin-bios-") as work:
        hd = os.path.join(work, "hd.img")
        with open(hd, "wb") as out:
            out.write(hard_disk(case))
        command = [QEMU, "-nodefaults", "-machine", "pc", "-accel", "tcg", "-m", "16",
                   "-vga", "std", "-display", "none", "-monitor", "none", "-no-reboot",
                   "-drive", "file=%s,format=raw,if=ide,index=0" % hd,
                   "-chardev", "file,id=report,path=%s" % os.path.join(work, "report.txt"),
                   "-device", "isa-debugcon,iobase=0xe9,chardev=report",
                   "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04", "-boot", "order=c"]
        fd = os.path.join(work, "fd.img")
        if case.disk is not None:
            with open(fd, "wb") as out:
                out.write(case.disk)
            command += ["-drive", "file=%s,format=raw,if=floppy,index=0%s"
                        % (fd, ",readonly=on" if case.read_only else "")]
        else:
            command += ["-global", "isa-fdc.fdtypeA=144", "-drive", "if=floppy,index=0"]
        try:
            done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, timeout=RUN_TIMEOUT)
            qemu = done.stdout.decode("latin-1")
            code = done.returncode
        except subprocess.TimeoutExpired:
            qemu, code = "(QEMU timed out)", None
        log = ""
        if os.path.exists(os.path.join(work, "report.txt")):
            with open(os.path.join(work, "report.txt"), "rb") as report:
                log = report.read().decode("latin-1")
        disk = None
        if case.disk is not None:
            with open(fd, "rb") as written:
                disk = written.read()
        result = parse(log, disk)
        result.qemu_status = code
        if code != ENDED and not result.refusals:
            result.refusals.append("QEMU ended with %r: %s" % (code, qemu.strip()))
        return result


def run_cases(cases):
    check_built()
    workers = max(1, min(len(cases), os.cpu_count() or 1, 4))
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        return list(pool.map(run_case, cases))


def run_host(args, files, keys, disk, read_only=False):
    """Runs the host program on a copy of the diskette as drive A: (write
    protected: a file without any write permission); returns its output,
    exit status and the diskette."""
    if not os.path.isfile(KESTRIN):
        raise AssertionError("the host program is not built: " + KESTRIN)
    with tempfile.TemporaryDirectory(prefix="kestrin-host-") as work:
        for name, item in files.items():
            with open(os.path.join(work, name), "wb") as out:
                out.write(item.data if isinstance(item, HostFile) else item)
        drive = os.path.join(work, "drive-a.img")
        with open(drive, "wb") as out:
            out.write(disk)
        if read_only:
            os.chmod(drive, 0o444)
        env = dict(os.environ, KESTRIN_DRIVE_A=drive,
                   KESTRIN_DRIVE_B=os.path.join(work, "no-drive-b"))
        env.pop("NO_COLOR", None)
        done = subprocess.run([KESTRIN, *args.split()], input=keys, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, cwd=work, env=env, timeout=60)
        with open(drive, "rb") as written:
            return done.stdout, done.returncode, written.read()
