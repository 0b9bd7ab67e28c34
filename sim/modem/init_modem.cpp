// What vhandset init lays down for the modem side: the scenario, the boot command line
// and kernel version, the modem properties, the miscdata image with the phone's identity
// and the directories of the MAC address files.
#include <cstring>

#include "miscdata.h"
#include "scenario.h"
#include "vhs.h"

namespace vhs::modem {
namespace {

// Profile settings (--set KEY=VALUE):
//   lte=1            persist.modem.l.enable=1: the stty_lte channels
//   modem.count=N    ro.modem.w.count and ro.modem.l.count; "unset" leaves both out
//   cmdline=TEXT     the boot command line (proc/cmdline), e.g. "... modem=shutdown"
//   miscdata=none    no miscdata partition; miscdata.* fields: see miscdata.h
int make_modem(const fs::path &dir, const Profile &p) {
    std::string error;
    std::error_code ec;
    fs::create_directories(dir / "sim/modem/requests", ec);
    if (!fs::exists(scenario_path(dir)) &&
        write_file_atomic(scenario_path(dir), default_scenario_text(), &error) != 0)
        return -1;

    const std::string lte = option(p, "lte", "");
    if (!lte.empty() && set_property(dir, "persist.modem.l.enable", lte == "1" ? "1" : "0") != 0)
        return -1;
    const std::string count = option(p, "modem.count", "");
    if (count == "unset") {
        // set_property cannot remove a key: rewrite build.prop without the two counts.
        std::string text = read_file(dir / "system/build.prop"), out;
        size_t pos = 0;
        while (pos < text.size()) {
            size_t nl = text.find('\n', pos);
            std::string line = text.substr(pos, nl == std::string::npos ? nl : nl - pos + 1);
            pos = nl == std::string::npos ? text.size() : nl + 1;
            if (line.rfind("ro.modem.w.count=", 0) == 0 || line.rfind("ro.modem.l.count=", 0) == 0)
                continue;
            out += line;
        }
        if (write_file_atomic(dir / "system/build.prop", out) != 0)
            return -1;
    } else if (!count.empty()) {
        if (set_property(dir, "ro.modem.w.count", count) != 0 ||
            set_property(dir, "ro.modem.l.count", count) != 0)
            return -1;
    }

    const std::string cmdline =
        option(p, "cmdline",
               "console=ttyS1,115200n8 androidboot.hardware=velmora androidboot.mode=factory "
               "modem=normal");
    if (write_file_atomic(dir / "proc/cmdline", cmdline + "\n") != 0)
        return -1;
    if (write_file_atomic(dir / "proc/version",
                          "Linux version 3.10.65-velmora (build@velmora-factory) (gcc version "
                          "4.9 20150123 (prerelease) (GCC) ) #1 SMP PREEMPT Tue Dec 1 10:00:00 "
                          "CST 2026\n") != 0)
        return -1;

    for (const char *d : {"productinfo", "data/misc/bluedroid", "data/misc/wifi"})
        fs::create_directories(dir / d, ec);

    const fs::path misc = dir / "dev/block/platform/sdio_emmc/by-name/miscdata";
    if (option(p, "miscdata", "") == "none") {
        fs::remove(misc, ec);
        return 0;
    }
    Miscdata m;
    m.magic = option(p, "miscdata.magic", m.magic);
    m.sn1 = option(p, "miscdata.sn1", m.sn1);
    m.sn2 = option(p, "miscdata.sn2", m.sn2);
    m.stations = split_stations(option(p, "miscdata.stations", join_stations(m.stations)));
    m.not_tested = (uint16_t)option_int(p, "miscdata.not_tested", m.not_tested);
    m.failed = (uint16_t)option_int(p, "miscdata.failed", m.failed);
    return write_file_atomic(misc, miscdata_image(m));
}

// After the properties step (20), before the overrides (1000).
const bool registered = register_init_step({"modem", 50, &make_modem});

}  // namespace
}  // namespace vhs::modem
