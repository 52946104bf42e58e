"""A drive whose medium holds data in use is write protected, whatever lies
between it and that data: a file behind a mounted loop device (also under
another link once its first name is gone), a second loop device over that
file or a partition of one, file systems within file systems, the image itself
through overlayfs or FUSE (also as a loop device), a file system's backing
file below the overlayfs or FUSE view its loop device was bound through, a
loop device over a loop device over the image, a mounted device, a loop
device under another, swap space on a device or in a file. Each run shows
"Disk write protected" before any write, standard error names what holds the
medium, and afterwards every byte of the image and of the file system's
backing file is as it was.

And one run at a time per drive: a second run on a drive that a first one is
writing finds it not ready, and writes it once the first run has ended; so
does a run on a file that another program has open for writing (a file system
mounted from it through FUSE, say), by the drive's name or by another that an
overlayfs or bindfs view gives it.

The stacks need root (loop devices, mounts); they are skipped otherwise."""
import hashlib
import os
import shutil
import stat
import struct
import subprocess
import time
import unittest

from drive_runs import (ABORTED, DISKETTE, SUCCESS, WRITE_PROTECTED, PipeRun, filler, is_root,
                        run_to_end, side_offset, wait_for)
from harness import (KESTRIN, LOOP_ATTACH_LOCK, attach_loop, loop_attaching, plain_msa,
                     program_env, scratch_dir)
from test_faults import build_fault_layer

NEEDS_ROOT = "needs root: loop devices, mounts and swap are the kernel's"
BACKS = "in use: backs {device}"
LOOP_OVER_BACKING = "in use: it is a loop over what also backs {device}"
READ_THROUGH = "in use: read by {device} through another path"
BUSY = b"\r\nDrive not ready while writing track 0, sector 1.\r\nAbort or Retry? (A/R) "


