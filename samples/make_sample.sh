#!/bin/sh
# Rebuilds samples/SAMPLE.MSA: a 720 KiB FAT12 diskette (80 tracks, 2 sides,
# 9 sectors) holding a few small files, packed track by track. Mostly empty,
# so nearly every track packs to a few bytes. A fixed volume ID, label and
# file times keep the result the same from one rebuild to the next; the
# checksum of the diskette goes to SAMPLE.SHA256 for run.sh.
# Needs mkfs.fat (dosfstools), mcopy (mtools) and python3.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1
PATH="$PATH:/usr/sbin:/sbin"

mkfs.fat -C -g 2/9 -f 2 -r 112 -s 2 -M 0xF9 -n KESTRIN --invariant \
    "$work/diskette.img" 720 >/dev/null

cat >"$work/README.TXT" <<'TEXT'
Kestrin sample diskette

This 720 KiB diskette (80 tracks, 2 sides, 9 sectors of 512 bytes) was
written from SAMPLE.MSA. If you can read this file, every track side of
the image reached the diskette.
TEXT

cat >"$work/TRACKS.TXT" <<'TEXT'
Track sides are written in image order:
track 0 side 0, track 0 side 1, track 1 side 0, ... track 79 side 1.
One BIOS write per track side, all nine sectors from sector 1.
TEXT

cat >"$work/RUNS.TXT" <<'TEXT'
Empty sectors pack into a single run: E5 value count-high count-low.
A data byte E5 travels as a run of one: E5 E5 00 01.
MARKERS.BIN holds such bytes, alone and in a run.
TEXT

# The run marker as data: single bytes between others, and a long run.
printf 'K\345S\345\345T' >"$work/MARKERS.BIN"
head -c 700 /dev/zero | tr '\000' '\345' >>"$work/MARKERS.BIN"

mkdir "$work/NOTES"
printf 'Kestrin v.1.0b by R.V.\r\n' >"$work/NOTES/BANNER.TXT"

printf 'gone\r\n' >"$work/SCRATCH.TXT"

for file in "$work"/*.TXT "$work"/*.BIN "$work"/NOTES/*.TXT "$work/NOTES"; do
    touch -d '2024-05-01 12:00:00' "$file"
done
mcopy -m -i "$work/diskette.img" "$work/README.TXT" "$work/TRACKS.TXT" "$work/RUNS.TXT" \
    "$work/MARKERS.BIN" "$work/SCRATCH.TXT" ::/
mcopy -m -s -i "$work/diskette.img" "$work/NOTES" ::/
# A deleted file leaves its directory entry marked with the byte E5.
mdel -i "$work/diskette.img" ::/SCRATCH.TXT

python3 "$here/../tests/e2e/msa_encoder.py" pack "$work/diskette.img" "$here/SAMPLE.MSA" \
    --sectors 9 --sides 2
python3 "$here/../tests/e2e/msa_encoder.py" unpack "$here/SAMPLE.MSA" "$work/check.img"
cmp "$work/diskette.img" "$work/check.img"
sha256sum <"$work/diskette.img" | cut -d' ' -f1 >"$here/SAMPLE.SHA256"
echo "samples/SAMPLE.MSA: $(wc -c <"$here/SAMPLE.MSA") bytes," \
    "diskette sha256 $(cat "$here/SAMPLE.SHA256")"
