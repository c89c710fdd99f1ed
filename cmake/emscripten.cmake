# Cross build to WebAssembly with Debian's emscripten: the codec library,
# its tests (run by Node.js) and the web page.
#
#   NODE_PATH=/usr/share/nodejs cmake -S . -B build/wasm -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake
#
# Debian's emscripten finds its JavaScript packages through NODE_PATH. This
# file stands in for emcmake, which names Node.js with a flag
# (--experimental-wasm-threads) that Node 20 refuses, so that no test could run.
find_program(MKI_EM_CONFIG em-config REQUIRED)
execute_process(COMMAND "${MKI_EM_CONFIG}" EMSCRIPTEN_ROOT
                OUTPUT_VARIABLE MKI_EMSCRIPTEN_ROOT OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
include("${MKI_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake")
