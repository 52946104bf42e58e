# The guest's half of each case of the rig: what runs against the drive. The
# host's half (diskettes, monitor commands, keys, checks) is in rig.py.

kestrin_run() {
    kestrin "$@"
    echo "@@STATUS $?"
}

# Binds /dev/loop0 to the disk image $1 and waits for the node of its first
# partition, which the kernel makes a moment later.
partitioned_loop() {
    losetup -P /dev/loop0 "$1"
    for attempt in $(seq 1 50); do
        [ -b /dev/loop0p1 ] && break
        sleep 0.1
    done
}

case_dd720() {
    load floppy
    kestrin_run G9 /C
    # Read back through function 02h, one track side a request.
    set --
    for track in $(seq 0 79); do
        set -- "$@" "read:$track:0:1:9:/tmp/back" "read:$track:1:1:9:/tmp/back"
    done
    bios_probe "$@"
    cmp /tmp/back /data/g9.raw && echo "@@READBACK identical"
}

case_dd800() {
    load floppy
    kestrin_run G10 /C
    bios_probe geometry
}

# /F: each side formatted, then written and read back, on a diskette that
# held other data; the rig reads the controller's commands.
case_format_dd800() {
    load floppy
    kestrin_run G10 /C /F /V
}

# 82 tracks on drive 0, 83 on drive 1, as far as the drive steps.
case_format_tracks() {
    load floppy
    kestrin_run G82 /C /F
    KESTRIN_DRIVE_A=/dev/fd1 kestrin_run G83 /C /F /V
}

case_format_empty() {
    load floppy
    kestrin_run G10 /C /F
}

# Eleven sectors fit no track: refused before the summary, and before the
# controller is given any command of a format or a write.
case_format_eleven() {
    load floppy
    kestrin_run G11 /C /F
}

# A node of one fixed format formats that format only.
case_format_fixed_node() {
    load floppy
    mknod /dev/fd0u720 b 2 16
    KESTRIN_DRIVE_A=/dev/fd0u720 kestrin_run G9 /C /F
    KESTRIN_DRIVE_A=/dev/fd0u720 kestrin_run G10 /C /F
}

# The QEMU machine's USB floppy drive: its drivers loaded, and /dev/sda
# waited for.
usb_floppy_drive() {
    load xhci-pci usb-storage sd_mod
    for attempt in $(seq 1 100); do
        [ -b /dev/sda ] && break
        sleep 0.2
    done
}

# A USB floppy drive formats no track: refused, nothing written.
case_format_usb() {
    usb_floppy_drive
    KESTRIN_DRIVE_A=/dev/sda kestrin_run G9 /C /F
}

case_fixed_node() {
    load floppy
    mknod /dev/fd0u720 b 2 16
    KESTRIN_DRIVE_A=/dev/fd0u720 kestrin_run G10 /C
}

case_nine_on_hd() {
    load floppy
    kestrin_run G9 /C
}

case_write_protected() {
    load floppy
    kestrin_run G9 /C
}

case_empty() {
    load floppy
    kestrin_run G9 /C
}

case_eject() {
    load floppy
    kestrin_run G9 /C
}

case_fault() {
    load floppy
    kestrin_run G9 /C
}

case_usb() {
    usb_floppy_drive
    KESTRIN_DRIVE_A=/dev/sda kestrin_run G9 /C
    KESTRIN_DRIVE_A=/dev/sda kestrin_run G9 /C /V
}

case_verify_null() {
    load floppy
    kestrin_run G9 /C /V
    KESTRIN_DRIVE_A=/dev/fd1 kestrin_run G84 /C
}

case_verify_sound() {
    load floppy
    kestrin_run G9 /C /V
}

case_verify_fault() {
    load floppy
    kestrin_run G9 /C /V
}

case_tracks() {
    load floppy
    kestrin_run G82 /C
    KESTRIN_DRIVE_A=/dev/fd1 kestrin_run G83 /C /V
}

case_change_line() {
    load floppy
    # The change line before any open, after its report, after a diskette
    # change made by the rig at the wait, and after the stand-in's own open.
    bios_probe 15 16 16 wait 16 16 read:0:0:1:9:/tmp/first 16
}

case_own_image() {
    load floppy vfat nls_cp437 nls_ascii nls_utf8
    mount -t vfat -o noatime /dev/fd0 /mnt || echo "@@NO MOUNT"
    cd /mnt
    kestrin_run GAME /C
    cd /
    umount /mnt
}

case_own_image_partition() {
    load loop vfat nls_cp437 nls_ascii nls_utf8
    before=$(md5sum /data/partitioned.img)
    partitioned_loop /data/partitioned.img
    mount -t vfat -o noatime /dev/loop0p1 /mnt || echo "@@NO MOUNT"
    cd /mnt
    KESTRIN_DRIVE_A=/dev/loop0 kestrin_run GAME /C
    cd /
    umount /mnt
    losetup -d /dev/loop0
    [ "$(md5sum /data/partitioned.img)" = "$before" ] && echo "@@VOLUME unchanged"
}

