#include "toolkit/picture/sharp_scale.h"

#include <algorithm>

namespace {

// A weight of 1: the weights of one axis add up to this, so that two axes'
// product and a channel of 255 stay within 32 bits.
constexpr uint32_t kOne = 256;
// How fast, where two dots meet, one gives way to the other: across half a
// pixel. (Across a whole pixel, each pixel the mean of what it covers, thin
// strokes at small scales fade into their neighbours; the nearest dot alone
// draws some dots a pixel wider than others.)
constexpr double kEdgeSlope = 2.0;

}  // namespace

std::vector<SharpScale::Taps> SharpScale::AxisTaps(int dots, int pixels) {
    std::vector<Taps> out(static_cast<size_t>(pixels));
    for (int j = 0; j < pixels; ++j) {
        Taps& t = out[size_t(j)];
        if (pixels < dots) {
            // Smaller than the dots: pixel j covers dots [j * dots / pixels,
            // (j + 1) * dots / pixels), counted in 1/pixels of a dot so that
            // all stays whole; each dot weighs its share of the pixel.
            const int64_t from = int64_t(j) * dots, to = int64_t(j + 1) * dots;
            t.first = int(from / pixels);
            uint32_t given = 0;
            for (int64_t d = t.first; d * pixels < to; ++d) {
                const int64_t lo = std::max(from, d * pixels), hi = std::min(to, (d + 1) * pixels);
                t.weights.push_back(uint32_t((hi - lo) * kOne / dots));
                given += t.weights.back();
            }
            // What rounding left out goes to the dot with the largest share.
            *std::max_element(t.weights.begin(), t.weights.end()) += kOne - given;
            continue;
        }
        // The dot under the pixel's middle, and how far that middle lies
        // from the dot's nearer edge, in pixels (from 0 to half a dot).
        const double middle = (j + 0.5) * dots / pixels;
        const int dot = std::min(int(middle), dots - 1);
        const double toLeft = (middle - dot) * pixels / dots, toRight = (dot + 1 - middle) * pixels / dots;
        const bool left = toLeft < toRight;
        const double distance = left ? toLeft : toRight;
        const int other = left ? dot - 1 : dot + 1;
        // Within a quarter of a pixel of the edge, the neighbour's share
        // grows to a half at the edge itself; elsewhere the dot alone.
        const double share = other < 0 || other >= dots ? 0 : std::max(0.0, 0.5 - kEdgeSlope * distance);
        const uint32_t theirs = uint32_t(share * kOne + 0.5);
        if (theirs == 0) {
            t.first = dot;
            t.weights = {kOne};
        } else if (left) {
            t.first = other;
            t.weights = {theirs, kOne - theirs};
        } else {
            t.first = dot;
            t.weights = {kOne - theirs, theirs};
        }
    }
    return out;
}

void SharpScale::Resize(int width, int height) {
    width_ = std::max(width, 1);
    height_ = std::max(height, 1);
    columns_ = AxisTaps(kPictureWidth, width_);
    rows_ = AxisTaps(kPictureHeight, height_);
    pixels_.assign(size_t(width_) * size_t(height_), 0);
    mixed_.assign(size_t(kPictureWidth) * 3, 0);
}

void SharpScale::Update(const Picture& p, int first, int end, int& outFirst, int& outEnd) {
    // The pixel rows whose dots lie in [first, end).
    outFirst = int(int64_t(first) * height_ / kPictureHeight);
    outEnd = std::min(height_, int((int64_t(end) * height_ + kPictureHeight - 1) / kPictureHeight) + 1);
    while (outFirst > 0 && rows_[size_t(outFirst - 1)].first + int(rows_[size_t(outFirst - 1)].weights.size()) > first)
        --outFirst;
    for (int y = outFirst; y < outEnd; ++y) {
        const Taps& r = rows_[size_t(y)];
        std::fill(mixed_.begin(), mixed_.end(), 0);
        for (size_t k = 0; k < r.weights.size(); ++k) {
            const uint32_t* dots = p.data() + size_t(r.first + int(k)) * kPictureWidth;
            const uint32_t w = r.weights[k];
            for (int x = 0; x < kPictureWidth; ++x) {
                mixed_[3 * size_t(x)] += (dots[x] >> 16 & 0xFF) * w;
                mixed_[3 * size_t(x) + 1] += (dots[x] >> 8 & 0xFF) * w;
                mixed_[3 * size_t(x) + 2] += (dots[x] & 0xFF) * w;
            }
        }
        uint32_t* out = pixels_.data() + size_t(y) * size_t(width_);
        for (int x = 0; x < width_; ++x) {
            const Taps& c = columns_[size_t(x)];
            uint32_t red = 0, green = 0, blue = 0;
            for (size_t k = 0; k < c.weights.size(); ++k) {
                const size_t at = 3 * size_t(c.first + int(k));
                red += mixed_[at] * c.weights[k];
                green += mixed_[at + 1] * c.weights[k];
                blue += mixed_[at + 2] * c.weights[k];
            }
            constexpr uint32_t kHalf = kOne * kOne / 2;
            out[x] = (red + kHalf) / (kOne * kOne) << 16 | (green + kHalf) / (kOne * kOne) << 8 |
                     (blue + kHalf) / (kOne * kOne);
        }
    }
}
