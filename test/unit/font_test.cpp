// The built-in font and text drawing: glyph lookup, UTF-8 decoding, the layout fb_text
// gives, the pixels it leaves on screen (read back from the framebuffer file), and the
// unpacker on synthetic fonts, truncated and damaged data.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "support/temp_dir.h"
#include "ui/font.h"
#include "ui/surface.h"

extern "C" const uint8_t font_stored[];
extern "C" const uint8_t font_stored_end[];

namespace fs = std::filesystem;

namespace {

std::string utf8(uint32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += (char)cp;
    } else if (cp < 0x800) {
        s += (char)(0xC0 | cp >> 6);
        s += (char)(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += (char)(0xE0 | cp >> 12);
        s += (char)(0x80 | (cp >> 6 & 0x3F));
        s += (char)(0x80 | (cp & 0x3F));
    } else {
        s += (char)(0xF0 | cp >> 18);
        s += (char)(0x80 | (cp >> 12 & 0x3F));
        s += (char)(0x80 | (cp >> 6 & 0x3F));
        s += (char)(0x80 | (cp & 0x3F));
    }
    return s;
}

const font_unpacked &font() {
    const font_unpacked *f = font_get();
    if (f == nullptr) {
        fprintf(stderr, "the built-in font does not unpack\n");
        abort();
    }
    return *f;
}

// ---- the built-in font -----------------------------------------------------

TEST(BuiltInFont, HasTheFixedShape) {
    const font_unpacked &f = font();
    ASSERT_EQ(f.count, 7540);
    EXPECT_EQ(f.ascent, 33);
    EXPECT_EQ(f.texture.version, 32u);
    EXPECT_EQ(f.texture.format, FB_FORMAT_A_8);
    int ww, wh, nw, nh;
    fb_font_size(&ww, &wh, &nw, &nh);
    EXPECT_EQ(ww, 29);
    EXPECT_EQ(wh, 35);
    EXPECT_EQ(nw, 18);
    EXPECT_EQ(nh, 35);
    for (int i = 0; i < f.count; i++) {
        ASSERT_EQ(f.widths[i], i < 95 ? 18 : 29) << "glyph " << i;
        ASSERT_EQ(f.heights[i], 35) << "glyph " << i;
    }
    for (int i = 0; i < 95; i++)
        ASSERT_EQ(f.code_points[i], 0x20u + i);
    EXPECT_EQ(f.code_points[95], 0x3000u);
    EXPECT_EQ(f.code_points[96], 0x3001u);
    EXPECT_EQ(f.code_points[97], 0x3002u);
    EXPECT_EQ(f.code_points[98], 0x30FBu);
    EXPECT_EQ(f.code_points[99], 0x02C9u);
    EXPECT_EQ(f.code_points[7539], 0x9F44u);
    // The code point table lives in the program's data, not in a copy.
    EXPECT_EQ((const void *)f.code_points, (const void *)(font_stored + FONT_HEADER_BYTES));
}

// A glyph left blank by the font build would show as a gap on the operator's screen.
TEST(BuiltInFont, EveryGlyphButTheSpacesHasInkAndOnlyZeroOr255) {
    const font_unpacked &f = font();
    for (int i = 0; i < f.count; i++) {
        const int n = f.widths[i] * f.heights[i];
        int ink = 0, other = 0;
        for (int k = 0; k < n; k++) {
            ink += f.images[i][k] == 255;
            other += f.images[i][k] != 0 && f.images[i][k] != 255;
        }
        ASSERT_EQ(other, 0) << "glyph " << i;
        const bool space = f.code_points[i] == 0x20 || f.code_points[i] == 0x3000;
        if (space)
            EXPECT_EQ(ink, 0) << "glyph " << i;
        else
            EXPECT_GT(ink, 0) << "glyph " << i << " U+" << std::hex << f.code_points[i];
    }
}

TEST(BuiltInFont, LoadsOnceAndStaysPut) {
    ASSERT_EQ(font_load(), 0);
    const font_unpacked *a = font_get();
    ASSERT_EQ(font_load(), 0);
    EXPECT_EQ(font_get(), a);
    EXPECT_EQ(font_get()->images, a->images);
}

struct IndexCase {
    const char *text;
    int glyph;
};

TEST(GlyphIndex, NamedCharacters) {
    const IndexCase cases[] = {
        {"A", 33},
        {"g", 71},
        {"\xE6\xB5\x8B", 1030},              // 测
        {"\xE6\xB5\x8B\xE8\xAF\x95", 1030},  // only the first character counts
        {" ", 0},
        {"~", 94},
        {"\xE3\x80\x80", 95},     // U+3000, first of GB2312
        {"\xE9\xBD\x84", 7539},   // U+9F44, last of GB2312
        {"\xC3\xA9", 643},        // U+00E9 is a GB2312 pinyin letter (A8A6)
        {"\xC3\xB1", 0},          // U+00F1 is in neither set: no glyph
        {"\xF0\x9F\x98\x80", 0},  // U+1F600: no glyph
        {"\x7F", 0},              // DEL: no glyph
        {"\xC0\x80", 0},          // over-long: does not decode
        {"\xE6\xB5", 0},          // ends inside the sequence
        {"", 0},
    };
    for (const IndexCase &c : cases)
        EXPECT_EQ(font_glyph_index(c.text), c.glyph) << c.text;
}

// The lookup must answer what a first-match scan of the table answers, for every
// character the font has and for some it has not.
TEST(GlyphIndex, AgreesWithAScanOfTheTable) {
    const font_unpacked &f = font();
    auto scan = [&](uint32_t cp) {
        for (int i = 0; i < f.count; i++)
            if (f.code_points[i] == cp)
                return i;
        return 0;
    };
    for (int i = 0; i < f.count; i++) {
        const uint32_t cp = f.code_points[i];
        ASSERT_EQ(font_glyph_index(utf8(cp).c_str()), scan(cp)) << "U+" << std::hex << cp;
    }
    for (uint32_t cp = 0x80; cp < 0x3000; cp += 7)
        ASSERT_EQ(font_glyph_index(utf8(cp).c_str()), scan(cp)) << "U+" << std::hex << cp;
}

// ---- UTF-8 decoding ----------------------------------------------------------

struct DecodeCase {
    std::string bytes;
    int length;  // bytes available; -1 = all of them
    int result;
    uint32_t code_point;  // stored only when result > 0
};

TEST(Utf8Decode, Table) {
    const DecodeCase cases[] = {
        {"A", -1, 1, 0x41},
        {"\x7F", -1, 1, 0x7F},
        {"\xC3\xA9", -1, 2, 0xE9},
        {"\xC3\xA9", 1, 0, 0},    // text ends after the lead byte
        {"\xC0\x80", -1, -2, 0},  // over-long NUL
        {"\xC1\xBF", -1, -2, 0},  // over-long 0x7F
        {"\xE6\xB5", 2, 0, 0},
        {"\xE6\x41", -1, -1, 0},          // second byte is not a continuation
        {"\xE6\xB5\x41", -1, -2, 0},      // third byte is not a continuation
        {"\xE6\xB5\x8B", -1, 3, 0x6D4B},  // 测
        {"\xE0\x80\x80", -1, -3, 0},      // over-long
        {"\xEF\xBF\xBF", -1, 3, 0xFFFF},
        {"\xF0\x9F\x98\x80", -1, 4, 0x1F600},
        {"\xF0\x8F\xBF\xBF", -1, -4, 0},  // over-long
        {"\xF8\x88\x80\x80\x80", -1, 5, 0x200000},
        {"\xFC\x84\x80\x80\x80\x80", -1, 6, 0x4000000},
        {"\xFD\xBF\xBF\xBF\xBF\xBF", -1, 6, 0x7FFFFFFF},
        {"\xFC\x83\xBF\xBF\xBF\xBF", -1, -6, 0},      // over-long six-byte form
        {"\xFE\x80\x80\x80\x80\x80\x80", -1, -6, 0},  // no form has this lead
        {"\xFE\x80\x80\x80\x80\x80", -1, 0, 0},
        {"\x80", -1, 0, 0},  // a lone continuation byte at the end
        {"\x80"
         "A",
         -1, -1, 0},
        {"A", 0, 0, 0},
    };
    for (const DecodeCase &c : cases) {
        const int len = c.length < 0 ? (int)c.bytes.size() : c.length;
        // Exactly len bytes on the heap, so a read past them shows under ASan.
        std::unique_ptr<char[]> buf(new char[len > 0 ? len : 1]);
        memcpy(buf.get(), c.bytes.data(), (size_t)len);
        uint32_t cp = 0xDEADBEEF;
        EXPECT_EQ(utf8_decode(&cp, buf.get(), len), c.result) << testing::PrintToString(c.bytes);
        EXPECT_EQ(cp, c.result > 0 ? c.code_point : 0xDEADBEEF) << testing::PrintToString(c.bytes);
    }
}

// ---- layout --------------------------------------------------------------------

struct AdvanceCase {
    const char *text;
    int advance;
};

const AdvanceCase kAdvances[] = {
    {"Ag", 36},
    {"\xE6\xB5\x8B\xE8\xAF\x95", 58},  // 测试
    {"A\nB", 36},                      // the newline is skipped without advancing
    {"\x01\x1F", 0},
    {"\xC3\xB1", 18},  // U+00F1 has no glyph: the blank glyph
    {"\xC3\xA9", 29},  // U+00E9 has one: GB2312 carries the pinyin letters
    {"", 0},
    {"\xE6\xB5", 0},  // ends inside a sequence: nothing drawn
    {"A\xE6\xB5", 18},
    {"\xE6\x41", 36},      // bad sequence drawn blank, then A
    {"\xE6\xB5\x41", 36},  // bad sequence skipped as a whole, then A
    {"\xC0\x80"
     "A",
     36},
    {"\x80"
     "A",
     36},
    {"\xFE\x80\x80\x80\x80\x80\x80"
     "A",
     54},
    {"IMEI1: 86", 162},
    {" Velmora\xE5\xB7\xA5\xE5\x8E\x82", 8 * 18 + 2 * 29},  // " Velmora工厂"
};

// A handset root with a 32-bit framebuffer file set of w x h, or none at all.
struct Handset {
    fs::path root;
    int w, h;

