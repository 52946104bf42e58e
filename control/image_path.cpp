#include "control/image_path.h"
#include "common/fatal_errors.h"
#include "common/shared_state.h"
#include "platform/path_rules.h"

namespace {

bool IsDirSeparator(char character) {
    const char further = ImagePathRules().Separator;
    return character == '\\' || (further != 0 && character == further);
}

// Position (from 1) of the separator that ends the directory part, 0 if none.
uint16_t SeparatorPosition(const PathString& path) {
    uint16_t colon = 0;
    for (uint16_t position = path.Length; position >= 1; --position) {
        if (IsDirSeparator(path.At(position))) return position;
        if (colon == 0 && path.At(position) == ':') colon = position;
    }
    return colon;
}

// Position (from 1) of the dot that begins the typed extension, or one past
// the end when the name has none.
uint16_t ExtensionPosition(const PathString& path, uint16_t separator) {
    const bool last = ImagePathRules().NameToLastDot != 0;
    uint16_t dot = static_cast<uint16_t>(path.Length + 1);
    for (uint16_t position = static_cast<uint16_t>(separator + 1); position <= path.Length;
         ++position) {
        if (path.At(position) != '.') continue;
        dot = position;
        if (!last) break;
    }
    return dot;
}

} // namespace

void ResolveImagePath() {
    const PathRules& rules = ImagePathRules();
    // A longer path or directory is refused rather than cut: a cut path could
    // name another file, or another existing directory.
    const uint16_t separator = SeparatorPosition(ImageName);
    if (separator > rules.DirLimit) InternalError(DirTooLongError);
    if (ImageName.Length > rules.PathLimit) InternalError(PathTooLongError);

    ImageDir.Clear();
    for (uint16_t position = 1; position <= separator; ++position)
        ImageDir.Append(ImageName.At(position));

    // The name moves to the front of the same string, upper-cased.
    const uint16_t dot = ExtensionPosition(ImageName, separator);
    uint16_t length = 0;
    for (uint16_t position = static_cast<uint16_t>(separator + 1); position < dot; ++position)
        ImageName.Text[length++] = UpperCase(ImageName.At(position));
    ImageName.Length = length;
    ImageName.Text[length] = 0;
    ImageName.Cut(rules.NameLimit);
    if (ImageName.Length == 0) ImageName.Assign(DefaultImageName);
}
