#include "control/image_path.h"
#include "control/fatal_errors.h"
#include "control/shared_state.h"
#include "platform/file.h"

namespace {

bool IsDirSeparator(char character) {
    return character == '\\' || (HostPathSeparator != 0 && character == HostPathSeparator);
}

// Position (from 1) of the separator that ends the directory part, 0 if none.
uint16_t SeparatorPosition(const ShortString& path) {
    uint16_t colon = 0;
    for (uint16_t position = path.Length; position >= 1; --position) {
        if (IsDirSeparator(path.At(position))) return position;
        if (colon == 0 && path.At(position) == ':') colon = position;
    }
    return colon;
}

} // namespace

void ResolveImagePath() {
    // A longer path is refused rather than cut: a cut path could name another file.
    if (ImageName.Length > ImagePathLimit) InternalError(PathTooLongError);
    const ShortString path = ImageName;

    const uint16_t separator = SeparatorPosition(path);
    ImageDir.Clear();
    for (uint16_t position = 1; position <= separator; ++position)
        ImageDir.Append(path.At(position));
    ImageDir.Cut(ImageDirLimit);

    ImageName.Clear();
    for (uint16_t position = separator + 1; position <= path.Length; ++position) {
        if (path.At(position) == '.') break;
        ImageName.Append(UpperCase(path.At(position)));
    }
    ImageName.Cut(ImageNameLimit);
    if (ImageName.Length == 0) ImageName.Assign(DefaultImageName);

    const char last = ImageDir.At(ImageDir.Length);
    if (ImageDir.Length > 1 && last != ':' && !IsDirSeparator(last)) ImageDir.Append('\\');
}
