/*
 * Converts between pictures held as one 0xRRGGBB number per pixel and PNG files, by way of a
 * packed buffer of three bytes per pixel.
 */
#include "host/picture/png.h"

#include <png.h>

#include <cstring>

bool WritePng(const std::string& path, const Picture& p, int width, int height) {
    // The pixel count must match exactly, since libpng reads width times height pixels from the
    // buffer without knowing its length.
    if (width <= 0 || height <= 0 || p.size() != size_t(width) * size_t(height)) return false;
    std::vector<uint8_t> rgb(p.size() * 3);
    for (size_t i = 0; i < p.size(); ++i) {
        // Red comes first in the buffer: 0x123456 becomes the bytes 0x12, 0x34, 0x56.
        rgb[3 * i] = uint8_t(p[i] >> 16);
        rgb[3 * i + 1] = uint8_t(p[i] >> 8);
        rgb[3 * i + 2] = uint8_t(p[i]);
    }
    png_image image;
    // libpng expects the structure zeroed, with only the version set, before its first use.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB;
    const bool ok = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

bool ReadPng(const std::string& path, Picture& p, int& width, int& height) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // Any PNG is read as 8-bit RGB; transparency is laid over black.
    image.format = PNG_FORMAT_RGB;
    // The size depends on the format, so the format has to be set before this line.
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    png_color black{0, 0, 0};
    if (!png_image_finish_read(&image, &black, rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    // The caller's picture and sizes are changed only once the whole read has succeeded.
    width = int(image.width);
    height = int(image.height);
    p.resize(size_t(width) * size_t(height));
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    return true;
}
