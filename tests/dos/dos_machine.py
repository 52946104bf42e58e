"""Runs KESTRIN.COM in DOSBox, headless, and reads back what it left.

Each case gets a directory of its own on drive C: (its files, a batch file,
and the diskette image mounted as BIOS drive 0 when it has one). The batch
file takes a snapshot of the machine, puts the case's keys into the emptied
BIOS keyboard buffer, paints the screen, runs the case's resident helpers and
then the program, writes its exit status to a file through IF ERRORLEVEL and
takes a second snapshot. Several cases share one DOSBox session; sessions run
side by side.
"""
import concurrent.futures
import os
import shutil
import struct
import subprocess
import tempfile
from dataclasses import dataclass, field

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.get("KESTRIN_SOURCE", os.path.join(HERE, "../.."))
KESTRIN_COM = os.environ.get("KESTRIN_COM", os.path.join(SOURCE, "build/KESTRIN.COM"))
TOOLS = os.environ.get("KESTRIN_DOS_TOOLS", os.path.join(SOURCE, "build/tests/dos/tools"))
DOSBOX = os.environ.get("DOSBOX") or shutil.which("dosbox") or "dosbox"
TOOL_NAMES = ("SNAPSCR.COM", "PUTKEYS.COM", "PAINTSCR.COM", "BRKWAIT.COM", "CRITERR.COM",
              "LOG13.COM", "SHOW13.COM", "BADWRITE.COM")

COLUMNS = 80
ROWS = 25
BLANK_DISKETTE_SIZE = 737280
# Blinking, black background, blue blanks: no cell the program writes can
# look like this, so the cells it wrote stand out.
DEFAULT_PAINT = 0x81
CASES_PER_SESSION = 6
SESSION_TIMEOUT = 60


@dataclass
class DosCase:
    """One start of KESTRIN.COM and what it starts with."""
    args: str = ""
    keys: tuple = ()          # words for PUTKEYS: hex character, or hex scan code and character
    files: dict = field(default_factory=dict)   # name -> bytes, from the current directory
    disk: bytes = None        # the diskette in BIOS drive 0, or none at all
    paint: int = DEFAULT_PAINT
    row: int = 0              # where the cursor starts
    resident: tuple = ()      # helpers run just before the program; such a case gets a session alone
    after: tuple = ()         # helpers run once the program has ended and the screen is taken
    collect: tuple = ()       # names of files the helpers write, read back into the result


@dataclass
class Screen:
    """The text screen: 2000 cells of character and attribute, and the cursor."""
    cells: bytes
    cursor: tuple             # (column, row)

    def char(self, row, column):
        return chr(self.cells[(row * COLUMNS + column) * 2])

    def attribute(self, row, column):
        return self.cells[(row * COLUMNS + column) * 2 + 1]

    def row_text(self, row):
        return "".join(self.char(row, column) for column in range(COLUMNS))

    def rows(self):
        """Each row as its text and the hex attributes of its cells, for readable diffs."""
        return [(self.row_text(row),
                 " ".join("%02X" % self.attribute(row, column) for column in range(COLUMNS)))
                for row in range(ROWS)]

    def written_rows(self, paint):
        """Each row with every cell left as painted shown as '~'."""
        return ["".join(self.char(row, column) if self.attribute(row, column) != paint else "~"
                        for column in range(COLUMNS))
                for row in range(ROWS)]


@dataclass
class Snapshot:
    screen: Screen
    keys_waiting: int
    break_vector: tuple       # (segment, offset) of INT 1Bh
    parameter_vector: tuple   # (segment, offset) of INT 1Eh, the diskette parameter table

    @staticmethod
    def parse(data):
        if len(data) != 4011:
            raise AssertionError("snapshot of %d bytes, not 4011" % len(data))
        column, row, keys = data[4000], data[4001], data[4002]
        offset, segment, table_offset, table_segment = struct.unpack("<4H", data[4003:4011])
        return Snapshot(Screen(data[:4000], (column, row)), keys, (segment, offset),
                        (table_segment, table_offset))


