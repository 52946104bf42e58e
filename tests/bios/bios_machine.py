"""Runs KESTRIN.COM under a real PC BIOS on the test host of this directory,
and reads back what it left. The machine is SeaBIOS in QEMU (software
emulation) or Bochs, by KESTRIN_BIOS_MACHINE ("seabios", the default, or
"bochs"); a case gives both the same inputs and yields the same outputs.

The hard disk image the machine boots holds the boot sector, the host (40
sectors), the case block (8 sectors, laid out as in case_block.h), the
program and the case's files. Drive A: is a floppy drive holding a copy of
the case's diskette (none: an empty drive); there is no drive B:. The host
reports on the debug console (port E9h), which both machines have: every
INT 13h call of the program, the opens, the exit status, the cursor and the
final screen, and last "stop 00" (the program ended) or "stop 01" (the host
refused something); then it ends QEMU through isa-debug-exit or Bochs
through its shutdown port. Before each read, write and format it reports
the diskette parameter table that INT 1Eh points to (the BIOS's own one at
the start), before each format its ID fields, and the vectors the program
may change at its start and at its end.
"""
import concurrent.futures
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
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
BOCHS = os.environ.get("BOCHS") or shutil.which("bochs-bin") or "bochs-bin"
BOCHS_BIOS = "/usr/share/bochs/BIOS-bochs-latest"
BOCHS_VGA_BIOS = "/usr/share/vgabios/vgabios.bin"
MACHINE = os.environ.get("KESTRIN_BIOS_MACHINE", "seabios")
SEABIOS, BOCHS_MACHINE = "seabios", "bochs"

SECTOR = 512
HOST_SECTORS = 40
CASE_BLOCK_SECTOR = 1 + HOST_SECTORS
CASE_BLOCK_SECTORS = 8
MOST_FILES = 32
CYLINDER = 16 * 63 * SECTOR
READ_AHEAD = 64               # sectors the host's file cache reads at once
DEFAULT_SEGMENT = 0x1000
RUN_TIMEOUT = 60
# How a run ended: the program ended through 4Ch, or the host refused
# something (both through the host's own way out of the machine).
ENDED, REFUSED = "ended", "refused"
# isa-debug-exit: QEMU's status is (value * 2 + 1) & 0xFF.
QEMU_ENDS = {1: ENDED, 3: REFUSED}
# Bochs ends with status 1 at its shutdown port and at a panic alike: its
# log tells them apart, and the host's "stop" line says which way it was.
BOCHS_SHUTDOWN = "Shutdown port: shutdown requested"
HOST_STOPS = {"00": ENDED, "01": REFUSED}
# Bochs's media by image size (it has no 800 KiB, 880 KiB or 1.6 MB medium);
# the drive is a 3.5-inch 1.44 MiB drive, as QEMU's.
BOCHS_MEDIA = {737280: "720k", 1474560: "1_44"}
# Bochs's display is its VNC server, which takes the first free TCP port
# from 5900 to 5949; when every one is taken, the run is tried again.
BOCHS_PORT_TRIES = 20


@dataclass
class HostFile:
    """A file of the host's table."""
    data: bytes
    read_only: bool = False
    critical_at: int = 0      # 1: a critical error at the open, n > 1: at the (n-1)th read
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
    change_at: int = 0        # the nth write meets a diskette just put in (06h); 0: none
    spoil_table: bool = False  # each DOS read rewrites bytes 4 and 7 of the program's table
    fault_at: tuple = None    # (track, head): every write of that side gives a write fault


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
    table: "ParameterTable" = None  # what INT 1Eh pointed to, for reads, writes and formats
    ids: tuple = None         # the (C, H, R, N) fields of a format

    @property
    def function(self):
        return self.ax >> 8


@dataclass
class ParameterTable:
    """The diskette parameter table that INT 1Eh pointed to: where, and its 11 bytes."""
    segment: int
    offset: int
    data: bytes


def far(text):
    segment, offset = text.split(":")
    return int(segment, 16), int(offset, 16)


@dataclass
class BiosResult:
    status: int               # the program's exit status, None when the run did not end by 4Ch
    screen: Screen
    disk: bytes
    calls: list
    opens: list
    log: str
    refusals: list            # lines of things the host does not provide
    end: str = None           # ENDED or REFUSED, as the machine was ended; None otherwise
    bios_table: ParameterTable = None  # the BIOS's own, at the start
    vectors: dict = None      # "start", "end" -> {vector: (segment, offset)} of 1Bh, 1Eh, 23h, 24h


def machine_missing():
    """Why the machine of this run cannot run here, or None when it can."""
    if MACHINE == SEABIOS:
        return None if shutil.which(QEMU) else "QEMU is not installed (" + QEMU + ")"
    if MACHINE == BOCHS_MACHINE:
        for path in (BOCHS_BIOS, BOCHS_VGA_BIOS):
            if not os.path.isfile(path):
                return "Bochs's BIOS is not installed (" + path + ")"
        return None if shutil.which(BOCHS) else "Bochs is not installed (" + BOCHS + ")"
    raise AssertionError("no such machine: KESTRIN_BIOS_MACHINE=" + MACHINE)


