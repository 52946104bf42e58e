"""The drive rules on real kernel objects (loop devices, mounts, swap,
overlayfs, bindfs, fuse2fs), as root; they are skipped otherwise.

The image: a drive that holds the open image is refused, by identity at any
layer of its stack (a loop over a loop over it, a loop partition of it, the
backing file of the file system it lies on, file systems within file
systems), or by its first 4 KiB where a view hides it (overlayfs, bindfs,
also below a loop device at an offset). Data in use: a mounted device, a
device or file that backs a loop device outside the drive's stack (also once
the file's first name is gone and its file system lazily unmounted), swap
space, a file that is a mount's source (fuse2fs, erofs). Each run shows "Disk
write protected" before any write, standard error says why, and every byte of
what is kept is as it was.

One run per drive: a second run on a drive that a first one is writing, or on
which it waits at a prompt, finds it busy ("Drive not ready"), also through a
loop device over the first run's file, and writes it once the first run has
ended.

Bounded: a loop device over a file of a FUSE server that has stopped holds
no run onto another drive up, and Ctrl-C ends a run whose drive lies on that
file system at once."""
import ctypes
import hashlib
import os
import shutil
import signal
import stat
import struct
import subprocess
import time
import unittest

from drive_runs import (ABORTED, DISKETTE, SUCCESS, WRITE_PROTECTED, PipeRun, filler, is_root,
                        run_to_end, side_offset, wait_for)
from harness import (KESTRIN, LOOP_ATTACH_LOCK, PATIENCE, attach_loop, loop_attaching,
                     plain_msa, program_env, scratch_dir)
from test_faults import build_fault_layer

NEEDS_ROOT = "needs root: loop devices, mounts and swap are the kernel's"
IMAGE_HELD = "refused: it holds the image being written"
IMAGE_SEEN = ("refused: it starts as the image being written does, and is that image seen "
              "through another path")
BUSY = b"\r\nDrive not ready while writing track 0, sector 1.\r\nAbort or Retry? (A/R) "


def digest(path):
    with open(path, "rb") as medium:
        return hashlib.sha256(medium.read()).hexdigest()


MS_RDONLY = 1


def run(*command):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE).stdout.decode().strip()


# A holder program: opens the file named by its argument for writing, says so
# with a line, and keeps it open until its standard input ends.
OPEN_FOR_WRITING = ("import os, sys; fd = os.open(sys.argv[1], os.O_RDWR); print(flush=True); "
                    "sys.stdin.read()")


def mount_overlay(test, options, point, cwd=None):
    """overlayfs with options on point, unmounted when test ends; test is
    skipped where overlayfs cannot be mounted."""
    if subprocess.run(["mount", "-t", "overlay", "overlay", "-o", options, point], cwd=cwd,
                      stderr=subprocess.DEVNULL).returncode != 0:
        test.skipTest("overlayfs cannot be mounted here")
    test.addCleanup(subprocess.run, ["umount", "-l", point])


def fuse_servers_known():
    """Whether the kernel names, for a descriptor of /dev/fuse, the FUSE
    file system it serves, as it does for fuse2fs's."""
    for process in filter(str.isdigit, os.listdir("/proc")):
        try:
            for fd in os.listdir(f"/proc/{process}/fd"):
                if os.readlink(f"/proc/{process}/fd/{fd}") == "/dev/fuse":
                    with open(f"/proc/{process}/fdinfo/{fd}") as info:
                        if "fuse_connection:" in info.read():
                            return True
        except OSError:
            continue
    return False


