// mkfont: builds the program's bitmap font "Velmora Mono" (derived from Noto Sans Mono CJK
// SC): 95 printable ASCII glyphs of 18 x 35 and the 7445 GB2312 characters of 29 x 35,
// rendered monochrome and packed into the stored form of src/ui/font.h.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "mkfont.h"

namespace {

constexpr int kNarrowCount = 95;
constexpr int kGb2312Count = 7445;

// The cell placements the program's screens are laid out for: the Latin half-width
// advance (16 px at 31 px) sits 1 px in from the 18 px cell, CJK fills its 29 px cell,
// both with the pen on the baseline at the top edge of row 28 of 35 (FreeType's origin).
constexpr CellLayout kNarrow = {18, 35, 31, 1, 28, 16, false};
constexpr CellLayout kWide = {29, 35, 29, 0, 28, 29, true};

std::vector<std::string> preview_lines() {
    std::vector<std::string> lines;
    std::string ascii;
    for (int c = 0x20; c <= 0x7E; c++) {
        ascii += (char)c;
        if (ascii.size() == 32) {
            lines.push_back(ascii);
            ascii.clear();
        }
    }
    lines.push_back(ascii);
    lines.push_back(" Velmora工厂测试模式");
    lines.push_back("- PCBA单项测试  - 按键  测试成功!");
    lines.push_back("IMEI1: 860123456789012 gjpqy|");
    lines.push_back("　、。・ˉˇ¨〃々—～‖…‘’“”〔〕〈〉《》「」『』〖〗【】");
    lines.push_back("±×÷∶∧∨∑∏∪∩∈∷√⊥∥∠⌒⊙∫∮≡≌≈∽∝≠≮≯≤≥∞∵∴");
    lines.push_back("ΑΒΓΔαβγδ АБВГабвг āáǎàǐ ‘’“” ①②③ ㄅㄆㄇ あいう");
    lines.push_back("啊阿埃挨哎唉哀皑癌蔼矮艾碍爱隘鞍氨安俺按暗岸胺案");
    return lines;
}

std::string utf8(uint32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += (char)cp;
    } else if (cp < 0x800) {
        s += (char)(0xC0 | cp >> 6);
        s += (char)(0x80 | (cp & 0x3F));
    } else {
        s += (char)(0xE0 | cp >> 12);
        s += (char)(0x80 | (cp >> 6 & 0x3F));
        s += (char)(0x80 | (cp & 0x3F));
    }
    return s;
}

}  // namespace

int main(int argc, char **argv) {
    CLI::App app{"Renders and packs the program's bitmap font."};
    std::string font_path = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
    int face_index = 7;
    std::string out_path, preview_path;
    int scale = 2;
    bool strict = false;
    app.add_option("--font", font_path, "outline font file")->capture_default_str();
    app.add_option("--face", face_index, "face index in the font file")->capture_default_str();
    app.add_option("-o,--out", out_path, "packed font to write")->required();
    app.add_option("--preview", preview_path, "PNG proof sheet to write");
    app.add_option("--scale", scale, "pixel scale of the proof sheet")->check(CLI::Range(1, 8));
    app.add_flag("--strict", strict, "fail when a glyph is missing or clipped");
    CLI11_PARSE(app, argc, argv);

    const std::vector<uint32_t> gb = gb2312_code_points();
    if ((int)gb.size() != kGb2312Count) {
        fprintf(stderr, "mkfont: GB2312 gave %zu characters, expected %d\n", gb.size(),
                kGb2312Count);
        return 1;
    }

    Renderer *r = renderer_open(font_path, face_index, "Noto Sans Mono CJK SC", "Regular");
    if (r == nullptr)
        return 1;

    RenderIssues issues;
    std::vector<Glyph> glyphs;
    glyphs.reserve(kNarrowCount + gb.size());
    for (uint32_t cp = 0x20; cp <= 0x7E; cp++)
        glyphs.push_back(render_glyph(r, cp, kNarrow, issues));
    for (uint32_t cp : gb)
        glyphs.push_back(render_glyph(r, cp, kWide, issues));
    fprintf(stderr, "mkfont: source copyright: %s\n", renderer_copyright(r).c_str());
    renderer_close(r);

    for (uint32_t cp : issues.missing)
        fprintf(stderr, "mkfont: missing U+%04X (blank)\n", cp);
    for (const std::string &s : issues.clipped)
        fprintf(stderr, "mkfont: clipped %s\n", s.c_str());
    for (const std::string &s : issues.adjusted)
        fprintf(stderr, "mkfont: moved %s\n", s.c_str());
    for (const std::string &s : issues.notes)
        fprintf(stderr, "mkfont: note %s\n", s.c_str());
    if (issues.centred > 0)
        fprintf(stderr, "mkfont: centred %d proportional glyphs in wide cells\n", issues.centred);

    const PackedFont pf = pack_font(glyphs, kNarrowCount);
    FILE *f = fopen(out_path.c_str(), "wb");
    if (f == nullptr || fwrite(pf.bytes.data(), 1, pf.bytes.size(), f) != pf.bytes.size() ||
        fclose(f) != 0) {
        perror(("mkfont: " + out_path).c_str());
        return 1;
    }
    fprintf(stderr,
            "mkfont: %zu glyphs (%d narrow), %zu missing, %zu clipped, %zu moved; %zu run "
            "bytes, %zu bytes written to %s\n",
            glyphs.size(), kNarrowCount, issues.missing.size(), issues.clipped.size(),
            issues.adjusted.size(), pf.run_bytes, pf.bytes.size(), out_path.c_str());

    std::vector<std::string> lines = preview_lines();
    std::string tail;  // the end of the set: the last hanzi of level 2
    for (size_t i = glyphs.size() - 24; i < glyphs.size(); i++)
        tail += utf8(glyphs[i].code_point);
    lines.push_back(tail);
    if (!preview_path.empty() && !write_preview(preview_path, glyphs, lines, scale)) {
        fprintf(stderr, "mkfont: cannot write %s\n", preview_path.c_str());
        return 1;
    }
    if (strict && (!issues.missing.empty() || !issues.clipped.empty()))
        return 2;
    return 0;
}
