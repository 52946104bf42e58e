"""Installs the build into a staging directory and packs it as cpack does, and
checks what a user gets: the programs, the compressed manual page, the
copyright file and the changelog in their places, a manual page that renders
cleanly and quotes the program's own texts and statuses, and a Debian package
of the same files that lintian finds nothing wrong with. Everything goes under
this test's own directory of the build tree, so other tests may use the build
tree meanwhile."""
import gzip
import os
import re
import shutil
import stat
import struct
import subprocess
import tempfile
import unittest

BUILD = os.environ["KESTRIN_BUILD"]
WORK = os.environ["KESTRIN_INSTALL_WORK"]
SOURCE = os.environ["KESTRIN_SOURCE"]
CMAKE = os.environ.get("CMAKE", "cmake")
CPACK = os.environ.get("CPACK", "cpack")

STAGE = os.path.join(WORK, "stage")
PACKAGE_DIR = os.path.join(WORK, "package")

PROGRAM = "bin/kestrin"
DOS_PROGRAM = "share/kestrin/KESTRIN.COM"
MAN_PAGE = "share/man/man1/kestrin.1.gz"
COPYRIGHT = "share/doc/kestrin/copyright"
CHANGELOG = "share/doc/kestrin/changelog.gz"
INSTALLED = {PROGRAM, DOS_PROGRAM, MAN_PAGE, COPYRIGHT, CHANGELOG}


def run(command, **options):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120,
                          **options)


def dpkg_path(path):
    """path with /usr/sbin and /sbin after it, where they are missing."""
    parts = [part for part in path.split(os.pathsep) if part]
    return os.pathsep.join(parts + [extra for extra in ("/usr/sbin", "/sbin")
                                    if extra not in parts])


def files_under(root):
    found = set()
    for directory, _, names in os.walk(root):
        for name in names:
            found.add(os.path.relpath(os.path.join(directory, name), root))
    return found


def read(path):
    with open(path, "rb") as f:
        return f.read()


def install_stage():
    shutil.rmtree(STAGE, ignore_errors=True)
    done = run([CMAKE, "--install", BUILD, "--prefix", STAGE])
    if done.returncode != 0:
        raise AssertionError("cmake --install failed:\n" + done.stderr.decode(errors="replace"))


def rendered(page, width="5000n"):
    """The page as plain text, on lines long enough that nothing is broken or
    hyphenated, so that texts can be looked up whole."""
    done = run(["groff", "-man", "-Tascii", f"-rLL={width}", "-P-cbou", page],
               env=dict(os.environ, LC_ALL="C"))
    if done.returncode != 0:
        raise AssertionError(done.stderr.decode(errors="replace"))
    return done.stdout.decode("ascii")


def section(text, heading):
    """The lines of one section of a rendered page, up to the next heading."""
    lines = text.splitlines()
    start = lines.index(heading) + 1
    end = next((i for i in range(start, len(lines)) if re.match(r"[A-Z]", lines[i])), len(lines))
    return lines[start:end]


def squeezed(text):
    return " ".join(text.split())


def plain_msa(sectors=9, sides=2):
    header = struct.pack(">5H", 0x0E0F, sectors, sides - 1, 0, 0)
    length = sectors * 512
    return header + b"".join(struct.pack(">H", length) + bytes([side + 1]) * length
                             for side in range(sides))


class Scratch:
    """A directory with an image, a blank diskette image, a read-only one and a
    file of no diskette's size, for runs of the installed program."""

    def __init__(self):
        self.dir = tempfile.TemporaryDirectory(prefix="kestrin-install-")
        self.path = self.dir.name
        self.write("game.msa", plain_msa())
        self.write("short.msa", b"\x0e\x0f\x00")
        self.write("bad.msa", bytes(64))
        for name in ("blank.img", "readonly.img"):
            self.write(name, bytes(737280))
        os.chmod(self.file("readonly.img"), 0o444)
        self.write("odd.img", bytes(1000))

    def file(self, name):
        return os.path.join(self.path, name)

    def write(self, name, data):
        with open(self.file(name), "wb") as f:
            f.write(data)

    def close(self):
        self.dir.cleanup()