def digest(path):
    with open(path, "rb") as medium:
        return hashlib.sha256(medium.read()).hexdigest()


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

    def file_system(self, name, size=DISKETTE):
        """An ext2 file system in a file of a diskette's size, mounted
        through a loop device; (backing file, loop device, mount point)."""
        backing = self.path(name + ".img")
        with open(backing, "wb") as out:
            out.truncate(size)
        run("mkfs.ext2", "-q", "-F", backing)
        device = self.loop(backing)
        return backing, device, self.mount(device, name, "-o", "noatime")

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
        self.assert_refused(image, backing, f"in use: backs {device}", [backing])

    def test_a_second_loop_device_over_that_backing_file(self):
        backing, device, point = self.file_system("fs")
        image = self.put_image(point)
        second = self.loop(backing)
        self.assert_refused(image, second, f"in use: it is a loop over what also backs {device}",
                            [backing])

    def test_file_systems_within_file_systems(self):
        # A 1.44 MiB file system holds a 720 KiB one, which holds the image.
        outer, outer_device, outer_point = self.file_system("outer", size=2 * DISKETTE)
        inner = os.path.join(outer_point, "inner.img")
        with open(inner, "wb") as out:
            out.truncate(DISKETTE)
        run("mkfs.ext2", "-q", "-F", inner)
        inner_device = self.loop(inner)
        image = self.put_image(self.mount(inner_device, "inner", "-o", "noatime"))
        for drive, device in ((inner, inner_device), (outer, outer_device)):
            with self.subTest(drive=drive):
                self.assert_refused(image, drive, f"in use: backs {device}", [outer])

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
        self.assert_refused(os.path.join(merged, "game.msa"), lower,
                            "in use: it starts as an MSA image does", [lower])

    def test_the_image_through_fuse(self):
        os.makedirs(self.path("under"))
        under = self.put_image(self.path("under"), padded=True)
        view = self.fuse_view(self.path("under"))
        self.assert_refused(os.path.join(view, "game.msa"), under,
                            "in use: it starts as an MSA image does", [under])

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

    def assert_backing_below_refused(self, stack, below, reason, loop_reason):
        """The loop device is bound by the file's name in the stacked view;
        the drive is the file below the view, and then a loop device over it.
        reason and loop_reason name the loop device as {device}. (A 1.44 MiB
        one: a run on a drive of 720 KiB elsewhere in the suite never meets
        this loop device.)"""
        os.makedirs(self.path("under"))
        backing = os.path.join(self.path("under"), "fs.img")
        with open(backing, "wb") as out:
            out.truncate(2 * DISKETTE)
        run("mkfs.ext2", "-q", "-F", backing)
        device = self.loop(os.path.join(stack(self.path("under")), "fs.img"))
        image = self.put_image(self.mount(device, "fs", "-o", "noatime"))
        drive = os.path.join(self.path(below), "fs.img")
        self.assert_refused(image, drive, reason.format(device=device), [drive])
        # And through a loop device of its own over that file.
        self.assert_refused(image, self.loop(drive), loop_reason.format(device=device), [drive])

    def test_a_backing_file_bound_through_overlayfs(self):
        # overlayfs copies the file up to its upper layer as the loop device
        # opens it for writing.
        self.assert_backing_below_refused(self.overlay, "upper", BACKS, LOOP_OVER_BACKING)

    def test_a_backing_file_bound_through_fuse(self):
        self.assert_backing_below_refused(self.fuse_view, "under", BACKS, LOOP_OVER_BACKING)

    def test_a_loop_device_through_a_view_over_a_mounted_file_system_s_backing_file(self):
        # The file system's loop device is bound to the file itself; the
        # drive is a loop device bound through an overlayfs or bindfs view of
        # it. (1.44 MiB, as above.)
        for stack in ("overlayfs", "bindfs"):
            with self.subTest(stack=stack):
                self.setUp()
                if stack == "overlayfs":
                    os.makedirs(self.path("lower"))
                    shown = os.path.join(self.overlay(self.path("lower")), "fs.img")
                    below = os.path.join(self.path("upper"), "fs.img")
                else:
                    os.makedirs(self.path("under"))
                    below = os.path.join(self.path("under"), "fs.img")
                    shown = os.path.join(self.fuse_view(self.path("under")), "fs.img")
                with open(shown, "wb") as out:
                    out.truncate(2 * DISKETTE)
                run("mkfs.ext2", "-q", "-F", below)
                device = self.loop(below)
                image = self.put_image(self.mount(device, "fs", "-o", "noatime"))
                self.assert_refused(image, self.loop(shown),
                                    LOOP_OVER_BACKING.format(device=device), [below])

    def test_a_backing_file_bound_through_fuse_whose_source_is_hidden(self):
        # The drive is named through a bind mount of the FUSE view's source,
        # which is then covered: the mount table no longer leads to the file,
        # and only its bytes, read through the loop device, tell.
        def hidden_source_view(under):
            view = self.fuse_view(under)
            self.mount(under, "alias", "--bind")
            run("mount", "-t", "tmpfs", "tmpfs", under)
            self.addCleanup(subprocess.run, ["umount", "-l", under])
            return view

        self.assert_backing_below_refused(hidden_source_view, "alias", READ_THROUGH,
                                          READ_THROUGH)

    def test_a_backing_file_bound_through_an_overlayfs_view_since_unmounted(self):
        # The view is unmounted lazily once the file system is mounted; the
        # loop device keeps its file, and the view, alive, but no mount table
        # lists the view any more.
        os.makedirs(self.path("lower"))
        shown = os.path.join(self.overlay(self.path("lower")), "fs.img")
        with open(shown, "wb") as out:
            out.truncate(2 * DISKETTE)
        run("mkfs.ext2", "-q", "-F", shown)
        device = self.loop(shown)
        image = self.put_image(self.mount(device, "fs", "-o", "noatime"))
        run("umount", "-l", self.path("merged"))
        backing = os.path.join(self.path("upper"), "fs.img")
        self.assert_refused(image, backing, READ_THROUGH.format(device=device), [backing])

    def test_a_backing_file_bound_through_overlayfs_in_another_mount_namespace(self):
        # The overlayfs view, the loop device bound through it and the file
        # system on that are mounted in a namespace of their own; the drive
        # is the file in the view's upper layer.
        if shutil.which("unshare") is None:
            self.skipTest("needs unshare")
        for name in ("lower", "upper", "work", "merged", "fs"):
            os.makedirs(self.path(name))
        backing = os.path.join(self.path("upper"), "fs.img")
        with open(backing, "wb") as out:
            out.truncate(2 * DISKETTE)
        run("mkfs.ext2", "-q", "-F", backing)
        options = (f"lowerdir={self.path('lower')},upperdir={self.path('upper')},"
                   f"workdir={self.path('work')}")
        script = ('mount -t overlay overlay -o "$1" "$2" &&'
                  ' device=$(flock "$4" losetup -f --show "$2/fs.img")'
                  ' && { mount -o noatime "$device" "$3"; echo "$device"; read line; umount "$3";'
                  ' losetup -d "$device"; }')
        holder = subprocess.Popen(["unshare", "--mount", "--propagation", "private", "sh", "-c",
                                   script, "sh", options, self.path("merged"), self.path("fs"),
                                   LOOP_ATTACH_LOCK],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE)

        def release():
            holder.stdin.close()
            holder.wait()
        self.addCleanup(release)
        device = holder.stdout.readline().decode().strip()
        if not device:
            self.skipTest("overlayfs cannot be mounted here")
        with open(f"/proc/{holder.pid}/mountinfo") as theirs, open("/proc/self/mountinfo") as ours:
            self.assertNotIn(f" {self.path('fs')} ", ours.read())
            self.assertIn(f" {self.path('fs')} ", theirs.read())
        self.assert_refused(self.put_image(self.dir), backing, READ_THROUGH.format(device=device),
                            [backing])

    def assert_loop_backing_refused(self, stack, below):
        """A loop device, held by nothing, stands on a file through the
        stacked view; the drive is the file below the view, and then the
        file in the view over a loop device bound to the file below."""
        os.makedirs(self.path("under"))
        under = os.path.join(self.path("under"), "drive.img")
        with open(under, "wb") as out:
            out.write(filler())
        shown = os.path.join(stack(self.path("under")), "drive.img")
        image = self.put_image(self.dir)
        device = self.loop(shown)
        drive = os.path.join(self.path(below), "drive.img")
        self.assert_refused(image, drive, f"in use: backs {device}", [drive])
        self.detach(device)
        device = self.loop(drive)
        self.assert_refused(image, shown, f"in use: backs {device}", [drive])

    def test_a_loop_device_over_a_file_through_overlayfs(self):
        # The loop device's opening copies the file up to the upper layer.
        self.assert_loop_backing_refused(self.overlay, "upper")

    def test_a_loop_device_over_a_file_through_fuse(self):
        self.assert_loop_backing_refused(self.fuse_view, "under")

    def test_the_file_of_a_file_system_mounted_through_fuse(self):
        # fuse2fs reads and writes the file itself: no loop device, no lock;
        # it has the file open for writing, so the drive is busy.
        if shutil.which("fuse2fs") is None or not os.path.exists("/dev/fuse"):
            self.skipTest("needs fuse2fs and /dev/fuse")
        backing = self.path("fs.img")
        with open(backing, "wb") as out:
            out.truncate(DISKETTE)
        run("mkfs.ext2", "-q", "-F", backing)
        point = self.path("fs")
        os.makedirs(point)
        run("fuse2fs", backing, point, "-o", "rw,fakeroot")
        self.addCleanup(subprocess.run, ["fusermount", "-u", "-z", point])
        image = self.put_image(point)
        self.settle()
        before = digest(backing)
        screen, errors, status = run_to_end([image, "/C"], keys=b"A",
                                            env={"KESTRIN_DRIVE_A": backing})
        self.assertIn(BUSY + b"A\r\n" + ABORTED, screen)
        self.assertEqual(1, status)
        self.assertIn(f"kestrin: drive A: {backing}: busy: another program is using it".encode(),
                      errors)
        self.settle()
        self.assertEqual(before, digest(backing))

    def assert_busy(self, image, drive, kept):
        """The run on drive stops at "Drive not ready", another program
        named on standard error; every file in kept holds what it held."""
        self.settle()
        before = {path: digest(path) for path in kept}
        screen, errors, status = run_to_end([image, "/C"], keys=b"A",
                                            env={"KESTRIN_DRIVE_A": drive})
        self.assertIn(BUSY + b"A\r\n" + ABORTED, screen)
        self.assertNotIn(SUCCESS, screen)
        self.assertEqual(1, status)
        self.assertIn(f"kestrin: drive A: {drive}: busy: another program is using it".encode(),
                      errors)
        self.settle()
        for path, sha in before.items():
            self.assertEqual(sha, digest(path), f"{path} changed")

    def test_the_file_of_a_fuse_file_system_named_through_another_view_of_it(self):
        # fuse2fs has the file open for writing by one name, and the drive
        # names it by another: overlayfs's merged view and its upper layer,
        # either way round, bindfs's view of the file's directory, or a loop
        # device over the merged view's file. The image lies on fuse2fs's
        # file system.
        if shutil.which("fuse2fs") is None or not os.path.exists("/dev/fuse"):
            self.skipTest("needs fuse2fs and /dev/fuse")
        # bindfs names a source directory whose name holds a blank nowhere.
        for case in ("merged view", "upper layer", "bindfs view", "bindfs view of a blank's",
                     "loop device"):
            with self.subTest(drive=case):
                self.setUp()
                if case.startswith("bindfs view"):
                    under = self.path("under dir" if "blank" in case else "under")
                    os.makedirs(under)
                    below = os.path.join(under, "fs.img")
                    above = os.path.join(self.fuse_view(under), "fs.img")
                else:
                    os.makedirs(self.path("lower"))
                    above = os.path.join(self.overlay(self.path("lower")), "fs.img")
                    below = os.path.join(self.path("upper"), "fs.img")
                # Made through the view, so that an overlayfs one keeps it in its upper layer.
                with open(above, "wb") as out:
                    out.truncate(DISKETTE)
                run("mkfs.ext2", "-q", "-F", above)
                mounted, drive = (above, below) if case == "upper layer" else (below, above)
                point = self.path("fs")
                os.makedirs(point)
                run("fuse2fs", mounted, point, "-o", "rw,fakeroot")
                self.addCleanup(subprocess.run, ["fusermount", "-u", "-z", point])
                if case.startswith("bindfs view") and not fuse_servers_known():
                    self.skipTest("the kernel does not tell which process serves a FUSE view")
                if case == "loop device":
                    drive = self.loop(above)
                self.assert_busy(self.put_image(point), drive, [below])

    def test_a_loop_device_over_a_loop_device_over_the_image(self):
        image = self.put_image(self.dir, padded=True)
        self.assert_refused(image, self.loop(self.loop(image)),
                            "refused: it holds the image being written", [])

    def test_a_loop_device_over_the_image_through_fuse(self):
        os.makedirs(self.path("under"))
        under = self.put_image(self.path("under"), padded=True)
        view = self.fuse_view(self.path("under"))
        self.assert_refused(under, self.loop(os.path.join(view, "game.msa")),
                            "in use: it starts as an MSA image does", [])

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
        name = os.path.basename(whole)
        with open(f"/sys/block/{name}/{name}p1/dev") as number:
            device_major, device_minor = map(int, number.read().split(":"))
        partition = self.path("p1")
        os.mknod(partition, 0o600 | stat.S_IFBLK, os.makedev(device_major, device_minor))
        mounted = attach_loop("-o", str(2048 * 512), disk)
        self.addCleanup(subprocess.run, ["losetup", "-d", mounted])
        run("mkfs.ext2", "-q", "-F", mounted)
        image = self.put_image(self.mount(mounted, "fs", "-o", "noatime"))
        self.assert_refused(image, partition,
                            f"in use: it is a loop over what also backs {mounted}", [disk])

    def test_a_file_mounted_with_o_loop_under_another_name_of_it(self):
        # mount -o loop binds a loop device that clears itself when the file
        # system goes; the file's first name is gone, another link remains.
        backing = self.path("fs.img")
        with open(backing, "wb") as out:
            out.truncate(DISKETTE)
        run("mkfs.ext2", "-q", "-F", backing)
        with loop_attaching():
            point = self.mount(backing, "fs", "-o", "loop,noatime")
        image = self.put_image(point)
        device = run("findmnt", "-n", "-o", "SOURCE", point)
        link = self.path("link.img")
        os.link(backing, link)
        os.unlink(backing)
        self.assert_refused(image, link, f"in use: backs {device}", [link])


