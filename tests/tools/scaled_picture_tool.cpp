// Helper of the tests that take screenshots of the picture scaled (the web
// page in each window, the window at 2x): the screenshot's part that shows
// the picture against the headless program's 720x400 picture.
//
//   scaled_picture_tool SHOT.png LEFT TOP WIDTH HEIGHT EXPECTED.png
//
// The picture fills WIDTH x HEIGHT pixels of the screenshot from LEFT, TOP.
// Two things are counted:
// - dots lost: the screenshot's colour averaged over the area of each dot
//   (a pixel counted by the share of it that lies in the dot) has gone more
//   than three quarters of the way from the dot's own colour to that of its
//   nearest unlike neighbour: the dot shows less than a quarter of itself.
//   (A dot dropped shows none; a dot of its own amid others, scaled
//   sharply by less than 2, keeps more than a third.)
// - edges drawn by the nearest dot: where the edge between two dots of
//   different colours falls across the middle of a pixel (not on a whole
//   pixel), sharp scaling blends the two there; a pixel of one or the
//   other means the picture was stretched by repeating pixel rows or
//   columns unevenly, some dots drawn wider than others.
// Prints both counts; exit code 0 when both are 0, 1 when not, 2 on a bad
// command line or file.
#include "host/picture/png.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Shade {
    double r, g, b;
};

Shade ShadeOf(uint32_t p) { return {double(p >> 16 & 0xFF), double(p >> 8 & 0xFF), double(p & 0xFF)}; }

double Distance(const Shade& a, const Shade& b) {
    return std::hypot(a.r - b.r, a.g - b.g, a.b - b.b);
}

// The pixels [first, end) of an axis that dot `i` of `dots` covers, each with
// the share of it that lies in the dot.
struct Coverage {
    int first = 0;
    std::vector<double> shares;
};

