// The miscdata partition image: the phone's serial numbers and the production-station
// history that earlier stations wrote. Header layout (the first 300 bytes are read):
//   0   4      magic "90MV" (or "50MV")
//   4   24     serial number 1, zero padded
//   28  24     serial number 2, zero padded
//   56  15x10  station names, zero padded; the list ends at the first empty name
//   252 2      not-tested mask, little-endian (bit i: station i not tested)
//   254 2      failed mask, little-endian (bit i: station i failed)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vhs::modem {

inline constexpr size_t MISCDATA_SIZE = 4096;

struct Miscdata {
    std::string magic = "90MV";
    std::string sn1 = "VLM2612A00012345";
    std::string sn2 = "VLM2612B00012345";
    std::vector<std::string> stations = {"SMT", "BBAT", "RFCAL", "CFT", "ANT", "MMI"};
    uint16_t not_tested = 0x0020;  // MMI: this station, not run yet
    uint16_t failed = 0;
};

// The partition's bytes (MISCDATA_SIZE, header first). Longer texts are cut to their fields;
// stations beyond 15 are left out.
std::string miscdata_image(const Miscdata &m);

// "SMT,BBAT" <-> {"SMT", "BBAT"}
std::vector<std::string> split_stations(const std::string &list);
std::string join_stations(const std::vector<std::string> &stations);

}  // namespace vhs::modem
