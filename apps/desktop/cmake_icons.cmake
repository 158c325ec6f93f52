# Writes the C++ source holding the default window icon: the 32 x 32 RGBA pixels of the icon set.
# Usage: cmake -DRGBA=<raw rgba file> -DOUT=<output.cpp> -P cmake_icons.cmake
file(READ ${RGBA} pixels HEX)
string(LENGTH "${pixels}" hex_length)
math(EXPR expected "32 * 32 * 4 * 2")
if(NOT hex_length EQUAL expected)
  message(FATAL_ERROR "window icon: ${RGBA} has ${hex_length} hex digits, not ${expected}")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${pixels}")
string(REGEX REPLACE "((0x..,){32})" "\\1\n    " bytes "${bytes}")
file(WRITE ${OUT}.tmp "// Generated from resources/app-icon.svg at build time; do not edit.
#include \"shell/window_icon.hpp\"

namespace zx {

const std::array<std::uint8_t, kWindowIconBytes> kWindowIconRgba = {
    ${bytes}};

}  // namespace zx
")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
