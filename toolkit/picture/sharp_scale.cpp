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

void SharpScale::Resize(int width, int height, Order order) {
    width_ = std::max(width, 1);
    height_ = std::max(height, 1);
    order_ = order;
    columns_ = AxisTaps(kPictureWidth, width_);
    rows_ = AxisTaps(kPictureHeight, height_);
    pixels_.assign(size_t(width_) * size_t(height_), 0);
    line_.assign(size_t(kPictureWidth), 0);
}

namespace {

// `taps` of `line`, mixed by their weights, each of the three low bytes on
// its own; the top byte is the first dot's.
uint32_t Mixed(const uint32_t* line, int first, const std::vector<uint32_t>& weights) {
    if (weights.size() == 1) return line[first];
    uint32_t high = kOne / 2, middle = kOne / 2, low = kOne / 2;
    for (size_t k = 0; k < weights.size(); ++k) {
        const uint32_t dot = line[first + int(k)], w = weights[k];
        high += (dot >> 16 & 0xFF) * w;
        middle += (dot >> 8 & 0xFF) * w;
        low += (dot & 0xFF) * w;
    }
    return (line[first] & 0xFF000000) | (high / kOne) << 16 | (middle / kOne) << 8 | low / kOne;
}

// A dot of the picture as the bytes red, green, blue, alpha.
uint32_t CanvasBytes(uint32_t dot) {
    return 0xFF000000 | (dot & 0xFF) << 16 | (dot & 0xFF00) | (dot >> 16 & 0xFF);
}

}  // namespace

void SharpScale::Update(const Picture& p, int first, int end, int& outFirst, int& outEnd) {
    // The pixel rows whose dots lie in [first, end).
    outFirst = int(int64_t(first) * height_ / kPictureHeight);
    outEnd = std::min(height_, int((int64_t(end) * height_ + kPictureHeight - 1) / kPictureHeight) + 1);
    while (outFirst > 0 && rows_[size_t(outFirst - 1)].first + int(rows_[size_t(outFirst - 1)].weights.size()) > first)
        --outFirst;
    for (int y = outFirst; y < outEnd; ++y) {
        const Taps& r = rows_[size_t(y)];
        uint32_t* out = pixels_.data() + size_t(y) * size_t(width_);
        // Most rows are the row above again: a dot is many pixels high.
        if (y > outFirst && r.first == rows_[size_t(y - 1)].first && r.weights == rows_[size_t(y - 1)].weights) {
            std::copy(out - width_, out, out);
            continue;
        }
        // The row of dots this pixel row shows, in the order asked for: one
        // of the picture's, or two or more of them mixed.
        const uint32_t* line = p.data() + size_t(r.first) * kPictureWidth;
        if (r.weights.size() > 1 || order_ != Order::PictureDots) {
            for (int x = 0; x < kPictureWidth; ++x) {
                uint32_t dot = line[x];
                if (r.weights.size() > 1) {
                    uint32_t red = kOne / 2, green = kOne / 2, blue = kOne / 2;
                    for (size_t k = 0; k < r.weights.size(); ++k) {
                        const uint32_t d = line[size_t(k) * kPictureWidth + size_t(x)], w = r.weights[k];
                        red += (d >> 16 & 0xFF) * w;
                        green += (d >> 8 & 0xFF) * w;
                        blue += (d & 0xFF) * w;
                    }
                    dot = (red / kOne) << 16 | (green / kOne) << 8 | blue / kOne;
                }
                line_[size_t(x)] = order_ == Order::PictureDots ? dot : CanvasBytes(dot);
            }
            line = line_.data();
        }
        for (int x = 0; x < width_; ++x) {
            const Taps& c = columns_[size_t(x)];
            out[x] = Mixed(line, c.first, c.weights);
        }
    }
}