    Handset(int w_, int h_, bool with_framebuffer) : w(w_), h(h_) {
        root = unitsupport::make_temp_dir("font-test-");
        EXPECT_FALSE(root.empty());
        if (with_framebuffer) {
            fs::create_directories(root / "dev/graphics");
            fs::create_directories(root / "sys/class/graphics/fb0");
            std::ofstream(root / "dev/graphics/fb0", std::ios::binary)
                << std::string((size_t)w * h * 4 * 2, '\0');
            std::ofstream(root / "sys/class/graphics/fb0/virtual_size")
                << w << "," << 2 * h << "\n";
            std::ofstream(root / "sys/class/graphics/fb0/bits_per_pixel") << "32\n";
        }
        // The platform takes the root from the working directory once; go back after.
        const fs::path here = fs::current_path();
        fs::current_path(root);
        plat_paths_init();
        fs::current_path(here);
    }
    ~Handset() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // The page a viewer shows: the one at the pan the program last wrote.
    std::vector<uint8_t> shown_page() const {
        std::ifstream pan(root / "sys/class/graphics/fb0/pan");
        int xoff = 0, yoff = 0;
        char comma = 0;
        pan >> xoff >> comma >> yoff;
        std::ifstream fb(root / "dev/graphics/fb0", std::ios::binary);
        std::stringstream ss;
        ss << fb.rdbuf();
        const std::string all = ss.str();
        const size_t page = (size_t)w * h * 4;
        const size_t at = (size_t)(yoff / h) * page;
        if (all.size() < at + page)
            return {};
        return std::vector<uint8_t>(all.begin() + (long)at, all.begin() + (long)(at + page));
    }
};

TEST(TextLayout, AdvancesOnAScreen) {
    Handset hs(64, 64, true);
    ASSERT_EQ(fb_init(), 0);
    for (const AdvanceCase &c : kAdvances)
        EXPECT_EQ(fb_text(7, 40, c.text), 7 + c.advance) << testing::PrintToString(c.text);
}

// With no framebuffer the font is still there: callers get the same layout, nothing drawn.
TEST(TextLayout, AdvancesWithoutAFramebuffer) {
    Handset hs(64, 64, false);
    ASSERT_EQ(fb_init(), -1);
    for (const AdvanceCase &c : kAdvances)
        EXPECT_EQ(fb_text(-3, 40, c.text), -3 + c.advance) << testing::PrintToString(c.text);
    fb_flip();  // must not crash either
}

// ---- pixels on screen --------------------------------------------------------

struct Placement {
    int x, y;
    const char *text;
};

// Draws each placement in yellow on blue, presents, and compares every pixel of the shown
// page with the glyph images laid where the layout rules put them: top row at y - 33,
// ink in the colour, blanks leaving the background, cut at the screen edges.
TEST(TextPixels, GlyphsLandWhereTheLayoutSays) {
    const int W = 120, H = 90;
    Handset hs(W, H, true);
    ASSERT_EQ(fb_init(), 0);
    const Placement placements[] = {
        {2, 70, "A\xE6\xB5\x8B\xC3\xB1g"},  // A 测 ñ g
        {-10, 20, "\xE8\xAF\x95"},          // 试, cut at the left and top edges
        {100, 100, "|W"},                   // cut at the right and bottom edges
        {30, 35,
         "A\n\xE6"
         "B"},  // newline skipped, bad sequence blank
    };
    fb_set_color(0, 0, 255, 255);
    fb_fill(0, 0, W, H);
    fb_set_color(255, 255, 0, 255);
    for (const Placement &p : placements)
        fb_text(p.x, p.y, p.text);
    fb_flip();

    const font_unpacked &f = font();
    std::vector<uint8_t> ink((size_t)W * H, 0);
    auto lay = [&](int x, int y, int g) {
        for (int j = 0; j < f.heights[g]; j++)
            for (int i = 0; i < f.widths[g]; i++) {
                const int px = x + i, py = y - 33 + j;
                if (px < 0 || px >= W || py < 0 || py >= H)
                    continue;
                if (f.images[g][j * f.widths[g] + i] == 255)
                    ink[(size_t)py * W + px] = 1;
            }
    };
    lay(2, 70, 33);
    lay(20, 70, 1030);
    lay(49, 70, 0);
    lay(67, 70, 71);
    lay(-10, 20, font_glyph_index("\xE8\xAF\x95"));
    lay(100, 100, font_glyph_index("|"));
    lay(118, 100, font_glyph_index("W"));
    lay(30, 35, 33);
    lay(48, 35, 0);
    lay(66, 35, font_glyph_index("B"));

    const std::vector<uint8_t> page = hs.shown_page();
    ASSERT_EQ(page.size(), (size_t)W * H * 4);
    int wrong = 0, yellow = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const uint8_t *px = &page[((size_t)y * W + x) * 4];
            const bool want_ink = ink[(size_t)y * W + x];
            const bool is_yellow = px[0] == 255 && px[1] == 255 && px[2] == 0;
            const bool is_blue = px[0] == 0 && px[1] == 0 && px[2] == 255;
            yellow += is_yellow;
            if (want_ink ? !is_yellow : !is_blue) {
                if (wrong++ < 5)
                    ADD_FAILURE() << "pixel (" << x << "," << y << ")";
            }
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(yellow, 300);  // the text really is there
}

// ---- unpacking -----------------------------------------------------------------

// A synthetic font: images of 0/1 pixels and the stored bytes made from them.
struct Synthetic {
    uint32_t nw, nh, ww, wh;
    std::vector<uint32_t> code_points;
    std::vector<std::vector<uint8_t>> images;  // 0 or 1
};

void put_u32(std::vector<uint8_t> &out, uint32_t v) {
    for (int i = 0; i < 4; i++)
        out.push_back((uint8_t)(v >> (8 * i)));
}

// Runs over the concatenated pixels; with per_glyph every glyph's runs end at its own end.
std::vector<uint8_t> pack(const Synthetic &s, bool per_glyph) {
    std::vector<uint8_t> out;
    put_u32(out, (uint32_t)s.images.size());
    put_u32(out, s.nw);
    put_u32(out, s.nh);
    put_u32(out, s.ww);
    put_u32(out, s.wh);
    for (uint32_t cp : s.code_points)
        put_u32(out, cp);
    int value = -1, length = 0;
    auto flush = [&] {
        if (length > 0)
            out.push_back((uint8_t)((value ? 0x80 : 0) | length));
        length = 0;
    };
    for (const auto &img : s.images) {
        for (uint8_t px : img) {
            if (px != value || length == 127) {
                flush();
                value = px;
            }
            length++;
        }
        if (per_glyph)
            flush();
    }
    flush();
    out.push_back(0);
    return out;
}

// 95 narrow glyphs of 3 x 2 and 4 wide ones of 5 x 3, with ink in long stretches so runs
// cross rows and glyphs, including the narrow/wide split at glyph 95.
Synthetic small_font() {
    Synthetic s{3, 2, 5, 3, {}, {}};
    std::mt19937 rng(7);
    int left = 0, value = 0;
    for (int i = 0; i < 99; i++) {
        const int n = i < 95 ? 6 : 15;
        std::vector<uint8_t> img(n);
        for (int k = 0; k < n; k++) {
            if (left == 0) {
                value ^= 1;
                left = 1 + (int)(rng() % 140);
            }
            img[k] = (uint8_t)value;
            left--;
        }
        s.images.push_back(img);
        s.code_points.push_back(i < 95 ? 0x20 + i : 0x4E00 + i);
    }
    return s;
}

// The stored bytes on the heap, exactly len of them, 4-byte aligned.
struct Stored {
    std::unique_ptr<uint8_t[]> bytes;
    size_t len;
    explicit Stored(const std::vector<uint8_t> &v, size_t n)
        : bytes(new uint8_t[n ? n : 1]), len(n) {
        memcpy(bytes.get(), v.data(), n);
    }
};

void expect_images(const font_unpacked &f, const Synthetic &s) {
    ASSERT_EQ(f.count, (int)s.images.size());
    for (int i = 0; i < f.count; i++) {
        ASSERT_EQ((size_t)f.widths[i] * f.heights[i], s.images[i].size()) << "glyph " << i;
        for (size_t k = 0; k < s.images[i].size(); k++)
            ASSERT_EQ(f.images[i][k], s.images[i][k] ? 255 : 0) << "glyph " << i << " px " << k;
    }
}

TEST(FontUnpack, RunsAcrossGlyphsGiveTheSameImagesAsGlyphByGlyph) {
    const Synthetic s = small_font();
    const std::vector<uint8_t> across = pack(s, false), by_glyph = pack(s, true);
    ASSERT_LT(across.size(), by_glyph.size());  // some runs really do cross a glyph edge
    Stored a(across, across.size()), b(by_glyph, by_glyph.size());
    font_unpacked fa{}, fb{};
    ASSERT_EQ(font_unpack(a.bytes.get(), a.len, &fa), 0);
    ASSERT_EQ(font_unpack(b.bytes.get(), b.len, &fb), 0);
    expect_images(fa, s);
    expect_images(fb, s);
    EXPECT_EQ(fa.ascent, 1);  // wide height - 2
    EXPECT_EQ(fa.widths[94], 3);
    EXPECT_EQ(fa.widths[95], 5);
    font_release(&fa);
    font_release(&fb);
}

TEST(FontUnpack, LookupMatchesFirstMatchScanWithDuplicatesAndZero) {
    Synthetic s = small_font();
    s.code_points[3] = 0x4E2D;
    s.code_points[50] = 0x4E2D;  // duplicate: the first one wins
    s.code_points[96] = 0x4E2D;
    s.code_points[7] = 0;  // what undecodable text searches for
    s.code_points[60] = 0;
    const std::vector<uint8_t> v = pack(s, false);
    Stored st(v, v.size());
    font_unpacked f{};
    ASSERT_EQ(font_unpack(st.bytes.get(), st.len, &f), 0);
    auto scan = [&](uint32_t cp) {
        for (int i = 0; i < f.count; i++)
            if (f.code_points[i] == cp)
                return i;
        return 0;
    };
    EXPECT_EQ(font_find(&f, 0x4E2D), 3);
    EXPECT_EQ(font_find(&f, 0), 7);
    EXPECT_EQ(font_find(&f, 0x10FFFF), 0);
    for (uint32_t cp : s.code_points)
        EXPECT_EQ(font_find(&f, cp), scan(cp)) << cp;
    for (uint32_t cp = 0; cp < 0x80; cp++)
        EXPECT_EQ(font_find(&f, cp), scan(cp)) << cp;
    font_release(&f);
}

TEST(FontUnpack, RefusesDamagedFonts) {
    const Synthetic s = small_font();
    const std::vector<uint8_t> good = pack(s, false);
    const size_t table_end = FONT_HEADER_BYTES + 4 * s.images.size();
    struct Damage {
        const char *what;
        std::vector<uint8_t> bytes;
    };
    auto with = [&](size_t at, uint32_t v) {
        std::vector<uint8_t> b = good;
        for (int i = 0; i < 4; i++)
            b[at + i] = (uint8_t)(v >> (8 * i));
        return b;
    };
    auto runs_end_early = good;
    runs_end_early.erase(runs_end_early.end() - 2);  // last run dropped
    auto runs_too_long = good;
    runs_too_long.insert(runs_too_long.end() - 1, 0x85);  // five pixels too many
    const Damage damages[] = {
        {"count 0", with(0, 0)},
        {"count beyond the data", with(0, 0x40000000)},
        {"count past the table", with(0, (uint32_t)(good.size() / 4))},
        {"narrow width 0", with(4, 0)},
        {"narrow height 256", with(8, 256)},
        {"wide width 0", with(12, 0)},
        {"wide height huge", with(16, 0xFFFFFFFF)},
        {"runs stop short", runs_end_early},
        {"runs overrun the images", runs_too_long},
        {"no end byte", std::vector<uint8_t>(good.begin(), good.end() - 1)},
    };
    for (const Damage &d : damages) {
        Stored st(d.bytes, d.bytes.size());
        font_unpacked f{};
        f.count = 12345;
        EXPECT_EQ(font_unpack(st.bytes.get(), st.len, &f), -1) << d.what;
        EXPECT_EQ(f.count, 12345) << d.what << ": output touched";
    }
    // Every cut of the data, from nothing to one byte short of the end byte.
    for (size_t len = 0; len < good.size(); len += (len < table_end + 8 ? 1 : 5)) {
        Stored st(good, len);
        font_unpacked f{};
        EXPECT_EQ(font_unpack(st.bytes.get(), st.len, &f), -1) << "cut at " << len;
    }
    // Bytes after the end byte are not the font's business.
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0x81);
    Stored st(trailing, trailing.size());
    font_unpacked f{};
    EXPECT_EQ(font_unpack(st.bytes.get(), st.len, &f), 0);
    font_release(&f);
    // The code point table is used in place, so it must be aligned.
    std::unique_ptr<uint8_t[]> odd(new uint8_t[good.size() + 1]);
    memcpy(odd.get() + 1, good.data(), good.size());
    EXPECT_EQ(font_unpack(odd.get() + 1, good.size(), &f), -1);
}