std::vector<Coverage> AxisCoverage(int origin, int length, int dots) {
    std::vector<Coverage> out(static_cast<size_t>(dots));
    for (int i = 0; i < dots; ++i) {
        const double from = origin + double(i) * length / dots, to = origin + double(i + 1) * length / dots;
        Coverage& c = out[size_t(i)];
        c.first = int(std::floor(from));
        for (int p = c.first; p < to; ++p) c.shares.push_back(std::min(to, p + 1.0) - std::max(from, double(p)));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: scaled_picture_tool SHOT.png LEFT TOP WIDTH HEIGHT EXPECTED.png\n");
        return 2;
    }
    Picture shot, expected;
    int shotWidth = 0, shotHeight = 0, w = 0, h = 0;
    if (!ReadPng(argv[1], shot, shotWidth, shotHeight) || !ReadPng(argv[6], expected, w, h) || w != kPictureWidth ||
        h != kPictureHeight) {
        std::fprintf(stderr, "scaled_picture_tool: cannot read %s or %s as the picture\n", argv[1], argv[6]);
        return 2;
    }
    const int left = std::atoi(argv[2]), top = std::atoi(argv[3]), width = std::atoi(argv[4]), height = std::atoi(argv[5]);
    if (left < 0 || top < 0 || width <= 0 || height <= 0 || left + width > shotWidth || top + height > shotHeight) {
        std::fprintf(stderr, "scaled_picture_tool: %dx%d+%d+%d is not inside the %dx%d screenshot\n", width, height, left,
                     top, shotWidth, shotHeight);
        return 2;
    }
    const auto dot = [&](int x, int y) { return expected[size_t(y) * kPictureWidth + size_t(x)]; };
    const auto pixel = [&](int x, int y) { return ShadeOf(shot[size_t(y) * size_t(shotWidth) + size_t(x)]); };

    const std::vector<Coverage> columns = AxisCoverage(left, width, kPictureWidth);
    const std::vector<Coverage> rows = AxisCoverage(top, height, kPictureHeight);
    int lost = 0;
    for (int y = 0; y < kPictureHeight; ++y)
        for (int x = 0; x < kPictureWidth; ++x) {
            Shade sum{0, 0, 0};
            double area = 0;
            const Coverage &cx = columns[size_t(x)], &cy = rows[size_t(y)];
            for (size_t j = 0; j < cy.shares.size(); ++j)
                for (size_t i = 0; i < cx.shares.size(); ++i) {
                    const double share = cx.shares[i] * cy.shares[j];
                    const Shade p = pixel(cx.first + int(i), cy.first + int(j));
                    sum = {sum.r + share * p.r, sum.g + share * p.g, sum.b + share * p.b};
                    area += share;
                }
            const Shade mean{sum.r / area, sum.g / area, sum.b / area};
            const Shade own = ShadeOf(dot(x, y));
            double nearest = -1;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= kPictureWidth || ny >= kPictureHeight || dot(nx, ny) == dot(x, y)) continue;
                    const double d = Distance(own, ShadeOf(dot(nx, ny)));
                    if (nearest < 0 || d < nearest) nearest = d;
                }
            const double gone = Distance(mean, own);
            if (nearest >= 0 ? gone > 0.75 * nearest : gone > 24) {
                if (++lost <= 5) std::printf("dot %d,%d lost\n", x, y);
            }
        }

    // Edges between rows (then columns) whose place falls near a pixel's
    // middle: there, between two flat runs of one colour each, the pixel
    // on the edge must lie between the two colours.
    int edges = 0, unblended = 0;
    const auto checkEdge = [&](const Shade& a, const Shade& b, const Shade& on) {
        const double da = std::abs(a.r - b.r), dg = std::abs(a.g - b.g), db = std::abs(a.b - b.b);
        const double d = std::max({da, dg, db});
        if (d < 48) return;
        const auto channel = [&](const Shade& c) { return d == da ? c.r : d == dg ? c.g : c.b; };
        const double lo = std::min(channel(a), channel(b)), hi = std::max(channel(a), channel(b));
        ++edges;
        if (!(channel(on) >= lo + 0.1 * d && channel(on) <= hi - 0.1 * d)) ++unblended;
    };
    const auto middling = [](double place) {
        const double f = place - std::floor(place);
        return f >= 0.35 && f <= 0.65;
    };
    for (int y = 0; y + 1 < kPictureHeight; ++y) {
        const double place = top + double(y + 1) * height / kPictureHeight;
        if (!middling(place)) continue;
        for (int x = 1; x + 1 < kPictureWidth; ++x) {
            const uint32_t a = dot(x, y), b = dot(x, y + 1);
            if (a == b || dot(x - 1, y) != a || dot(x + 1, y) != a || dot(x - 1, y + 1) != b || dot(x + 1, y + 1) != b)
                continue;
            const int column = int(std::floor(left + (x + 0.5) * width / kPictureWidth));
            checkEdge(ShadeOf(a), ShadeOf(b), pixel(column, int(std::floor(place))));
        }
    }
    for (int x = 0; x + 1 < kPictureWidth; ++x) {
        const double place = left + double(x + 1) * width / kPictureWidth;
        if (!middling(place)) continue;
        for (int y = 1; y + 1 < kPictureHeight; ++y) {
            const uint32_t a = dot(x, y), b = dot(x + 1, y);
            if (a == b || dot(x, y - 1) != a || dot(x, y + 1) != a || dot(x + 1, y - 1) != b || dot(x + 1, y + 1) != b)
                continue;
            const int row = int(std::floor(top + (y + 0.5) * height / kPictureHeight));
            checkEdge(ShadeOf(a), ShadeOf(b), pixel(int(std::floor(place)), row));
        }
    }
    std::printf("%d of %d dots lost; %d of %d edges across a pixel drawn by the nearest dot\n", lost,
                kPictureWidth * kPictureHeight, unblended, edges);
    return lost == 0 && unblended == 0 ? 0 : 1;
}
