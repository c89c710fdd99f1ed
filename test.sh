#!/usr/bin/env bash
# Builds mki and runs every test suite; exits non-zero when any fails.
#
#   ./test.sh             all suites
#   ./test.sh win32       only the named suites
#   ./test.sh --list      the suites' names, one a line
#
# A suite is a function suite_NAME below: it configures and builds its own
# build directory and runs its tests. Add one there and to all_suites.
set -euo pipefail
cd "$(dirname "$0")"

all_suites=(native bench bench_wine win32 win64 release asan arm64 tsan fuzz qt desktop debian web python gimp npm)
jobs=${MKI_JOBS:-$(nproc)}

if [ "${1:-}" = --list ]; then
  printf '%s\n' "${all_suites[@]}"
  exit 0
fi

./setup.sh

# configure DIR [cmake arguments...], then build it.
build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" &&
    cmake --build "$dir" -j"$jobs"
}

run_ctest() {
  ctest --test-dir "$1" --output-on-failure --no-tests=error -j"$jobs"
  local status=$?
  show_exercised "$1"
  return $status
}

# What the tests of build DIR say they loaded ("exercised: ..." lines): the
# file each door's tests were held to.
show_exercised() {
  cat "$1"/Testing/Temporary/LastTest*.log 2>/dev/null | grep -ao 'exercised: .*' | sort -u || true
}

# The core over the stand-in for the Windows functions, natively.
suite_native() {
  build build/native &&
    run_ctest build/native
}

# The benchmarks' smoke run: every benchmark checks its decode against the
# straightforward decoder and runs a few iterations; no timing is judged.
# ./bench.sh makes the real run in the same build directory.
suite_bench() {
  build build/bench -DMKI_BENCH=ON -DMKI_TESTS=OFF &&
    build/bench/bench/mki_bench --smoke &&
    /usr/bin/python3 bench/decode_tree_rss.py --smoke build/bench/dist/mki tests/fixtures/flat.mki
}

# The Windows modules' benchmark, smoke run: the benchmark builds of mki.spi
# and mki.sph under Wine, every row checked against the straightforward
# decoder, three rounds each; no timing is judged. Then the table's ratios,
# spreads and verdicts on results made by hand.
suite_bench_wine() {
  bench/module_bench.sh --smoke &&
    /usr/bin/python3 tests/bench/module_table_test.py
}

# A Windows module and its tests, cross-built with mingw-w64 and run under
# Wine in a prefix inside the build tree: win32 is mki.spi, win64 the x64
# mki.sph under 64-bit Wine (wine64). One Wine session serves all the tests.
wine_suite() {
  local dir=$1 toolchain=$2
  local prefix="$PWD/$dir/wineprefix"
  build "$dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DMKI_DIST_DIR="$windows_dist" &&
    tools/wine_prefix.sh "$prefix" &&
    tools/wine_session.sh start "$prefix" &&
    run_ctest "$dir"
  local status=$?
  # Leave no Wine server running behind the tests.
  tools/wine_session.sh stop "$prefix" || true
  return $status
}

# Both Windows builds put their DLLs side by side, as the release takes them.
windows_dist=$PWD/build/dist

suite_win32() { wine_suite build/win32 cmake/mingw-i686.cmake; }
suite_win64() { wine_suite build/win64 cmake/mingw-x86_64.cmake; }