# A disk whose partition is mounted, the image lying elsewhere: the drive
# holds a file system in use.
case_partition_mounted() {
    load loop vfat nls_cp437 nls_ascii nls_utf8
    before=$(md5sum /data/partitioned.img)
    partitioned_loop /data/partitioned.img
    mount -t vfat -o noatime /dev/loop0p1 /mnt || echo "@@NO MOUNT"
    KESTRIN_DRIVE_A=/dev/loop0 kestrin_run G9 /C
    umount /mnt
    losetup -d /dev/loop0
    [ "$(md5sum /data/partitioned.img)" = "$before" ] && echo "@@VOLUME unchanged"
}

# Another node of the same drive held open by another program: the floppy
# driver refuses this one (EBUSY), which is a busy drive, not one in use.
# Once that program has ended the drive is written.
case_other_node_open() {
    load floppy
    mknod /dev/fd0u720 b 2 16
    sleep 600 </dev/fd0u720 &
    holder=$!
    sleep 1
    kestrin_run G9 /C
    kill $holder
    wait $holder 2>/dev/null
    kestrin G9 /C </dev/null
    echo "@@AGAIN $?"
}

# A drive that another block device stands on (a device-mapper device, a
# RAID array) is refused before any write, the holder named; so is a disk
# one of whose partitions is so held, and a partition whose disk is. The rig
# compares the diskette at each @@REFUSED. Once the holders are gone the
# drive is written.
refused_while_held() {
    echo "@@HOLDERS $1: $(ls "/sys/class/block/$1/holders")"
    shift
    "$@"
    sync
    echo "@@REFUSED"
    read -r -t 60 answer || echo "@@NO ANSWER"
}

case_held() {
    load floppy loop dm-mod linear
    hold_device dm held /dev/fd0 || echo "@@NOT HELD"
    refused_while_held fd0 kestrin_run G9 /C
    hold_device dm-remove held || echo "@@NOT RELEASED"
    hold_device md /dev/md0 /dev/fd0 || echo "@@NOT HELD"
    refused_while_held fd0 kestrin_run G9 /C
    hold_device md-stop /dev/md0 || echo "@@NOT RELEASED"
    echo "@@HOLDERS fd0: $(ls /sys/class/block/fd0/holders)."
    kestrin_run G9 /C </dev/null

    before=$(md5sum /data/two_sizes.img)
    partitioned_loop /data/two_sizes.img
    hold_device dm part /dev/loop0p1 || echo "@@NOT HELD"
    KESTRIN_DRIVE_A=/dev/loop0 refused_while_held loop0p1 kestrin_run G9 /C
    hold_device dm-remove part || echo "@@NOT RELEASED"
    hold_device dm whole /dev/loop0 || echo "@@NOT HELD"
    KESTRIN_DRIVE_A=/dev/loop0p1 refused_while_held loop0 kestrin_run G9 /C
    hold_device dm-remove whole || echo "@@NOT RELEASED"
    losetup -d /dev/loop0
    [ "$(md5sum /data/two_sizes.img)" = "$before" ] && echo "@@VOLUME unchanged"
}

# The benchmarks' rounds, from the kernel's command line (7 unless told).
bench_rounds() {
    rounds=$(sed -n 's/.*rig_rounds=\([0-9]*\).*/\1/p' /proc/cmdline)
    echo "${rounds:-7}"
}

# Runs a command of a benchmark with nothing in or out, and tells its start,
# end (the guest's uptime) and status as "@@TIME NAME START END STATUS".
timed() {
    name=$1
    shift
    start=$(cut -d' ' -f1 /proc/uptime)
    "$@" </dev/null >/dev/null 2>&1
    status=$?
    echo "@@TIME $name $start $(cut -d' ' -f1 /proc/uptime) $status"
}

# Not a test: the benchmark of bench/floppy_write_bench.py. On one diskette,
# taking turns: the whole 720 KiB write of the program and of dd with direct
# writes, then the program with /V and dd writing and then reading every side
# with direct transfers; the times are the guest's own clock.
case_bench() {
    load floppy
    dd_write() { gdd if=/data/g9.raw of=/dev/fd0 bs=4608 oflag=direct; }
    dd_write_read() {
        dd_write && gdd if=/dev/fd0 of=/tmp/back bs=4608 count=160 iflag=direct &&
            cmp /tmp/back /data/g9.raw
    }
    for round in $(seq 1 "$(bench_rounds)"); do
        timed kestrin kestrin G9 /C
        timed dd dd_write
        timed kestrin_verify kestrin G9 /C /V
        timed dd_verify dd_write_read
    done
}

# Not a test: the benchmark of bench/floppy_format_bench.py. On one 800 KiB
# diskette, taking turns: the whole 10-sector image with /C /F and with /C.
case_format_bench() {
    load floppy
    for round in $(seq 1 "$(bench_rounds)"); do
        timed format kestrin G10 /C /F
        timed write kestrin G10 /C
    done
}
