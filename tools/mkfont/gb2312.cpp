// GB2312 in code order, through glibc's converter: every two-byte code the converter
// accepts is a character of the set.
#include <iconv.h>

#include <cstdio>

#include "mkfont.h"

std::vector<uint32_t> gb2312_code_points() {
    std::vector<uint32_t> out;
    iconv_t cd = iconv_open("UTF-32LE", "GB2312");
    if (cd == (iconv_t)-1) {
        perror("mkfont: iconv_open GB2312");
        return out;
    }
    for (int row = 0xA1; row <= 0xF7; row++) {
        for (int col = 0xA1; col <= 0xFE; col++) {
            char in[2] = {(char)row, (char)col};
            unsigned char utf32[8];
            char *inp = in;
            char *outp = (char *)utf32;
            size_t inleft = sizeof in, outleft = sizeof utf32;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);  // fresh state for every code
            size_t r = iconv(cd, &inp, &inleft, &outp, &outleft);
            if (r == (size_t)-1 || inleft != 0 || sizeof utf32 - outleft != 4)
                continue;
            out.push_back((uint32_t)utf32[0] | (uint32_t)utf32[1] << 8 | (uint32_t)utf32[2] << 16 |
                          (uint32_t)utf32[3] << 24);
        }
    }
    iconv_close(cd);
    return out;
}