def on_this_machine(cases, left_out_on_bochs):
    """The cases of a table that this machine runs: all under SeaBIOS; under
    Bochs all but those named (first item) in left_out_on_bochs, a table of
    the cases it cannot hold, each with its reason."""
    unknown = set(left_out_on_bochs) - {case[0] for case in cases}
    if unknown:
        raise AssertionError("no such cases to leave out: %s" % sorted(unknown))
    if MACHINE != BOCHS_MACHINE:
        return list(cases)
    for name, reason in left_out_on_bochs.items():
        print("left out under Bochs: %s: %s" % (name, reason), file=sys.stderr)
    return [case for case in cases if case[0] not in left_out_on_bochs]


def check_built():
    missing = [path for path in (KESTRIN_COM, os.path.join(HOST_DIR, "BOOT.BIN"),
                                 os.path.join(HOST_DIR, "HOST.BIN"))
               if not os.path.isfile(path)]
    if missing:
        raise AssertionError("not built: " + ", ".join(missing))
    missing = machine_missing()
    if missing:
        raise AssertionError(missing)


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
             + struct.pack("<BBBBBB10x", len(case.files), case.dos_version, case.change_at,
                           int(case.spoil_table), case.fault_at[0] + 1 if case.fault_at else 0,
                           case.fault_at[1] if case.fault_at else 0)
             + entries)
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
    bios_table = None
    table = None
    ids = None
    vectors = {}
    for line in log.splitlines():
        words = line.split()
        if not words:
            continue
        if words[0] == "int13" and len(words) == 9:
            values = [int(word, 16) for word in words[1:6] + words[7:9]]
            calls.append(DiskCall(*values[:6], values[6] == 1, table, ids))
            table = ids = None
        elif words[0] == "dpt" and len(words) == 14:
            parsed = ParameterTable(*far(words[2]), bytes(int(word, 16) for word in words[3:]))
            if words[1] == "bios":
                bios_table = parsed
            else:
                table = parsed
        elif words[0] == "ids":
            fields = [int(word, 16) for word in words[1:]]
            ids = tuple(tuple(fields[i:i + 4]) for i in range(0, len(fields), 4))
        elif words[0] == "vectors" and len(words) == 6:
            vectors[words[1]] = dict(zip((0x1B, 0x1E, 0x23, 0x24), map(far, words[2:])))
        elif words[0] == "open":
            opens.append(line[len("open 00 "):])
        elif words[0] == "exit":
            status = int(words[1], 16)
        elif words[0] == "cursor":
            cursor = (int(words[1], 16), int(words[2], 16))
        elif words[0] == "screen" and len(words) == 2:
            screen_cells = bytes.fromhex(words[1])
        elif line.startswith(("unsupported", "host:")):
            refusals.append(line)
    screen = Screen(screen_cells, cursor) if screen_cells is not None else None
    return BiosResult(status, screen, disk, calls, opens, log, refusals, bios_table=bios_table,
                      vectors=vectors)


def run_qemu(case, work, hd, fd):
    """Runs the case in QEMU: the report, how the run ended, and what QEMU
    said when it did not end by the host."""
    report = os.path.join(work, "report.txt")
    command = [QEMU, "-nodefaults", "-machine", "pc", "-accel", "tcg", "-m", "16",
               "-vga", "std", "-display", "none", "-monitor", "none", "-no-reboot",
               "-drive", "file=%s,format=raw,if=ide,index=0" % hd,
               "-chardev", "file,id=report,path=%s" % report,
               "-device", "isa-debugcon,iobase=0xe9,chardev=report",
               "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04", "-boot", "order=c"]
    if case.disk is not None:
        command += ["-drive", "file=%s,format=raw,if=floppy,index=0%s"
                    % (fd, ",readonly=on" if case.read_only else "")]
    else:
        command += ["-global", "isa-fdc.fdtypeA=144", "-drive", "if=floppy,index=0"]
    try:
        done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=RUN_TIMEOUT)
        said, code = done.stdout.decode("latin-1"), done.returncode
    except subprocess.TimeoutExpired:
        said, code = "(QEMU timed out)", None
    log = ""
    if os.path.exists(report):
        with open(report, "rb") as text:
            log = text.read().decode("latin-1")
    end = QEMU_ENDS.get(code)
    return log, end, None if end else "QEMU ended with %r: %s" % (code, said.strip())


def bochs_configuration(case, hd, fd, log):
    if case.disk is None:
        floppy = "type=1_44, status=ejected"
    elif len(case.disk) in BOCHS_MEDIA:
        floppy = "type=1_44, %s=%s, status=inserted, write_protected=%d" % (
            BOCHS_MEDIA[len(case.disk)], fd, int(case.read_only))
    else:
        raise AssertionError("Bochs has no medium of %d bytes" % len(case.disk))
    return "\n".join([
        "megs: 16",
        "romimage: file=" + BOCHS_BIOS,
        "vgaromimage: file=" + BOCHS_VGA_BIOS,
        'display_library: rfb, options="timeout=0"',
        "boot: disk",
        "ata0-master: type=disk, mode=flat, path=" + hd,
        "floppya: " + floppy,
        "port_e9_hack: enabled=1",
        "speaker: enabled=0",
        "sound: waveoutdrv=dummy, waveindrv=dummy, midioutdrv=dummy",
        "clock: sync=none, time0=1",
        "cpu: ips=1000000",
        "log: " + log,
        ""])


