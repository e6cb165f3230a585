// Fuzz target of the CfRadial reader: the bytes as a netCDF file in memory
// (a memfd, opened by its /proc path as the converter opens its input), read
// with every field of every sweep and the sector of each sweep. The
// reader's refusals (netCDF exceptions, bad time texts, std::bad_alloc for a
// file that claims more than memory holds) are its normal answers.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "cfradial_file.hpp"
#include "ray_helpers.hpp"

#include <qorlog_stream.hpp>

#include <netcdf>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

namespace {

qorlog_stream& quiet_log() {
    static qorlog_stream* log = [] {
        ::setenv("ZARN_LOG_LEVEL", "OFF", 1);
        auto* l = new qorlog_stream("cfradial_file_fuzz");
        l->set_sink_off(SINK_CONSOLE);
        return l;
    }();
    return *log;
}

void read_everything(const std::string& path) {
    const cfr2::file f(path, quiet_log(), cfr2::file::values::on_demand);
    for (std::size_t i = 0; i < f.sweeps.size(); ++i) {
        const cfr2::sweep& sw = f.sweeps[i];
        for (const auto& [name, layout] : sw.fields) {
            (void)layout;
            double sum = 0;
            f.stream_field(i, name, [&](std::size_t, std::span<const double> values) {
                for (const double v : values) sum += v;
            });
            if (f.packing_of(i, name))
                f.stream_packed(i, name, [](std::size_t, std::span<const short>, bool) {});
        }
        for (const auto& [name, layout] : sw.flags) {
            (void)layout;
            (void)f.read_flag(i, name);
        }
        const bool rhi = sw.mode == cfr2::mode_rhi;
        if (!sw.azimuths.empty()) (void)tzkcfr2pb::compute_sector(rhi ? sw.elevations : sw.azimuths, rhi);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = ::memfd_create("cfradial_file_fuzz", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    try {
        read_everything("/proc/self/fd/" + std::to_string(fd));
    } catch (const netCDF::exceptions::NcException&) {
    } catch (const std::domain_error&) {     // time texts
    } catch (const std::invalid_argument&) { // scan_id without a number
    } catch (const std::out_of_range&) {     // scan_id beyond 32 bits
    } catch (const std::bad_alloc&) {}
    ::close(fd);
    return 0;
}
