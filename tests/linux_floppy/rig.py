#!/usr/bin/env python3
"""The host program against the kernel's own floppy driver.

Each case boots QEMU in software emulation with Debian's kernel and a small
initramfs (busybox, the driver's modules, the program and a probe of the
diskette stand-in with their libraries, the images). The guest runs one
case, its output and status going out on the serial console, and powers off;
the rig answers prompts and changes diskettes through the QEMU monitor as a
user would, then compares the diskette image file. The cases run side by
side; the last line is "N passed, N failed".

The kernel package is fetched with apt-get download and unpacked with
dpkg-deb -x (not installed: its hooks would touch this machine's boot), once,
into the work directory.
"""
import argparse
import concurrent.futures
import glob
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import msa_encoder  # noqa: E402

KERNEL_PACKAGE = "linux-image-amd64"
MODULES = ["floppy", "xhci-pci", "usb-storage", "sd_mod", "vfat", "nls_cp437", "nls_ascii",
           "nls_utf8", "loop", "dm-mod", "linear"]
# Needed at run time, not named by the module itself: crc-t10dif looks up
# its algorithm when it loads.
SOFT_DEPENDS = {"crc_t10dif": ["crct10dif_generic"]}
CASE_PATIENCE = int(os.environ.get("RIG_PATIENCE", "240"))
# The kernel's messages on the console: 1 for the test, 7 to see the driver.
LOG_LEVEL = int(os.environ.get("RIG_LOG_LEVEL", "1"))
SECTOR = 512
BLANK_FILL = 0xF6

SUCCESS = b"Operation successful.\r\n"
FAILED = b"Operation failed.\r\n"
ABORTED = b"Operation aborted.\r\n"
ABORT_RETRY = b"Abort or Retry? (A/R) "
ABORT_RETRY_IGNORE = b"Abort, Retry or Ignore? (A/R/I) "


def run(command, **options):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, **options)


def normal(name):
    return name.replace("-", "_")


# --- the guest -------------------------------------------------------------

def fetch_kernel(cache):
    """The kernel image and the tree of its modules."""
    unpacked = os.path.join(cache, "unpacked")
    if not os.path.isdir(unpacked):
        os.makedirs(cache, exist_ok=True)
        download = tempfile.mkdtemp(dir=cache)
        run(["apt-get", "download", KERNEL_PACKAGE], cwd=download, stderr=subprocess.DEVNULL)
        depends = subprocess.run(["apt-cache", "depends", KERNEL_PACKAGE], check=True,
                                 capture_output=True, text=True).stdout
        image = re.search(r"Depends: (linux-image-\S+)", depends).group(1)
        run(["apt-get", "download", image], cwd=download, stderr=subprocess.DEVNULL)
        for package in glob.glob(os.path.join(download, "*.deb")):
            run(["dpkg-deb", "-x", package, os.path.join(download, "x")])
        os.rename(os.path.join(download, "x"), unpacked)
        shutil.rmtree(download)
    vmlinuz = glob.glob(os.path.join(unpacked, "boot", "vmlinuz-*"))[0]
    modules = glob.glob(os.path.join(unpacked, "lib", "modules", "*", "kernel"))[0]
    return vmlinuz, modules


def module_depends(path):
    with open(path, "rb") as module:
        found = re.search(rb"\x00depends=([^\x00]*)\x00", module.read())
    return [normal(name) for name in found.group(1).decode().split(",") if name] if found else []


def module_order(tree):
    """For each module a case loads, the files to load, those it needs first."""
    files = {}
    for root, _, names in os.walk(tree):
        for name in names:
            if name.endswith(".ko"):
                files[normal(name[:-3])] = os.path.join(root, name)

    def visit(name, seen, order):
        if name in seen:
            return
        seen.add(name)
        for needed in module_depends(files[name]) + SOFT_DEPENDS.get(name, []):
            visit(needed, seen, order)
        order.append(name)

    orders = {}
    for module in MODULES:
        order = []
        visit(normal(module), set(), order)
        orders[module] = order
    return files, orders


def libraries(binary):
    listing = subprocess.run(["ldd", binary], check=True, capture_output=True, text=True).stdout
    return re.findall(r"(/\S+) \(0x", listing)


def build_initramfs(work, modules_tree, binaries, data):
    root = os.path.join(work, "root")
    shutil.rmtree(root, ignore_errors=True)
    for directory in ("bin", "modules", "data", "proc", "sys", "dev"):
        os.makedirs(os.path.join(root, directory))
    shutil.copy(shutil.which("busybox") or "/bin/busybox", os.path.join(root, "bin", "busybox"))
    shutil.copy(os.path.join(HERE, "guest_init.sh"), os.path.join(root, "init"))
    os.chmod(os.path.join(root, "init"), 0o755)
    shutil.copy(os.path.join(HERE, "cases.sh"), os.path.join(root, "cases.sh"))
    for name, binary in binaries.items():
        shutil.copy(binary, os.path.join(root, "bin", name))
        for library in libraries(binary):
            target = os.path.join(root, library.lstrip("/"))
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copy(library, target)
    files, orders = module_order(modules_tree)
    with open(os.path.join(root, "modules", "order"), "w") as order_file:
        for module, order in orders.items():
            for name in order:
                shutil.copy(files[name], os.path.join(root, "modules", name + ".ko"))
            order_file.write(module + " " + " ".join(name + ".ko" for name in order) + "\n")
    for name, contents in data.items():
        with open(os.path.join(root, "data", name), "wb") as out:
            out.write(contents)
    initramfs = os.path.join(work, "initramfs.cpio")
    with open(initramfs, "wb") as out:
        names = subprocess.run(["find", "."], cwd=root, check=True, capture_output=True).stdout
        subprocess.run(["cpio", "-o", "-H", "newc", "--quiet"], cwd=root, input=names,
                       stdout=out, check=True)
    return initramfs


