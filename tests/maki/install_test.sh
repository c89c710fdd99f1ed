#!/bin/sh
# install_test.sh BUILD_DIR SOURCE_DIR: installs the library from the build
# into a fresh prefix and builds, against that prefix alone, the header's
# example (C) and consumer/decode.cpp (C++): through pkg-config and
# through find_package(maki), shared and static. Each runs on a sample and
# must print what the sample holds.
set -eu
build=$1
source=$2
picture="$source/samples/interference_rings.mki"
want_c='640 x 400, variant B, text "interference rings"'
want_cpp='libmaki 1.0.0: 640 x 400, RGBA fnv1a64 ef19b7957588512a'

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" --component library >/dev/null

# The example, cut from the installed header's comment.
sed -n '/^ \*   #include <stdio.h>/,/^ \*   }$/p' "$prefix/include/maki/maki.h" |
  sed -e 's/^ \*$//' -e 's/^ \*   //' >"$work/example.c"
[ -s "$work/example.c" ] || { echo "no example in the header" >&2; exit 1; }

check() {  # check WHAT WANT PROGRAM...
  what=$1 want=$2
  shift 2
  out=$("$@" "$picture")
  case "$out" in
    *"$want"*) echo "$what: $out" ;;
    *) echo "$what: have \"$out\", want \"$want\"" >&2; exit 1 ;;
  esac
}

# pkg-config, the shared library found through the prefix's own .pc file.
export PKG_CONFIG_PATH="$(dirname "$(find "$prefix" -name maki.pc)")"
cflags=$(pkg-config --cflags maki)
libs="$(pkg-config --libs maki) -Wl,-rpath,$(pkg-config --variable=libdir maki)"
cc -std=c99 -Wall -Wextra -Werror $cflags "$work/example.c" $libs -o "$work/example_pc"
c++ -std=c++17 -Wall -Wextra -Werror $cflags "$source/tests/maki/consumer/decode.cpp" $libs \
  -o "$work/decode_pc"
check "C, pkg-config" "$want_c" "$work/example_pc"
check "C++, pkg-config" "$want_cpp" "$work/decode_pc"

# find_package(maki), shared and static.
cmake -S "$source/tests/maki/consumer" -B "$work/consumer" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" -DEXAMPLE_C="$work/example.c" >/dev/null
cmake --build "$work/consumer" >/dev/null
check "C, find_package" "$want_c" "$work/consumer/example_c"
check "C++, find_package" "$want_cpp" "$work/consumer/decode_cpp"
check "C++, find_package, static" "$want_cpp" "$work/consumer/decode_cpp_static"
ldd "$work/consumer/decode_cpp_static" | grep -q libmaki && { echo "static build loads libmaki" >&2; exit 1; }
for shared in example_c decode_cpp; do
  ldd "$work/consumer/$shared" | grep -q "libmaki.so.1 => $prefix" ||
    { echo "$shared does not load the prefix's libmaki.so.1" >&2; exit 1; }
done
echo "install test: passed"