TEST(FontUnpack, RandomDamageNeverOverreadsAndLeavesOnlyCleanPixels) {
    const std::vector<uint8_t> good = pack(small_font(), false);
    std::mt19937 rng(1234);
    int accepted = 0;
    for (int round = 0; round < 3000; round++) {
        std::vector<uint8_t> b = good;
        const int flips = 1 + (int)(rng() % 4);
        for (int k = 0; k < flips; k++)
            b[rng() % b.size()] = (uint8_t)rng();
        if (rng() % 3 == 0)
            b.resize(rng() % b.size());
        Stored st(b, b.size());
        font_unpacked f{};
        const int r = font_unpack(st.bytes.get(), st.len, &f);
        ASSERT_TRUE(r == 0 || r == -1);
        if (r == 0) {
            accepted++;
            for (int i = 0; i < f.count; i++)
                for (int k = 0; k < f.widths[i] * f.heights[i]; k++)
                    ASSERT_TRUE(f.images[i][k] == 0 || f.images[i][k] == 255);
            font_release(&f);
        }
    }
    EXPECT_GT(accepted, 0);  // damage to ink bits or code points leaves a usable font
}

// The program's own font under every cut near its edges and at random points.
TEST(FontUnpack, TruncatedBuiltInFontIsRefused) {
    const size_t size = (size_t)(font_stored_end - font_stored);
    const std::vector<uint8_t> all(font_stored, font_stored_end);
    std::mt19937 rng(99);
    std::vector<size_t> cuts = {0, 4, 19, 20, 21, 20 + 4 * 7540 - 1, 20 + 4 * 7540, size - 1};
    for (int i = 0; i < 12; i++)
        cuts.push_back(20 + 4 * 7540 + rng() % (size - 20 - 4 * 7540));
    for (size_t len : cuts) {
        Stored st(all, len);
        font_unpacked f{};
        EXPECT_EQ(font_unpack(st.bytes.get(), st.len, &f), -1) << "cut at " << len;
    }
    Stored st(all, size);
    font_unpacked f{};
    ASSERT_EQ(font_unpack(st.bytes.get(), st.len, &f), 0);
    EXPECT_EQ(f.count, 7540);
    font_release(&f);
}

}  // namespace