def run_bochs(case, work, hd, fd):
    """Runs the case in Bochs: the report, how the run ended, and what Bochs
    said when it did not end by the host. Its debugger, built into Debian's
    Bochs, is told to continue at once."""
    configuration = os.path.join(work, "bochsrc")
    commands = os.path.join(work, "commands")
    bochs_log = os.path.join(work, "bochs.log")
    with open(configuration, "w") as out:
        out.write(bochs_configuration(case, hd, fd, bochs_log))
    with open(commands, "w") as out:
        out.write("c\n")
    for attempt in range(BOCHS_PORT_TRIES):
        # A Bochs that ended early leaves its images' lock files behind.
        for image in (hd, fd):
            if os.path.exists(image + ".lock"):
                os.remove(image + ".lock")
        try:
            done = subprocess.run([BOCHS, "-q", "-f", configuration, "-rc", commands],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, cwd=work, timeout=RUN_TIMEOUT)
            log, said = done.stdout.decode("latin-1"), done.stderr.decode("latin-1")
        except subprocess.TimeoutExpired as expired:
            log = (expired.stdout or b"").decode("latin-1")
            said = "(Bochs timed out)"
        logged = ""
        if os.path.exists(bochs_log):
            with open(bochs_log, "rb") as text:
                logged = text.read().decode("latin-1")
        # Bochs logs each port it finds taken; it ran only once one listened.
        if ("Could not bind socket" not in logged or "listening for connections" in logged
                or attempt + 1 == BOCHS_PORT_TRIES):
            break
        # Every display port is taken by other machines: wait for one to end.
        time.sleep(0.5 + attempt * 0.25)
    panics = [line for line in logged.splitlines() if ">>PANIC<<" in line]
    stops = [line.split()[1] for line in log.splitlines()
             if line.startswith("stop ") and len(line.split()) == 2]
    if panics and all(BOCHS_SHUTDOWN in line for line in panics) and len(stops) == 1:
        end = HOST_STOPS.get(stops[0])
        if end:
            return log, end, None
    trouble = [line for line in logged.splitlines() if "e[" in line[:20] or ">>PANIC<<" in line]
    said = [line for line in said.splitlines() if line.strip() and not line.startswith("=")]
    return log, None, "Bochs did not end by the host: %s (%s)" % ("; ".join(trouble[-5:]),
                                                                 "; ".join(said[-2:]))


def run_case(case):
    with tempfile.TemporaryDirectory(prefix="kestrin-bios-") as work:
        hd = os.path.join(work, "hd.img")
        with open(hd, "wb") as out:
            out.write(hard_disk(case))
        fd = os.path.join(work, "fd.img")
        if case.disk is not None:
            with open(fd, "wb") as out:
                out.write(case.disk)
        run = run_bochs if MACHINE == BOCHS_MACHINE else run_qemu
        log, end, trouble = run(case, work, hd, fd)
        disk = None
        if case.disk is not None:
            with open(fd, "rb") as written:
                disk = written.read()
        result = parse(log, disk)
        result.end = end
        if trouble and not result.refusals:
            result.refusals.append(trouble)
        return result


def run_cases(cases):
    check_built()
    # The cores this process may use, which is fewer than the machine's under
    # taskset or a container's limit.
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    workers = max(1, min(len(cases), cores or 1, 4))
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        return list(pool.map(run_case, cases))


def run_host(args, files, keys, disk, read_only=False):
    """Runs the host program on a copy of the diskette as drive A: (write
    protected: a file without any write permission; none: a drive whose
    path names nothing); returns its output, exit status and the diskette."""
    if not os.path.isfile(KESTRIN):
        raise AssertionError("the host program is not built: " + KESTRIN)
    with tempfile.TemporaryDirectory(prefix="kestrin-host-") as work:
        for name, item in files.items():
            with open(os.path.join(work, name), "wb") as out:
                out.write(item.data if isinstance(item, HostFile) else item)
        drive = os.path.join(work, "drive-a.img")
        if disk is not None:
            with open(drive, "wb") as out:
                out.write(disk)
            if read_only:
                os.chmod(drive, 0o444)
        env = dict(os.environ, KESTRIN_DRIVE_A=drive,
                   KESTRIN_DRIVE_B=os.path.join(work, "no-drive-b"))
        env.pop("NO_COLOR", None)
        done = subprocess.run([KESTRIN, *args.split()], input=keys, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, cwd=work, env=env, timeout=60)
        if disk is None:
            return done.stdout, done.returncode, None
        with open(drive, "rb") as written:
            return done.stdout, done.returncode, written.read()
