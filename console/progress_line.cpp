#include "console/progress_line.h"
#include "common/console_output.h"
#include "common/number_text.h"
#include "image/msa_format.h"
#include "platform/console.h"

void ShowProgress(uint16_t track) {
    ShortString percentText;
    uint16_t trackShown = track;
    if (track == ProgressFinal) {
        percentText.Assign("100");
        trackShown = ImageParams.LastTrack;
    } else {
        const uint16_t offset = static_cast<uint16_t>(track - ImageParams.FirstTrack);
        const uint16_t count =
            static_cast<uint16_t>(ImageParams.LastTrack - ImageParams.FirstTrack + 1);
        // For up to 84 tracks the integer part of 100 * offset / count is what
        // the percentage computed in extended precision and truncated shows.
        const int16_t percent = static_cast<int16_t>(uint32_t{100} * offset / count);
        percentText.Assign(IntToText(percent).Text);
        percentText.Cut(4);
        if (percentText.Length < 2) {
            const char digit = percentText.At(1);
            percentText.Assign("0");
            percentText.Append(digit);
        }
    }
    // The whole line goes out in one write, so that it is redrawn at once.
    ShortString line;
    line.Assign("\rProcess: ");
    line.Append(percentText);
    line.Append("%    Track:");
    line.Append(IntToText(trackShown).Text);
    line.Append("   ");
    Write(line);
}
