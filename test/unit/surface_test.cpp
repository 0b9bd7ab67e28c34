// The drawing surface against a framebuffer file set laid out as the virtual handset does:
// every check reads the pixels back from the fb0 file at the pan the program last wrote,
// which is what a viewer of the handset (or a camera on the line) sees.
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/temp_dir.h"
#include "ui/surface.h"

namespace fs = std::filesystem;

namespace {

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};

std::ostream &operator<<(std::ostream &os, const Rgb &c) {
    return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

constexpr Rgb BLACK{0, 0, 0}, WHITE{255, 255, 255}, RED{255, 0, 0}, GREEN{0, 255, 0},
    BLUE{0, 0, 255};

void write_file(const fs::path &p, const std::string &text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

std::string read_file(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// What the virtual handset holds for one display; the strings are written as they stand so
// a case can garble them, and an empty optional-like "-" leaves the file out.
struct FbSpec {
    int w, h, bpp;
    std::string virtual_size;  // "" = "W,2H"; "-" = missing
    std::string bits;          // "" = bpp;   "-" = missing
    long long fb_bytes = -1;   // -1 = two pages; -2 = no fb0 file
    std::string pan;           // left from an earlier run; "" = none
};

// Runs stderr into a file for the duration of a call, then hands back what was written.
class StderrCapture {
  public:
    explicit StderrCapture(const fs::path &file) : file_(file) {
        fflush(stderr);
        saved_ = dup(2);
        int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        close(fd);
    }
    std::string finish() {
        fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        return read_file(file_);
    }

  private:
    fs::path file_;
    int saved_;
};

class SurfaceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = unitsupport::make_temp_dir("surface_test.");
        ASSERT_FALSE(root_.empty());
        old_cwd_ = fs::current_path();
    }
    void TearDown() override {
        fs::current_path(old_cwd_);
        fs::remove_all(root_);
    }

    // Lays out the files, makes the directory the handset root and starts the surface.
    int boot(const FbSpec &spec) {
        spec_ = spec;
        const fs::path sys = root_ / "sys/class/graphics/fb0";
        fs::create_directories(sys);
        fs::create_directories(root_ / "dev/graphics");
        const int bytes = spec.bpp == 16 ? 2 : 4;
        if (spec.virtual_size != "-")
            write_file(sys / "virtual_size",
                       spec.virtual_size.empty()
                           ? std::to_string(spec.w) + "," + std::to_string(2 * spec.h) + "\n"
                           : spec.virtual_size);
        if (spec.bits != "-")
            write_file(sys / "bits_per_pixel",
                       spec.bits.empty() ? std::to_string(spec.bpp) + "\n" : spec.bits);
        if (!spec.pan.empty())
            write_file(sys / "pan", spec.pan);
        if (spec.fb_bytes != -2) {
            const long long n = spec.fb_bytes == -1 ? 2LL * spec.w * spec.h * bytes : spec.fb_bytes;
            write_file(root_ / "dev/graphics/fb0", std::string((size_t)n, '\0'));
        }
        fs::current_path(root_);
        plat_init();
        StderrCapture cap(root_ / "stderr.txt");
        int rc = fb_init();
        stderr_ = cap.finish();
        return rc;
    }

    std::string pan_text() { return read_file(root_ / "sys/class/graphics/fb0/pan"); }

    int visible_page() {
        unsigned x = 0, y = 0;
        EXPECT_EQ(sscanf(pan_text().c_str(), "%u,%u", &x, &y), 2) << "pan: " << pan_text();
        return (int)(y / (unsigned)spec_.h);
    }

    // A fresh read of the device memory.
    std::string fb0() { return read_file(root_ / "dev/graphics/fb0"); }

    int bytes() const { return spec_.bpp == 16 ? 2 : 4; }

    static Rgb decode(const std::string &mem, size_t off, int bytes) {
        const auto *p = (const unsigned char *)mem.data() + off;
        if (bytes == 4)
            return {p[0], p[1], p[2]};
        const unsigned v = p[0] | (p[1] << 8);
        const unsigned r = v >> 11, g = (v >> 5) & 63, b = v & 31;
        return {(int)((r << 3) | (r >> 2)), (int)((g << 2) | (g >> 4)), (int)((b << 3) | (b >> 2))};
    }

    Rgb pixel(const std::string &mem, int page, int x, int y) const {
        const size_t page_bytes = (size_t)spec_.w * spec_.h * bytes();
        return decode(mem, page * page_bytes + ((size_t)y * spec_.w + x) * bytes(), bytes());
    }

    // Every pixel of a page compared with a picture function; reports the first few misses.
    template <typename F>
    void expect_page(int page, F want, const char *what) {
        const std::string mem = fb0();
        int misses = 0;
        for (int y = 0; y < spec_.h && misses < 5; y++)
            for (int x = 0; x < spec_.w && misses < 5; x++) {
                const Rgb got = pixel(mem, page, x, y), exp = want(x, y);
                if (!(got == exp)) {
                    ADD_FAILURE() << what << ": page " << page << " pixel (" << x << "," << y
                                  << ") is " << got << ", expected " << exp;
                    misses++;
                }
            }
    }

    fs::path root_, old_cwd_;
    FbSpec spec_{};
    std::string stderr_;
};

// ---- formats: each behaviour below runs on a 32-bit and a 16-bit display ------------------

class SurfaceFormatTest : public SurfaceTest, public ::testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(Depth, SurfaceFormatTest, ::testing::Values(32, 16),
                         [](const auto &info) { return "bpp" + std::to_string(info.param); });

TEST_P(SurfaceFormatTest, StartsOnPageZeroAndReportsTheScreen) {
    ASSERT_EQ(boot({720, 1280, GetParam()}), 0) << stderr_;
    EXPECT_EQ(fb_width(), 720);
    EXPECT_EQ(fb_height(), 1280);
    EXPECT_EQ(pan_text(), "0,0\n");
    EXPECT_NE(stderr_.find("can open fb0"), std::string::npos) << stderr_;
    EXPECT_NE(stderr_.find("(720 x 1280)\n"), std::string::npos) << stderr_;
    EXPECT_EQ(stderr_.find("framebuffer: fd "), stderr_.find("framebuffer"));
}

// Whatever pan an earlier run left behind, the start shows page 0 and presents go on.
TEST_F(SurfaceTest, StartPansToPageZeroOverAnyLeftoverPan) {
    for (const char *left : {"0,64\n", "7,0\n", "7,5000\n", "0,63\n", "page one\n"}) {
        SCOPED_TRACE(left);
        ASSERT_EQ(boot({32, 64, 32, "", "", -1, left}), 0) << stderr_;
        EXPECT_EQ(pan_text(), "0,0\n");
        fb_flip();
        EXPECT_EQ(pan_text(), "0,64\n");
        EXPECT_EQ(stderr_.find("swap failed"), std::string::npos) << stderr_;
    }
}

TEST_P(SurfaceFormatTest, FlipsAlternatePagesAndPan) {
    const int W = 96, H = 64;
    ASSERT_EQ(boot({W, H, GetParam()}), 0) << stderr_;

    fb_set_color(255, 0, 0, 255);
    fb_fill(0, 0, W, H);
    // Drawing alone shows nothing: the device memory is still blank.
    expect_page(
        0, [](int, int) { return BLACK; }, "before any present");
    expect_page(
        1, [](int, int) { return BLACK; }, "before any present");

    fb_flip();
    EXPECT_EQ(pan_text(), "0," + std::to_string(H) + "\n");
    EXPECT_EQ(visible_page(), 1);
    expect_page(
        1, [](int, int) { return RED; }, "first present");
    expect_page(
        0, [](int, int) { return BLACK; }, "page 0 after the first present");

    fb_set_color(0, 255, 0, 255);
    fb_fill(0, 0, W, H);
    fb_flip();
    EXPECT_EQ(pan_text(), "0,0\n");
    expect_page(
        0, [](int, int) { return GREEN; }, "second present");
    expect_page(
        1, [](int, int) { return RED; }, "page 1 after the second present");

    fb_flip();
    EXPECT_EQ(visible_page(), 1);
    expect_page(
        1, [](int, int) { return GREEN; }, "third present");
}

TEST_P(SurfaceFormatTest, StoresPixelsInTheDeviceLayout) {
    const int W = 40, H = 30;
    ASSERT_EQ(boot({W, H, GetParam()}), 0) << stderr_;
    fb_set_color(255, 0, 0, 255);
    fb_fill(0, 0, 1, 1);
    fb_set_color(0, 0, 255, 255);
    fb_fill(W - 1, H - 1, W, H);
    fb_flip();

    const std::string mem = fb0();
    ASSERT_EQ(mem.size(), 2u * W * H * bytes());
    const size_t page1 = (size_t)W * H * bytes(), last = page1 + ((size_t)W * H - 1) * bytes();
    const auto *m = (const unsigned char *)mem.data();
    if (GetParam() == 16) {
        // Little-endian 16-bit words, red in the top five bits.
        EXPECT_EQ(m[page1] | m[page1 + 1] << 8, 0xF800);
        EXPECT_EQ(m[last] | m[last + 1] << 8, 0x001F);
    } else {
        EXPECT_EQ(std::string(mem, page1, 4), std::string("\xff\x00\x00\xff", 4));
        EXPECT_EQ(std::string(mem, last, 4), std::string("\x00\x00\xff\xff", 4));
    }
}

struct FillCase {
    const char *name;
    int x1, y1, x2, y2;      // the call
    int ex1, ey1, ex2, ey2;  // the pixels expected painted, half-open; empty when ex1 == ex2
};

TEST_P(SurfaceFormatTest, FillPaintsTheHalfOpenRectangleClipped) {
    const int W = 720, H = 1280;
    ASSERT_EQ(boot({W, H, GetParam()}), 0) << stderr_;
    const FillCase cases[] = {
        {"one row at 80", 0, 80, W, 81, 0, 80, W, 81},
        {"one row at 800", 0, 800, W, 801, 0, 800, W, 801},
        {"whole screen", 0, 0, W, H, 0, 0, W, H},
        {"one pixel", 5, 7, 6, 8, 5, 7, 6, 8},
        {"hanging off the top left", -50, -30, 10, 20, 0, 0, 10, 20},
        {"hanging off the bottom right", W - 3, H - 2, W + 100, H + 100, W - 3, H - 2, W, H},
        {"extreme coordinates", INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0, 0, W, H},
        {"right of the screen", W, 0, W + 10, 10, 0, 0, 0, 0},
        {"below the screen", 0, H, 10, H + 5, 0, 0, 0, 0},
        {"corners swapped", 10, 10, 5, 20, 0, 0, 0, 0},
        {"zero height", 0, 100, W, 100, 0, 0, 0, 0},
    };
    for (const FillCase &c : cases) {
        SCOPED_TRACE(c.name);
        fb_set_color(0, 0, 0, 255);
        fb_fill(0, 0, W, H);
        fb_set_color(255, 255, 255, 255);
        fb_fill(c.x1, c.y1, c.x2, c.y2);
        fb_flip();
        expect_page(
            visible_page(),
            [&](int x, int y) {
                return x >= c.ex1 && x < c.ex2 && y >= c.ey1 && y < c.ey2 ? WHITE : BLACK;
            },
            c.name);
    }
}

TEST_P(SurfaceFormatTest, FillBlendsWithItsAlpha) {
    ASSERT_EQ(boot({16, 16, GetParam()}), 0) << stderr_;
    struct {
        Rgb under, over;
        int alpha;
    } cases[] = {
        {{0, 0, 0}, {255, 255, 255}, 128},    {{255, 255, 255}, {0, 0, 0}, 64},
        {{40, 200, 120}, {240, 16, 88}, 200}, {{40, 200, 120}, {240, 16, 88}, 0},
        {{40, 200, 120}, {240, 16, 88}, 255},
    };
    // 565 keeps 5 or 6 bits of each component, so allow one step of that.
    const int tol_rb = GetParam() == 16 ? 8 : 1, tol_g = GetParam() == 16 ? 4 : 1;
    for (const auto &c : cases) {
        SCOPED_TRACE("alpha " + std::to_string(c.alpha));
        fb_set_color(c.under.r, c.under.g, c.under.b, 255);
        fb_fill(0, 0, 16, 16);
        fb_set_color(c.over.r, c.over.g, c.over.b, c.alpha);
        fb_fill(4, 4, 12, 12);
        fb_flip();
        const std::string mem = fb0();
        const int page = visible_page();
        auto mix = [&](int s, int d) { return (s * c.alpha + d * (255 - c.alpha)) / 255.0; };
        const Rgb got = pixel(mem, page, 6, 6);
        EXPECT_NEAR(got.r, mix(c.over.r, c.under.r), tol_rb) << got;
        EXPECT_NEAR(got.g, mix(c.over.g, c.under.g), tol_g) << got;
        EXPECT_NEAR(got.b, mix(c.over.b, c.under.b), tol_rb) << got;
        // Outside the rectangle the first fill is untouched.
        const Rgb outside = pixel(mem, page, 3, 6);
        EXPECT_NEAR(outside.r, c.under.r, tol_rb);
        EXPECT_NEAR(outside.g, c.under.g, tol_g);
        EXPECT_NEAR(outside.b, c.under.b, tol_rb);
    }
}

TEST_P(SurfaceFormatTest, GlyphInkTakesTheColourAndBlankLeavesTheSurface) {
    const int W = 64, H = 40, GW = 29, GH = 5;  // a wide glyph's width
    ASSERT_EQ(boot({W, H, GetParam()}), 0) << stderr_;
    // Rows: all ink, all blank, scattered ink, ink and blank with partial alpha between,
    // and ink only in the last (narrower than eight) pixels of the row.
    std::vector<uint8_t> alpha(GW * GH, 0);
    for (int i = 0; i < GW; i++) {
        alpha[0 * GW + i] = 255;
        alpha[2 * GW + i] = (i * 7) % 3 == 0 ? 255 : 0;
        alpha[3 * GW + i] = i % 3 == 0 ? 255 : i % 3 == 1 ? 0 : 128;
        alpha[4 * GW + i] = i >= 24 ? 255 : 0;
    }
    fb_surface glyph{32, GW, GH, GW, alpha.data(), FB_FORMAT_A_8};
    const struct {
        int x, y;
    } at[] = {
        {10, 5},          // whole
        {-3, -1},         // clipped at the left and top
        {W - 20, H - 3},  // clipped at the right and bottom
        {W + 5, 0},       // off screen
        {INT_MAX, INT_MAX},
        {INT_MIN, 10},
    };

    const Rgb under = BLUE, ink{255, 255, 0};
    fb_set_color(under.r, under.g, under.b, 255);
    fb_fill(0, 0, W, H);
    fb_set_color(ink.r, ink.g, ink.b, 255);
    fb_lock();
    for (const auto &a : at)
        fb_glyph(a.x, a.y, &glyph);
    fb_unlock();
    fb_flip();

    // 565 keeps 5 or 6 bits of a component: a partial blend may be one step off.
    const int tol = GetParam() == 16 ? 8 : 1;
    const std::string mem = fb0();
    const int page = visible_page();
    int misses = 0;
    for (int y = 0; y < H && misses < 5; y++)
        for (int x = 0; x < W && misses < 5; x++) {
            int a = 0;
            for (const auto &g : at) {
                const long long i = (long long)x - g.x, j = (long long)y - g.y;
                if (i >= 0 && i < GW && j >= 0 && j < GH)
                    a = alpha[j * GW + i];
            }
            auto mix = [&](int s, int d) { return (s * a + d * (255 - a)) / 255.0; };
            const Rgb got = pixel(mem, page, x, y);
            if (std::abs(got.r - mix(ink.r, under.r)) > tol ||
                std::abs(got.g - mix(ink.g, under.g)) > tol ||
                std::abs(got.b - mix(ink.b, under.b)) > tol) {
                ADD_FAILURE() << "pixel (" << x << "," << y << ") under mask alpha " << a << " is "
                              << got;
                misses++;
            }
        }
}

TEST_P(SurfaceFormatTest, FlipButtonsCopiesOnlyTheSquaresWithoutPanning) {
    // H = 344: the square side B = 43 is not twice M = 21, so the middle square's width shows.
    const int W = 200, H = 344, B = H / 8, M = H / 16;
    ASSERT_EQ(boot({W, H, GetParam()}), 0) << stderr_;
    fb_set_color(0, 0, 255, 255);
    fb_fill(0, 0, W, H);
    fb_flip();  // page 1 blue, shown
    ASSERT_EQ(pan_text(), "0," + std::to_string(H) + "\n");

    fb_set_color(255, 255, 255, 255);
    fb_fill(0, 0, W, H);
    auto in_band = [&](int x, int y, bool middle) {
        if (y < H - B)
            return false;
        return x < B || x >= W - B || (middle && x >= W / 2 - M && x < W / 2 - M + B);
    };

    fb_flip_buttons(0);  // into page 0, still blank
    EXPECT_EQ(pan_text(), "0," + std::to_string(H) + "\n");
    expect_page(
        0, [&](int x, int y) { return in_band(x, y, false) ? WHITE : BLACK; }, "without middle");
    expect_page(
        1, [](int, int) { return BLUE; }, "shown page while writing the other");

    fb_flip_buttons(1);  // into page 1, blue
    EXPECT_EQ(pan_text(), "0," + std::to_string(H) + "\n");
    expect_page(
        1, [&](int x, int y) { return in_band(x, y, true) ? WHITE : BLUE; }, "with middle");

    // The next present continues the alternation: page 0, pan 0.
    fb_flip();
    EXPECT_EQ(pan_text(), "0,0\n");
    expect_page(
        0, [](int, int) { return WHITE; }, "present after the squares");
}

// ---- set-ups that cannot give a display ---------------------------------------------------

struct BrokenCase {
    const char *name;
    FbSpec spec;
    const char *message;  // expected on stderr
};

void PrintTo(const BrokenCase &c, std::ostream *os) {
    *os << c.name;
}

class SurfaceBrokenTest : public SurfaceTest, public ::testing::WithParamInterface<BrokenCase> {};

const BrokenCase kBroken[] = {
    {"no_device", {64, 48, 32, "", "", -2}, "cannot open fb0: No such file or directory"},
    {"no_virtual_size", {64, 48, 32, "-", ""}, "failed to get fb0 info"},
    {"no_bits_per_pixel", {64, 48, 32, "", "-"}, "failed to get fb0 info"},
    {"size_not_a_pair", {64, 48, 32, "64\n", ""}, "failed to get fb0 info"},
    {"size_with_words", {64, 48, 32, "wide,tall\n", ""}, "failed to get fb0 info"},
    {"size_negative", {64, 48, 32, "64,-96\n", ""}, "failed to get fb0 info"},
    {"size_zero_width", {64, 48, 32, "0,96\n", ""}, "failed to get fb0 info"},
    {"size_overflowing", {64, 48, 32, "99999999999,96\n", ""}, "failed to get fb0 info"},
    {"size_trailing_junk", {64, 48, 32, "64,96x\n", ""}, "failed to get fb0 info"},
    {"size_empty", {64, 48, 32, "\n", ""}, "failed to get fb0 info"},
    {"depth_garbled", {64, 48, 32, "", "thirty-two\n"}, "failed to get fb0 info"},
    {"depth_odd", {64, 48, 32, "", "7\n"}, "failed to get fb0 info"},
    {"memory_one_page", {64, 48, 32, "", "", 64 * 48 * 4}, "two pages need"},
    {"memory_empty", {64, 48, 32, "", "", 0}, "two pages need"},
};

INSTANTIATE_TEST_SUITE_P(Setup, SurfaceBrokenTest, ::testing::ValuesIn(kBroken),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_P(SurfaceBrokenTest, FailsCleanlyAndDrawingIsHarmless) {
    const BrokenCase &c = GetParam();
    EXPECT_EQ(boot(c.spec), -1);
    const std::string before = fb0();
    EXPECT_NE(stderr_.find(c.message), std::string::npos) << stderr_;
    EXPECT_EQ(stderr_.find("framebuffer: fd"), std::string::npos) << stderr_;
    EXPECT_EQ(fb_width(), 0);
    EXPECT_EQ(fb_height(), 0);

    uint8_t alpha[4] = {255, 255, 255, 255};
    fb_surface glyph{32, 2, 2, 2, alpha, FB_FORMAT_A_8};
    fb_set_color(255, 255, 255, 255);
    fb_fill(0, 0, 64, 48);
    fb_lock();
    fb_glyph(0, 0, &glyph);
    fb_unlock();
    fb_flip();
    fb_flip_buttons(1);
    fb_flip_buttons(0);

    // Nothing reached the display: no pan, device memory as it was.
    EXPECT_FALSE(fs::exists(root_ / "sys/class/graphics/fb0/pan"));
    EXPECT_EQ(fb0(), before);
}

// A refused pan is reported, and the next present goes on alternating.
TEST_F(SurfaceTest, RefusedPanIsReportedAndPresentingGoesOn) {
    ASSERT_EQ(boot({32, 32, 32}), 0) << stderr_;
    // The pan file's directory is gone, as when the sysfs node refuses the write.
    fs::path sys = root_ / "sys/class/graphics/fb0", hidden = root_ / "fb0-sys";
    fs::rename(sys, hidden);
    fb_set_color(255, 0, 0, 255);
    fb_fill(0, 0, 32, 32);
    StderrCapture cap(root_ / "stderr2.txt");
    fb_flip();
    const std::string err = cap.finish();
    EXPECT_NE(err.find("active fb swap failed: "), std::string::npos) << err;
    fs::rename(hidden, sys);
    // Page 1 was written even though the pan failed; the next present lands on page 0.
    expect_page(
        1, [](int, int) { return RED; }, "page written before the refused pan");
    fb_set_color(0, 255, 0, 255);
    fb_fill(0, 0, 32, 32);
    fb_flip();
    EXPECT_EQ(pan_text(), "0,0\n");
    expect_page(
        0, [](int, int) { return GREEN; }, "present after the refused pan");
}

// A present never shows a surface half-way through a fill from another thread.
TEST_F(SurfaceTest, PresentsNeverShowAHalfDrawnFill) {
    const int W = 320, H = 240;
    ASSERT_EQ(boot({W, H, 32}), 0) << stderr_;
    std::atomic<bool> stop{false};
    std::thread painter([&] {
        for (int i = 0; !stop; i++) {
            fb_set_color(i % 2 ? 255 : 0, i % 2 ? 0 : 255, 0, 255);
            fb_fill(0, 0, W, H);
        }
    });
    const int fd = open((root_ / "dev/graphics/fb0").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::vector<unsigned char> page((size_t)W * H * 4);
    for (int n = 0; n < 200 && !HasFailure(); n++) {
        fb_flip();
        const off_t off = (off_t)(n % 2 == 0 ? 1 : 0) * (off_t)page.size();
        ASSERT_EQ(pread(fd, page.data(), page.size(), off), (ssize_t)page.size());
        // The top-left and bottom-right pixels were filled by the same call.
        EXPECT_EQ(page[0], page[page.size() - 4]) << "present " << n;
        EXPECT_EQ(page[1], page[page.size() - 3]) << "present " << n;
    }
    stop = true;
    painter.join();
    close(fd);
}

}  // namespace
