// The picture scaled sharply to any size, for the hosts that show it larger
// or smaller than 720x400 (the window, the web page): each pixel is the
// mean of the dots it covers, each counted by the share of the pixel it
// covers. At whole multiples every dot is a block of pixels; between them a
// dot stays flat and is blended with its neighbour only in the one pixel
// where the two meet, so no dot is lost and none is drawn wider than
// another. Only the pixel rows that changed dots reach are scaled again.
#pragma once

#include "toolkit/picture/picture.h"

#include <cstdint>
#include <vector>

class SharpScale {
  public:
    // How a pixel is kept: as the picture keeps it (0x00RRGGBB), or as the
    // bytes red, green, blue and an opaque alpha in memory, as a canvas
    // takes them (on a little-endian machine, 0xFFBBGGRR).
    enum class Order { PictureDots, CanvasBytes };

    // The size to scale to, in pixels, each at least 1.
    void Resize(int width, int height, Order order = Order::PictureDots);
    int width() const { return width_; }
    int height() const { return height_; }

    // Scales rows [first, end) of `p` again; the pixel rows they reach are
    // then [*outFirst, *outEnd) of pixels().
    void Update(const Picture& p, int first, int end, int& outFirst, int& outEnd);
    // The pixels, row by row, in the order asked for.
    const std::vector<uint32_t>& pixels() const { return pixels_; }

  private:
    // For one pixel of an axis: the first dot it covers, and the weight of
    // each dot from there (in 1/kOne, adding up to kOne).
    struct Taps {
        int first = 0;
        std::vector<uint32_t> weights;
    };
    static std::vector<Taps> AxisTaps(int dots, int pixels);

    int width_ = 0, height_ = 0;
    Order order_ = Order::PictureDots;
    std::vector<Taps> columns_, rows_;
    std::vector<uint32_t> pixels_;
    std::vector<uint32_t> line_;  // one row of dots in the order asked for, mixed from two or more
};
