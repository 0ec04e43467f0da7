// SPDX-License-Identifier: MIT
//
// The version: the header's numbers, its string, the library's answer and the
// version that the build took from the header (NIBPAK_PROJECT_VERSION, given
// by tests/CMakeLists.txt), which the package files carry, are one.
#include "nibpak.h"

#include <gtest/gtest.h>

#include <string>

TEST(Version, HeaderLibraryAndBuildAgree) {
    const std::string parts = std::to_string(NIBPAK_VERSION_MAJOR) + "." +
                              std::to_string(NIBPAK_VERSION_MINOR) + "." +
                              std::to_string(NIBPAK_VERSION_PATCH);
    EXPECT_EQ(parts, NIBPAK_VERSION_STRING);
    EXPECT_STREQ(nibpak_version(), NIBPAK_VERSION_STRING);
    EXPECT_STREQ(NIBPAK_PROJECT_VERSION, NIBPAK_VERSION_STRING);
}
