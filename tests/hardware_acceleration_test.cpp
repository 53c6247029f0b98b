/*
 * Checks how the choice between hardware and software drawing is made: a forcing text of exactly
 * "on" or "off" wins, and otherwise a callback that examines the machine decides. The table test
 * passes in its own callback and an in-memory stream, so it can see whether the machine was asked
 * and what was warned about. The last test asks the real machine and is skipped where a render
 * node exists.
 */
#include "framework/hardware_acceleration.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace paldrix {
namespace {

// One row of the table. A null forced text stands for an unset variable, and hardware_renderer is
// what the callback answers if it is asked.
struct ChoiceCase {
    const char* forced;
    bool hardware_renderer;
    HardwareAcceleration expected;
    bool machine_asked;
    bool warned;
};

TEST(HardwareAcceleration, TheVariableForcesEitherChoiceAndTheMachineDecidesOtherwise) {
    const ChoiceCase cases[] = {
        {nullptr, true, HardwareAcceleration::on, true, false},
        {nullptr, false, HardwareAcceleration::off, true, false},
        {"", true, HardwareAcceleration::on, true, false},
        {"on", false, HardwareAcceleration::on, false, false},
        {"off", true, HardwareAcceleration::off, false, false},
        // Only the two documented words count; anything else is named and left to the machine.
        {"ON", false, HardwareAcceleration::off, true, true},
        {"1", true, HardwareAcceleration::on, true, true},
        {"off ", true, HardwareAcceleration::on, true, true},
    };
    for (const ChoiceCase& test : cases) {
        // Null is handled apart because a std::string must not be built from it. The quoted form
        // is also the one the warning shows.
        const std::string label = test.forced ? std::string("\"") + test.forced + "\"" : "unset";
        char* text = nullptr;
        std::size_t size = 0;
        std::FILE* warnings = open_memstream(&text, &size);
        bool asked = false;
        const HardwareAcceleration chosen = choose_hardware_acceleration(
            test.forced,
            [&] {
                asked = true;
                return test.hardware_renderer;
            },
            warnings);
        // The stream sets text and size when it is flushed or closed, so they are read only after
        // this. The buffer then belongs to the caller and is freed once it is copied.
        std::fclose(warnings);
        const std::string warning(text, size);
        std::free(text);

        EXPECT_EQ(chosen, test.expected) << label;
        // A forced choice must not examine the machine at all, which the result alone would not
        // show.
        EXPECT_EQ(asked, test.machine_asked) << label;
        if (test.warned) {
            EXPECT_EQ(warning, "Paldrix: PALDRIX_HARDWARE_ACCELERATION=" + label + " is neither \"on\" nor \"off\"; ignoring it\n");
        } else {
            EXPECT_EQ(warning, "") << label;
        }
    }
}

// Without a DRM render node no GPU can draw, whatever EGL offers (here, at most Mesa's software device).
TEST(HardwareAcceleration, AMachineWithoutRenderNodesHasNoHardwareRenderer) {
    // With an error code, a missing /dev/dri gives an empty iteration instead of an exception, and
    // the test goes on to the check.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        if (entry.path().filename().string().starts_with("renderD")) GTEST_SKIP() << "this machine has " << entry.path();
    }
    EXPECT_FALSE(hardware_renderer_available());
}

}  // namespace
}  // namespace paldrix
