/*
 * Builds the miscdata partition image by laying text fields and two masks over a zeroed block, and
 * converts station lists between comma-separated text and a vector.
 */
#include "miscdata.h"

#include <cstring>
#include <sstream>

namespace vhs::modem {

// Cuts text to size bytes and adds no terminator; shorter text is padded by the image's zeros.
static void put(std::string &img, size_t at, size_t size, const std::string &text) {
    memcpy(&img[at], text.data(), std::min(size, text.size()));
}

std::string miscdata_image(const Miscdata &m) {
    std::string img(MISCDATA_SIZE, '\0');
    put(img, 0, 4, m.magic);
    put(img, 4, 24, m.sn1);
    put(img, 28, 24, m.sn2);
    for (size_t i = 0; i < m.stations.size() && i < 15; i++)
        put(img, 56 + 10 * i, 10, m.stations[i]);
    img[252] = (char)(m.not_tested & 0xff);
    img[253] = (char)(m.not_tested >> 8);
    img[254] = (char)(m.failed & 0xff);
    img[255] = (char)(m.failed >> 8);
    return img;
}

std::vector<std::string> split_stations(const std::string &list) {
    std::vector<std::string> out;
    std::istringstream in(list);
    std::string s;
    while (std::getline(in, s, ','))
        if (!s.empty())
            out.push_back(s);
    return out;
}

std::string join_stations(const std::vector<std::string> &stations) {
    std::string out;
    for (const auto &s : stations)
        out += (out.empty() ? "" : ",") + s;
    return out;
}

}  // namespace vhs::modem