@dataclass
class DosResult:
    status: int
    before: Snapshot
    after: Snapshot
    disk: bytes
    collected: dict = field(default_factory=dict)

    @property
    def screen(self):
        return self.after.screen


def render(pieces, paint=DEFAULT_PAINT, row=0):
    """The screen the program should leave: pieces of (colour, text) written
    from the start of row `row` onto a screen painted with `paint`, the way
    a PC text console does it: a carriage return goes to the start of the
    line, a line feed to the next line, scrolling the screen up at the
    bottom (the new line in the colours in force), and a full line wraps.
    The background is the painted one without blinking."""
    background = (paint >> 4) & 0x07
    cells = [[(" ", paint)] * COLUMNS for _ in range(ROWS)]
    column = 0
    attribute = paint & 0x7F

    def next_line():
        nonlocal row
        if row + 1 < ROWS:
            row += 1
        else:
            del cells[0]
            cells.append([(" ", attribute)] * COLUMNS)

    for colour, text in pieces:
        attribute = (background << 4) | colour
        for character in text:
            if character == "\r":
                column = 0
            elif character == "\n":
                next_line()
            else:
                cells[row][column] = (character, attribute)
                column += 1
                if column == COLUMNS:
                    column = 0
                    next_line()
    data = bytearray()
    for line in cells:
        for character, cell_attribute in line:
            data += bytes([ord(character), cell_attribute])
    return Screen(bytes(data), (column, row))


def host_screen(output, paint=DEFAULT_PAINT, row=0):
    """The screen that the host program's plain output would make."""
    return render([(7, output.decode("latin-1"))], paint, row)


STATUS_BAT = "\r\n".join(
    ["@ECHO OFF"]
    + ["IF ERRORLEVEL %d GOTO S%d" % (n, n) for n in range(255, 0, -1)]
    + ["ECHO 0>%1", "GOTO END"]
    + [line for n in range(1, 256) for line in (":S%d" % n, "ECHO %d>%%1" % n, "GOTO END")]
    + [":END", ""])

DOSBOX_CONF = """[sdl]
output=surface
[dosbox]
machine=svga_s3
memsize=16
[cpu]
core=normal
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
[dos]
keyboardlayout=none
[autoexec]
mount c "{drive}"
c:
call C:\\RUN.BAT
exit
"""


def check_built():
    missing = [path for path in [KESTRIN_COM] + [os.path.join(TOOLS, name) for name in TOOL_NAMES]
               if not os.path.isfile(path)]
    if missing:
        raise AssertionError("not built: " + ", ".join(missing))
    if not shutil.which(DOSBOX):
        raise AssertionError("DOSBox is not installed (" + DOSBOX + ")")


def case_batch(number, case):
    lines = ["@ECHO OFF", "CD \\K%02d" % number]
    if case.disk is not None:
        lines.append("imgmount 0 C:\\K%02d\\DISK.IMG -t floppy -fs none" % number)
    lines.append("C:\\SNAPSCR.COM BEFORE.BIN")
    lines.append(("C:\\PUTKEYS.COM " + " ".join(case.keys)).rstrip())
    # A redirection is made even when the IF fails, so the test goes round it.
    lines += ["IF NOT ERRORLEVEL 1 GOTO KEYSIN", "ECHO the keys did not fit>KEYS.ERR", ":KEYSIN"]
    lines.append("C:\\PAINTSCR.COM %02X %X" % (case.paint, case.row))
    # Last, so that nothing but the program meets them.
    lines += ["C:\\" + command for command in case.resident]
    lines.append(("C:\\KESTRIN.COM " + case.args).rstrip())
    lines.append("CALL C:\\STATUS.BAT STATUS.TXT")
    lines.append("C:\\SNAPSCR.COM AFTER.BIN")
    lines += ["C:\\" + command for command in case.after]
    if case.disk is not None:
        lines.append("imgmount -u 0")
    return "\r\n".join(lines) + "\r\n"


