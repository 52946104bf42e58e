// Builds a device on another in the rig's guest, where there are no volume
// tools: the kernel's own ioctls.
//   dm NAME DEVICE       a device-mapper device NAME, a linear mapping of the
//                        whole of DEVICE, active
//   dm-remove NAME       that device taken down
//   md NODE DEVICE       an array of one member, DEVICE, without a superblock
//                        (nothing is written to DEVICE), running at NODE
//                        (/dev/md0, made here if missing)
//   md-stop NODE         that array stopped
// While such a device stands, the kernel lists it under DEVICE's holders and
// holds DEVICE for itself.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/dm-ioctl.h>
#include <linux/fs.h>
#include <linux/major.h>
#include <linux/raid/md_p.h>
#include <linux/raid/md_u.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// md's level of an array that puts its members one after the other.
constexpr int LinearLevel = -1;

bool Failed(const char* what) {
    std::fprintf(stderr, "hold_device: %s: %s\n", what, std::strerror(errno));
    return false;
}

// The device number and size of the block device at path.
bool BlockDevice(const char* path, dev_t& number, uint64_t& size) {
    struct stat info;
    const int device = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const bool found = device >= 0 && fstat(device, &info) == 0 && S_ISBLK(info.st_mode) &&
                       ioctl(device, BLKGETSIZE64, &size) == 0 && size >= 512;
    if (device >= 0) close(device);
    if (!found) {
        std::fprintf(stderr, "hold_device: %s: not a block device with a size\n", path);
        return false;
    }
    number = info.st_rdev;
    return true;
}

// The request header, then a target and its parameters for a table load.
alignas(8) uint8_t Request[16 * 1024];

dm_ioctl& Header(const char* name) {
    std::memset(Request, 0, sizeof Request);
    dm_ioctl& header = *reinterpret_cast<dm_ioctl*>(Request);
    header.version[0] = DM_VERSION_MAJOR;
    header.data_size = sizeof Request;
    header.data_start = sizeof header;
    std::snprintf(header.name, sizeof header.name, "%s", name);
    return header;
}

bool MapperCall(unsigned long request, const char* what) {
    const int control = open("/dev/mapper/control", O_RDWR | O_CLOEXEC);
    if (control < 0) return Failed("/dev/mapper/control");
    const bool done = ioctl(control, request, Request) == 0 || Failed(what);
    close(control);
    return done;
}

bool CreateMapping(const char* name, const char* device) {
    dev_t number;
    uint64_t size;
    if (!BlockDevice(device, number, size)) return false;
    Header(name);
    if (!MapperCall(DM_DEV_CREATE, "create")) return false;

    dm_ioctl& header = Header(name);
    header.target_count = 1;
    dm_target_spec& target = *reinterpret_cast<dm_target_spec*>(Request + sizeof header);
    target.sector_start = 0;
    target.length = size / 512;
    std::snprintf(target.target_type, sizeof target.target_type, "linear");
    char* parameters = reinterpret_cast<char*>(&target + 1);
    std::snprintf(parameters, 64, "%u:%u 0", major(number), minor(number));
    // The offset of the next target, were there one: past the parameters, aligned.
    target.next = static_cast<uint32_t>((sizeof target + std::strlen(parameters) + 1 + 7) & ~7u);
    if (!MapperCall(DM_TABLE_LOAD, "load")) return false;

    // A resume with no table active makes the loaded one active.
    Header(name);
    return MapperCall(DM_DEV_SUSPEND, "resume");
}

bool RemoveMapping(const char* name) {
    Header(name);
    return MapperCall(DM_DEV_REMOVE, "remove");
}

// The array's node; opening it brings the array into being.
int OpenArray(const char* node) {
    if (mknod(node, S_IFBLK | 0600, makedev(MD_MAJOR, 0)) != 0 && errno != EEXIST) {
        Failed(node);
        return -1;
    }
    const int array = open(node, O_RDWR | O_CLOEXEC);
    if (array < 0) Failed(node);
    return array;
}

bool CreateArray(const char* node, const char* device) {
    dev_t number;
    uint64_t size;
    if (!BlockDevice(device, number, size)) return false;
    const int array = OpenArray(node);
    if (array < 0) return false;
    mdu_array_info_t info{};
    info.level = LinearLevel;
    info.size = static_cast<int>(size / 1024);
    info.nr_disks = info.raid_disks = info.active_disks = info.working_disks = 1;
    info.not_persistent = 1;
    info.state = 1 << MD_SB_CLEAN;
    mdu_disk_info_t member{};
    member.major = static_cast<int>(major(number));
    member.minor = static_cast<int>(minor(number));
    member.state = (1 << MD_DISK_ACTIVE) | (1 << MD_DISK_SYNC);
    const bool done = (ioctl(array, SET_ARRAY_INFO, &info) == 0 || Failed("set array")) &&
                      (ioctl(array, ADD_NEW_DISK, &member) == 0 || Failed("add member")) &&
                      (ioctl(array, RUN_ARRAY, 0) == 0 || Failed("run"));
    close(array);
    return done;
}

bool StopArray(const char* node) {
    const int array = OpenArray(node);
    if (array < 0) return false;
    const bool done = ioctl(array, STOP_ARRAY, 0) == 0 || Failed("stop");
    close(array);
    return done;
}

} // namespace

int main(int argc, char** argv) {
    const char* command = argc > 1 ? argv[1] : "";
    bool done;
    if (argc == 4 && std::strcmp(command, "dm") == 0)
        done = CreateMapping(argv[2], argv[3]);
    else if (argc == 3 && std::strcmp(command, "dm-remove") == 0)
        done = RemoveMapping(argv[2]);
    else if (argc == 4 && std::strcmp(command, "md") == 0)
        done = CreateArray(argv[2], argv[3]);
    else if (argc == 3 && std::strcmp(command, "md-stop") == 0)
        done = StopArray(argv[2]);
    else {
        std::fprintf(stderr, "usage: hold_device dm NAME DEVICE | dm-remove NAME | "
                             "md NODE DEVICE | md-stop NODE\n");
        return 2;
    }
    return done ? 0 : 1;
}