class Stacks(unittest.TestCase):
    """Each case builds its stack in a scratch directory, runs the program
    with the image at one end and the drive at the other, and takes it down."""

    def setUp(self):
        if not is_root():
            self.skipTest(NEEDS_ROOT)
        if shutil.which("losetup") is None or shutil.which("mkfs.ext2") is None:
            self.skipTest("needs losetup and mkfs.ext2")
        scratch = scratch_dir()
        self.addCleanup(scratch.cleanup)
        self.dir = scratch.name
        self.image = plain_msa(last=3)
        # Kept over the fresh set-ups of subtests, whose cleanups run at the end.
        self.bindings = getattr(self, "bindings", {})

    def path(self, name):
        return os.path.join(self.dir, name)

    def loop(self, backing):
        # Another test may take the same free loop device at the same moment.
        for attempt in range(5):
            try:
                device = attach_loop(backing)
                break
            except subprocess.CalledProcessError:
                if attempt == 4:
                    raise
                time.sleep(0.2)
        binding = object()
        self.bindings[device] = binding
        self.addCleanup(self.unbind, device, binding)
        return device

    def unbind(self, device, binding):
        """Unbinds the loop device that binding bound, if it still stands: a
        second time could unbind the one bound under the same name since,
        here or by another test."""
        if self.bindings.get(device) is binding:
            del self.bindings[device]
            subprocess.run(["losetup", "-d", device])

    def detach(self, device):
        if device in self.bindings:
            self.unbind(device, self.bindings[device])

    def mount(self, device, name, *options):
        point = self.path(name)
        os.makedirs(point, exist_ok=True)
        run("mount", *options, device, point)
        self.addCleanup(subprocess.run, ["umount", "-l", point])
        return point

    def ext2_file(self, path, size=DISKETTE):
        """An ext2 file system made in a new file of size at path; the path."""
        with open(path, "wb") as out:
            out.truncate(size)
        run("mkfs.ext2", "-q", "-F", path)
        return path

    def file_system(self, name, size=DISKETTE):
        """An ext2 file system in a file of a diskette's size, mounted
        through a loop device; (backing file, loop device, mount point)."""
        backing = self.ext2_file(self.path(name + ".img"), size)
        device = self.loop(backing)
        return backing, device, self.mount(device, name, "-o", "noatime")

    def mounted_with_o_loop(self):
        """An ext2 file system in fs.img mounted by mount -o loop, whose loop
        device clears itself when the file system goes; (backing file, mount
        point, loop device)."""
        backing = self.ext2_file(self.path("fs.img"))
        with loop_attaching():
            point = self.mount(backing, "fs", "-o", "loop,noatime")
        return backing, point, run("findmnt", "-n", "-o", "SOURCE", point)

    def put_image(self, directory, padded=False):
        path = os.path.join(directory, "game.msa")
        with open(path, "wb") as out:
            out.write(self.image + (bytes(DISKETTE - len(self.image)) if padded else b""))
        run("sync")
        return path

    def settle(self):
        """Lets the kernel's own writes (a mount's superblock, each loop
        device's cache) reach the backing files, one layer a round."""
        for _ in range(3):
            run("sync")

    def assert_refused(self, image, drive, reason, kept):
        """The run on drive stops at "Disk write protected" with reason on
        standard error; every file in kept holds what it held before."""
        self.settle()
        before = {path: digest(path) for path in kept + [image]}
        screen, errors, status = run_to_end([image, "/C"], keys=b"A",
                                            env={"KESTRIN_DRIVE_A": drive})
        self.assertIn(WRITE_PROTECTED + b"A\r\n" + ABORTED, screen)
        self.assertNotIn(SUCCESS, screen)
        self.assertEqual(1, status)
        self.assertIn(f"kestrin: drive A: {drive}: {reason}".encode(), errors)
        self.settle()
        for path, sha in before.items():
            self.assertEqual(sha, digest(path), f"{path} changed")

    def test_the_backing_file_of_a_mounted_file_system(self):
        backing, device, point = self.file_system("fs")
        image = self.put_image(point)
        self.assert_refused(image, backing, IMAGE_HELD, [backing])
        # The image elsewhere: the file is still a mounted file system's.
        self.assert_refused(self.put_image(self.dir), backing, f"in use: backs {device}",
                            [backing])

    def test_a_second_loop_device_over_that_backing_file(self):
        backing, device, point = self.file_system("fs")
        image = self.put_image(point)
        second = self.loop(backing)
        self.assert_refused(image, second, IMAGE_HELD, [backing])
        self.assert_refused(self.put_image(self.dir), second,
                            f"in use: {backing} below it backs {device}", [backing])

    def test_file_systems_within_file_systems(self):
        # A 1.44 MiB file system holds a 720 KiB one, which holds the image.
        outer, outer_device, outer_point = self.file_system("outer", size=2 * DISKETTE)
        inner = self.ext2_file(os.path.join(outer_point, "inner.img"))
        inner_device = self.loop(inner)
        image = self.put_image(self.mount(inner_device, "inner", "-o", "noatime"))
        for drive, device in ((inner, inner_device), (outer, outer_device)):
            with self.subTest(drive=drive):
                self.assert_refused(image, drive, IMAGE_HELD, [outer])

    def test_the_mounted_device_itself(self):
        backing, device, point = self.file_system("fs")
        image = self.put_image(self.dir)
        self.assert_refused(image, device, f"in use: mounted on {point}", [backing])

    def test_a_loop_device_under_a_mounted_one(self):
        backing = self.path("below.img")
        with open(backing, "wb") as out:
            out.truncate(DISKETTE)
        below = self.loop(backing)
        run("mkfs.ext2", "-q", "-F", below)
        above = self.loop(below)
        self.mount(above, "above", "-o", "ro,noatime")
        image = self.put_image(self.dir)
        self.assert_refused(image, below, f"in use: backs {above}", [backing])

    def test_swap_space(self):
        if shutil.which("mkswap") is None or shutil.which("swapon") is None:
            self.skipTest("needs mkswap and swapon")
        backing = self.path("swap.img")
        with open(backing, "wb") as out:
            out.write(bytes(DISKETTE))
        os.chmod(backing, 0o600)
        device = self.loop(backing)
        run("mkswap", device)
        if subprocess.run(["swapon", device], stderr=subprocess.DEVNULL).returncode != 0:
            self.skipTest("swapon is refused here")
        self.addCleanup(subprocess.run, ["swapoff", device])
        image = self.put_image(self.dir)
        self.assert_refused(image, device, "in use: swap space", [backing])

    def test_a_loop_device_of_no_size_over_the_drive_file(self):
        # Bound while the file was empty, the loop device shows none of it
        # (losetup warns that such a device "may be useless or invisible"):
        # nothing of the file is in use, and the run writes it. Once the loop
        # device takes the file's size, the file is in use.
        drive = self.path("drive.img")
        open(drive, "wb").close()
        device = self.loop(drive)
        with open(drive, "r+b") as out:
            out.write(filler())
        image = self.put_image(self.dir)
        screen, errors, status = run_to_end([image, "/C"], env={"KESTRIN_DRIVE_A": drive})
        self.assertTrue(screen.endswith(SUCCESS), screen)
        self.assertEqual(0, status, errors)
        run("losetup", "-c", device)
        self.assert_refused(image, drive, f"in use: backs {device}", [drive])

    def test_a_swap_file(self):
        if shutil.which("mkswap") is None or shutil.which("swapon") is None:
            self.skipTest("needs mkswap and swapon")
        backing = self.path("swap.img")
        with open(backing, "wb") as out:
            out.write(bytes(DISKETTE))
        os.chmod(backing, 0o600)
        run("mkswap", backing)
        if subprocess.run(["swapon", backing], stderr=subprocess.DEVNULL).returncode != 0:
            self.skipTest("swapon on a file is refused here")
        self.addCleanup(subprocess.run, ["swapoff", backing])
        image = self.put_image(self.dir)
        self.assert_refused(image, backing, "in use: swap space", [backing])

    def test_the_image_through_overlayfs(self):
        os.makedirs(self.path("lower"))
        lower = self.put_image(self.path("lower"), padded=True)
        merged = self.overlay(self.path("lower"))
        self.assert_refused(os.path.join(merged, "game.msa"), lower, IMAGE_SEEN, [lower])

    def test_the_image_through_fuse(self):
        os.makedirs(self.path("under"))
        under = self.put_image(self.path("under"), padded=True)
        view = self.fuse_view(self.path("under"))
        self.assert_refused(os.path.join(view, "game.msa"), under, IMAGE_SEEN, [under])

    def overlay(self, lower):
        """overlayfs over the directory lower; its merged view."""
        for name in ("upper", "work", "merged"):
            os.makedirs(self.path(name))
        options = f"lowerdir={lower},upperdir={self.path('upper')},workdir={self.path('work')}"
        mount_overlay(self, options, self.path("merged"))
        return self.path("merged")

    def fuse_view(self, under):
        """bindfs's FUSE view of the directory under."""
        if shutil.which("bindfs") is None or not os.path.exists("/dev/fuse"):
            self.skipTest("needs bindfs and /dev/fuse")
        os.makedirs(self.path("view"))
        run("bindfs", under, self.path("view"))
        self.addCleanup(subprocess.run, ["fusermount", "-u", "-z", self.path("view")])
        return self.path("view")

    def test_the_file_of_a_file_system_mounted_through_fuse(self):
        # fuse2fs reads the file itself, read-only: no loop device, no
        # lock, no write open; mountinfo names the file as the source.
        if shutil.which("fuse2fs") is None or not os.path.exists("/dev/fuse"):
            self.skipTest("needs fuse2fs and /dev/fuse")
        backing = self.ext2_file(self.path("fs.img"))
        point = self.path("fs")
        os.makedirs(point)
        run("fuse2fs", backing, point, "-o", "ro")
        self.addCleanup(subprocess.run, ["fusermount", "-u", "-z", point])
        self.assert_refused(self.put_image(self.dir), backing, f"in use: mounted on {point}",
                            [backing])

    def test_a_loop_device_over_a_loop_device_over_the_image(self):
        image = self.put_image(self.dir, padded=True)
        self.assert_refused(image, self.loop(self.loop(image)), IMAGE_HELD, [])

    def test_a_loop_device_over_the_image_through_fuse(self):
        os.makedirs(self.path("under"))
        under = self.put_image(self.path("under"), padded=True)
        view = self.fuse_view(self.path("under"))
        self.assert_refused(under, self.loop(os.path.join(view, "game.msa")), IMAGE_SEEN, [])

    def test_a_partition_of_a_loop_device_over_a_file_that_backs_a_mounted_one(self):
        # Partition 1 of a disk file is mounted through a loop device of its
        # own (an offset into the file); the drive is partition 1 of a loop
        # device over the whole disk file.
        if shutil.which("partx") is None:
            self.skipTest("needs partx")
        disk = self.path("disk.img")
        table = struct.pack("<8xII", 2048, DISKETTE // 512)
        with open(disk, "wb") as out:
            out.truncate(2048 * 512 + DISKETTE)
            out.seek(446)
            out.write(bytes([0, 0, 0, 0, 0x83, 0, 0, 0]) + table[8:])
            out.seek(510)
            out.write(b"\x55\xaa")
        whole = self.loop(disk)
        if subprocess.run(["partx", "-a", whole], stderr=subprocess.DEVNULL).returncode != 0:
            self.skipTest("partx cannot add partitions here")
        self.addCleanup(subprocess.run, ["partx", "-d", whole])
        partition = self.partition_node(whole)
        mounted = attach_loop("-o", str(2048 * 512), disk)
        self.addCleanup(subprocess.run, ["losetup", "-d", mounted])
        run("mkfs.ext2", "-q", "-F", mounted)
        self.mount(mounted, "fs", "-o", "noatime")
        self.assert_refused(self.put_image(self.dir), partition,
                            f"in use: {disk} below it backs {mounted}", [disk])

    def test_a_file_mounted_with_o_loop_under_another_name_of_it(self):
        # mount -o loop binds a loop device that clears itself when the file
        # system goes; the file's first name is gone, another link remains.
        backing, point, device = self.mounted_with_o_loop()
        image = self.put_image(point)
        link = self.path("link.img")
        os.link(backing, link)
        os.unlink(backing)
        self.assert_refused(image, link, IMAGE_HELD, [link])
        self.assert_refused(self.put_image(self.dir), link, f"in use: backs {device}", [link])


    def partition_node(self, device, number=1):
        """A node in the scratch directory for partition number of the loop
        device (no udev here makes one under /dev); its path."""
        name = os.path.basename(device)
        sysfs = f"/sys/block/{name}/{name}p{number}/dev"
        for _ in range(100):
            if os.path.exists(sysfs):
                break
            time.sleep(0.05)
        with open(sysfs) as text:
            device_major, device_minor = map(int, text.read().split(":"))
        node = self.path(f"{name}p{number}")
        os.mknod(node, 0o600 | stat.S_IFBLK, os.makedev(device_major, device_minor))
        return node

    def test_a_partition_of_a_loop_device_over_the_image(self):
        # The image itself, made a disk of one partition by the kernel's
        # partition table of a loop device (addpart), not by its bytes.
        if shutil.which("addpart") is None:
            self.skipTest("needs addpart")
        image = self.path("part.msa")
        with open(image, "wb") as out:
            out.write(self.image)
            out.truncate(1 << 20)
        device = attach_loop("-P", image)
        self.addCleanup(subprocess.run, ["losetup", "-d", device])
        run("addpart", device, "1", "1", "1440")
        self.assert_refused(image, self.partition_node(device), IMAGE_HELD, [image])

    def assert_offset_loop_over_view_refused(self, view_of):
        """A loop device at an offset into the image seen through a view
        (device and inode of the view's own): the view's file starts as the
        image does."""
        os.makedirs(self.path("under"))
        image = os.path.join(self.path("under"), "game.msa")
        with open(image, "wb") as out:
            out.write(self.image)
            out.truncate(4096 + DISKETTE)
        shown = os.path.join(view_of(self.path("under")), "game.msa")
        device = attach_loop("-o", "4096", shown)
        self.addCleanup(subprocess.run, ["losetup", "-d", device])
        self.assert_refused(image, device, IMAGE_SEEN, [image])

    def test_a_loop_device_at_an_offset_into_a_bindfs_view_of_the_image(self):
        self.assert_offset_loop_over_view_refused(self.fuse_view)

    def test_a_loop_device_at_an_offset_into_an_overlayfs_view_of_the_image(self):
        self.assert_offset_loop_over_view_refused(self.overlay)

    def test_an_erofs_file_system_mounted_from_the_drive_file(self):
        # No loop device: mountinfo names the file as the mount's source.
        if shutil.which("mkfs.erofs") is None:
            self.skipTest("needs mkfs.erofs")
        os.makedirs(self.path("content"))
        backing = self.path("fs.erofs")
        run("mkfs.erofs", backing, self.path("content"))
        with open(backing, "r+b") as out:
            out.truncate(DISKETTE)
        point = self.path("fs")
        os.makedirs(point)
        # mount(8) would put a loop device between; the kernel's own mount
        # takes the file itself, where erofs may stand on a file (6.12 on).
        libc = ctypes.CDLL(None, use_errno=True)
        if libc.mount(backing.encode(), point.encode(), b"erofs", MS_RDONLY, None) != 0:
            self.skipTest("erofs cannot be mounted from a file here: "
                          + os.strerror(ctypes.get_errno()))
        self.addCleanup(subprocess.run, ["umount", "-l", point])
        self.assert_refused(self.put_image(self.dir), backing, f"in use: mounted on {point}",
                            [backing])

    def test_a_lazily_unmounted_loop_device_whose_file_s_first_name_is_gone(self):
        # The file system lives on after umount -l while a file of it is
        # open, and so does its loop device; mountinfo lists neither, and
        # the loop device's name for its file ends " (deleted)".
        backing, point, device = self.mounted_with_o_loop()
        kept = open(os.path.join(point, "kept"), "w")
        self.addCleanup(kept.close)
        run("umount", "-l", point)
        link = self.path("link.img")
        os.link(backing, link)
        os.unlink(backing)
        self.assert_refused(self.put_image(self.dir), link, f"in use: backs {device}", [link])


class MsaImageAsDrive(unittest.TestCase):
    """A drive file whose first 4 KiB are the open image's is the image itself,
    as far as anyone can tell (device and inode differ through a stacked file
    system); no diskette begins with an MSA file's header and first track.
    Needs no root."""

    IMAGE = plain_msa(last=3)

    def run_onto(self, diskette, keys=b""):
        """Runs GAME.MSA onto a drive file that holds diskette; returns
        (screen, standard error, status, the drive's path)."""
        scratch = scratch_dir()
        self.addCleanup(scratch.cleanup)
        drive = os.path.join(scratch.name, "drive.img")
        with open(drive, "wb") as out:
            out.write(diskette)
        with open(os.path.join(scratch.name, "GAME.MSA"), "wb") as out:
            out.write(self.IMAGE)
        return (*run_to_end(["GAME", "/C"], keys=keys, cwd=scratch.name,
                            env={"KESTRIN_DRIVE_A": drive}), drive)

    def test_a_copy_of_the_image_is_refused_and_kept(self):
        copy = self.IMAGE + bytes(DISKETTE - len(self.IMAGE))
        screen, errors, status, drive = self.run_onto(copy, keys=b"A")
        self.assertIn(WRITE_PROTECTED + b"A\r\n" + ABORTED, screen)
        self.assertEqual(1, status)
        self.assertIn(IMAGE_SEEN.encode(), errors)
        with open(drive, "rb") as medium:
            self.assertTrue(medium.read() == copy)

    def test_a_diskette_that_starts_as_an_msa_file_does_is_written(self):
        # An earlier run may have written sector data that begins 0E 0F; only
        # the open image's own first 4 KiB make a drive the image.
        screen, errors, status, _ = self.run_onto(b"\x0e\x0f" + filler()[2:])
        self.assertTrue(screen.endswith(SUCCESS), screen)
        self.assertEqual(0, status, errors)


class OneRunPerDrive(unittest.TestCase):
    """The first run is held in the middle of its write of track 1 by the
    tests' fault layer; a second run on the same drive meets a busy drive,
    "Drive not ready" with Abort or Retry, until the first has ended. Its
    Retry then writes the whole of its own image."""

    @classmethod
    def setUpClass(cls):
        cls.layer_dir = scratch_dir()
        cls.layer = build_fault_layer(cls.layer_dir.name)
        if cls.layer is None:
            raise unittest.SkipTest("no C++ compiler for the fault layer")

    @classmethod
    def tearDownClass(cls):
        cls.layer_dir.cleanup()

    def setUp(self):
        scratch = scratch_dir()
        self.addCleanup(scratch.cleanup)
        self.dir = scratch.name
        self.first = plain_msa(last=3)
        # The same geometry, other bytes: which run wrote a side shows.
        self.second = bytearray(plain_msa(last=3))
        for at in range(12, len(self.second)):
            if (at - 10) % (2 + 9 * 512) >= 2:
                self.second[at] ^= 0xA5
        for name, data in (("FIRST.MSA", self.first), ("SECOND.MSA", bytes(self.second))):
            with open(os.path.join(self.dir, name), "wb") as out:
                out.write(data)

    def sides(self, image):
        length = 9 * 512
        return b"".join(image[12 + n * (2 + length):12 + n * (2 + length) + length]
                        for n in range(8))

    def blank_drive(self, path=None):
        """A diskette's bytes before a run, in path (drive.img in the scratch
        directory by default); its path."""
        path = path or os.path.join(self.dir, "drive.img")
        with open(path, "wb") as out:
            out.write(filler())
        return path

    def bound_loop(self, backing):
        """A loop device over backing, unbound when the test ends."""
        device = attach_loop(backing)
        self.addCleanup(subprocess.run, ["losetup", "-d", device])
        return device

    def check(self, drive, other_name=None):
        """other_name, when given, makes the second run's name for the
        drive once the first run has taken it."""
        stalled, resume = os.path.join(self.dir, "stalled"), os.path.join(self.dir, "resume")
        first_env = {"KESTRIN_DRIVE_A": drive, "LD_PRELOAD": self.layer,
                     "KESTRIN_FAULT_STALL_AT": str(side_offset(1, 0)),
                     "KESTRIN_FAULT_STALLED": stalled, "KESTRIN_FAULT_RESUME": resume}
        with PipeRun(["FIRST", "/C"], cwd=self.dir, env=first_env) as first:
            wait_for(stalled)
            second_drive = other_name() if other_name else drive
            with PipeRun(["SECOND", "/C"], cwd=self.dir,
                         env={"KESTRIN_DRIVE_A": second_drive}) as second:
                second.read_until(BUSY)
                second.send(b"R")
                second.read_until(BUSY + b"R\r\n" + BUSY)
                open(resume, "w").close()
                self.assertEqual(0, first.wait())
                self.assertTrue(first.output.endswith(SUCCESS))
                second.send(b"R")
                self.assertEqual(0, second.wait())
                self.assertTrue(second.output.endswith(SUCCESS), second.output)
                self.assertIn(f"kestrin: drive A: {second_drive}: busy: another program is "
                              f"using it".encode(), second.errors)
        with open(drive, "rb") as medium:
            written = medium.read(8 * 9 * 512)
        self.assertTrue(written == self.sides(bytes(self.second)),
                        "the diskette does not hold the later run's image")

    def test_a_file_drive(self):
        self.check(self.blank_drive())

    def check_at_prompt(self, drive, other_name):
        """The first run's write of track 1 fails until a mark goes, and it
        waits at its prompt with no descriptor of the drive open, holding the
        drive's lock alone; the second run, on other_name(), is busy until the
        first one has ended."""
        failing = os.path.join(self.dir, "failing")
        open(failing, "w").close()
        first_env = {"KESTRIN_DRIVE_A": drive, "LD_PRELOAD": self.layer,
                     "KESTRIN_FAULT_FROM": str(side_offset(1, 0)),
                     "KESTRIN_FAULT_WHILE": failing}
        with PipeRun(["FIRST", "/C"], cwd=self.dir, env=first_env) as first:
            first.read_until(b"Abort, Retry or Ignore? (A/R/I) ")
            second_drive = other_name()
            with PipeRun(["SECOND", "/C"], cwd=self.dir,
                         env={"KESTRIN_DRIVE_A": second_drive}) as second:
                second.read_until(BUSY)
                os.unlink(failing)
                first.send(b"R")
                self.assertEqual(0, first.wait())
                self.assertTrue(first.output.endswith(SUCCESS), first.output)
                second.send(b"R")
                self.assertEqual(0, second.wait())
                self.assertTrue(second.output.endswith(SUCCESS), second.output)
                self.assertIn(f"kestrin: drive A: {second_drive}: busy: another program is "
                              f"using it".encode(), second.errors)
        with open(drive, "rb") as medium:
            written = medium.read(8 * 9 * 512)
        self.assertTrue(written == self.sides(bytes(self.second)),
                        "the diskette does not hold the later run's image")

    def test_a_file_drive_waiting_at_a_prompt_and_a_loop_device_over_it(self):
        if not is_root():
            self.skipTest(NEEDS_ROOT)
        drive = self.blank_drive()
        self.check_at_prompt(drive, lambda: self.bound_loop(drive))

    def test_a_file_drive_waiting_at_a_prompt(self):
        drive = self.blank_drive()
        self.check_at_prompt(drive, lambda: drive)

    def test_a_file_drive_and_a_loop_device_over_it(self):
        # The loop device is bound once the first run has the file.
        if not is_root():
            self.skipTest(NEEDS_ROOT)
        drive = self.blank_drive()
        self.check(drive, lambda: self.bound_loop(drive))

    def test_a_block_device(self):
        if not is_root():
            self.skipTest(NEEDS_ROOT)
        self.check(self.bound_loop(self.blank_drive()))



class StalledFileSystem(unittest.TestCase):
    """A FUSE server that has stopped answering (bindfs, stopped with
    SIGSTOP) under a loop device that has nothing to do with the run: the
    run onto a blank file never asks that loop device, and ends as it would
    without it. A drive on that file system itself blocks the run, and Ctrl-C
    still ends it at once."""

    def setUp(self):
        if not is_root():
            self.skipTest(NEEDS_ROOT)
        if shutil.which("bindfs") is None or not os.path.exists("/dev/fuse"):
            self.skipTest("needs bindfs and /dev/fuse")
        scratch = scratch_dir()
        self.addCleanup(scratch.cleanup)
        self.dir = scratch.name
        under, self.view = os.path.join(self.dir, "under"), os.path.join(self.dir, "view")
        os.makedirs(under)
        os.makedirs(self.view)
        with open(os.path.join(under, "other.img"), "wb") as out:
            out.truncate(DISKETTE)
        server = subprocess.Popen(["bindfs", "-f", under, self.view])
        self.addCleanup(server.wait)
        self.addCleanup(subprocess.run, ["fusermount", "-u", "-z", self.view])
        deadline = time.monotonic() + PATIENCE
        while not os.path.ismount(self.view):
            if time.monotonic() > deadline or server.poll() is not None:
                self.fail("bindfs did not mount its view")
            time.sleep(0.05)
        loop = attach_loop(os.path.join(self.view, "other.img"))
        self.addCleanup(subprocess.run, ["losetup", "-d", loop])
        os.kill(server.pid, signal.SIGSTOP)
        self.addCleanup(os.kill, server.pid, signal.SIGCONT)
        with open(os.path.join(self.dir, "GAME.MSA"), "wb") as out:
            out.write(plain_msa(last=3))

    def test_a_run_onto_a_blank_file_is_not_held_up(self):
        drive = os.path.join(self.dir, "drive.img")
        with open(drive, "wb") as out:
            out.write(filler())
        screen, errors, status = run_to_end(["GAME", "/C"], cwd=self.dir,
                                            env={"KESTRIN_DRIVE_A": drive})
        self.assertTrue(screen.endswith(SUCCESS), screen)
        self.assertEqual(0, status, errors)

    def test_ctrl_c_ends_a_run_whose_drive_lies_on_it(self):
        drive = os.path.join(self.view, "drive.img")
        with PipeRun(["GAME", "/C"], cwd=self.dir, env={"KESTRIN_DRIVE_A": drive}) as run:
            # The first look at the drive, after the summary, waits on the
            # stopped server.
            run.read_until(b"Extract to drive  A:\r\n\r\n")
            time.sleep(0.5)
            self.assertIsNone(run.process.poll(), "the run did not wait on the stopped server")
            sent = time.monotonic()
            run.process.send_signal(signal.SIGINT)
            status = run.wait()
            took = time.monotonic() - sent
        self.assertEqual(255, status)
        self.assertTrue(run.output.endswith(b"^C\r\n"), run.output)
        # 0.5 s on an idle machine; a busy one is given more.
        self.assertLess(took, 3.0)


if __name__ == "__main__":
    unittest.main()
