"""What the floppy benchmarks share: the command line, one QEMU guest of the
floppy rig (tests/linux_floppy) running a benchmark case on one diskette,
and the guest's own times of each command it took turns with."""
import argparse
import os
import re
import shutil
import sys
import tempfile

TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path.insert(0, os.path.join(TOP, "tests", "linux_floppy"))
import rig  # noqa: E402


def arguments_of(description, work):
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--kestrin", default=os.path.join(TOP, "build", "kestrin"))
    parser.add_argument("--work", default=os.path.join(TOP, "build", work))
    # The kernel the test run fetched, or fetched here into the same place.
    parser.add_argument("--kernel-cache",
                        default=os.path.join(TOP, "build", "tests", "linux_floppy", "work", "kernel"))
    parser.add_argument("--rounds", type=int, default=7)
    return parser.parse_args()


def run_case(arguments, case, diskette_size, programs, data, expected):
    """Runs the guest's case on a blank diskette of diskette_size bytes, with
    programs and data put into the guest; the guest's output, and whether
    the diskette then holds expected."""
    os.makedirs(arguments.work, exist_ok=True)
    kernel, modules = rig.fetch_kernel(arguments.kernel_cache)
    initramfs = rig.build_initramfs(arguments.work, modules,
                                    {"kestrin": arguments.kestrin, **programs}, data)
    scratch = tempfile.mkdtemp(prefix=f"kestrin-{case}-")
    try:
        disk = os.path.join(scratch, "disk.img")
        with open(disk, "wb") as out:
            out.write(rig.blank(diskette_size))
        devices = ["-drive", f"if=none,id=floppy0,format=raw,file={disk}",
                   "-device", "floppy,unit=0,drive=floppy0,drive-type=144"]
        machine = rig.Machine(kernel, initramfs, case, devices, scratch,
                              append=f"rig_rounds={arguments.rounds}")
        machine.finish()
        with open(disk, "rb") as written:
            return machine.output, written.read() == expected
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def times_of(output, commands):
    """The guest's seconds for each of commands, from its @@TIME lines; None,
    with the reason printed, when one failed or none came back."""
    times = {command: [] for command in commands}
    for command, start, end, status in re.findall(
            rb"@@TIME (\w+) ([\d.]+) ([\d.]+) (\d+)", output):
        if status != b"0":
            print(f"{command.decode()} failed with status {status.decode()}")
            return None
        times[command.decode()].append(float(end) - float(start))
    if not all(times.values()):
        print("no times came back:\n" + output.decode(errors="replace")[-2000:])
        return None
    return times
