// The fixture of the tests that check the words the library sends: the
// simulated processor behind the SCSI generic device, above a fixture of
// the tests' own.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dsp_io.h"
#include "dsp_lib.h"
#include "dsp_operating.h"
#include "dsp_readers.h"
#include "dsp_seams.hpp"
#include "dsp_test_support.hpp"
#include "sim/sim_device.hpp"
#include "sim/sim_responder.hpp"

namespace zarn::dsp::test {

using Words = std::vector<uint16_t>;

// The simulated processor behind the SCSI generic device, above the
// sandbox of the fixture Base.
template <class Base>
class SimulatedProcessor : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        before_ = zarn::dsp::set_device_ops(sim::Device::ops());
        proc_.set_version(30, 0);
    }
    void TearDown() override {
        Base::TearDown();
        zarn::dsp::set_device_ops(before_);
    }
    dsp_info* open(int type, std::vector<std::string> more = {}) {
        const char* product[] = {"QSM6            ", "QSM6-2          ", "QSM7            ",
                                 "QSM8            ", "QSM9            "};
        dev_.set_identity("ZARNSIM ", product[type - 5]);
        std::vector<std::string> items = {"ldsp_available = 1", "interface = 2", "sdevice = \"/dev/sg-dsp\"",
                                          "itype = " + std::to_string(type), "lCheckByteOrder = 0"};
        items.insert(items.end(), more.begin(), more.end());
        write_setup(items);
        message_code status = 0;
        dsp_info* info = DspOpenForIo(&status);
        EXPECT_NE(info, nullptr) << text_of(status);
        // GPARM made valid and the block filled, then the record starts.
        if (info != nullptr) {
            dspr_pram_internal(info);
            dsp_soprm_init(info);
            lSoprmValid_c = 1;
        }
        mark();
        return info;
    }
    void mark() { base_ = dev_.model().written().size(); }
    Words sent() {
        const Words all = dev_.model().written();
        return Words(all.begin() + static_cast<long>(base_), all.end());
    }
    sim::Device dev_{sim::Device::Kind::Scsi, "/dev/sg-dsp"};
    sim::Processor proc_{dev_.model()};
    std::size_t base_ = 0;
    zarn::dsp::DeviceOps before_{};
};
using OperatingTest = SimulatedProcessor<DspTest>;

} // namespace zarn::dsp::test
