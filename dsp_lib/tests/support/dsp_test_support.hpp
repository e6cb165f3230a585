// What the signal-processor tests share: a setup file written into the
// sandbox, and the reports raised while a test runs.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <string>
#include <vector>

#include "dsp_open.h"
#include "message_codes.h"
#include "zarn/test/support.hpp"

namespace zarn::dsp::test {

// Writes "setup_dsp.conf" (the lines, each "item = value" below
// dsp_manual_setup) and an empty "zcalib.conf" into ZARN_CONFIG.
void write_setup(const std::vector<std::string>& items);

// The text of a code with its modifier, as a report shows it.
std::string text_of(message_code code);

// The codes without their modifier slot.
inline message_code bare(message_code code) {
    return code & ~MESSAGE_SLOT_MASK;
}

// Collects the reports raised through qor_signal while it lives.
class Reports {
public:
    Reports();
    ~Reports();
    const std::vector<std::string>& texts() const;
};

// Closes the context at the end of a test, whatever it did.
class DspTest : public zarn::test::SandboxTest {
protected:
    void SetUp() override;
    void TearDown() override;
};

} // namespace zarn::dsp::test