class MsaImageAsDrive(unittest.TestCase):
    """A drive file that begins as an MSA image does is the image itself, as
    far as anyone can tell (device and inode differ through a stacked file
    system); no diskette image begins so. Needs no root."""

    def test_a_copy_of_the_image_is_refused_and_kept(self):
        scratch = scratch_dir()
        self.addCleanup(scratch.cleanup)
        image = plain_msa(last=3)
        drive = os.path.join(scratch.name, "drive.img")
        with open(drive, "wb") as out:
            out.write(image + bytes(DISKETTE - len(image)))
        with open(os.path.join(scratch.name, "GAME.MSA"), "wb") as out:
            out.write(image)
        screen, errors, status = run_to_end(["GAME", "/C"], keys=b"A", cwd=scratch.name,
                                            env={"KESTRIN_DRIVE_A": drive})
        self.assertIn(WRITE_PROTECTED + b"A\r\n" + ABORTED, screen)
        self.assertEqual(1, status)
        self.assertIn(b"in use: it starts as an MSA image does", errors)
        with open(drive, "rb") as medium:
            self.assertTrue(medium.read() == image + bytes(DISKETTE - len(image)))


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

    def opened_for_writing(self, path):
        """path held open for writing here, as another program would; what
        closes it."""
        writer = os.open(path, os.O_RDWR)
        self.addCleanup(lambda: writer is None or os.close(writer))

        def release():
            nonlocal writer
            os.close(writer)
            writer = None
        return release

    def holder(self, command):
        """A program that opens what it writes and says so with a line:
        (its process, that line, what makes it close and end)."""
        holder = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.addCleanup(holder.kill)
        line = holder.stdout.readline()

        def release():
            holder.stdin.close()
            holder.wait()
        return holder, line, release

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

    def check_written_elsewhere(self, drive, backing, hold=None):
        """Another program, which takes no lock, has drive open for writing:
        the drive is busy while it does, and Retry once it has closed it
        writes. backing is the file that holds the drive's bytes; hold, when
        given, opens drive elsewhere and returns what closes it."""
        release = (hold or self.opened_for_writing)(drive)
        with PipeRun(["FIRST", "/C"], cwd=self.dir, env={"KESTRIN_DRIVE_A": drive}) as run:
            run.read_until(BUSY)
            with open(backing, "rb") as medium:
                self.assertTrue(medium.read() == filler(), "written while busy")
            release()
            run.send(b"R")
            self.assertEqual(0, run.wait())
            self.assertTrue(run.output.endswith(SUCCESS), run.output)
            self.assertIn(f"kestrin: drive A: {drive}: busy: another program is using it"
                          .encode(), run.errors)
        with open(backing, "rb") as medium:
            self.assertTrue(medium.read(8 * 9 * 512) == self.sides(self.first))

    def test_a_file_drive_that_a_program_in_another_mount_namespace_writes(self):
        # Its mounts are copies with IDs of their own.
        if not is_root() or shutil.which("unshare") is None:
            self.skipTest("needs root and unshare")
        drive = self.blank_drive()

        def hold(path):
            holder, _, release = self.holder(["unshare", "--mount", "--propagation", "private",
                                              "python3", "-c", OPEN_FOR_WRITING, path])
            with open(f"/proc/{holder.pid}/mountinfo") as theirs, \
                    open("/proc/self/mountinfo") as ours:
                self.assertTrue(theirs.read() != ours.read(), "the same mount namespace")
            return release

        self.check_written_elsewhere(drive, drive, hold)

    def test_a_file_drive_that_a_program_in_another_mount_namespace_writes_through_overlayfs(self):
        # The overlayfs view is mounted in that namespace alone, and the
        # program writes the drive's file through it; the drive is the file
        # in the view's upper layer.
        if not is_root() or shutil.which("unshare") is None:
            self.skipTest("needs root and unshare")
        paths = {name: os.path.join(self.dir, name) for name in ("lower", "upper", "work", "merged")}
        for path in paths.values():
            os.makedirs(path)
        drive = self.blank_drive(os.path.join(paths["upper"], "drive.img"))
        options = f"lowerdir={paths['lower']},upperdir={paths['upper']},workdir={paths['work']}"

        def hold(path):
            holder, line, release = self.holder(
                ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                 'mount -t overlay overlay -o "$1" "$2" && exec python3 -c "$3" "$2/drive.img"',
                 "sh", options, paths["merged"], OPEN_FOR_WRITING])
            if not line:
                self.skipTest("overlayfs cannot be mounted here")
            with open(f"/proc/{holder.pid}/mountinfo") as theirs:
                self.assertIn(f" {paths['merged']} ", theirs.read())
            with open("/proc/self/mountinfo") as ours:
                self.assertNotIn(f" {paths['merged']} ", ours.read())
            return release

        self.check_written_elsewhere(drive, drive, hold)

    def test_a_file_drive_written_through_overlayfs_in_a_user_namespace(self):
        # Mounted there without xattrs of its own (no userxattr), overlayfs
        # marks no upper layer, and the mount table names the layers from
        # the mounting program's directory. The writer and the run are both
        # in that namespace; open to a normal user where such namespaces are.
        if shutil.which("unshare") is None:
            self.skipTest("needs unshare")
        for name in ("lower", "upper", "work", "views/merged"):
            os.makedirs(os.path.join(self.dir, name))
        drive = self.blank_drive(os.path.join(self.dir, "upper", "drive.img"))
        # The writer is a sleep that has the shell's descriptor of the file.
        script = ("mount -t overlay overlay -o lowerdir=lower,upperdir=upper,workdir=work"
                  " views/merged 2>/dev/null || exit; echo mounted >&2;"
                  " exec 3<>views/merged/drive.img; sleep 60 & writer=$!; exec 3>&-;"
                  ' "$@"; status=$?; kill $writer; exit $status')
        done = subprocess.run(["unshare", "--user", "--map-root-user", "--mount", "sh", "-c",
                               script, "sh", KESTRIN, "FIRST", "/C"], cwd=self.dir, input=b"A",
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              env=program_env({"NO_COLOR": "1", "KESTRIN_DRIVE_A": drive}))
        if not done.stderr.startswith(b"mounted\n"):
            self.skipTest("no overlayfs in a user namespace here")
        self.assertIn(BUSY + b"A\r\n" + ABORTED, done.stdout)
        self.assertEqual(1, done.returncode)
        self.assertIn(f"kestrin: drive A: {drive}: busy: another program is using it".encode(),
                      done.stderr)
        with open(drive, "rb") as medium:
            self.assertTrue(medium.read() == filler(), "written while busy")

    def test_a_file_drive_written_through_one_of_many_overlayfs_views(self):
        # A container host has an overlayfs mount for each container; the
        # program writes through the last one mounted.
        if not is_root():
            self.skipTest(NEEDS_ROOT)
        for number in range(300):
            view = os.path.join(self.dir, "views", str(number))
            for name in ("lower", "upper", "work", "merged"):
                os.makedirs(os.path.join(view, name))
            options = f"lowerdir={view}/lower,upperdir={view}/upper,workdir={view}/work"
            mount_overlay(self, options, f"{view}/merged")
        drive = self.blank_drive(os.path.join(view, "upper", "drive.img"))
        shown = os.path.join(view, "merged", "drive.img")
        self.check_written_elsewhere(drive, drive, lambda _: self.opened_for_writing(shown))

    def test_a_file_drive_that_another_program_writes(self):
        drive = self.blank_drive()
        self.check_written_elsewhere(drive, drive)

    def test_a_block_device_that_another_program_writes(self):
        if not is_root():
            self.skipTest(NEEDS_ROOT)
        backing = self.blank_drive()
        self.check_written_elsewhere(self.bound_loop(backing), backing)

    def test_a_block_device_that_another_program_writes_through_another_node(self):
        # A node of its own on a tmpfs, in this mount namespace and in
        # another one (as in a container's /dev).
        if not is_root() or shutil.which("unshare") is None:
            self.skipTest("needs root and unshare")
        for namespace in (False, True):
            with self.subTest(namespace="another" if namespace else "this"):
                self.setUp()
                backing = self.blank_drive()
                device = self.bound_loop(backing)
                nodes = os.path.join(self.dir, "dev")
                os.makedirs(nodes)
                number = os.stat(device).st_rdev
                script = ("import os, subprocess, sys; "
                          "subprocess.run(['mount', '-t', 'tmpfs', 'tmpfs', sys.argv[1]], "
                          "check=True); node = os.path.join(sys.argv[1], 'disk'); "
                          f"os.mknod(node, 0o600 | 0o60000, {number}); "
                          "fd = os.open(node, os.O_RDWR); print(flush=True); sys.stdin.read()")
                command = ["python3", "-c", script, nodes]
                if namespace:
                    command = ["unshare", "--mount", "--propagation", "private"] + command
                else:
                    self.addCleanup(subprocess.run, ["umount", "-l", nodes])

                self.check_written_elsewhere(device, backing,
                                             lambda _, command=command: self.holder(command)[2])

    def test_a_file_drive_and_a_loop_device_over_it(self):
        # The loop device is bound once the first run has the file.
        if not is_root():
            self.skipTest(NEEDS_ROOT)
        drive = self.blank_drive()
        self.check(drive, lambda: self.bound_loop(drive))

    def overlay(self, lower_file, upper="upper", upper_option=None, relative=False,
                merged="merged"):
        """overlayfs over a drive file, in its upper layer or (lower_file)
        its lower one; (the file in its layer, the file in the merged view).
        upper_option, when given, is the upper layer's name as the option
        gives it, escaped for overlayfs; relative names the layers from the
        scratch directory, the mount's working directory; merged names the
        mount point from there."""
        if not is_root():
            self.skipTest(NEEDS_ROOT)
        paths = {name: os.path.join(self.dir, name) for name in ("lower", "work")}
        paths["merged"] = os.path.join(self.dir, merged)
        paths["upper"] = os.path.join(self.dir, upper)
        for path in paths.values():
            os.makedirs(path)
        layer = self.blank_drive(
            os.path.join(paths["lower" if lower_file else "upper"], "drive.img"))
        given = {name: name if relative else paths[name] for name in ("lower", "work")}
        given["upper"] = os.path.join("" if relative else self.dir, upper_option or upper)
        options = f"lowerdir={given['lower']},upperdir={given['upper']},workdir={given['work']}"
        mount_overlay(self, options, paths["merged"], cwd=self.dir)
        return layer, os.path.join(paths["merged"], "drive.img")

    def fuse_view(self, under):
        """bindfs's view of the directory under; the view's directory."""
        view = os.path.join(self.dir, "view")
        os.makedirs(view)
        if shutil.which("bindfs") is None or not os.path.exists("/dev/fuse") or \
                subprocess.run(["bindfs", under, view], stderr=subprocess.DEVNULL).returncode:
            self.skipTest("needs bindfs and FUSE")
        self.addCleanup(subprocess.run, ["fusermount", "-u", "-z", view])
        return view

    def test_two_names_of_a_file_drive_on_overlayfs(self):
        # Through the merged view and in the upper layer, either first; the
        # lock on the one name does not pass through to the other.
        for first_merged in (True, False):
            with self.subTest(first="merged view" if first_merged else "upper layer"):
                self.setUp()
                upper, merged = self.overlay(lower_file=False)
                first, second = (merged, upper) if first_merged else (upper, merged)
                self.check(first, lambda: second)

    def test_two_names_of_a_file_drive_on_overlayfs_whose_upper_layer_name_is_escaped(self):
        # overlayfs takes a ',' or a backslash within a layer's name escaped
        # by a backslash, and the mount table shows the name so.
        for upper, given in (("up,per layer", "up\\,per layer"), ("up\\per", "up\\\\per")):
            with self.subTest(upper=upper):
                self.setUp()
                layer, merged = self.overlay(lower_file=False, upper=upper, upper_option=given)
                self.check(merged, lambda: layer)

    def test_two_names_of_a_file_drive_on_overlayfs_with_relative_layer_names(self):
        # The mount table gives the layers as the mounting program named
        # them, from its working directory.
        for lower_file in (False, True):
            with self.subTest(layer="lower" if lower_file else "upper"):
                self.setUp()
                layer, merged = self.overlay(lower_file=lower_file, relative=True)
                with open("/proc/self/mountinfo") as table:
                    self.assertIn("upperdir=upper,", table.read())
                self.check(merged, lambda: os.path.join(self.dir, "upper", "drive.img"))
                if lower_file:
                    with open(layer, "rb") as medium:
                        self.assertTrue(medium.read() == filler(), "the lower layer was written")

    def test_two_names_of_a_file_drive_on_overlayfs_beside_a_copy_of_its_upper_layer(self):
        # A copy of the upper layer made with its marks (cp -a), nearer the
        # mount point than the mounting program's directory, is not the layer.
        layer, merged = self.overlay(lower_file=False, relative=True, merged="views/merged")
        copy = os.path.join(self.dir, "views", "upper")
        subprocess.run(["cp", "-a", os.path.join(self.dir, "upper"), copy], check=True)
        if "trusted.overlay.uuid" not in os.listxattr(copy):
            self.skipTest("overlayfs marks no upper layer with its UUID here")
        self.check(merged, lambda: layer)
        with open(os.path.join(copy, "drive.img"), "rb") as medium:
            self.assertTrue(medium.read() == filler(), "the copy was written")

    def test_a_file_of_the_lower_layer_copied_up_by_the_first_run(self):
        lower, merged = self.overlay(lower_file=True)
        upper = os.path.join(self.dir, "upper", "drive.img")
        self.check(merged, lambda: upper)
        with open(lower, "rb") as medium:
            self.assertTrue(medium.read() == filler(), "the lower layer was written")

    def test_two_names_of_a_file_drive_through_fuse(self):
        for first_view in (True, False):
            with self.subTest(first="FUSE view" if first_view else "file below"):
                self.setUp()
                under = os.path.join(self.dir, "under")
                os.makedirs(under)
                drive = self.blank_drive(os.path.join(under, "drive.img"))
                shown = os.path.join(self.fuse_view(under), "drive.img")
                first, second = (shown, drive) if first_view else (drive, shown)
                self.check(first, lambda: second)

    def test_two_names_of_a_file_drive_through_fuse_whose_source_is_not_named(self):
        # bindfs names its source directory in the mount table only where the
        # name holds no blank, comma, line end or backslash; the view's
        # server still has the file below open for the run through the view.
        for name in ("under dir", "under,dir", "under\\dir"):
            for first_view in (True, False):
                with self.subTest(source=name, first="FUSE view" if first_view else "file below"):
                    self.setUp()
                    under = os.path.join(self.dir, name)
                    os.makedirs(under)
                    drive = self.blank_drive(os.path.join(under, "drive.img"))
                    shown = os.path.join(self.fuse_view(under), "drive.img")
                    if not fuse_servers_known():
                        self.skipTest("the kernel does not tell which process serves a FUSE view")
                    first, second = (shown, drive) if first_view else (drive, shown)
                    self.check(first, lambda: second)

    def test_a_view_s_file_bound_over_another_file(self):
        # The mount is the file itself: its point is the drive's whole path.
        if not is_root():
            self.skipTest(NEEDS_ROOT)
        for stack in ("overlayfs", "bindfs"):
            for bound_first in (True, False):
                with self.subTest(stack=stack, first="bound file" if bound_first else "file below"):
                    self.setUp()
                    if stack == "overlayfs":
                        below, shown = self.overlay(lower_file=False)
                    else:
                        under = os.path.join(self.dir, "under")
                        os.makedirs(under)
                        below = self.blank_drive(os.path.join(under, "drive.img"))
                        shown = os.path.join(self.fuse_view(under), "drive.img")
                    bound = os.path.join(self.dir, "bound.img")
                    open(bound, "wb").close()
                    subprocess.run(["mount", "--bind", shown, bound], check=True)
                    self.addCleanup(subprocess.run, ["umount", "-l", bound])
                    first, second = (bound, below) if bound_first else (below, bound)
                    self.check(first, lambda: second)

    def test_a_file_and_a_loop_device_over_its_overlayfs_view(self):
        upper, merged = self.overlay(lower_file=False)
        self.check(upper, lambda: self.bound_loop(merged))

    def test_a_fuse_view_of_an_overlayfs_view(self):
        upper, merged = self.overlay(lower_file=False)
        shown = os.path.join(self.fuse_view(os.path.dirname(merged)), "drive.img")
        self.check(shown, lambda: upper)

    def test_a_block_device(self):
        if not is_root():
            self.skipTest(NEEDS_ROOT)
        self.check(self.bound_loop(self.blank_drive()))


if __name__ == "__main__":
    unittest.main()