def run_installed(program, scratch, args, keys=b"", drive="blank.img"):
    env = dict(os.environ, KESTRIN_DRIVE_A=scratch.file(drive))
    env.pop("NO_COLOR", None)
    done = subprocess.run([program, *args], input=keys, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, cwd=scratch.path, env=env, timeout=60)
    return done.stdout.decode("ascii", errors="replace"), done.returncode


# Runs of the installed program, each with the status it ends with, a text it
# shows, and words that the page's entry for that status must hold.
STATUS_CASES = [
    # (arguments, keys, drive, status, shown, words of the page's entry)
    ([], b"", "blank.img", 0, "Type KESTRIN /H for more details", "the usage text"),
    (["/H"], b"", "blank.img", 0, "Default floppy drive = A:", "the options text"),
    (["game", "/C"], b"", "blank.img", 0, "Operation successful.", "Operation successful."),
    (["game"], b"N", "blank.img", 1, "Operation aborted.", "N at the confirmation"),
    (["game"], b"\x1b", "blank.img", 1, "Program terminated.", "Esc at the confirmation"),
    (["game", "/C"], b"A", "readonly.img", 1, "Abort or Retry? (A/R)",
     "Abort at a disk error prompt"),
    (["game", "/C"], b"A", "odd.img", 1, "Abort, Retry or Ignore? (A/R/I)",
     "Abort at a disk error prompt"),
    (["game", "/A", "/C"], b"", "odd.img", 1, "Operation aborted.", "with /A a write"),
    (["game", "/C"], b"II", "odd.img", 2, "Operation failed.", "a track side was ignored"),
    (["short"], b"", "blank.img", 2, "Operation failed.", "shorter than its 10-byte header"),
    (["nothere"], b"", "blank.img", 2, "File not found", "File not found"),
    (["game", "b:"], b"", "blank.img", 255, "Invalid drive, only A: and B: are accepted.",
     "a bad drive argument"),
    (["bad"], b"", "blank.img", 255, "Not an MSA file (header signature incorrect)",
     "A broken image"),
]


class InstalledFiles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        install_stage()

    def test_these_files_and_nothing_else(self):
        self.assertEqual(files_under(STAGE), INSTALLED)
        mode = os.stat(os.path.join(STAGE, PROGRAM)).st_mode
        self.assertTrue(stat.S_ISREG(mode) and mode & stat.S_IXUSR, oct(mode))

    def test_files_are_the_built_ones(self):
        self.assertEqual(read(os.path.join(STAGE, DOS_PROGRAM)),
                         read(os.path.join(BUILD, "KESTRIN.COM")))
        self.assertEqual(gzip.decompress(read(os.path.join(STAGE, MAN_PAGE))),
                         read(os.path.join(SOURCE, "doc", "kestrin.1")))
        self.assertEqual(gzip.decompress(read(os.path.join(STAGE, CHANGELOG))),
                         read(os.path.join(SOURCE, "doc", "changelog")))
        self.assertEqual(read(os.path.join(STAGE, COPYRIGHT)),
                         read(os.path.join(SOURCE, "doc", "copyright")))
        self.assertEqual(read(os.path.join(STAGE, PROGRAM)), read(os.path.join(BUILD, "kestrin")))

    def test_copyright_file_gives_the_licence(self):
        """The package may be passed on: its copyright file names the MIT
        licence as Debian does (Expat) for every file, with LICENSE's text."""
        paragraphs = read(os.path.join(STAGE, COPYRIGHT)).decode().split("\n\n")
        files = next(p for p in paragraphs if p.startswith("Files: *\n"))
        lines = files.splitlines()
        at = lines.index("License: Expat")
        text = "\n".join("" if line == " ." else line[1:] for line in lines[at + 1:])
        licence = read(os.path.join(SOURCE, "LICENSE")).decode()
        self.assertIn("MIT License", licence)
        self.assertEqual(text.split(), licence[licence.index("Permission"):].split())
        self.assertEqual(text.count("\n\n"), licence.count("\n\n") - 2)

    def test_compressed_without_a_date(self):
        """gzip -n: the same bytes from every build, as Debian wants them."""
        for path in (MAN_PAGE, CHANGELOG):
            header = read(os.path.join(STAGE, path))[:10]
            self.assertEqual(header[:2], b"\x1f\x8b", path)
            self.assertEqual(header[4:8], bytes(4), path + " holds a date")

    def test_stripped_install(self):
        """cmake --install --strip, as the README says: no symbols left."""
        stripped = os.path.join(WORK, "stripped")
        shutil.rmtree(stripped, ignore_errors=True)
        done = run([CMAKE, "--install", BUILD, "--prefix", stripped, "--strip"])
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
        described = run(["file", os.path.join(stripped, PROGRAM)]).stdout.decode()
        self.assertIn(", stripped", described)
        self.assertLess(os.path.getsize(os.path.join(stripped, PROGRAM)),
                        os.path.getsize(os.path.join(BUILD, "kestrin")))
        shutil.rmtree(stripped)


class ManPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        install_stage()
        # groff reads the page as written; man and lexgrog read it compressed.
        cls.compressed = os.path.join(STAGE, MAN_PAGE)
        cls.page = os.path.join(WORK, "kestrin.1")
        with open(cls.page, "wb") as page:
            page.write(gzip.decompress(read(cls.compressed)))
        cls.program = os.path.join(STAGE, PROGRAM)
        cls.text = rendered(cls.page)
        cls.scratch = Scratch()

    @classmethod
    def tearDownClass(cls):
        cls.scratch.close()

    def test_renders_without_warnings(self):
        env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
        done = run(["man", "--warnings", "-l", self.compressed], env=env)
        self.assertEqual(done.returncode, 0)
        self.assertEqual(done.stderr.decode(), "")
        self.assertIn("kestrin - write an MSA disk image", done.stdout.decode())
        done = run(["groff", "-ww", "-z", "-man", self.page])
        self.assertEqual((done.returncode, done.stdout + done.stderr), (0, b""))

    def test_name_line_for_whatis(self):
        done = run(["lexgrog", self.compressed])
        self.assertEqual(done.stdout.decode().split(": ", 1)[1].strip(),
                         '"kestrin - write an MSA disk image onto a floppy diskette"')

    def test_sections(self):
        headings = [line for line in self.text.splitlines() if re.fullmatch(r"[A-Z][A-Z ]+", line)]
        for heading in ["NAME", "SYNOPSIS", "DESCRIPTION", "PARAMETERS", "OPTIONS", "DRIVES",
                        "THE IMAGE IS NEVER THE TARGET", "EXIT STATUS", "ENVIRONMENT", "FILES",
                        "EXAMPLES", "THE DOS PROGRAM"]:
            self.assertIn(heading, headings)

    def test_usage_and_options_text_are_the_programs(self):
        shown, status = run_installed(self.program, self.scratch, ["/H"])
        self.assertEqual(status, 0)
        lines = shown.split("\r\n")
        banner, usage = lines[0], lines[2]
        options = [line for line in lines[4:] if line]
        self.assertTrue(usage.startswith("Usage  : KESTRIN"), usage)
        self.assertEqual(len(options), 5, options)
        page_lines = self.text.splitlines()
        for line in [usage, *options]:
            self.assertTrue(any(l.rstrip().endswith(line) for l in page_lines), line)
        # The options text keeps its columns: /C stands under /A.
        first = next(l for l in page_lines if l.rstrip().endswith(options[0]))
        second = next(l for l in page_lines if l.rstrip().endswith(options[1]))
        self.assertEqual(first.index("/A"), second.index("/C"))
        self.assertIn(f"print the banner line ({banner}) alone", squeezed(self.text))

    def test_switches_and_variables_described(self):
        options = squeezed(" ".join(section(self.text, "OPTIONS")))
        for item in ["/A Abort immediately if an error occurred", "/C Skip confirmation",
                     "/V Verify each track after writing it",
                     "/F Format each track before writing it", "/H, -h, --help", "--version", "begin with / or -"]:
            self.assertIn(item, options)
        environment = squeezed(" ".join(section(self.text, "ENVIRONMENT")))
        for item in ["KESTRIN_DRIVE_A The path of drive A: (default /dev/fd0)",
                     "KESTRIN_DRIVE_B The path of drive B: (default /dev/fd1)", "NO_COLOR"]:
            self.assertIn(item, environment)

    def test_statuses_are_the_programs(self):
        entries = {}
        for line in section(self.text, "EXIT STATUS"):
            found = re.match(r" {7}(\d+) {2,}(.*)", line)
            if found:
                entries[int(found.group(1))] = found.group(2)
        self.assertEqual(sorted(entries), [0, 1, 2, 255])
        for args, keys, drive, status, shown, words in STATUS_CASES:
            with self.subTest(args=args, drive=drive):
                output, got = run_installed(self.program, self.scratch, args, keys, drive)
                self.assertEqual(got, status, output)
                self.assertIn(shown, output)
                self.assertIn(words, squeezed(entries[status]))

    def test_quoted_texts_are_the_programs(self):
        """Every text the page quotes is one the program writes, as it writes it."""
        seen = read(self.program).decode("latin-1")
        for args, keys, drive, *_ in STATUS_CASES:
            seen += run_installed(self.program, self.scratch, args, keys, drive)[0]
        pieces = squeezed(self.text).split('"')
        self.assertEqual(len(pieces) % 2, 1, "a quotation mark without its pair")
        quoted = pieces[1::2]
        self.assertGreater(len(quoted), 20)
        for text in quoted:
            self.assertTrue(text in seen, f"the program never writes {text!r}")


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(PACKAGE_DIR, ignore_errors=True)
        done = run([CPACK, "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
                    "-B", PACKAGE_DIR], cwd=BUILD)
        if done.returncode != 0:
            raise AssertionError("cpack failed:\n" + (done.stdout + done.stderr).decode())
        packages = [name for name in os.listdir(PACKAGE_DIR) if name.endswith(".deb")]
        if len(packages) != 1:
            raise AssertionError(f"cpack made {packages}")
        cls.deb = os.path.join(PACKAGE_DIR, packages[0])

    def field(self, name):
        return run(["dpkg-deb", "-f", self.deb, name]).stdout.decode().strip()

    def test_lists_its_files(self):
        done = run(["dpkg-deb", "-c", self.deb])
        self.assertEqual(done.returncode, 0, done.stderr)
        files = {}
        for line in done.stdout.decode().splitlines():
            mode, owner, *_, path = line.split()
            if not mode.startswith("d"):
                files[path] = (mode, owner)
        self.assertEqual(files, {
            "./usr/" + PROGRAM: ("-rwxr-xr-x", "root/root"),
            "./usr/" + DOS_PROGRAM: ("-rw-r--r--", "root/root"),
            "./usr/" + MAN_PAGE: ("-rw-r--r--", "root/root"),
            "./usr/" + COPYRIGHT: ("-rw-r--r--", "root/root"),
            "./usr/" + CHANGELOG: ("-rw-r--r--", "root/root"),
        })

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "kestrin")
        architecture = run(["dpkg", "--print-architecture"]).stdout.decode().strip()
        self.assertEqual(self.field("Architecture"), architecture)
        depends = [entry.strip() for entry in self.field("Depends").split(",")]
        self.assertTrue(any(re.fullmatch(r"libc6 \(>= [0-9.]+\)", entry) for entry in depends),
                        depends)
        # The version is the banner's, a test version that sorts before 1.0.
        banner = read(os.path.join(BUILD, "kestrin")).decode("latin-1")
        version = re.search(r"Kestrin v\.(\S+) by", banner).group(1)
        self.assertEqual(self.field("Version").replace("~", ""), version)
        compared = run(["dpkg", "--compare-versions", self.field("Version"), "lt", "1.0"])
        self.assertEqual(compared.returncode, 0)

    def test_contents_are_the_built_files(self):
        root = os.path.join(PACKAGE_DIR, "root")
        shutil.rmtree(root, ignore_errors=True)
        self.assertEqual(run(["dpkg-deb", "-x", self.deb, root]).returncode, 0)
        usr = os.path.join(root, "usr")
        self.assertEqual(gzip.decompress(read(os.path.join(usr, MAN_PAGE))),
                         read(os.path.join(SOURCE, "doc", "kestrin.1")))
        self.assertEqual(read(os.path.join(usr, COPYRIGHT)),
                         read(os.path.join(SOURCE, "doc", "copyright")))
        self.assertEqual(read(os.path.join(usr, DOS_PROGRAM)),
                         read(os.path.join(BUILD, "KESTRIN.COM")))
        shown = run([os.path.join(usr, PROGRAM)]).stdout
        self.assertTrue(shown.startswith(b"Kestrin v."), shown)

    def test_changelog_is_of_this_version(self):
        """The changelog's latest entry is the package's version."""
        with gzip.open(os.path.join(BUILD, "doc", "changelog.gz"), "rt") as changelog:
            first = changelog.readline()
        self.assertEqual(first.split()[:2], ["kestrin", "(%s)" % self.field("Version")])

    def test_lintian_finds_nothing(self):
        """Neither an error nor a warning, as CI runs it. lintian leaves some
        of its temporary files behind, so it gets a directory of its own,
        removed afterwards."""
        if shutil.which("lintian") is None:
            self.skipTest("lintian is not installed")
        temporary = os.path.join(PACKAGE_DIR, "lintian-tmp")
        os.makedirs(temporary)
        self.addCleanup(shutil.rmtree, temporary, ignore_errors=True)
        done = run(["lintian", "--fail-on", "error,warning", self.deb],
                   env=dict(os.environ, TMPDIR=temporary))
        self.assertEqual(done.returncode, 0, (done.stdout + done.stderr).decode())
        self.assertNotRegex(done.stdout.decode(), r"(?m)^[EW]: ")

    def test_dpkg_installs_and_removes_it(self):
        """dpkg itself, into a root of the test's own, with its own database;
        as a normal user under fakeroot (or with --force-not-root), so that
        the package's owners can still be set."""
        root = os.path.join(PACKAGE_DIR, "dpkg-root")
        shutil.rmtree(root, ignore_errors=True)
        for directory in ("info", "updates"):
            os.makedirs(os.path.join(root, "var/lib/dpkg", directory))
        open(os.path.join(root, "var/lib/dpkg/status"), "w").close()
        # The C library is the host's; the test's database knows no package.
        dpkg = ["dpkg", f"--root={root}", "--log=/dev/null", "--force-depends"]
        # dpkg looks for ldconfig and start-stop-daemon in PATH before it
        # does anything, and a normal user's PATH on Debian has no sbin.
        env = dict(os.environ, PATH=dpkg_path(os.environ.get("PATH", "")))
        if os.geteuid() != 0:
            if shutil.which("fakeroot") is not None:
                dpkg = ["fakeroot", *dpkg]
            else:
                dpkg.append("--force-not-root")
        done = run([*dpkg, "-i", self.deb], env=env)
        self.assertEqual(done.returncode, 0, done.stderr)
        listed = run([*dpkg, "-L", "kestrin"], env=env).stdout.decode().split()
        for path in INSTALLED:
            self.assertIn("/usr/" + path, listed)
            self.assertTrue(os.path.isfile(os.path.join(root, "usr", path)), path)
        done = run([*dpkg, "-r", "kestrin"], env=env)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(files_under(os.path.join(root, "usr")), set())


if __name__ == "__main__":
    unittest.main()
