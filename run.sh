#!/bin/sh
# The main job: builds kestrin, writes the sample image samples/SAMPLE.MSA
# onto a blank 720 KiB diskette image as drive A:, and shows that the
# diskette now holds every track side of the image.
set -eu
cd "$(dirname "$0")"

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build build --target kestrin -j "$(nproc)" >/dev/null

diskette=build/diskette-a.img
expected=build/sample-tracks.img
rm -f "$diskette"
head -c 737280 /dev/zero >"$diskette"
echo "Blank diskette: $diskette (737,280 bytes, all zero)"
echo "Running: KESTRIN_DRIVE_A=$diskette build/kestrin samples/SAMPLE /C"
echo

status=0
KESTRIN_DRIVE_A="$diskette" build/kestrin samples/SAMPLE /C || status=$?
echo
if [ "$status" -ne 0 ]; then
    echo "FAILED: kestrin ended with exit status $status"
    exit 1
fi

# What the diskette must hold: the sample unpacked by the independent
# encoder's reader, and the checksum recorded when the sample was made.
python3 tests/e2e/msa_encoder.py unpack samples/SAMPLE.MSA "$expected"
written="$(sha256sum <"$diskette" | cut -d' ' -f1)"
recorded="$(cat samples/SAMPLE.SHA256)"
if ! cmp -s "$diskette" "$expected" || [ "$written" != "$recorded" ]; then
    echo "FAILED: $diskette does not hold the tracks of samples/SAMPLE.MSA"
    cmp "$diskette" "$expected" || true
    exit 1
fi
echo "OK: $diskette holds all 160 track sides of samples/SAMPLE.MSA (sha256 $written)"

if command -v mdir >/dev/null 2>&1; then
    echo
    echo "Files on the written diskette:"
    MTOOLS_SKIP_CHECK=1 mdir -/ -i "$diskette" ::/
fi
