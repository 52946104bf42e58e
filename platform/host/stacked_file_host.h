// Where a stacked file system keeps the bytes of a file it shows. overlayfs
// shows a file of its upper or a lower layer, and a pass-through FUSE file
// system (bindfs, say) one of its source directory, under a device and inode
// of their own, so that a lock taken through one name is not seen through
// the other. Where the mount tells where its files lie, the file below can
// be named, and locked or compared as well.
#pragma once
#include <stddef.h>
#include <sys/stat.h>

// overlayfs may stand on FUSE, or on another overlayfs, and so on.
constexpr int MostFilesBeneath = 8;

struct FileBeneath {
    char Path[4096];
    struct stat Identity;
    // The FUSE file system that shows it, by device number, whose server
    // opens it for each of the view's openers; 0 below overlayfs.
    dev_t FuseView;
};

// The files below the regular file open on descriptor, nearest first, as far
// as the stacks show them; how many (none for a file on an ordinary file
// system). table is the mount table that lists the descriptor's mount: this
// process's, or that of a process in another mount namespace.
int FilesBeneath(int descriptor, FileBeneath (&beneath)[MostFilesBeneath],
                 const char* table = "/proc/self/mountinfo");

// Whether process (its number, as a text) has the FUSE file system numbered
// view open as (one of) its servers, as the kernel tells for a /dev/fuse
// descriptor; false where it does not tell.
bool ServesFuseView(const char* process, dev_t view);

// The path of the file within layer that an overlayfs mount whose options
// are options shows at relative (beginning with '/'), as its rules pick it:
// the upper layer's own, else the first lower layer's that has it. False
// when no layer has it as a regular file, or one of them hides it. Layers
// named by a relative path are taken from base, where it is not "".
bool OverlayLayerFile(const char* options, const char* relative, char (&path)[4096],
                      const char* base = "");
