// Tests of the converter's logger singleton, as libqorlog defines it.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "simple_logger.hpp"

#include <gtest/gtest.h>
#include <spdlog/logger.h>

namespace {

using ostrane::rs::wr::log::SimpleLogger;

// Needs a live instance, as self is dereferenced unchecked.
std::string logger_name() {
    return SimpleLogger::self->get_logger()->name();
}

TEST(SimpleLogger, FirstNameHoldsAndDestroyRunsOnce) {
    struct Case {
        const char* first;
        const char* second;
        const char* name;
    };
    const Case cases[] = {
        {"/opt/bin/cfr2volume", "other", "cfr2volume"},
        {nullptr, "late", "UnknownProgram"},
        {"plain", nullptr, "plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round relies on the one before having destroyed its instance; otherwise
        // getInstance() would hand back the old one with the old name.
        ASSERT_EQ(SimpleLogger::self, nullptr);
        SimpleLogger* first = SimpleLogger::getInstance(c.first);
        EXPECT_EQ(first, SimpleLogger::self);
        // The later name is ignored, even after a null first name has settled on "UnknownProgram".
        EXPECT_EQ(SimpleLogger::getInstance(c.second), first);
        EXPECT_EQ(logger_name(), c.name);
        SimpleLogger::destroyInstance();
        EXPECT_EQ(SimpleLogger::self, nullptr);
        // self is already null here, so a repeated call must do nothing.
        SimpleLogger::destroyInstance();
        EXPECT_EQ(SimpleLogger::self, nullptr);
    }
}

} // namespace