# The Windows release zip (tools/release/windows_zip.py) from both modules
# and both WIC decoders: made twice to the same bytes, and once more from
# the modules built again in a copy of the tree at another path (with the
# installers, the same bytes too); its entries, texts, sums and version
# resources checked, both modules loaded and both decoders registered from
# it under Wine; the installers (tools/release/windows_msi.py) installed,
# repaired, upgraded and removed by Wine's msiexec in fresh prefixes; then
# both decoders registered in one prefix, each removed first once. The
# installers' test has prefixes of its own and writes nothing the others
# read: it runs alongside them, its report shown when all three are done.
suite_release() {
  local status=0 installers_log=build/release/installers_test.log installers
  build build/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DMKI_DIST_DIR="$windows_dist" &&
    build build/win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake -DMKI_DIST_DIR="$windows_dist" &&
    tools/wine_prefix.sh build/win32/wineprefix &&
    tools/wine_prefix.sh build/win64/wineprefix || return 1
  # The installers under Wine's msiexec, in fresh prefixes of their own.
  mkdir -p build/release
  python3 tests/release/windows_msi_test.py --version "$(cat build/win32/release_version)" \
    --dist "$windows_dist" --prefix "$PWD/build/release/wineprefix" \
    --prefix32 "$PWD/build/release/wineprefix32" \
    --wic-test32 "$PWD/build/win32/tests/wic/wic_decoder_test.exe" \
    --wic-test64 "$PWD/build/win64/tests/wic/wic_decoder_test.exe" >"$installers_log" 2>&1 &
  installers=$!
  python3 tests/release/windows_zip_test.py --version "$(cat build/win32/release_version)" \
    --dist "$windows_dist" --fixture "$PWD/tests/fixtures/gradient_a.mki" \
    --prefix32 "$PWD/build/win32/wineprefix" --prefix64 "$PWD/build/win64/wineprefix" \
    --wic-test32 "$PWD/build/win32/tests/wic/wic_decoder_test.exe" \
    --wic-test64 "$PWD/build/win64/tests/wic/wic_decoder_test.exe" \
    --checkout-copy "${TMPDIR:-/tmp}" ||
    status=1
  # Both WIC decoders in one prefix: removing either leaves the other.
  python3 tests/wic/both_widths_test.py --prefix "$PWD/build/win64/wineprefix" \
    --dll32 "$windows_dist/mki-wic32.dll" --dll64 "$windows_dist/mki-wic64.dll" \
    --test32 "$PWD/build/win32/tests/wic/wic_decoder_test.exe" \
    --test64 "$PWD/build/win64/tests/wic/wic_decoder_test.exe" \
    --fixtures "$PWD/tests/fixtures" --samples "$PWD/samples" \
    --regressions "$PWD/fuzz/regressions" ||
    status=1
  wait "$installers" || status=1
  echo "--- the installers' test (windows_msi_test.py):"
  cat "$installers_log"
  local prefix
  for prefix in build/win32/wineprefix build/win64/wineprefix build/release/wineprefix \
                build/release/wineprefix32; do
    [ -d "$prefix" ] && WINEPREFIX="$PWD/$prefix" wineserver --wait || true
  done
  return $status
}

# Every sanitizer report ends its program, so the test that provoked it
# fails; these only make the reports complete.
sanitizer_options() {
  export ASAN_OPTIONS=detect_leaks=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
}

# The whole native suite under AddressSanitizer and UndefinedBehaviorSanitizer
# (clang), the fuzz replay and the sweeps among it.
# Then the codec's tests and the fuzz replays (label kernel_sets) once more
# for each kernel set this processor runs (tests/maki/kernels/each_kernel_set.sh).
suite_asan() (
  sanitizer_options
  build build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DMKI_SANITIZE=address,undefined -DMKI_DIST_DIR="$PWD/build/asan/dist" &&
    run_ctest build/asan &&
    tests/maki/kernels/each_kernel_set.sh build/asan --output-on-failure --no-tests=error -j"$jobs"
)

# The codec for arm64 (cmake/aarch64-linux-gnu.cmake, g++-aarch64-linux-gnu)
# under AddressSanitizer and UndefinedBehaviorSanitizer, run by qemu's
# user-mode emulator: its tests, the golden fixtures and the fuzz replays
# with the NEON kernels, then the codec's tests and replays once for each
# arm64 kernel set (portable, neon). LeakSanitizer cannot run under qemu;
# the asan suite finds leaks natively. About two and a half minutes on 6 jobs.
suite_arm64() (
  sanitizer_options
  export ASAN_OPTIONS=detect_leaks=0  # also for the test listing at build time
  export MKI_TEST_EMULATOR="qemu-aarch64 -L /usr/aarch64-linux-gnu"
  build build/arm64 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DMKI_SANITIZE=address,undefined \
    -DMKI_CONVERTER=OFF -DMKI_GDK_PIXBUF=OFF -DMKI_GIMP=OFF -DMKI_DIST_DIR="$PWD/build/arm64/dist" &&
    run_ctest build/arm64 &&
    tests/maki/kernels/each_kernel_set.sh build/arm64 --output-on-failure --no-tests=error -j"$jobs"
)

