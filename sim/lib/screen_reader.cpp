// Reads the program's text back from a page. fb_text draws every glyph as a rectangle of
// its own (18 or 29 wide, 35 high, top at y - 33) where ink pixels take the text colour
// and blank pixels keep what was below. On a plain background the places where a pixel
// differs from its left neighbour inside such a rectangle are therefore the glyph's own
// ink/blank transitions, whatever the two colours are. Each glyph is indexed by a hash of
// those transitions (one 35-bit word per column); the page is scanned at every top row
// with rolling words and rolling hashes, so a full read costs about ten milliseconds.
#include <algorithm>
#include <cstring>
#include <sstream>

#include "ui/font.h"
#include "vhs.h"

namespace vhs {
namespace {

constexpr int GLYPH_H = 35;
constexpr int ASCENT = 33;
constexpr int NARROW_W = 18;
// Words of one line further apart than this many spaces are reported as two lines.
constexpr int MAX_SPACES = 8;
constexpr uint64_t HASH_BASE = 0x100000001b3ULL;

uint64_t mix(uint64_t v) {
    v ^= v >> 31;
    v *= 0x9E3779B97F4A7C15ULL;
    return v ^ (v >> 29);
}

struct Glyph {
    int index;
    int width;
    uint32_t code_point;
    const uint8_t *image;         // width x 35 alpha bytes
    std::vector<uint64_t> words;  // transition words of columns 1 .. width-1
};

// Open addressing from hash to glyph; one table per glyph width.
struct Table {
    std::vector<uint64_t> keys;  // 0 = empty
    std::vector<int> glyphs;     // index into Font::glyphs
    uint64_t mask = 0;

