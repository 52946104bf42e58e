/*
 * Builds the benchmark images in memory from fixed seeds, so that a new run gets the same bytes. A
 * contents function fills a whole decoded diskette, and MakeImage turns it into a header and one
 * length-prefixed record for each track side. The sector fillers draw from one generator passed by
 * reference, so a single draw more or less changes all that follows. BenchImages keeps the decoded
 * bytes beside each image, to check the decoder against.
 */
#include "bench/bench_images.h"

namespace {

constexpr uint8_t Marker = 0xE5;
constexpr size_t SectorBytes = 512;

struct Random {
    uint64_t State;
    uint64_t Next() {
        // splitmix64: a fixed, well-spread sequence.
        uint64_t z = (State += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to bound - 1; bound must not be 0, which would divide by zero.
    uint32_t Below(uint32_t bound) { return static_cast<uint32_t>(Next() % bound); }
    uint8_t Byte() { return static_cast<uint8_t>(Next()); }
};

// High byte first: 4608, which is 0x1200, goes out as 12 00.
void PutWord(Bytes& out, uint16_t word) {
    out.push_back(static_cast<uint8_t>(word >> 8));
    out.push_back(static_cast<uint8_t>(word & 0xFF));
}

// Runs for repeats longer than a run token and for every marker byte.
Bytes Pack(const Bytes& track) {
    Bytes out;
    for (size_t i = 0; i < track.size();) {
        size_t n = 1;
        while (i + n < track.size() && track[i + n] == track[i] && n < 0xFFFF) ++n;
        // A token takes four bytes, so a run of up to four gains nothing and is copied. A marker
        // byte must become a token even when it stands alone, or it would read as the start of
        // one: 600 zeros become E5 00 02 58, a lone E5 becomes E5 E5 00 01.
        if (n > 4 || track[i] == Marker) {
            out.push_back(Marker);
            out.push_back(track[i]);
            PutWord(out, static_cast<uint16_t>(n));
            i += n;
        } else {
            out.insert(out.end(), track.begin() + static_cast<long>(i),
                       track.begin() + static_cast<long>(i + n));
            i += n;
        }
    }
    return out;
}

Bytes MakeImage(const Bytes& decoded, bool packed) {
    Bytes image;
    PutWord(image, 0x0E0F);
    PutWord(image, BenchSectors);
    PutWord(image, BenchSides - 1);
    PutWord(image, 0);
    PutWord(image, BenchTracks - 1);
    // The size must be a multiple of the track length, or the last slice would run past the end.
    for (size_t at = 0; at < decoded.size(); at += BenchTrackLength) {
        Bytes data(decoded.begin() + static_cast<long>(at),
                   decoded.begin() + static_cast<long>(at + BenchTrackLength));
        if (packed) {
            Bytes small = Pack(data);
            // In MSA a record as long as the track side means raw bytes, so a packed result of
            // exactly 4608 bytes is dropped.
            if (small.size() != data.size()) data = small;
        }
        PutWord(image, static_cast<uint16_t>(data.size()));
        image.insert(image.end(), data.begin(), data.end());
    }
    return image;
}

Bytes PlainContents() {
    Random random{1};
    Bytes decoded(BenchDecodedBytes);
    for (uint8_t& byte : decoded) byte = random.Byte();
    return decoded;
}

void TextSector(Random& random, uint8_t* sector) {
    static const char* const Words[] = {"the ",  "disk ", "image ",  "track ", "of ",   "and ",
                                        "to ",   "a ",    "sector ", "is ",    "file ", "in ",
                                        "data ", "\r\n",  "    ",    "for ",   "with ", "it "};
    for (size_t i = 0; i < SectorBytes;) {
        const char* word = Words[random.Below(sizeof Words / sizeof *Words)];
        for (; *word && i < SectorBytes; ++word) sector[i++] = static_cast<uint8_t>(*word);
    }
}

void CodeSector(Random& random, uint8_t* sector) {
    for (size_t i = 0; i < SectorBytes;) {
        if (random.Below(10) < 3) {
            const size_t zeros = 2 + random.Below(23);
            for (size_t n = 0; n < zeros && i < SectorBytes; ++n) sector[i++] = 0;
        } else {
            const size_t bytes = 4 + random.Below(40);
            for (size_t n = 0; n < bytes && i < SectorBytes; ++n) sector[i++] = random.Byte();
        }
    }
}

void PictureSector(Random& random, uint8_t* sector) {
    static const uint8_t Palette[] = {0x00, 0xFF, 0x55, 0xAA, 0x0F, 0xF0, 0x33, 0x11};
    for (size_t i = 0; i < SectorBytes;) {
        const uint8_t value = Palette[random.Below(sizeof Palette)];
        const size_t length = 1 + random.Below(60);
        for (size_t n = 0; n < length && i < SectorBytes; ++n) sector[i++] = value;
    }
}

// Track 0 side 0 holds the boot sector, two FAT copies and the directory;
// files follow one another from the next track side on and fill about three
// fifths of the disk; the rest is free, zero-filled.
Bytes TypicalContents() {
    Random random{2};
    Bytes decoded(BenchDecodedBytes, 0);
    uint8_t* sector = decoded.data();
    const size_t sectors = BenchDecodedBytes / SectorBytes;
    for (size_t i = 0; i < SectorBytes; ++i) sector[i] = i < 30 || i > 400 ? 0 : random.Byte();
    for (size_t fat = 0; fat < 2; ++fat) {
        // The copies start at sectors 1 and 4, and two sectors of each are filled. The values
        // climb 3, 4, 6, 7 and wrap at 256, so neighbours differ and form no runs.
        uint8_t* table = sector + (1 + fat * 3) * SectorBytes;
        for (size_t i = 0; i < 2 * SectorBytes; ++i) table[i] = static_cast<uint8_t>(i * 3 / 2 + 3);
    }
    uint8_t* directory = sector + 7 * SectorBytes;
    // Twenty entries of 32 bytes take 640 bytes, which reach from sector 7 into sector 8, the last
    // of this track side.
    for (size_t entry = 0; entry < 20; ++entry) {
        uint8_t* e = directory + entry * 32;
        for (size_t i = 0; i < 11; ++i) e[i] = static_cast<uint8_t>('A' + random.Below(26));
        e[11] = 0x20;
        for (size_t i = 22; i < 32; ++i) e[i] = random.Byte();
    }
    // Of 1440 sectors the first 864 are used, and the last file is cut off there.
    const size_t used = sectors * 3 / 5;
    for (size_t s = BenchSectors; s < used;) {
        // The kind holds for a whole file of 2 to 40 sectors: 8 in 20 are text, 7 code and 5
        // pictures.
        const uint32_t kind = random.Below(20);
        const size_t length = 2 + random.Below(39);
        for (size_t n = 0; n < length && s < used; ++n, ++s) {
            uint8_t* at = sector + s * SectorBytes;
            if (kind < 8)
                TextSector(random, at);
            else if (kind < 15)
                CodeSector(random, at);
            else
                PictureSector(random, at);
        }
    }
    return decoded;
}

Bytes RunContents() {
    Random random{3};
    Bytes decoded(BenchDecodedBytes);
    for (size_t at = 0; at < decoded.size(); at += SectorBytes) {
        for (size_t i = 0; i < SectorBytes;) {
            const uint8_t value = random.Byte();
            const size_t length = 5 + random.Below(60);
            // The sector end cuts the last run, which can leave it shorter than five bytes.
            for (size_t n = 0; n < length && i < SectorBytes; ++n) decoded[at + i++] = value;
        }
    }
    return decoded;
}

} // namespace

std::vector<BenchImage> BenchImages() {
    std::vector<BenchImage> images;
    Bytes plain = PlainContents();
    // decode_count matches its argument against these names, and write_bench_images makes its file
    // names from them.
    images.push_back({"plain", MakeImage(plain, false), plain});
    Bytes typical = TypicalContents();
    images.push_back({"typical", MakeImage(typical, true), typical});
    Bytes runs = RunContents();
    images.push_back({"runs", MakeImage(runs, true), runs});
    return images;
}
