// Presenting and filling on a 720 x 1280 x 32 framebuffer file set, each beside its floor:
// fb_flip against a plain memcpy of one page into the same device memory, and a full-screen
// fb_fill against filling the same pixels with std::fill_n.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/platform.h"
#include "ui/surface.h"

namespace fs = std::filesystem;

namespace {

constexpr int W = 720, H = 1280, BYTES = 4;
constexpr size_t PAGE = (size_t)W * H * BYTES;

// A handset holding only the framebuffer, made the platform root for the benchmark's run.
class FramebufferDir {
  public:
    FramebufferDir() {
        char tmpl[] = "/tmp/surface_bench.XXXXXX";
        if (mkdtemp(tmpl) == nullptr)
            return;
        dir_ = tmpl;
        old_cwd_ = fs::current_path();
        fs::create_directories(dir_ / "dev/graphics");
        fs::create_directories(dir_ / "sys/class/graphics/fb0");
        std::ofstream(dir_ / "sys/class/graphics/fb0/virtual_size") << W << "," << 2 * H << "\n";
        std::ofstream(dir_ / "sys/class/graphics/fb0/bits_per_pixel") << BYTES * 8 << "\n";
        std::ofstream(dir_ / "dev/graphics/fb0").close();
        fs::resize_file(dir_ / "dev/graphics/fb0", 2 * PAGE);
        fs::current_path(dir_);
        plat_init();
        ok_ = fb_init() == 0;
    }
    ~FramebufferDir() {
        if (dir_.empty())
            return;
        fs::current_path(old_cwd_);
        fs::remove_all(dir_);
    }
    bool ok() const { return ok_; }
    fs::path fb0() const { return dir_ / "dev/graphics/fb0"; }

  private:
    fs::path dir_, old_cwd_;
    bool ok_ = false;
};

void BM_FbFlip(benchmark::State &state) {
    FramebufferDir fb;
    if (!fb.ok()) {
        state.SkipWithError("fb_init failed");
        return;
    }
    fb_set_color(33, 16, 28, 255);
    fb_fill(0, 0, W, H);
    for (auto _ : state)
        fb_flip();
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)PAGE);
}
BENCHMARK(BM_FbFlip)->Unit(benchmark::kMicrosecond);

// The floor: one page copied from ordinary memory into a shared mapping of the same file.
void BM_FbFlipFloorMemcpy(benchmark::State &state) {
    FramebufferDir fb;
    int fd = open(fb.fb0().c_str(), O_RDWR | O_CLOEXEC);
    void *map =
        fd < 0 ? MAP_FAILED : mmap(nullptr, 2 * PAGE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        state.SkipWithError("cannot map fb0");
        if (fd >= 0)
            close(fd);
        return;
    }
    std::vector<uint8_t> surface(PAGE, 0x5a);
    int page = 0;
    for (auto _ : state) {
        page ^= 1;
        memcpy((uint8_t *)map + page * PAGE, surface.data(), PAGE);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)PAGE);
    munmap(map, 2 * PAGE);
    close(fd);
}
BENCHMARK(BM_FbFlipFloorMemcpy)->Unit(benchmark::kMicrosecond);

void BM_FbFillScreen(benchmark::State &state) {
    FramebufferDir fb;
    if (!fb.ok()) {
        state.SkipWithError("fb_init failed");
        return;
    }
    int i = 0;
    for (auto _ : state) {
        fb_set_color(33, 16, ++i & 0xff, 255);
        fb_fill(0, 0, W, H);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)PAGE);
}
BENCHMARK(BM_FbFillScreen)->Unit(benchmark::kMicrosecond);

void BM_FbFillScreenFloor(benchmark::State &state) {
    std::vector<uint32_t> surface((size_t)W * H);
    uint32_t v = 0;
    for (auto _ : state) {
        std::fill_n(surface.data(), surface.size(), ++v);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)PAGE);
}
BENCHMARK(BM_FbFillScreenFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
