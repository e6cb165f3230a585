// The information-only build opens over TCP like the full one but never
// becomes open for I/O, so it refuses to replace the calibration.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <gtest/gtest.h>

#include <cstring>

#include "dsp_open.h"
#include "../support/dsp_test_support.hpp"
#include "sim/sim_processor.hpp"

namespace {

using zarn::dsp::sim::Host;
using zarn::dsp::test::bare;
using zarn::dsp::test::DspTest;
using zarn::dsp::test::text_of;

TEST_F(DspTest, QueryBuildOpensButStoresNoCalibration) {
    Host::Options o;
    o.rcal_text = "dsp_refl_cal.sCurrentSiggenId = \"host\"\n";
    Host host(o);
    zarn::dsp::test::write_setup({"ldsp_available = 1", "interface = 4", "sdevice = \"127.0.0.1\"",
                                  "iPortNumber = " + std::to_string(host.port()), "itype = 9"});
    message_code status = 0;
    dsp_info* info = DspOpen(&status);
    ASSERT_NE(info, nullptr) << text_of(status);
    EXPECT_FALSE(lDspOpenForIo(info));
    dsp_refl_cal cal{};
    std::strcpy(cal.sCurrentSiggenId, "mine");
    EXPECT_EQ(bare(DspSetZcal(info, &cal)), 0x650044u);
    EXPECT_STREQ(DspGetZcalPointer()->sCurrentSiggenId, "host");
    EXPECT_EQ(DspClose(info), 1u);
    EXPECT_TRUE(host.wait_closed(3000));
}

} // namespace
