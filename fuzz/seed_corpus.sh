#!/usr/bin/env bash
# Writes the seed inputs of one fuzz target into a folder: every fixture and
# sample, plus what the target reads after the picture.
#
#   fuzz/seed_corpus.sh TARGET FOLDER
#
# file_input*      also the picture at offset 100, with the three bytes that
#                  ask for that offset after it
# pixbuf_loader,   each picture handed over whole (a zero byte after it),
# qt_handler       in 7-byte and in 1 KiB pieces, and with bytes after it
set -euo pipefail
cd "$(dirname "$0")/.."
target=$1 corpus=$2
mkdir -p "$corpus"
case "$target" in
  pixbuf_loader | qt_handler)
    for picture in tests/fixtures/*.mki samples/*.mki; do
      name=$(basename "$picture" .mki)
      { cat "$picture"; printf '\x00'; } >"$corpus/$name-whole"
      { cat "$picture"; printf '\x06\x01'; } >"$corpus/$name-7-byte-pieces"
      { cat "$picture"; printf 'after the picture\x80\x01'; } >"$corpus/$name-1k-pieces-trailer"
    done
    ;;
  *)
    cp tests/fixtures/*.mki tests/fixtures/*.bin samples/*.mki "$corpus/"
    ;;
esac
case "$target" in
  file_input*)
    cp tests/fixtures/embedded100.bin "$corpus/embedded100-at-100.bin"
    printf '\x64\x00\xc0' >>"$corpus/embedded100-at-100.bin"
    ;;
esac
