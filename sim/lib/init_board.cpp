// The board file productinfo/PCBA.conf and the system properties of system/build.prop.
#include <sstream>
#include <string>

#include "vhs.h"

namespace vhs {
namespace {

// What each case line of the board file stands for; ids without a test are offered as 0.
struct CaseName {
    // The ids have gaps (11, 17 and 19 are absent, for example), so a case is found by this value
    // and not by its position in the array.
    int id;
    const char *name;
};
constexpr CaseName CASES[] = {
    {0, "screen colours"}, {1, "touch panel"},   {2, "multi-touch"},   {3, "keys"},
    {4, "vibrator"},       {5, "backlight"},     {6, "front camera"},  {7, "back camera"},
    {8, "flashlight"},     {9, "main loopback"}, {10, "aux loopback"}, {12, "receiver"},
    {13, "headset"},       {14, "memory card"},  {15, "SIM"},          {16, "charging"},
    {18, "FM radio"},      {21, "Bluetooth"},    {22, "Wi-Fi"},        {23, "GPS"},
    {24, "RTC"},           {25, "OTG"},          {26, "call"},         {35, "light/proximity"},
    {38, "accelerometer"}, {44, "LED"},          {45, "eMMC"},
};

// Linear search by id. The nullptr for an id without an entry is what makes pcba_conf offer that
// case as 0 and label it "no test".
const char *case_name(int id) {
    for (const auto &c : CASES)
        if (c.id == id)
            return c.name;
    return nullptr;
}

std::string pcba_conf(const Profile &p) {
    std::ostringstream out;
    out << "# Velmora board configuration: case id, enabled, case; sensors; keys\n";
    // Each id from 0 to 63 gets a line, named or not: with no option set, id 11 gives "11", "0"
    // and "no test" separated by tabs.
    for (int id = 0; id < 64; id++) {
        const char *name = case_name(id);
        // This is only the default. An option such as "case.3" takes its place, and "case.11" can
        // set a value even for an id that has no name here.
        const int def = name ? 1 : 0;
        out << id << '\t' << option_int(p, "case." + std::to_string(id), def) << '\t'
            << (name ? name : "no test") << '\n';
    }
    const struct {
        const char *type;
        const char *name;
    } sensors[] = {{"Ts", TOUCH_DEVICE_NAME},
                   {"Acc", ACC_DEVICE_NAME},
                   {"Pxy", PXY_DEVICE_NAME},
                   {"Lux", LUX_DEVICE_NAME}};
    for (const auto &s : sensors) {
        // The lookup key is built from the type, as in "sensor.Acc". An empty name leaves the
        // sensor's line out altogether.
        const std::string name = option(p, std::string("sensor.") + s.type, s.name);
        if (!name.empty())
            out << "sensor\t" << s.type << '\t' << name << '\n';
    }
    // "Name:code,Name:code"
    std::istringstream keys(option(p, "keys", "Power:116,VolumeDown:114,VolumeUp:115"));
    std::string item;
    while (std::getline(keys, item, ',')) {
        // The last colon divides the item, so a key name may itself contain colons: "A:B:30"
        // becomes name "A:B" and code "30".
        auto colon = item.rfind(':');
        // Doubled commas and items without a colon are skipped without an error. The code part is
        // copied as text and not checked to be a number.
        if (item.empty() || colon == std::string::npos)
            continue;
        out << "key\t" << item.substr(0, colon) << '\t' << item.substr(colon + 1) << '\n';
    }
    return out.str();
}

int make_board_file(const fs::path &dir, const Profile &p) {
    if (option(p, "pcba.conf", "") == "none") {
        std::error_code ec;
        // With an error code passed, fs::remove does not throw, and a file that is already absent
        // is no error.
        fs::remove(dir / "productinfo/PCBA.conf", ec);
        return 0;
    }
    return write_file_atomic(dir / "productinfo/PCBA.conf", pcba_conf(p));
}

int make_properties(const fs::path &dir, const Profile &) {
    return write_file_atomic(dir / "system/build.prop",
                             "# Velmora factory build\n"
                             "ro.board.platform=velmora\n"
                             "ro.product.model=Velmora V1\n"
                             "ro.product.name=velmora_v1\n"
                             "ro.build.version.release=4.4.4\n"
                             "ro.build.display.id=VELMORA_V1_FACTORY_20261201\n"
                             "ro.modem.w.count=2\n"
                             "ro.modem.l.count=2\n"
                             "persist.modem.l.enable=0\n");
}

// rfind with position 0 is a prefix test. It separates system properties from the simulator's own
// options, such as "case.3" or "touch.xmax", which share the same map.
bool is_property(const std::string &key) {
    return key.find('.') != std::string::npos &&
           (key.rfind("ro.", 0) == 0 || key.rfind("persist.", 0) == 0);
}

// Runs after every other step, so what the profile says wins over any step's default.
int apply_property_overrides(const fs::path &dir, const Profile &p) {
    // The map is walked in key order and the first failure ends the step, with the properties
    // before it already set.
    for (const auto &[key, value] : p.options)
        if (is_property(key) && set_property(dir, key, value) != 0)
            return -1;
    return 0;
}

// Initialising this constant performs the registrations. Order 20 places both files after the
// directory tree at 0, and 1000 lets the overrides change a build.prop that is already written.
const bool registered = register_init_step({"board file", 20, &make_board_file}) &&
                        register_init_step({"properties", 20, &make_properties}) &&
                        register_init_step({"property overrides", 1000, &apply_property_overrides});

}  // namespace
}  // namespace vhs