def run_session(cases):
    """Runs the cases in one DOSBox session; returns their results in order."""
    with tempfile.TemporaryDirectory(prefix="kestrin-dos-") as work:
        drive = os.path.join(work, "c")
        home = os.path.join(work, "home")
        os.makedirs(drive)
        os.makedirs(home)
        shutil.copy(KESTRIN_COM, os.path.join(drive, "KESTRIN.COM"))
        for name in TOOL_NAMES:
            shutil.copy(os.path.join(TOOLS, name), os.path.join(drive, name))
        with open(os.path.join(drive, "STATUS.BAT"), "w", newline="") as out:
            out.write(STATUS_BAT)
        run = ["@ECHO OFF"]
        for number, case in enumerate(cases, 1):
            directory = os.path.join(drive, "K%02d" % number)
            os.makedirs(directory)
            for name, data in case.files.items():
                # A name may hold directories, separated by backslashes as on DOS.
                path = os.path.join(directory, *name.split("\\"))
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as out:
                    out.write(data)
            if case.disk is not None:
                with open(os.path.join(directory, "DISK.IMG"), "wb") as out:
                    out.write(case.disk)
            with open(os.path.join(directory, "CASE.BAT"), "w", newline="") as out:
                out.write(case_batch(number, case))
            run.append("CALL C:\\K%02d\\CASE.BAT" % number)
        with open(os.path.join(drive, "RUN.BAT"), "w", newline="") as out:
            out.write("\r\n".join(run) + "\r\n")
        conf = os.path.join(work, "dosbox.conf")
        with open(conf, "w") as out:
            out.write(DOSBOX_CONF.format(drive=drive))
        env = dict(os.environ, HOME=home, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        try:
            done = subprocess.run([DOSBOX, "-conf", conf, "-noconsole"], cwd=work, env=env,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, timeout=SESSION_TIMEOUT)
            log = done.stdout.decode("latin-1")
        except subprocess.TimeoutExpired as expired:
            log = (expired.stdout or b"").decode("latin-1") + "\n(DOSBox timed out)"
        results = []
        for number, case in enumerate(cases, 1):
            directory = os.path.join(drive, "K%02d" % number)
            if os.path.exists(os.path.join(directory, "KEYS.ERR")):
                raise AssertionError("case %d (%r): PUTKEYS refused %r"
                                     % (number, case.args, case.keys))
            try:
                with open(os.path.join(directory, "STATUS.TXT"), "rb") as status:
                    code = int(status.read().strip())
                with open(os.path.join(directory, "BEFORE.BIN"), "rb") as before:
                    first = Snapshot.parse(before.read())
                with open(os.path.join(directory, "AFTER.BIN"), "rb") as after:
                    last = Snapshot.parse(after.read())
            except (OSError, ValueError) as error:
                raise AssertionError("case %d (%r) left no result: %s\nDOSBox said:\n%s"
                                     % (number, case.args, error, log)) from None
            disk = None
            if case.disk is not None:
                with open(os.path.join(directory, "DISK.IMG"), "rb") as image:
                    disk = image.read()
            collected = {}
            for name in case.collect:
                path = os.path.join(directory, name)
                if os.path.exists(path):
                    with open(path, "rb") as written:
                        collected[name] = written.read()
            results.append(DosResult(code, first, last, disk, collected))
        return results


def run_cases(cases):
    """Runs every case, cases with resident helpers each in a session alone;
    returns the results in the order of the cases."""
    check_built()
    sessions = []
    shared = []
    for index, case in enumerate(cases):
        if case.resident:
            sessions.append([index])
        else:
            shared.append(index)
    for start in range(0, len(shared), CASES_PER_SESSION):
        sessions.append(shared[start:start + CASES_PER_SESSION])
    results = [None] * len(cases)
    workers = max(1, min(len(sessions), os.cpu_count() or 1, 4))
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        futures = {pool.submit(run_session, [cases[i] for i in session]): session
                   for session in sessions}
        for future, session in futures.items():
            for index, result in zip(session, future.result()):
                results[index] = result
    return results


def blank_diskette():
    return bytes(BLANK_DISKETTE_SIZE)
