// One input drives a whole run of the program: its command tail, the image
// file with its failing call, the keys typed and every BIOS answer. The
// oracle judges the run as it goes and when it ends; libFuzzer itself
// reports a target that writes to its input, so the image is never written.
#include "control/program_driver.h"
#include "fuzz/whole_run_input.h"
#include "fuzz/whole_run_oracle.h"
#include <string.h>
#include <vector>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

using Section = std::vector<uint8_t>;

// Mutates one section in place, within its own bound.
void MutateSection(Section& section, size_t bound) {
    const size_t size = section.size();
    section.resize(bound > size ? bound : size + 1);
    const size_t mutated = LLVMFuzzerMutate(section.data(), size, section.size());
    section.resize(mutated < bound ? mutated : bound);
}

} // namespace

// The image outweighs the other sections a thousand times, so that byte-wise
// mutation of the whole input would almost never touch a key or an answer:
// each mutation takes one section alone, the small ones as often as the image.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned seed) {
    const WholeRunInput input = SplitWholeRunInput(data, size);
    Section head(WholeRunHeadSize, 0);
    memcpy(head.data(), data, size < WholeRunHeadSize ? size : WholeRunHeadSize);
    Section tail(input.Tail, input.Tail + input.TailSize);
    Section keys(input.Keys, input.Keys + input.KeyCount);
    Section answers(input.Answers, input.Answers + input.AnswerCount * BiosAnswerSize);
    Section faults(input.ReadBackFaults,
                   input.ReadBackFaults + input.ReadBackFaultCount * ReadBackFaultSize);
    Section image(input.Image, input.Image + input.ImageSize);

    switch (seed % 10) {
    case 0:
        MutateSection(head, WholeRunHeadSize);
        head.resize(WholeRunHeadSize, 0);
        break;
    case 1:
    case 2:
        MutateSection(tail, 255);
        break;
    case 3:
    case 4:
        MutateSection(keys, 255);
        break;
    case 5:
    case 6:
        MutateSection(answers, 255 * BiosAnswerSize);
        answers.resize(answers.size() / BiosAnswerSize * BiosAnswerSize);
        break;
    case 7:
        MutateSection(faults, 255 * ReadBackFaultSize);
        faults.resize(faults.size() / ReadBackFaultSize * ReadBackFaultSize);
        break;
    default: {
        const size_t others =
            WholeRunHeadSize + tail.size() + keys.size() + answers.size() + faults.size();
        // Grown a little at a time, so that the runs stay short but for
        // the whole diskettes the seeds hold.
        const size_t room = maxSize > others ? maxSize - others : 0;
        MutateSection(image, room < image.size() + 512 ? room : image.size() + 512);
    }
    }
    // A mutated head re-splits the input; otherwise the sizes follow the sections.
    if (seed % 10 != 0) {
        head[0] = static_cast<uint8_t>(tail.size());
        head[1] = static_cast<uint8_t>(keys.size());
        head[2] = static_cast<uint8_t>(answers.size() / BiosAnswerSize);
        head[6] = static_cast<uint8_t>(faults.size() / ReadBackFaultSize);
    }
    size_t at = 0;
    for (const Section* section : {&head, &tail, &keys, &answers, &faults, &image}) {
        const size_t room = maxSize - at;
        const size_t count = section->size() < room ? section->size() : room;
        if (count > 0) memcpy(data + at, section->data(), count);
        at += count;
    }
    return at;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WholeRun::Start(SplitWholeRunInput(data, size));
    try {
        MainProgram();
    } catch (const ProgramEnded& ended) {
        WholeRun::Finish(ended.Status);
        return 0;
    }
    WholeRun::Finding("the main program returned");
}