# The concurrency tests under ThreadSanitizer.
suite_tsan() (
  sanitizer_options
  cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DMKI_SANITIZE=thread -DMKI_DIST_DIR="$PWD/build/tsan/dist" &&
    cmake --build build/tsan -j"$jobs" --target concurrency_test &&
    ctest --test-dir build/tsan --output-on-failure --no-tests=error -j"$jobs" -L concurrency
)

# The libFuzzer targets: the kept regression inputs replayed, then every
# target fuzzed for MKI_FUZZ_SECONDS (default 60) in build/fuzz.
suite_fuzz() (
  sanitizer_options
  ./fuzz.sh "${MKI_FUZZ_SECONDS:-60}"
)

# The Qt image format plug-in, built and tested once against Qt 5 and once
# against Qt 6, each in its own build directory; then its read tests again
# with the plug-in under AddressSanitizer and UndefinedBehaviorSanitizer,
# with the replay of the handler's kept fuzz inputs among them, and its
# write test.
suite_qt() (
  local version
  for version in 5 6; do
    build build/qt$version -DMKI_QT=ON -DMKI_QT_VERSION=$version -DMKI_TESTS=OFF -DMKI_CONVERTER=OFF &&
      run_ctest build/qt$version || return 1
  done
  sanitizer_options
  cmake -S . -B build/qt5-asan -DMKI_QT=ON -DMKI_QT_VERSION=5 -DMKI_TESTS=OFF -DMKI_CONVERTER=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DMKI_SANITIZE=address,undefined &&
    cmake --build build/qt5-asan -j"$jobs" --target mki_qt readtest damagedtest probetest stalltest writetest qt_handler_replay &&
    ctest --test-dir build/qt5-asan --output-on-failure --no-tests=error -j"$jobs" -L 'reads|writes'
)

# The Linux desktop, in its hosts and headless: the gdk-pixbuf loader through
# python3-gi, the MIME type, the thumbnailers (GnomeDesktop's factory in a
# private mount namespace) and Eye of GNOME under Xvfb.
suite_desktop() {
  build build/desktop -DMKI_TESTS=OFF -DMKI_GDK_PIXBUF=ON -DMKI_GDK_PIXBUF_TESTS=ON \
    -DMKI_DIST_DIR="$PWD/build/desktop/dist" &&
    ctest --test-dir build/desktop --output-on-failure -j"$jobs" -L desktop
  local status=$?
  show_exercised build/desktop
  return $status
}

# The Debian packages: dpkg-buildpackage from a copy of the tree, lintian,
# then every package installed with apt into overlays of the system in a
# private mount namespace and used there (KIO thumbnails and Gwenview for the
# Qt 5 plug-in, the GNOME checks for the loader, a program built against the
# development package), and removed again.
suite_debian() {
  cmake -S tests/debian -B build/debian -DCMAKE_BUILD_TYPE=Release &&
    cmake --build build/debian -j"$jobs" &&
    MKI_SOURCE_DIR="$PWD" MKI_HELPERS_DIR="$PWD/build/debian" MKI_JOBS="$jobs" \
      /usr/bin/python3 tests/debian/package_test.py
}

