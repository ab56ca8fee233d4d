// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/parameter.h"

namespace {

constexpr char kKey[] = "vendor.camera.redeyeremove.debug";
// The variable GetParameter reads for kKey here: upper case, with dots as underscores.
constexpr char kEnv[] = "VENDOR_CAMERA_REDEYEREMOVE_DEBUG";

class ParameterTest : public testing::Test {
protected:
    // Keeps one test's value from reaching the next.
    void TearDown() override { unsetenv(kEnv); }
};

}  // namespace

TEST_F(ParameterTest, UnsetGivesTheDefaultAndZero)
{
    unsetenv(kEnv);
    char buffer[92];
    // Filled so that the terminator EXPECT_STREQ needs must come from GetParameter.
    std::memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(GetParameter(kKey, "0", buffer, sizeof(buffer)), 0);
    EXPECT_STREQ(buffer, "0");
}

TEST_F(ParameterTest, SetGivesItsTextAndTheBytesCopied)
{
    setenv(kEnv, "0x6", 1);
    char buffer[92];
    EXPECT_EQ(GetParameter(kKey, "0", buffer, sizeof(buffer)), 3);
    EXPECT_STREQ(buffer, "0x6");

    // Set but empty is not unset: the default is not used.
    setenv(kEnv, "", 1);
    EXPECT_EQ(GetParameter(kKey, "0", buffer, sizeof(buffer)), 0);
    EXPECT_STREQ(buffer, "");
}

TEST_F(ParameterTest, LongValueIsCutAndTerminated)
{
    setenv(kEnv, "123456789", 1);
    // Room for 4 characters and the terminator; the result counts what was copied, not the value's
    // 9.
    char buffer[5];
    EXPECT_EQ(GetParameter(kKey, "0", buffer, sizeof(buffer)), 4);
    EXPECT_STREQ(buffer, "1234");
}

TEST_F(ParameterTest, ReadAfreshOnEveryCall)
{
    char buffer[92];
    setenv(kEnv, "2", 1);
    GetParameter(kKey, "0", buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "2");
    // A value cached by the first call would still read 2.
    setenv(kEnv, "3", 1);
    GetParameter(kKey, "0", buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "3");
}
