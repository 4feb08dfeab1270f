// pcffont: converts an 8x16 code page 437 bitmap font in gzip'd PCF form
// (the X11 font format) into the emulated adapter's built-in font table,
// kBuiltinFont.  Usage: pcffont <font.pcf.gz> <extra.txt> <out.cpp>
//
// The PCF's encodings are taken as the codes 00h-FFh.  Each glyph is placed
// in the 8x16 cell by its metrics: its baseline on the font's ascent line,
// its left edge at its left side bearing.  The extra pictures file (same
// form as video/font.txt) draws the codes the PCF lacks and replaces any it
// draws differently from the adapter (the PCF's 00h is a box where the
// adapter shows a blank); a code found in neither stops the build.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <vector>

#include "glyph_text.h"

namespace {

// Table types in the PCF table of contents.
constexpr uint32_t kPcfAccelerators = 1u << 1;
constexpr uint32_t kPcfMetrics = 1u << 2;
constexpr uint32_t kPcfBitmaps = 1u << 3;
constexpr uint32_t kPcfEncodings = 1u << 5;
constexpr uint32_t kPcfBdfAccelerators = 1u << 8;
// Bits of a table's format word.
constexpr uint32_t kFormatMsByteFirst = 1u << 2;
constexpr uint32_t kFormatMsBitFirst = 1u << 3;
constexpr uint32_t kFormatCompressedMetrics = 0x100;

struct Metrics {
    int left = 0, right = 0, width = 0, ascent = 0, descent = 0;
};

struct PcfError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::vector<uint8_t> ReadGzip(const std::string& path) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) throw PcfError(path + ": cannot open");
    std::vector<uint8_t> data;
    uint8_t buf[16384];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) data.insert(data.end(), buf, buf + n);
    const bool failed = n < 0;
    gzclose(f);
    if (failed) throw PcfError(path + ": not a readable gzip file");
    return data;
}

// A cursor over one table; integers follow the table's byte order.
struct TableReader {
    const std::vector<uint8_t>& data;
    size_t pos;
    size_t end;
    bool msb = false;

    uint32_t Bytes(int n, bool bigEndian) {
        if (pos + n > end) throw PcfError("table runs past its end");
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            const uint32_t b = data[pos + i];
            v |= bigEndian ? b << (8 * (n - 1 - i)) : b << (8 * i);
        }
        pos += n;
        return v;
    }
    uint32_t Format() { return Bytes(4, false); }  // always least significant byte first
    int32_t I32() { return int32_t(Bytes(4, msb)); }
    int16_t I16() { return int16_t(Bytes(2, msb)); }
    uint8_t U8() { return uint8_t(Bytes(1, false)); }
};

struct Pcf {
    std::vector<uint8_t> data;
    struct Entry {
        uint32_t type, format, size, offset;
    };
    std::vector<Entry> toc;

    const Entry* Find(uint32_t type) const {
        for (const auto& e : toc)
            if (e.type == type) return &e;
        return nullptr;
    }
    // Opens a table, reads its format word and sets the byte order.
    TableReader Open(uint32_t type, uint32_t& format, const char* name) const {
        const Entry* e = Find(type);
        if (!e) throw PcfError(std::string("no ") + name + " table");
        if (e->offset >= data.size()) throw PcfError(std::string(name) + " table outside the file");
        // Writers round the last table's size up past the end of the file, so
        // the end is clamped; each read is still checked against it.
        TableReader r{data, e->offset, std::min(data.size(), size_t(e->offset) + e->size)};
        format = r.Format();
        r.msb = format & kFormatMsByteFirst;
        return r;
    }
};

Pcf ParsePcf(std::vector<uint8_t> data) {
    Pcf pcf{std::move(data), {}};
    if (pcf.data.size() < 8 || std::memcmp(pcf.data.data(), "\1fcp", 4) != 0)
        throw PcfError("not a PCF font (bad magic)");
    TableReader r{pcf.data, 4, pcf.data.size()};
    const int32_t count = r.I32();
    if (count < 0 || count > 64) throw PcfError("implausible table count");
    for (int i = 0; i < count; ++i) {
        Pcf::Entry e;
        e.type = uint32_t(r.I32());
        e.format = uint32_t(r.I32());
        e.size = uint32_t(r.I32());
        e.offset = uint32_t(r.I32());
        pcf.toc.push_back(e);
    }
    return pcf;
}

std::vector<Metrics> ReadMetrics(const Pcf& pcf) {
    uint32_t format;
    TableReader r = pcf.Open(kPcfMetrics, format, "metrics");
    std::vector<Metrics> out;
    if (format & kFormatCompressedMetrics) {
        const int n = uint16_t(r.I16());
        for (int i = 0; i < n; ++i) {
            Metrics m;
            m.left = r.U8() - 0x80;
            m.right = r.U8() - 0x80;
            m.width = r.U8() - 0x80;
            m.ascent = r.U8() - 0x80;
            m.descent = r.U8() - 0x80;
            out.push_back(m);
        }
    } else {
        const int n = r.I32();
        for (int i = 0; i < n; ++i) {
            Metrics m;
            m.left = r.I16();
            m.right = r.I16();
            m.width = r.I16();
            m.ascent = r.I16();
            m.descent = r.I16();
            r.I16();  // attributes
            out.push_back(m);
        }
    }
    return out;
}