# The web page: the codec built with emscripten and its own decode tests
# under Node, the SIMD build (the npm package's, which the page bundles)
# against the plain one on damaged variants of every picture, then the page in headless Chromium and Firefox ESR
# (puppeteer-core, from web/'s lockfile) held to the golden pictures and to
# the PNGs of the native mki, the wasm-to-native benchmark's checks for
# both wasm builds and the display benchmark's smoke run. Screenshots and saved PNGs go to out/web/.
suite_web() (
  # Debian's emscripten finds its JavaScript packages here.
  export NODE_PATH=/usr/share/nodejs
  build build/web -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake -DMKI_CONVERTER=OFF \
    -DMKI_DIST_DIR="$PWD/build/web/dist" &&
    run_ctest build/web &&
    cmake -S . -B build/web-native -DCMAKE_BUILD_TYPE=Release -DMKI_TESTS=OFF \
      -DMKI_DIST_DIR="$PWD/build/web-native/dist" &&
    cmake --build build/web-native -j"$jobs" --target mki native_decode_time &&
    (cd tests/web && npm ci --no-audit --no-fund --loglevel=error) &&
    MKI_WEB_PAGE="$PWD/build/web/dist/web/index.html" MKI_CODEC_PACKAGE="$PWD/build/web/npm/package" \
      MKI_CONVERTER="$PWD/build/web-native/dist/mki" MKI_WEB_OUT="$PWD/out/web" \
      node --test tests/web/ &&
    for build in simd plain; do
      node web/bench/decode_ratio.mjs build/web/npm/package "$build" \
        build/web-native/web/native_decode_time --smoke samples/*.mki tests/fixtures/allflags.mki ||
        return 1
    done &&
    node web/bench/browser_ratio.mjs build/web/npm/package \
      build/web-native/web/native_decode_time --smoke samples/coffee.mki tests/fixtures/allflags.mki &&
    node web/bench/display_ratio.mjs build/web/dist/web/index.html --smoke samples/*.mki
)

# The Python package and its Pillow plug-in, both ways it is built: from a
# copy of what a checkout holds, the sdist and from it the wheel with libmaki
# inside (python -m build, offline, no isolation), installed with pip into a
# fresh venv in a mount namespace where no system libmaki can be found, and
# tested there with the wheel's and sdist's contents; then, as pybuild
# builds Debian's package, the pure wheel over the system's library (the
# build's libmaki.so.1 here), tested again; mypy checks the type hints.
suite_python() {
  local dir=$PWD/build/python
  cmake -S . -B build/python -DCMAKE_BUILD_TYPE=Release -DMKI_TESTS=OFF \
    -DMKI_CONVERTER=OFF -DMKI_DIST_DIR="$dir/dist" &&
    cmake --build build/python -j"$jobs" --target maki_shared || return 1
  rm -rf "$dir/tree" "$dir/packages" "$dir/system" "$dir/installed"
  mkdir -p "$dir/tree" && cp -r python maki LICENSE "$dir/tree/" &&
    /usr/bin/python3 -m build --no-isolation --outdir "$dir/packages" "$dir/tree/python" || return 1
  cp -r python "$dir/system" &&
    (cd "$dir/system" && MAKI_USE_SYSTEM_LIBRARY=1 \
      /usr/bin/python3 -m build --no-isolation --wheel --outdir "$dir/system/wheel") &&
    /usr/bin/python3 -m installer --destdir "$dir/installed" "$dir"/system/wheel/pillow_maki-*-py3-none-any.whl ||
    return 1
  local site
  site=$(dirname "$(find "$dir/installed" -name py.typed -path '*/pillow_maki/*')")/..
  MKI_PYTHON_WHEEL=$(echo "$dir"/packages/pillow_maki-*.whl) \
    MKI_PYTHON_SDIST=$(echo "$dir"/packages/pillow-maki-*.tar.gz) \
    tests/python/venv_without_libmaki.sh "$dir/venv" "$dir"/packages/pillow_maki-*.whl "$site" \
      "$dir/tree" ||
    return 1
  # -P: the package comes from the installed tree, never from the source one
  # nor an installed copy.
  MAKI_LIBRARY="$dir/maki/libmaki.so.1" PYTHONPATH="$site" /usr/bin/python3 -P -c \
    'import pillow_maki, os, sys; print("exercised: pillow_maki package", os.path.dirname(pillow_maki.__file__), "over", os.environ["MAKI_LIBRARY"]); sys.exit(None if pillow_maki.__file__.startswith(sys.argv[1]) else "not the installed wheel")' \
    "$dir/installed/" || return 1
  MAKI_LIBRARY="$dir/maki/libmaki.so.1" MKI_PYTHON_PACKAGE=system PYTHONDONTWRITEBYTECODE=1 \
    PYTHONPATH="$site" /usr/bin/python3 -P -m pytest -q -p no:cacheprovider tests/python &&
    (cd python && /usr/bin/python3 -m mypy --cache-dir "$dir/mypy_cache" pillow_maki)
}

# The GIMP 2.10 plug-in: built, then GIMP in batch mode (a throwaway profile
# in the build tree) opens every sample and fixture and exports PNGs held to
# the golden pictures, and fails on damaged files; exports the golden PNG to
# the golden MAKI files and refuses what MAKI cannot hold; then its install rule.
suite_gimp() {
  local staged=$PWD/build/gimp/staged
  cmake -S . -B build/gimp -DCMAKE_BUILD_TYPE=Release -DMKI_TESTS=OFF -DMKI_CONVERTER=OFF \
    -DMKI_GIMP=ON -DMKI_GIMP_TESTS=ON -DMKI_DIST_DIR="$PWD/build/gimp/dist" &&
    cmake --build build/gimp -j"$jobs" --target file-maki &&
    { ctest --test-dir build/gimp --output-on-failure --no-tests=error -j"$jobs" -L gimp; local status=$?;
      show_exercised build/gimp; [ $status -eq 0 ]; } &&
    rm -rf "$staged" && DESTDIR="$staged" cmake --install build/gimp --component gimp &&
    test -x "$staged$(gimptool-2.0 --gimpplugindir)/plug-ins/file-maki/file-maki"
}

# The npm package: the codec built with emscripten for the web, staged and
# packed offline with npm pack, installed from its tarball into a consumer
# folder whose small TypeScript program tsc checks against the package's
# types; then the installed package under Node and in headless Chromium
# (puppeteer-core from web/'s lockfile), held to the golden pictures.
suite_npm() (
  # Debian's emscripten finds its JavaScript packages here.
  export NODE_PATH=/usr/share/nodejs
  local dir=$PWD/build/npm
  local consumer=$dir/consumer
  cmake -S . -B build/npm -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake -DCMAKE_BUILD_TYPE=Release \
    -DMKI_CONVERTER=OFF -DMKI_TESTS=OFF -DMKI_DIST_DIR="$dir/dist" &&
    cmake --build build/npm -j"$jobs" --target npm_package || return 1
  rm -f "$dir"/npm/*.tgz && rm -rf "$consumer" && mkdir -p "$consumer" &&
    (cd "$dir/npm/package" && npm pack --offline --loglevel=error --pack-destination ..) &&
    cp tests/npm/consumer.ts "$consumer/" &&
    cp tests/npm/tsconfig.consumer.json "$consumer/tsconfig.json" &&
    echo '{"private": true, "type": "module"}' >"$consumer/package.json" &&
    (cd "$consumer" &&
      npm install --offline --no-audit --no-fund --loglevel=error "$dir"/npm/mki-maki-*.tgz &&
      tsc -p tsconfig.json) &&
    (cd tests/web && npm ci --no-audit --no-fund --loglevel=error) &&
    MKI_NPM_PACKAGE="$consumer/node_modules/@mki/maki" node --test tests/npm/
)

suites=("$@")
[ ${#suites[@]} -gt 0 ] || suites=("${all_suites[@]}")
failed=()
for suite in "${suites[@]}"; do
  if ! declare -F "suite_$suite" >/dev/null; then
    echo "test.sh: no suite '$suite' (have: ${all_suites[*]})" >&2
    exit 2
  fi
  echo "=== $suite"
  if "suite_$suite"; then
    echo "=== $suite: passed"
  else
    echo "=== $suite: FAILED"
    failed+=("$suite")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "test.sh: failed: ${failed[*]}"
  exit 1
fi
echo "test.sh: all passed (${suites[*]})"
