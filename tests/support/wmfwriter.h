// Windows metafile records built in test code: each record its function and
// parameter words as they are stored (in reverse order of the call's
// arguments), then the 18-byte header and the end record around them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "picwriter.h"

namespace wmfwriter {

using picwriter::Bytes;

inline void put_word(Bytes& b, unsigned v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
inline void put_dword(Bytes& b, std::uint32_t v) {
    put_word(b, v & 0xFFFF);
    put_word(b, v >> 16);
}

// A COLORREF.
constexpr std::uint32_t rgb(unsigned r, unsigned g, unsigned b) { return r | g << 8 | b << 16; }

class Wmf {
public:
    explicit Wmf(int objects = 8) : objects_(objects) {}

    // A record of parameter words.
    Wmf& rec(unsigned function, std::initializer_list<int> words) {
        Bytes p;
        for (int w : words) put_word(p, unsigned(w) & 0xFFFF);
        return raw(function, p);
    }
    // A record of parameter bytes (padded to a word).
    Wmf& raw(unsigned function, Bytes params) {
        if (params.size() % 2) params.push_back(0);
        put_dword(records_, std::uint32_t(3 + params.size() / 2));
        put_word(records_, function);
        records_.insert(records_.end(), params.begin(), params.end());
        return *this;
    }
    // A record whose size field says words, whatever follows.
    Wmf& sized(unsigned function, std::uint32_t words, const Bytes& params) {
        put_dword(records_, words);
        put_word(records_, function);
        records_.insert(records_.end(), params.begin(), params.end());
        return *this;
    }

    Wmf& window(int x, int y, int w, int h) { return rec(0x020B, {y, x}).rec(0x020C, {h, w}); }
    Wmf& map_mode(int mode) { return rec(0x0103, {mode}); }
    Wmf& pen(int style, int width, std::uint32_t color) {
        return rec(0x02FA, {style, width, 0, int(color & 0xFFFF), int(color >> 16)});
    }
    Wmf& brush(int style, std::uint32_t color, int hatch = 0) {
        return rec(0x02FC, {style, int(color & 0xFFFF), int(color >> 16), hatch});
    }
    Wmf& select(int slot) { return rec(0x012D, {slot}); }
    Wmf& remove(int slot) { return rec(0x01F0, {slot}); }
    Wmf& rectangle(int l, int t, int r, int b) { return rec(0x041B, {b, r, t, l}); }
    Wmf& move_to(int x, int y) { return rec(0x0214, {y, x}); }
    Wmf& line_to(int x, int y) { return rec(0x0213, {y, x}); }
    Wmf& text_color(std::uint32_t c) { return rec(0x0209, {int(c & 0xFFFF), int(c >> 16)}); }
    Wmf& bk_mode(int mode) { return rec(0x0102, {mode}); }
    Wmf& text_align(int align) { return rec(0x012E, {align}); }
    // LOGFONT: height, width, escapement, orientation, weight, italic,
    // underline, strike-out, charset, 3 precision bytes, pitch and family, face.
    Wmf& font(int height, const std::string& face, int charset = 0, int weight = 400, bool italic = false,
              int escapement = 0) {
        Bytes p;
        for (int w : {height, 0, escapement, escapement, weight}) put_word(p, unsigned(w) & 0xFFFF);
        for (int b : {italic ? 1 : 0, 0, 0, charset, 0, 0, 0, 0}) p.push_back(std::uint8_t(b));
        p.insert(p.end(), face.begin(), face.end());
        p.push_back(0);
        return raw(0x02FB, p);
    }
    // ExtTextOut without a rectangle; dx, when given, one entry a byte.
    Wmf& ext_text(int x, int y, const std::string& s, const std::vector<int>& dx = {}) {
        Bytes p;
        for (int w : {y, x, int(s.size()), 0}) put_word(p, unsigned(w) & 0xFFFF);
        p.insert(p.end(), s.begin(), s.end());
        if (s.size() % 2) p.push_back(0);
        for (int d : dx) put_word(p, unsigned(d) & 0xFFFF);
        return raw(0x0A32, p);
    }

    Bytes bytes() const {
        Bytes out;
        put_word(out, 1);
        put_word(out, 9);
        put_word(out, 0x0300);
        put_dword(out, std::uint32_t((18 + records_.size()) / 2 + 3));
        put_word(out, unsigned(objects_));
        put_dword(out, 0);
        put_word(out, 0);
        out.insert(out.end(), records_.begin(), records_.end());
        put_dword(out, 3);
        put_word(out, 0);
        return out;
    }

private:
    int objects_;
    Bytes records_;
};

// A DIB: BITMAPINFOHEADER, colour table (0x00RRGGBB each), rows as stored
// (bottom row first), compression 0, 1 (RLE8) or 2 (RLE4).
inline Bytes dib(int width, int height, int bits, const std::vector<std::uint32_t>& colors, const Bytes& bits_data,
                 int compression = 0) {
    Bytes b;
    put_dword(b, 40);
    put_dword(b, std::uint32_t(width));
    put_dword(b, std::uint32_t(height));
    put_word(b, 1);
    put_word(b, unsigned(bits));
    put_dword(b, std::uint32_t(compression));
    put_dword(b, std::uint32_t(bits_data.size()));
    put_dword(b, 0);
    put_dword(b, 0);
    put_dword(b, std::uint32_t(colors.size()));
    put_dword(b, 0);
    for (std::uint32_t c : colors) {
        b.push_back(std::uint8_t(c));
        b.push_back(std::uint8_t(c >> 8));
        b.push_back(std::uint8_t(c >> 16));
        b.push_back(0);
    }
    b.insert(b.end(), bits_data.begin(), bits_data.end());
    return b;
}

// StretchDIB of the whole DIB (width x height) into the destination.
inline Bytes stretch_dib_params(int width, int height, int x, int y, int w, int h, const Bytes& dib_bytes,
                                std::uint32_t rop = 0x00CC0020) {
    Bytes p;
    put_dword(p, rop);
    for (int v : {0, height, width, 0, 0, h, w, y, x}) put_word(p, unsigned(v) & 0xFFFF);
    p.insert(p.end(), dib_bytes.begin(), dib_bytes.end());
    return p;
}

}  // namespace wmfwriter
