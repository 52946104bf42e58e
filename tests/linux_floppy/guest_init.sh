#!/bin/busybox sh
# The guest's first and only process: loads the kernel's floppy driver (and
# what a case needs besides), runs one case named on the kernel command line
# with its output on the serial console, reports the exit status and powers
# the machine off. Lines starting with @@ are for the rig on the host.
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mkdir -p /tmp /mnt
mount -t tmpfs tmp /tmp
export PATH=/bin NO_COLOR=1 HOME=/tmp

# Modules load in the order of /modules/order, each after those it needs.
load() {
    for module in "$@"; do
        for file in $(grep "^$module " /modules/order | cut -d' ' -f2-); do
            insmod "/modules/$file" 2>/dev/null
        done
    done
}

run_case=$(sed -n 's/.*rig_case=\([^ ]*\).*/\1/p' /proc/cmdline)
. /cases.sh
echo "@@BEGIN $run_case"
cd /data
"case_$run_case" </dev/ttyS0 >/dev/ttyS0 2>&1
echo "@@END"
sync
poweroff -f