    void init(size_t n) {
        size_t size = 1;
        while (size < n * 4)
            size <<= 1;
        keys.assign(size, 0);
        glyphs.assign(size, -1);
        mask = size - 1;
    }
    // All slots holding key, in probe order.
    template <class F>
    void each(uint64_t key, F &&f) const {
        if (key == 0)
            key = 1;
        for (uint64_t i = key & mask; keys[i] != 0; i = (i + 1) & mask)
            if (keys[i] == key)
                f(glyphs[i]);
    }
    void insert(uint64_t key, int glyph) {
        if (key == 0)
            key = 1;
        uint64_t i = key & mask;
        while (keys[i] != 0)
            i = (i + 1) & mask;
        keys[i] = key;
        glyphs[i] = glyph;
    }
};

struct Font {
    bool ok = false;
    std::vector<Glyph> glyphs;
    std::vector<int> widths;       // distinct glyph widths, ascending
    std::vector<Table> tables;     // parallel to widths
    std::vector<uint64_t> powers;  // HASH_BASE^n
};

uint64_t sequence_hash(const uint64_t *words, int n) {
    uint64_t h = 0;
    for (int i = 0; i < n; i++)
        h = h * HASH_BASE + mix(words[i]);
    return h;
}

Font build_font() {
    Font f;
    const font_unpacked *u = font_get();
    if (u == nullptr)
        return f;
    int max_w = 0;
    for (int i = 0; i < u->count; i++) {
        const int w = u->widths[i];
        if (u->heights[i] != GLYPH_H || w < 2 || w > 64)
            continue;
        Glyph g{i, w, u->code_points[i], u->images[i], std::vector<uint64_t>((size_t)w - 1, 0)};
        bool any = false;
        for (int c = 1; c < w; c++) {
            uint64_t word = 0;
            for (int j = 0; j < GLYPH_H; j++) {
                const bool a = g.image[j * w + c] != 0, b = g.image[j * w + c - 1] != 0;
                if (a != b)
                    word |= 1ULL << j;
            }
            g.words[(size_t)c - 1] = word;
            any |= word != 0;
        }
        // A glyph without transitions (the space) cannot be seen; gaps become spaces.
        if (!any)
            continue;
        f.glyphs.push_back(std::move(g));
        max_w = std::max(max_w, w);
        if (std::find(f.widths.begin(), f.widths.end(), w) == f.widths.end())
            f.widths.push_back(w);
    }
    std::sort(f.widths.begin(), f.widths.end());
    f.tables.resize(f.widths.size());
    for (size_t t = 0; t < f.widths.size(); t++) {
        size_t n = 0;
        for (const auto &g : f.glyphs)
            n += g.width == f.widths[t];
        f.tables[t].init(n + 1);
    }
    for (size_t gi = 0; gi < f.glyphs.size(); gi++) {
        const Glyph &g = f.glyphs[gi];
        const size_t t =
            (size_t)(std::find(f.widths.begin(), f.widths.end(), g.width) - f.widths.begin());
        const uint64_t h = sequence_hash(g.words.data(), g.width - 1);
        // Glyphs drawn alike read as the first of them (ASCII before the wide set).
        bool twin = false;
        f.tables[t].each(h, [&](int other) { twin |= f.glyphs[(size_t)other].words == g.words; });
        if (!twin)
            f.tables[t].insert(h, (int)gi);
    }
    f.powers.assign((size_t)max_w + 1, 1);
    for (size_t i = 1; i < f.powers.size(); i++)
        f.powers[i] = f.powers[i - 1] * HASH_BASE;
    f.ok = true;
    return f;
}

const Font &font() {
    static const Font f = build_font();
    return f;
}

struct Match {
    int top, x, width;
    int glyph;  // index into Font::glyphs
    Rgb ink;
};

// Checks the colours under a transition match: every ink pixel one colour, no blank pixel
// of that colour.
bool colours_fit(const Page &page, const Glyph &g, int x0, int top, Rgb &ink) {
    bool have = false;
    for (int j = 0; j < GLYPH_H; j++) {
        const Rgb *row = &page.pixels[(size_t)(top + j) * page.width + x0];
        const uint8_t *m = g.image + j * g.width;
        for (int c = 0; c < g.width; c++) {
            if (m[c] == 0)
                continue;
            if (!have) {
                ink = row[c];
                have = true;
            } else if (!(row[c] == ink)) {
                return false;
            }
        }
    }
    if (!have)
        return false;
    for (int j = 0; j < GLYPH_H; j++) {
        const Rgb *row = &page.pixels[(size_t)(top + j) * page.width + x0];
        const uint8_t *m = g.image + j * g.width;
        for (int c = 0; c < g.width; c++)
            if (m[c] == 0 && row[c] == ink)
                return false;
    }
    return true;
}

std::vector<Match> find_glyphs(const Page &page, const Font &f) {
    std::vector<Match> out;
    const int W = page.width, H = page.height;
    if (W < 2 || H < GLYPH_H)
        return out;
    std::vector<uint8_t> edge((size_t)W * H, 0);
    for (int y = 0; y < H; y++) {
        const Rgb *row = &page.pixels[(size_t)y * W];
        uint8_t *e = &edge[(size_t)y * W];
        for (int x = 1; x < W; x++)
            e[x] = !(row[x] == row[x - 1]);
    }
    // Rows without any transition (most of a screen) let whole bands be skipped.
    std::vector<int> row_edges((size_t)H, 0);
    for (int y = 0; y < H; y++)
        for (int x = 1; x < W; x++)
            row_edges[y] += edge[(size_t)y * W + x];
    std::vector<uint64_t> words((size_t)W, 0), prefix((size_t)W + 1), nonzero((size_t)W + 1);
    for (int j = 0; j < GLYPH_H; j++)
        for (int x = 0; x < W; x++)
            words[x] |= (uint64_t)edge[(size_t)j * W + x] << j;
    int band_edges = 0;
    for (int j = 0; j < GLYPH_H; j++)
        band_edges += row_edges[j];
    const uint64_t mix0 = mix(0);

    for (int top = 0; top + GLYPH_H <= H; top++) {
        if (top > 0) {
            band_edges += row_edges[top + GLYPH_H - 1] - row_edges[top - 1];
            const uint8_t *in = &edge[(size_t)(top + GLYPH_H - 1) * W];
            for (int x = 0; x < W; x++)
                words[x] = (words[x] >> 1) | ((uint64_t)in[x] << 34);
        }
        if (band_edges == 0)
            continue;
        prefix[0] = 0;
        nonzero[0] = 0;
        for (int x = 0; x < W; x++) {
            prefix[x + 1] = prefix[x] * HASH_BASE + (words[x] ? mix(words[x]) : mix0);
            nonzero[x + 1] = nonzero[x] + (words[x] != 0);
        }
        for (size_t t = 0; t < f.widths.size(); t++) {
            const int w = f.widths[t];
            const uint64_t pw = f.powers[(size_t)w - 1];
            for (int x0 = 0; x0 + w <= W; x0++) {
                if (nonzero[x0 + w] == nonzero[x0 + 1])
                    continue;
                const uint64_t h = prefix[x0 + w] - prefix[x0 + 1] * pw;
                f.tables[t].each(h, [&](int gi) {
                    const Glyph &g = f.glyphs[(size_t)gi];
                    if (memcmp(g.words.data(), &words[(size_t)x0 + 1],
                               sizeof(uint64_t) * ((size_t)w - 1)) != 0)
                        return;
                    Rgb ink;
                    if (colours_fit(page, g, x0, top, ink))
                        out.push_back({top, x0, w, gi, ink});
                });
            }
        }
    }
    return out;
}

void append_utf8(std::string &s, uint32_t cp) {
    if (cp < 0x80) {
        s += (char)cp;
    } else if (cp < 0x800) {
        s += (char)(0xC0 | cp >> 6);
        s += (char)(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += (char)(0xE0 | cp >> 12);
        s += (char)(0x80 | ((cp >> 6) & 0x3F));
        s += (char)(0x80 | (cp & 0x3F));
    } else {
        s += (char)(0xF0 | cp >> 18);
        s += (char)(0x80 | ((cp >> 12) & 0x3F));
        s += (char)(0x80 | ((cp >> 6) & 0x3F));
        s += (char)(0x80 | (cp & 0x3F));
    }
}

bool overlaps(const Match &a, const Match &b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.top < b.top + GLYPH_H &&
           b.top < a.top + GLYPH_H;
}

// Glyphs at one top in one colour, each starting where the last ended or a whole number of
// spaces later, form a line. Where candidate lines overlap, the one of more glyphs is the
// text and the others are coincidences inside it.
std::vector<TextLine> assemble(std::vector<Match> matches, const Font &f) {
    std::sort(matches.begin(), matches.end(), [](const Match &a, const Match &b) {
        if (a.top != b.top)
            return a.top < b.top;
        if (a.x != b.x)
            return a.x < b.x;
        return a.width > b.width;
    });
    std::vector<std::vector<Match>> chains;
    for (size_t i = 0; i < matches.size();) {
        size_t end = i;
        while (end < matches.size() && matches[end].top == matches[i].top)
            end++;
        // Within one top: chains per colour, extended left to right.
        std::vector<size_t> open;  // indices into chains started at this top
        for (size_t k = i; k < end; k++) {
            const Match &m = matches[k];
            bool placed = false;
            for (size_t c : open) {
                Match &last = chains[c].back();
                if (!(last.ink == m.ink))
                    continue;
                const int gap = m.x - (last.x + last.width);
                if (gap < 0) {
                    placed = true;  // inside a glyph already taken
                    break;
                }
                if (gap % NARROW_W == 0 && gap / NARROW_W <= MAX_SPACES) {
                    chains[c].push_back(m);
                    placed = true;
                    break;
                }
            }
            if (!placed) {
                chains.push_back({m});
                open.push_back(chains.size() - 1);
            }
        }
        i = end;
    }
    std::stable_sort(chains.begin(), chains.end(),
                     [](const auto &a, const auto &b) { return a.size() > b.size(); });
    std::vector<Match> taken;
    std::vector<TextLine> lines;
    for (const auto &chain : chains) {
        bool clash = false;
        for (const Match &m : chain)
            for (const Match &t : taken)
                if (overlaps(m, t))
                    clash = true;
        if (clash)
            continue;
        taken.insert(taken.end(), chain.begin(), chain.end());
        TextLine line;
        line.x = chain.front().x;
        line.y = chain.front().top + ASCENT;
        line.rgb = chain.front().ink;
        int at = line.x;
        // Text drawn from x = 0 with a leading space shows its first glyph one column in.
        if (line.x == NARROW_W) {
            line.x = 0;
            line.text = " ";
        }
        for (const Match &m : chain) {
            for (; at < m.x; at += NARROW_W)
                line.text += ' ';
            append_utf8(line.text, f.glyphs[(size_t)m.glyph].code_point);
            at = m.x + m.width;
        }
        lines.push_back(std::move(line));
    }
    std::sort(lines.begin(), lines.end(), [](const TextLine &a, const TextLine &b) {
        return a.y != b.y ? a.y < b.y : a.x < b.x;
    });
    return lines;
}

int find_highlight(const Page &page) {
    for (int k = 1; 80 * k + 80 <= page.height; k++) {
        bool all = true;
        for (int y : {80 * k + 1, 80 * k + 78})
            for (int x = 0; x < page.width && all; x++)
                all = same_color(page.at(x, y), HIGHLIGHT_COLOR, page.bpp);
        for (int y = 80 * k; y < 80 * k + 80 && all; y++)
            all = same_color(page.at(page.width - 1, y), HIGHLIGHT_COLOR, page.bpp);
        if (all)
            return k;
    }
    return -1;
}

}  // namespace

Screen read_screen(const Page &page) {
    Screen s;
    s.width = page.width;
    s.height = page.height;
    s.bpp = page.bpp;
    const Font &f = font();
    if (f.ok)
        s.lines = assemble(find_glyphs(page, f), f);
    s.highlight_row = find_highlight(page);
    return s;
}

int read_screen(const fs::path &dir, Screen &screen, std::string *error) {
    Page page;
    if (read_page(dir, page, error) != 0)
        return -1;
    if (!font().ok) {
        if (error)
            *error = "the program's font could not be unpacked";
        return -1;
    }
    screen = read_screen(page);
    return 0;
}

// Spaces after the last glyph leave no trace on screen, so a searched text ending in
// spaces matches without them.
static std::string_view visible(std::string_view text) {
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

const TextLine *Screen::find(std::string_view text) const {
    text = visible(text);
    for (const auto &l : lines)
        if (l.text.find(text) != std::string::npos)
            return &l;
    return nullptr;
}

const TextLine *Screen::find(std::string_view text, Rgb rgb) const {
    text = visible(text);
    for (const auto &l : lines)
        if (l.text.find(text) != std::string::npos && same_color(l.rgb, rgb, bpp))
            return &l;
    return nullptr;
}

std::string format_screen(const Screen &screen) {
    std::ostringstream out;
    out << "screen " << screen.width << "x" << screen.height << " highlight: ";
    if (screen.highlight_row < 0)
        out << "none\n";
    else
        out << "row " << screen.highlight_row << "\n";
    for (const auto &l : screen.lines)
        out << "y=" << l.y << " x=" << l.x << " " << to_string(l.rgb) << " " << l.text << "\n";
    return out.str();
}

}  // namespace vhs
