// Pictures to and from PNG files through libpng's simplified interface.
#pragma once

#include "toolkit/picture/picture.h"

#include <string>

// Writes a picture as an 8-bit RGB PNG; false on failure.
bool WritePng(const std::string& path, const Picture& p, int width = kPictureWidth, int height = kPictureHeight);
bool ReadPng(const std::string& path, Picture& p, int& width, int& height);