int ReadFontAscent(const Pcf& pcf) {
    const uint32_t type = pcf.Find(kPcfBdfAccelerators) ? kPcfBdfAccelerators : kPcfAccelerators;
    uint32_t format;
    TableReader r = pcf.Open(type, format, "accelerators");
    for (int i = 0; i < 8; ++i) r.U8();  // flags and padding
    return r.I32();
}

// Glyph index for each code 00h-FFh, or -1 where the font has none.
std::array<int, 256> ReadEncodings(const Pcf& pcf) {
    uint32_t format;
    TableReader r = pcf.Open(kPcfEncodings, format, "encodings");
    const int min2 = r.I16(), max2 = r.I16(), min1 = r.I16(), max1 = r.I16();
    r.I16();  // default char
    std::array<int, 256> index;
    index.fill(-1);
    for (int b1 = min1; b1 <= max1; ++b1)
        for (int b2 = min2; b2 <= max2; ++b2) {
            const int g = uint16_t(r.I16());
            const int code = b1 * 256 + b2;
            if (g != 0xFFFF && code >= 0 && code < 256) index[code] = g;
        }
    return index;
}

// Each glyph's bitmap as 16 cell rows, placed by its metrics.
std::vector<GlyphRows> ReadCells(const Pcf& pcf, const std::vector<Metrics>& metrics, int fontAscent) {
    uint32_t format;
    TableReader r = pcf.Open(kPcfBitmaps, format, "bitmaps");
    const int n = r.I32();
    if (n != int(metrics.size())) throw PcfError("bitmap and metrics counts differ");
    std::vector<uint32_t> offsets(n);
    for (auto& o : offsets) o = uint32_t(r.I32());
    uint32_t sizes[4];
    for (auto& s : sizes) s = uint32_t(r.I32());
    const size_t base = r.pos;
    const int rowPad = 1 << (format & 3);
    const int unit = 1 << ((format >> 4) & 3);
    const bool msbit = format & kFormatMsBitFirst;
    if (base + sizes[format & 3] > r.end) throw PcfError("bitmap data cut short");

    std::vector<GlyphRows> cells(n);
    for (int g = 0; g < n; ++g) {
        const Metrics& m = metrics[g];
        const int w = m.right - m.left, h = m.ascent + m.descent;
        const int stride = ((w + 7) / 8 + rowPad - 1) / rowPad * rowPad;
        const int top = fontAscent - m.ascent;
        for (int y = 0; y < h; ++y) {
            const int cy = top + y;
            for (int x = 0; x < w; ++x) {
                // Bytes within a scan unit are swapped when the unit's byte order
                // differs from the bit order.
                int byte = x / 8;
                if (unit > 1 && bool(format & kFormatMsByteFirst) != msbit)
                    byte = byte / unit * unit + (unit - 1 - byte % unit);
                const size_t at = base + offsets[g] + size_t(y) * stride + byte;
                if (at >= r.end) throw PcfError("glyph bitmap outside the bitmap table");
                const int bit = msbit ? 7 - x % 8 : x % 8;
                if (!(pcf.data[at] >> bit & 1)) continue;
                const int cx = m.left + x;
                if (cy < 0 || cy >= 16 || cx < 0 || cx >= 8)
                    throw PcfError("glyph " + std::to_string(g) + " does not fit an 8x16 cell");
                cells[g][cy] |= uint8_t(0x80 >> cx);
            }
        }
    }
    return cells;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: pcffont <font.pcf.gz> <extra.txt> <out.cpp>\n";
        return 2;
    }
    const std::string fontPath = argv[1], extraPath = argv[2];
    try {
        const std::map<int, GlyphRows> extra = ReadGlyphText(extraPath);
        std::array<uint8_t, 4096> table{};
        std::string missing;
        try {
            const Pcf pcf = ParsePcf(ReadGzip(fontPath));
            const auto metrics = ReadMetrics(pcf);
            const auto cells = ReadCells(pcf, metrics, ReadFontAscent(pcf));
            const auto index = ReadEncodings(pcf);
            for (int c = 0; c < 256; ++c) {
                const GlyphRows* rows = nullptr;
                if (auto e = extra.find(c); e != extra.end())
                    rows = &e->second;
                else if (index[c] >= 0 && index[c] < int(cells.size()))
                    rows = &cells[index[c]];
                if (!rows) {
                    static const char* hex = "0123456789ABCDEF";
                    missing += std::string(missing.empty() ? "" : ", ") + "0x" + hex[c >> 4] + hex[c & 15];
                    continue;
                }
                for (int r = 0; r < 16; ++r) table[16 * c + r] = (*rows)[r];
            }
        } catch (const PcfError& e) {
            throw GlyphTextError(fontPath + ": " + e.what());
        }
        if (!missing.empty())
            throw GlyphTextError(fontPath + " has no glyph for " + missing + " and " + extraPath +
                                 " draws none for them");
        std::ofstream out(argv[3]);
        out << "// Generated by pcffont from the adapter font and platform/builtin_font_extra.txt.\n"
               "#include \"pc/machine.h\"\n\n";
        WriteFontTable(out, "kBuiltinFont", table);
        if (!out.flush()) throw GlyphTextError(std::string(argv[3]) + ": cannot write");
    } catch (const GlyphTextError& e) {
        std::cerr << "pcffont: error: " << e.what() << "\n";
        std::remove(argv[3]);
        return 1;
    }
    return 0;
}