# --- diskettes and images --------------------------------------------------

def blank(size):
    return bytes([BLANK_FILL]) * size


def diskette(sectors, sides=2, tracks=80):
    """A diskette's bytes with a pattern of its own in every sector."""
    raw = bytearray()
    for index in range(tracks * sides * sectors):
        side = index // sectors
        raw += bytes([side & 0xFF, index % sectors + 1]) + \
            bytes((side * 13 + n * 7 + index) & 0xFF for n in range(SECTOR - 4)) + b"\xe5\xe5"
    return bytes(raw)


def partition_table(first, count):
    """A master boot record with one partition of count sectors from first."""
    table = bytearray(SECTOR)
    table[446 + 4] = 0x83
    table[446 + 8:446 + 16] = first.to_bytes(4, "little") + count.to_bytes(4, "little")
    table[510:512] = b"\x55\xaa"
    return bytes(table)


def fat_diskette_with(image, partition=None):
    """A 1.44 MiB FAT diskette that holds image as GAME.MSA; with partition
    (first sector, sector count), a disk with one partition that holds it."""
    with tempfile.TemporaryDirectory() as scratch:
        volume, msa = os.path.join(scratch, "fat.img"), os.path.join(scratch, "game.msa")
        # mkfs.fat lives in sbin, which a plain user's PATH may lack.
        mkfs = shutil.which("mkfs.fat", path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")
        if partition:
            first, count = partition
            with open(volume, "wb") as out:
                out.write(partition_table(first, count) + bytes(1474560 - SECTOR))
            run([mkfs or "mkfs.fat", "-n", "OWNIMAGE", "--offset", str(first), volume,
                 str(count // 2)])
            offset = f"@@{first * SECTOR}"
        else:
            run([mkfs or "mkfs.fat", "-C", "-n", "OWNIMAGE", volume, "1440"])
            offset = ""
        with open(msa, "wb") as out:
            out.write(image)
        run(["mcopy", "-i", volume + offset, msa, "::GAME.MSA"],
            env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))
        with open(volume, "rb") as contents:
            return contents.read()


RAW = {sectors: diskette(sectors) for sectors in (9, 10)}
MSA = {sectors: msa_encoder.encode(RAW[sectors], sectors, 2) for sectors in RAW}
# 10-sector images of more tracks than the driver assumes. QEMU has diskettes
# of 82 and 83 such tracks (and none of 84 tracks at all).
LONG = {tracks: diskette(10, tracks=tracks) for tracks in (82, 83, 84)}
LONG_MSA = {tracks: msa_encoder.encode(LONG[tracks], 10, 2) for tracks in LONG}


def nine_on_eighteen():
    """A 9-sector image as a BIOS writes it onto a 1.44 MiB diskette."""
    disk = bytearray(blank(1474560))
    side = 9 * SECTOR
    for index in range(160):
        disk[index * 18 * SECTOR:index * 18 * SECTOR + side] = RAW[9][index * side:(index + 1) * side]
    return bytes(disk)


def with_blank_sectors(raw, first, last):
    disk = bytearray(raw)
    disk[first * SECTOR:(last + 1) * SECTOR] = blank((last - first + 1) * SECTOR)
    return bytes(disk)


# --- one run of QEMU -------------------------------------------------------

class Machine:
    """One QEMU with its serial console and its monitor on Unix sockets."""

    def __init__(self, kernel, initramfs, case, devices, scratch, append=""):
        self.serial_path = os.path.join(scratch, "serial")
        self.monitor_path = os.path.join(scratch, "monitor")
        command = [
            "qemu-system-x86_64", "-machine", "pc", "-accel", "tcg", "-m", "192", "-nodefaults",
            "-display", "none", "-no-reboot", "-kernel", kernel, "-initrd", initramfs,
            "-append",
            f"console=ttyS0 quiet loglevel={LOG_LEVEL} panic=-1 rig_case={case} {append}",
            "-chardev", f"socket,id=monitor,path={self.monitor_path},server=on,wait=off",
            "-mon", "chardev=monitor,mode=readline",
            "-chardev", f"socket,id=serial,path={self.serial_path},server=on,wait=on",
            "-serial", "chardev:serial", *devices]
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.output = b""
        self.changed = threading.Condition()
        self.serial = self._connect(self.serial_path)
        self.monitor = self._connect(self.monitor_path)
        self._monitor_reply()
        threading.Thread(target=self._read_serial, daemon=True).start()

    def _connect(self, path):
        deadline = time.monotonic() + 30
        while True:
            try:
                connection = socket.socket(socket.AF_UNIX)
                connection.connect(path)
                return connection
            except OSError:
                if time.monotonic() > deadline or self.process.poll() is not None:
                    raise RuntimeError("QEMU did not start: " +
                                       self.process.stderr.read().decode(errors="replace"))
                time.sleep(0.05)

    def _read_serial(self):
        while True:
            try:
                data = self.serial.recv(4096)
            except OSError:
                data = b""
            with self.changed:
                if not data:
                    self.output += b"@@CLOSED"
                else:
                    self.output += data
                self.changed.notify_all()
            if not data:
                return

    def _monitor_reply(self):
        reply = b""
        while not reply.endswith(b"(qemu) "):
            data = self.monitor.recv(4096)
            if not data:
                break
            reply += data
        return reply

    def command(self, line):
        self.monitor.sendall(line.encode() + b"\n")
        return self._monitor_reply()

    def send(self, keys):
        self.serial.sendall(keys)

    def wait_for(self, text, start=0, timeout=CASE_PATIENCE):
        """Where text ends in the output from start on; None if it never came."""
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                at = self.output.find(text, start)
                if at >= 0:
                    return at + len(text)
                if b"@@CLOSED" in self.output or time.monotonic() > deadline:
                    return None
                self.changed.wait(max(0.0, deadline - time.monotonic()))

    def finish(self):
        ended = self.wait_for(b"@@END") is not None
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.serial.close()
        self.monitor.close()
        return ended


# --- the cases -------------------------------------------------------------

class Case:
    """disk: the diskette's bytes before the run (None: no diskette);
    drive: how the diskette is attached; steps: (text awaited, action on the
    machine); status, shown, not_shown: what the run must end with and show
    (a tuple of statuses for a case of several runs); after: the diskette's
    bytes afterwards, where the sectors in either may also hold the source's.
    An action may return a list of the faults it found.
    once: texts that must show exactly once. second, second_after: the same
    as disk and after for a diskette in drive 1 (/dev/fd1).
    trace: QEMU's record of every read and write of drive 0's diskette, in
    order, given to check, which returns what it found wrong. commands: the
    same for the floppy controller's commands (traced_commands)."""

    def __init__(self, name, disk, after, status, shown=(), not_shown=(), steps=(),
                 drive="floppy", others=None, either=(), second=None, second_after=None,
                 check=None, once=(), commands=None):
        self.name, self.disk, self.after, self.status = name, disk, after, status
        self.either = either
        self.shown, self.not_shown, self.steps = shown, not_shown, steps
        self.drive, self.others = drive, others or {}
        self.second, self.second_after = second, second_after
        self.check, self.once = check, once
        self.commands = commands


def prompt(message, track=None, ignore=True, reason=None):
    """A disk error prompt up to its question; standard error shares the
    guest's console, so the reason for drive A:, where there is one, stands
    on a line of its own above the question."""
    location = b"" if track is None else b" while writing track %d, sector 1." % track
    why = b"" if reason is None else b"kestrin: drive A: " + reason + b"\r\n"
    return (b"\r\n" + message + location + b"\r\n" + why +
            (ABORT_RETRY_IGNORE if ignore else ABORT_RETRY))


def formatting(message, track, ignore=True, reason=None):
    """The prompt of a format that failed, up to its question, with the
    reason for drive A: above the question as in prompt."""
    why = b"" if reason is None else b"kestrin: drive A: " + reason + b"\r\n"
    return (b"\r\n" + message + b" while formatting track %d.\r\n" % track + why +
            (ABORT_RETRY_IGNORE if ignore else ABORT_RETRY))


def refused(reason):
    """The end of a run refused as write protected at its first write, with
    reason for drive A: on standard error."""
    return (prompt(b"Disk write protected", ignore=False, reason=reason) + b"A\r\n" + ABORTED +
            b"\r\n@@STATUS 1\r\n")


def compared_then(expected, keys):
    """A step's action: the diskette compared with expected while the guest
    waits, then keys sent on."""
    def action(machine, paths):
        faults = compare_diskette("the diskette at the wait", paths["disk"], expected)
        machine.send(keys)
        return faults
    return action


def every_side_verified(sectors=9, sides=160, writes=1, series=None):
    """A check of runs that end with /V: each track side was written writes
    times and, after its last write, read whole from the diskette, not from
    the driver's buffer. A side in series ({side: attempts}) failed its
    read-back that many times in the last run: each of those writes was
    followed by a read of the diskette at the side's first sector."""
    series = series or {}

    def check(transfers):
        faults = []
        found = reads_after_writes(transfers, sectors, sides)
        for side in range(sides):
            attempts = series.get(side, 1)
            expected = writes - 1 + attempts
            if len(found[side]) != expected:
                faults.append(f"side {side} (track {side // 2}, head {side % 2}) written "
                              f"{len(found[side])} times, expected {expected}")
            elif not all(side * sectors in read for read in found[side][-attempts:]):
                faults.append(f"side {side}: a read-back missed the diskette")
        verified = sum(1 for side in range(sides) if found[side] and
                       found[side][-1] >= set(range(side * sectors, (side + 1) * sectors)))
        if len(faults) > 4:
            faults[4:] = [f"and {len(faults) - 4} more sides"]
        if verified != sides:
            faults.append(f"the diskette was read whole after the last write of {verified} of "
                          f"{sides} sides")
        return faults
    return check


# The bytes of each controller command, by its code's low five bits: the
# command byte and its parameters.
COMMAND_LENGTHS = {0x02: 9, 0x03: 3, 0x04: 2, 0x05: 9, 0x06: 9, 0x07: 2, 0x08: 1, 0x09: 9,
                   0x0A: 2, 0x0C: 9, 0x0D: 6, 0x0E: 1, 0x0F: 3, 0x10: 1, 0x11: 9, 0x12: 2,
                   0x13: 4, 0x14: 1, 0x18: 1, 0x19: 9, 0x1D: 9}
FORMAT_TRACK, SEEK, RECALIBRATE = 0x0D, 0x0F, 0x07
WRITE_DATA, READ_DATA = 0x05, 0x06
FORMAT_FILL = 0xF6


def traced_commands(path):
    """The commands the driver gave the floppy controller, from QEMU's trace
    of the bytes written to its data register (port 3F5h): a list of
    (drive, cylinder, command bytes), the cylinder the drive's head was
    stepped to last."""
    written = []
    with open(path, errors="replace") as trace:
        for line in trace:
            found = re.search(r"fdc_ioport_write write reg 0x([0-9a-f]+) val 0x([0-9a-f]+)", line)
            if found and int(found.group(1), 16) == 5:
                written.append(int(found.group(2), 16))
    commands, at, cylinders = [], 0, {}
    while at < len(written):
        length = COMMAND_LENGTHS.get(written[at] & 0x1F, 1)
        command = written[at:at + length]
        at += length
        code = command[0] & 0x1F
        drive = command[1] & 3 if len(command) > 1 else None
        if code == SEEK and len(command) == 3:
            cylinders[drive] = command[2]
        elif code == RECALIBRATE:
            cylinders[drive] = 0
        commands.append((drive, cylinders.get(drive), command))
    return commands


def formatted_before_written(sectors, tracks, gap, drive=0):
    """A check of runs under /F: every side of the diskette in that drive was
    formatted (FORMAT TRACK with the image's sector count, the gap, the fill
    byte F6h and 512-byte sectors), in order, and each write of a side came
    after that side's format and before the next one."""
    def check(commands):
        faults, formats, current = [], [], None
        for unit, cylinder, command in commands:
            if unit != drive:
                continue
            code = command[0] & 0x1F
            if code == FORMAT_TRACK:
                head = (command[1] >> 2) & 1
                if command[2:] != [2, sectors, gap, FORMAT_FILL]:
                    faults.append(f"track {cylinder}, head {head} formatted with "
                                  f"{' '.join(f'{b:02X}' for b in command)}")
                current = (cylinder, head)
                formats.append(current)
            elif code == WRITE_DATA:
                side = (command[2], command[3])
                if side != current:
                    faults.append(f"track {side[0]}, head {side[1]} written after the format "
                                  f"of {current}")
        expected = [(track, head) for track in range(tracks) for head in (0, 1)]
        if formats != expected:
            faults.append(f"{len(formats)} sides formatted, not the {len(expected)} in order; "
                          f"first {formats[:4]}")
        if len(faults) > 5:
            faults[5:] = [f"and {len(faults) - 5} more"]
        return faults
    return check


def no_format_nor_write(commands):
    """A check of runs refused before anything is touched."""
    touched = [command for _, _, command in commands
               if command[0] & 0x1F in (FORMAT_TRACK, WRITE_DATA)]
    return [f"{len(touched)} format and write commands, first "
            f"{' '.join(f'{b:02X}' for b in touched[0])}"] if touched else []


CASES = [
    Case("dd720", blank(737280), RAW[9], 0, shown=[SUCCESS, b"@@READBACK identical"],
         not_shown=[b"while writing"]),
    Case("dd800", blank(819200), RAW[10], 0,
         shown=[SUCCESS, b"geometry: 10 sectors, 2 heads, 80 tracks"],
         not_shown=[b"while writing"]),
    # /F: a diskette of other data formatted side by side, each side before
    # its write (FORMAT TRACK, 10 sectors, gap 22h, fill F6h), and each read
    # whole after its write. QEMU's controller changes no byte on a format:
    # its commands show the format.
    Case("format_dd800", bytes(b ^ 0x5A for b in RAW[10]), RAW[10], 0,
         shown=[b"Format:           Yes\r\n", SUCCESS], not_shown=[b" while ", b"kestrin:"],
         check=every_side_verified(sectors=10), commands=formatted_before_written(10, 80, 0x22)),
    Case("format_tracks", blank(839680), LONG[82], (0, 0), shown=[SUCCESS],
         not_shown=[b" while ", b"kestrin:"], second=blank(849920), second_after=LONG[83],
         commands=lambda commands: formatted_before_written(10, 82, 0x22)(commands) +
         formatted_before_written(10, 83, 0x22, drive=1)(commands)),
    Case("format_empty", None, None, 1,
         shown=[formatting(b"Drive not ready", 0, ignore=False,
                           reason=b"/dev/fd0: no diskette in the drive") + b"A\r\n" + ABORTED],
         steps=[(ABORT_RETRY, lambda m, c: m.send(b"A"))], drive="empty",
         commands=no_format_nor_write),
    Case("format_eleven", blank(737280), blank(737280), 255,
         shown=[b"Invalid number of sectors on format\r\n"], not_shown=[b"File:"],
         commands=no_format_nor_write),
    Case("format_fixed_node", bytes(b ^ 0x5A for b in RAW[9]), RAW[9], (0, 1),
         shown=[SUCCESS, formatting(b"Sector not found", 0, reason=b"/dev/fd0u720: the drive's "
                                    b"node formats 9 sectors per track") + b"A\r\n" + ABORTED],
         steps=[(ABORT_RETRY_IGNORE, lambda m, c: m.send(b"A"))],
         commands=formatted_before_written(9, 80, 0x50)),
    # A drive without a track format is asked about at once, without Ignore,
    # since every side would answer alike; nothing is written.
    Case("format_usb", RAW[9], RAW[9], 1,
         shown=[formatting(b"Bad command", 0, ignore=False,
                           reason=b"/dev/sda: a block device that is no "
                           b"floppy drive formats no track; a USB floppy drive formats whole "
                           b"720 KiB and 1.44 MiB diskettes only (ufiformat): format the "
                           b"diskette so and write without /F") + b"A\r\n" + ABORTED],
         steps=[(ABORT_RETRY, lambda m, c: m.send(b"A"))], drive="usb"),
    # A node of one fixed format is not told another.
    Case("fixed_node", blank(819200), blank(819200), 1,
         shown=[prompt(b"Sector not found", 0, reason=b"/dev/fd0u720: the floppy driver's "
                       b"format for this diskette has 9 sectors per track") + b"A\r\n" + ABORTED],
         steps=[(ABORT_RETRY_IGNORE, lambda m, c: m.send(b"A"))]),
    Case("nine_on_hd", blank(1474560), nine_on_eighteen(), 0, shown=[SUCCESS],
         not_shown=[b"while writing"]),
    Case("write_protected", blank(737280), blank(737280), 1,
         shown=[prompt(b"Disk write protected", ignore=False,
                       reason=b"/dev/fd0: Read-only file system") + b"A\r\n" + ABORTED],
         steps=[(ABORT_RETRY, lambda m, c: m.send(b"A"))], drive="readonly"),
    Case("empty", None, None, 1,
         shown=[prompt(b"Drive not ready", 0, ignore=False,
                       reason=b"/dev/fd0: No such device or address") + b"A\r\n" + ABORTED],
         steps=[(ABORT_RETRY, lambda m, c: m.send(b"A"))], drive="empty"),
    # The diskette taken out at track 20 and put back is a disk change: the
    # run writes on, but cannot tell that the diskette in the drive holds the
    # earlier tracks, so it fails; this one still holds the whole image.
    Case("eject", blank(737280), RAW[9], 2,
         shown=[b"Drive not ready while writing track", ABORT_RETRY + b"R\r\n", FAILED],
         not_shown=[SUCCESS],
         steps=[(b"Track:20 ", lambda m, c: m.command("eject -f floppy0")),
                (ABORT_RETRY, lambda m, c: m.command(f"change floppy0 {c['disk']} raw")),
                (None, lambda m, c: time.sleep(1)),
                (None, lambda m, c: m.send(b"R"))]),
    # The kernel splits a track side at the page boundary of the buffer: the
    # failing sector's page (sectors 18 to 25) stays unwritten, and sector 26
    # may be written; nothing outside the side is touched.
    Case("fault", blank(737280), with_blank_sectors(RAW[9], 18, 26), 2,
         shown=[prompt(b"Sector not found", 1, reason=b"/dev/fd0: Input/output error") +
                b"I\r\n", FAILED],
         not_shown=[b"while writing track 0,", b"while writing track 2,"],
         steps=[(ABORT_RETRY_IGNORE, lambda m, c: m.send(b"I"))], drive="fault",
         either=range(26, 27)),
    # Written, then written again with /V: the read-back comes from the
    # device, where track 1, side 0 cannot be read (the device's I/O error).
    Case("usb", blank(737280), RAW[9], (0, 2),
         shown=[SUCCESS, prompt(b"Data error (CRC error)", 1,
                                reason=b"/dev/sda: Input/output error") + b"I\r\n", FAILED],
         not_shown=[b"while writing track 0,", b"while writing track 2,"],
         steps=[(ABORT_RETRY_IGNORE, lambda m, c: m.send(b"I"))], drive="usb",
         check=every_side_verified(writes=2, series={2: 4})),
    # /V reads the diskette, not the driver's buffer: a diskette that keeps
    # nothing fails its first side. On drive 1 a diskette of 83 tracks, as far
    # as the drive steps, takes an 84-track image up to its last track.
    Case("verify_null", blank(737280), None, (1, 2),
         shown=[prompt(b"Verify error", 0) + b"A\r\n" + ABORTED,
                prompt(b"Sector not found", 83, reason=b"/dev/fd1: the drive steps to 83 "
                       b"cylinders; as root: floppycontrol -d /dev/fd1 --cylinders 84") +
                b"I\r\n" + prompt(b"Sector not found", 83) + b"I\r\n", FAILED],
         not_shown=[SUCCESS, b"track 82,"],
         steps=[(ABORT_RETRY_IGNORE, lambda m, c: m.send(b"A")),
                (ABORT_RETRY_IGNORE, lambda m, c: m.send(b"I")),
                (ABORT_RETRY_IGNORE, lambda m, c: m.send(b"I"))],
         drive="null", second=blank(849920), second_after=LONG[84][:849920],
         once=[b"kestrin: drive A: /dev/fd1: the drive steps to 83 cylinders; as root: "
               b"floppycontrol -d /dev/fd1 --cylinders 84"]),
    Case("verify_sound", blank(737280), RAW[9], 0, shown=[SUCCESS],
         not_shown=[b"while writing"], check=every_side_verified()),
    # A side that cannot be read back fails its series and no other. (QEMU's
    # floppy controller hands the driver zeros for a sector it cannot read,
    # where a PC's reports a CRC error.)
    Case("verify_fault", blank(737280), RAW[9], 2,
         shown=[prompt(b"Verify error", 1) + b"I\r\n", FAILED],
         not_shown=[b"while writing track 0,", b"while writing track 2,"],
         steps=[(ABORT_RETRY_IGNORE, lambda m, c: m.send(b"I"))], drive="read_fault",
         check=every_side_verified(series={2: 4})),
    # 82 and 83 tracks of 10 sectors with no set-up, the latter with /V.
    Case("tracks", blank(839680), LONG[82], (0, 0), shown=[SUCCESS],
         not_shown=[b"while writing"], second=blank(849920), second_after=LONG[83]),
    Case("change_line", blank(737280), blank(737280), None,
         shown=[b"15h: AH=02 AL=00 clear\r\n"
                b"16h: AH=06 AL=00 carry\r\n"
                b"16h: AH=00 AL=00 clear\r\n"
                b"@@WAIT\r\n", b"go\r\n"
                b"16h: AH=06 AL=00 carry\r\n"
                b"16h: AH=00 AL=00 clear\r\n"
                b"16h: AH=00 AL=00 clear\r\n"],
         steps=[(b"@@WAIT", lambda m, c: m.command(f"change floppy0 {c['inserted']} raw")),
                (None, lambda m, c: m.send(b"go\n"))],
         # Not "disk" or "drive_b": those name the drives' own diskettes.
         others={"inserted": blank(737280)}),
    Case("own_image", fat_diskette_with(MSA[9]), None, 1,
         shown=[prompt(b"Disk write protected", ignore=False,
                       reason=b"/dev/fd0: refused: it holds the image being written") +
                b"A\r\n" + ABORTED],
         not_shown=[b"@@NO MOUNT"],
         steps=[(ABORT_RETRY, lambda m, c: m.send(b"A"))]),
    # A loop device named as the drive whose partition is mounted, the image
    # elsewhere: refused before any write, the volume unchanged.
    Case("partition_mounted", None, None, 1,
         shown=[prompt(b"Disk write protected", ignore=False,
                       reason=b"/dev/loop0: in use: mounted on /mnt") + b"A\r\n" + ABORTED,
                b"@@VOLUME unchanged"],
         not_shown=[b"@@NO MOUNT"], steps=[(ABORT_RETRY, lambda m, c: m.send(b"A"))],
         drive="none"),
    # Another program holds /dev/fd0u720 open: /dev/fd0 is busy (not ready),
    # and written by the next run once that program has ended.
    Case("other_node_open", blank(737280), RAW[9], 1,
         shown=[prompt(b"Drive not ready", 0, ignore=False,
                       reason=b"/dev/fd0: busy: another program is using it") + b"A\r\n" +
                ABORTED, SUCCESS + b"@@AGAIN 0"],
         steps=[(ABORT_RETRY, lambda m, c: m.send(b"A"))]),
    # Another block device stands on the drive, a device-mapper device, then
    # a RAID array: refused before any write, the holder named, the diskette
    # untouched; written once both are gone. The same for a loop device one
    # of whose partitions a mapping stands on, and for a partition of a loop
    # device that a mapping stands on, its file untouched.
    Case("held", blank(737280), RAW[9], (1, 1, 0, 1, 1),
         shown=[b"@@HOLDERS fd0: dm-0\r\n", refused(b"/dev/fd0: in use: held by dm-0"),
                b"@@HOLDERS fd0: md0\r\n", refused(b"/dev/fd0: in use: held by md0"),
                b"@@HOLDERS fd0: .\r\n", SUCCESS + b"@@STATUS 0",
                b"@@HOLDERS loop0p1: dm-0\r\n",
                refused(b"/dev/loop0: in use: loop0p1 is held by dm-0"),
                b"@@HOLDERS loop0: dm-0\r\n",
                refused(b"/dev/loop0p1: in use: loop0 is held by dm-0"),
                b"@@VOLUME unchanged"],
         not_shown=[b"@@NOT HELD", b"@@NOT RELEASED", b"@@NO ANSWER", b"while writing",
                    b"hold_device:"],
         steps=[(ABORT_RETRY, lambda m, c: m.send(b"A")),
                (b"@@REFUSED", compared_then(blank(737280), b"go\n")),
                (ABORT_RETRY, lambda m, c: m.send(b"A")),
                (b"@@REFUSED", compared_then(blank(737280), b"go\n")),
                *[(ABORT_RETRY, lambda m, c: m.send(b"A")),
                  (b"@@REFUSED", lambda m, c: m.send(b"go\n"))] * 2]),
    # The same with the image on a partition of a loop device named as the drive.
    Case("own_image_partition", None, None, 1,
         shown=[prompt(b"Disk write protected", ignore=False,
                       reason=b"/dev/loop0: refused: it holds the image being written") +
                b"A\r\n" + ABORTED,
                b"@@VOLUME unchanged"],
         not_shown=[b"@@NO MOUNT"], steps=[(ABORT_RETRY, lambda m, c: m.send(b"A"))],
         drive="none"),
]


def drive_options(case, disk, scratch, second=None):
    """QEMU's options for the case's drives. A floppy drive is always a 3.5-inch
    1.44 MiB one: left to itself QEMU takes a drive of the diskette's size."""
    def floppy(backend, unit=0):
        return ["-drive", f"if=none,id=floppy{unit},format=raw,{backend}",
                "-device", f"floppy,unit={unit},drive=floppy{unit},drive-type=144"]

    def fault_rules(kind, sectors):
        # Every request of that kind that covers one of the sectors fails.
        rules = os.path.join(scratch, "blkdebug.conf")
        with open(rules, "w") as out:
            for sector in sectors:
                out.write(f'[inject-error]\nevent = "{kind}_aio"\niotype = "{kind}"\n'
                          f'errno = "5"\nsector = "{sector}"\nonce = "off"\n')
        return rules

    options = floppy(f"file={second}", unit=1) if second else []
    if case.drive == "none":
        return options
    if case.drive == "empty":
        return ["-device", "floppy,unit=0,drive-type=144"] + options
    if case.drive == "readonly":
        return floppy(f"file={disk},readonly=on") + options
    if case.drive == "null":
        # A diskette that keeps nothing: every write is dropped, every read
        # gives zeros.
        return ["-drive", f"if=none,id=floppy0,driver=null-co,size={len(case.disk)},"
                "read-zeroes=on",
                "-device", "floppy,unit=0,drive=floppy0,drive-type=144"] + options
    if case.drive == "fault":
        # Track 1, side 0 cannot be written.
        return floppy(f"file=blkdebug:{fault_rules('write', [18])}:{disk}") + options
    if case.drive == "read_fault":
        # Track 1, side 0 cannot be read.
        return floppy(f"file=blkdebug:{fault_rules('read', [18])}:{disk}") + options
    if case.drive == "usb":
        # Track 1, side 0 cannot be read.
        return ["-device", "qemu-xhci,id=xhci",
                "-drive", f"if=none,id=usbdisk,format=raw,"
                f"file=blkdebug:{fault_rules('read', [18])}:{disk}",
                "-device", "usb-storage,bus=xhci.0,drive=usbdisk"] + options
    return floppy(f"file={disk}") + options


def traced_transfers(path):
    """The sectors QEMU read from or wrote to a diskette, in order, from its
    trace of the drive's block requests: a list of ("read" or "write", sector)."""
    transfers = []
    with open(path, errors="replace") as trace:
        for line in trace:
            found = re.search(r"blk_co_p(read|write)v .*offset (\d+) bytes (\d+)", line)
            if found:
                kind = found.group(1)
                first, length = int(found.group(2)), int(found.group(3))
                transfers += [(kind, sector) for sector in
                              range(first // SECTOR, (first + length + SECTOR - 1) // SECTOR)]
    return transfers


def reads_after_writes(transfers, sectors, sides):
    """For each track side, for each time it was written (a write of its
    first sector), the set of its sectors read from the diskette after that
    write and before the next."""
    found = [[] for _ in range(sides)]
    for kind, sector in transfers:
        side = sector // sectors
        if side >= sides:
            continue
        if kind == "write" and sector % sectors == 0:
            found[side].append(set())
        elif kind == "read" and found[side]:
            found[side][-1].add(sector)
    return found


def compare_diskette(name, path, expected, either=()):
    """What differs between the diskette file at path and the bytes expected;
    the sectors in either may also hold the 9-sector source's."""
    with open(path, "rb") as disk:
        written = bytearray(disk.read())
    for sector in either:
        part = slice(sector * SECTOR, (sector + 1) * SECTOR)
        if written[part] == RAW[9][part]:
            written[part] = expected[part]
    written = bytes(written)
    if written == expected:
        return []
    differing = [n for n in range(0, max(len(expected), len(written)), SECTOR)
                 if written[n:n + SECTOR] != expected[n:n + SECTOR]]
    return [f"{name} differs in {len(differing)} sectors, "
            f"first {[n // SECTOR for n in differing[:12]]}"]


def run_case(case, kernel, initramfs, work):
    """The faults found in one case; none when it passed."""
    scratch = tempfile.mkdtemp(prefix="kestrin-floppy-")
    faults = []
    try:
        paths = {}
        for name, contents in [("disk", case.disk), ("drive_b", case.second),
                               *case.others.items()]:
            if contents is None or (name == "disk" and case.drive == "null"):
                continue
            paths[name] = os.path.join(scratch, name + ".img")
            with open(paths[name], "wb") as out:
                out.write(contents)
        devices = drive_options(case, paths.get("disk"), scratch, paths.get("drive_b"))
        trace = os.path.join(scratch, "trace")
        events = (["blk_co_p*"] if case.check else []) + \
            (["fdc_ioport_write"] if case.commands else [])
        for event in events:
            devices += ["-trace", f"enable={event},file={trace}"]
        started = time.monotonic()
        machine = Machine(kernel, initramfs, case.name, devices, scratch)
        at = 0
        for text, action in case.steps:
            if text is not None:
                at = machine.wait_for(text, at)
                if at is None:
                    faults.append(f"never showed {text!r}")
                    break
            found = action(machine, paths)
            if isinstance(found, list):
                faults += found
        if not machine.finish():
            faults.append("the guest did not finish")
        seconds = time.monotonic() - started
        output = machine.output.replace(b"\r\r\n", b"\r\n")
        with open(os.path.join(work, case.name + ".log"), "wb") as log:
            log.write(output)
        statuses = tuple(int(found) for found in re.findall(rb"@@STATUS (\d+)", output))
        expected_statuses = case.status if isinstance(case.status, tuple) else (case.status,)
        if case.status is not None and statuses != expected_statuses:
            faults.append(f"statuses {statuses}, expected {expected_statuses}")
        for text in case.shown:
            if text not in output:
                faults.append(f"did not show {text!r}")
        for text in case.not_shown:
            if text in output:
                faults.append(f"showed {text!r}")
        for text in case.once:
            if output.count(text) != 1:
                faults.append(f"showed {text!r} {output.count(text)} times, not once")
        expected = case.after if case.after is not None else case.disk
        if expected is not None and "disk" in paths:
            faults += compare_diskette("the diskette", paths["disk"], expected, case.either)
        if case.second_after is not None:
            faults += compare_diskette("the diskette in drive 1", paths["drive_b"],
                                       case.second_after)
        if case.check:
            faults += case.check(traced_transfers(trace))
        if case.commands:
            faults += case.commands(traced_commands(trace))
        if faults:
            for name in ("disk", "drive_b"):
                if name in paths:
                    shutil.copy(paths[name], os.path.join(work, f"{case.name}.{name}.img"))
            faults.append(f"output (also in {case.name}.log):\n" +
                          output.decode(errors="replace")[-3000:])
        return faults, seconds
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


# ctest shows the rig as skipped when it cannot run here.
SKIPPED = 77


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--kestrin", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--hold-device", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--jobs", type=int, default=min(6, max(2, os.cpu_count() or 2)))
    parser.add_argument("cases", nargs="*", help="cases to run (default: all)")
    arguments = parser.parse_args()
    missing = [tool for tool in ("qemu-system-x86_64", "busybox", "cpio", "apt-get")
               if shutil.which(tool) is None]
    if missing:
        print("skipped: the rig needs QEMU, busybox, cpio and apt-get; missing: " +
              ", ".join(missing))
        return SKIPPED
    os.makedirs(arguments.work, exist_ok=True)
    try:
        kernel, modules = fetch_kernel(os.path.join(arguments.work, "kernel"))
    except (subprocess.CalledProcessError, AttributeError, IndexError) as error:
        print(f"skipped: no Debian kernel package for the QEMU guest ({error})")
        return SKIPPED
    data = {"g9.msa": MSA[9], "g10.msa": MSA[10], "g9.raw": RAW[9],
            "g11.msa": msa_encoder.encode(diskette(11), 11, 2),
            **{f"g{tracks}.msa": LONG_MSA[tracks] for tracks in LONG},
            "partitioned.img": fat_diskette_with(MSA[9], partition=(64, 2816)),
            # A disk of a diskette's size with a partition of another's.
            "two_sizes.img": partition_table(64, 1440) + diskette(18)[SECTOR:]}
    initramfs = build_initramfs(arguments.work, modules,
                                {"kestrin": arguments.kestrin, "bios_probe": arguments.probe,
                                 "hold_device": arguments.hold_device},
                                data)
    chosen = [case for case in CASES if not arguments.cases or case.name in arguments.cases]
    passed = failed = 0
    with concurrent.futures.ThreadPoolExecutor(arguments.jobs) as pool:
        runs = {case.name: pool.submit(run_case, case, kernel, initramfs, arguments.work)
                for case in chosen}
        for name, future in runs.items():
            try:
                faults, seconds = future.result()
            except Exception as error:  # a rig fault fails its case, not the others
                faults, seconds = [f"rig error: {error!r}"], 0.0
            if faults:
                failed += 1
                print(f"FAIL {name} ({seconds:.1f} s)")
                for fault in faults:
                    print("    " + fault.replace("\n", "\n    "))
            else:
                passed += 1
                print(f"ok   {name} ({seconds:.1f} s)")
            sys.stdout.flush()
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 and passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
