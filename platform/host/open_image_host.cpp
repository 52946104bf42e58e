/*
 * Holds one descriptor: a later note replaces it, and forgetting another leaves it alone.
 */
#include "platform/host/open_image_host.h"

namespace {

int OpenImage = -1;

} // namespace

void NoteOpenImage(int descriptor) {
    OpenImage = descriptor;
}

void ForgetOpenImage(int descriptor) {
    if (OpenImage == descriptor) OpenImage = -1;
}

int OpenImageDescriptor() {
    return OpenImage;
}
