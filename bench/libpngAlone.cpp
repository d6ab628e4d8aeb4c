// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "libpngAlone.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>

namespace {

// The destructor frees libpng's structs on every return from writeWithLibpngAlone, including when
// only png was created or neither was: png_destroy_write_struct accepts null pointers.
struct pngWriteStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~pngWriteStructs() { png_destroy_write_struct(&png, &info); }
};

} // namespace

bool writeWithLibpngAlone(const QImage& picture, const char* path, int level)
{
    const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, "wb"), std::fclose);
    if (!file)
        return false;
    pngWriteStructs structs;
    structs.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (structs.png)
        structs.info = png_create_info_struct(structs.png);
    if (!structs.info)
        return false;
    png_structp png = structs.png;
    png_infop info = structs.info;
    // libpng reports an error by jumping back here, where setjmp then returns non-zero. The file
    // and structs are built before this point, so the plain return false still releases both.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, file.get());
    png_set_compression_level(png, level);
    png_set_IHDR(png, info, png_uint_32(picture.width()), png_uint_32(picture.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    // constScanLine steps over the padding QImage may add at the end of a row.
    for (int row = 0; row < picture.height(); ++row)
        png_write_row(png, picture.constScanLine(row));
    png_write_end(png, info);
    return true;
}
