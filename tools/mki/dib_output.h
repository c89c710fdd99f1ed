// What `mki decode` writes from the DIB the module returned: the picture as a
// PNG's rows and palette, or the DIB itself as a BMP file.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/mki/module_pictures.h"
#include "tools/mki/png_files.h"

namespace mki_tool {

// The DIB's 16 colours and its rows turned top side up; pixels stay packed
// as they are (left pixel in the high nibble, as in a 4-bit PNG).
PackedPicture PictureFromDib(const ModuleDib& dib);

// A BMP file: file header, then the DIB's header, colour table and rows
// exactly as the module gave them, as a viewer saves what a plug-in returns.
std::vector<uint8_t> BmpFromDib(const ModuleDib& dib);

}  // namespace mki_tool
