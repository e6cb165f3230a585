// Fuzz target of the configuration readers: the bytes as a configuration
// file, parsed, then read as mask items, as rain-rate sets of every
// section and as the classifier's section, and as the ray-processing
// driver's file, whose settings then process one short ray. Anything may be
// refused; nothing may crash or leak. A section is built as a rain-rate set
// only while its rain types stay modest, since each takes a slot.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "conf_par.h"
#include "dp_mask.h"
#include "dp_proc.h"
#include "dp_qpe.h"

namespace {

// The parser reads paths: the bytes go to an anonymous memory file.
std::string memory_file(const std::uint8_t* data, std::size_t size, int& fd) {
    fd = ::memfd_create("conf_par_fuzz", MFD_CLOEXEC);
    if (fd < 0) return {};
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) return {};
        done += static_cast<std::size_t>(n);
    }
    return "/proc/self/fd/" + std::to_string(fd);
}

// A set of the section would hold one slot a rain type up to its largest
// "class" (48 bytes each, nothing else bounds them): a section that names
// one above this is not built, so that no input takes a gigabyte.
constexpr long kMaxRainType = 65535;

bool modest_classes(const conf_par& p, const char* section) {
    for (std::uint64_t i = 0; i < p.count; ++i) {
        const conf_par_item& item = p.items[i];
        if (item.key == nullptr || item.value == nullptr || std::strcmp(item.key, "class") != 0) continue;
        if (item.section == nullptr || std::strcmp(item.section, section) != 0) continue;
        if (std::strtol(item.value, nullptr, 10) > kMaxRainType) return false;
    }
    return true;
}

// The driver configured from the file, on one ray of rain with a fold.
void drive(const std::string& path) {
    dp_proc_config c;
    dp_proc_init_config(&c);
    c.phase_amb = 6.283185307179586;
    dp_proc_configure(&c, path.c_str(), "beta");
    c.dump_rays = 0; // no files from a fuzz run
    c.debug2stderr = 0;
    c.atten_config.debug2stderr = 0;
    dp_proc* proc = dp_proc_init(&c, 0);
    if (proc == nullptr) return;
    constexpr std::size_t kBins = 64;
    float zh[kBins], zv[kBins], phi[kBins], rho[kBins], ah[kBins], av[kBins], out[kBins], kdp[kBins];
    std::int32_t mask[kBins];
    for (std::size_t i = 0; i < kBins; ++i) {
        zh[i] = 30.0f + static_cast<float>(i % 7);
        zv[i] = zh[i] - 1.0f;
        phi[i] = -3.0f + 0.1f * static_cast<float>(i);
        rho[i] = 0.97f;
    }
    dp_proc_run(&c, proc, kBins, nullptr, zh, zv, phi, rho, nullptr, nullptr, ah, av, out, kdp, mask);
    dp_proc_uninit(proc);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int fd = -1;
    const std::string path = memory_file(data, size, fd);
    conf_par* p = conf_par_new();
    if (!path.empty() && p != nullptr) {
        conf_par_parse(p, path.c_str());
        dp_qpe_set_defaults(p);
        dp_mask_config mask{};
        dp_mask_init_config(&mask);
        while (const conf_par_item* item = conf_par_next(p, nullptr)) dp_mask_set_config(&mask, item);
        for (std::uint64_t i = 0; i < p->count; ++i) {
            const char* section = p->items[i].key == nullptr ? p->items[i].section : nullptr;
            if (section == nullptr || !modest_classes(*p, section)) continue;
            dp_qpe* set = dp_qpe_init(p, section);
            if (set != nullptr) {
                std::int32_t m[3] = {0, 0, 0};
                dp_qpe_get_mask(set, m, 3);
                // Class numbers may be large: the first types and the last two.
                const auto count = static_cast<std::int64_t>(set->count);
                for (std::int64_t t = -1; t <= count && t <= INT32_MAX;
                     t = t < 64 || t >= count - 2 ? t + 1 : count - 2)
                    dp_qpe_get_r(set, static_cast<std::int32_t>(t), 1000.0f, 1.0f, 1.5f);
                dp_qpe_class* c = dp_qpe_class_init(p, dp_qpe_get_classifier(set));
                if (c != nullptr) dp_qpe_get_r(set, dp_qpe_class_get_type(c, 1000.0f), 1000.0f, 1.0f, 1.5f);
                dp_qpe_class_uninit(c);
            }
            dp_qpe_uninit(set);
        }
    }
    conf_par_delete(p);
    if (!path.empty()) drive(path);
    if (fd >= 0) ::close(fd);
    return 0;
}
