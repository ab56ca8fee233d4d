// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "log/redeye_log.h"
#include "platform/log_sink.h"
#include "support/log_capture.h"

namespace {

// Restores REDEYE_LOG_LEVEL after a test changes it.
class LogLevelEnv {
public:
    // The value is copied into a string because a later setenv may invalidate the pointer getenv
    // returned. m_had keeps a variable that was unset apart from one that was set to an empty
    // string.
    LogLevelEnv()
    {
        const char* value = std::getenv("REDEYE_LOG_LEVEL");
        m_had = value != nullptr;
        if (m_had) {
            m_value = value;
        }
    }
    // Being a destructor, this also runs when a failed ASSERT leaves the test early, so a level
    // set by one test does not carry over into later tests of the same process.
    ~LogLevelEnv()
    {
        if (m_had) {
            setenv("REDEYE_LOG_LEVEL", m_value.c_str(), 1);
        } else {
            unsetenv("REDEYE_LOG_LEVEL");
        }
    }
    void Set(const char* value) { setenv("REDEYE_LOG_LEVEL", value, 1); }
    void Unset() { unsetenv("REDEYE_LOG_LEVEL"); }

private:
    bool m_had = false;
    std::string m_value;
};

// Takes a plain function pointer, so a lambda passed here cannot capture locals. googletest allows
// one stderr capture at a time, so emit must not start another.
std::string StderrOf(void (*emit)())
{
    testing::internal::CaptureStderr();
    emit();
    return testing::internal::GetCapturedStderr();
}

}  // namespace

TEST(LogTest, DefaultSinkWritesOneLabelledLinePerMessage)
{
    LogLevelEnv env;
    env.Unset();
    const std::string out = StderrOf([] {
        REDEYE_LOGE("%{public}s(%{public}d), '%{public}s' is null pointer!", "Init", 42, "m_pWorkBuffer");
        REDEYE_LOGI("eye num(%{public}d) out of limit", 7);
        // This format brings its own newline, yet the expected text has a single line end here:
        // the sink must not add a second one.
        REDEYE_LOGE("maxR error\n");
        HiLog::Warn(libTag, "w");
        HiLog::Fatal(libTag, "f %{public}u", 5u);
    });
    EXPECT_EQ(out,
              "E D002100 RedeyeRemove: Init(42), 'm_pWorkBuffer' is null pointer!\n"
              "I D002100 RedeyeRemove: eye num(7) out of limit\n"
              "E D002100 RedeyeRemove: maxR error\n"
              "W D002100 RedeyeRemove: w\n"
              "F D002100 RedeyeRemove: f 5\n");
}

TEST(LogTest, LevelFilterPicksTheLowestLevelWritten)
{
    struct Case {
        const char* value;  // nullptr: unset
        const char* expected;
    };
    // The whole table runs in one process, so a level changed after earlier messages has to take
    // effect. An unknown or empty value gives the same result as an unset one.
    const Case kCases[] = {
        {nullptr, "IWEF"}, {"debug", "DIWEF"}, {"info", "IWEF"}, {"warn", "WEF"},
        {"error", "EF"},   {"none", ""},       {"bogus", "IWEF"}, {"", "IWEF"},
    };
    LogLevelEnv env;
    for (const Case& c : kCases) {
        if (c.value == nullptr) {
            env.Unset();
        } else {
            env.Set(c.value);
        }
        const std::string out = StderrOf([] {
            HiLog::Debug(libTag, "x");
            HiLog::Info(libTag, "x");
            HiLog::Warn(libTag, "x");
            HiLog::Error(libTag, "x");
            HiLog::Fatal(libTag, "x");
        });
        std::string letters;
        for (size_t i = 0; i < out.size(); ++i) {
            // Collects the first character of each line, the level letter: lines starting with W,
            // E and F give "WEF". Empty output leaves letters empty, as "none" expects.
            if (i == 0 || out[i - 1] == '\n') {
                letters += out[i];
            }
        }
        EXPECT_EQ(letters, c.expected) << "REDEYE_LOG_LEVEL=" << (c.value ? c.value : "(unset)");
    }
}

TEST(LogTest, InstalledSinkCapturesEveryLevelWithMarkersRemoved)
{
    LogLevelEnv env;
    // The level none silences the default sink, yet the Debug message below is expected in the
    // capture: the variable does not filter what an installed sink receives.
    env.Set("none");
    LogCapture capture;
    testing::internal::CaptureStderr();
    REDEYE_LOGD("mint=%{public}d, maxt=%{public}d", 10, 200);
    REDEYE_LOGE("%{public}s(%{public}d), memset  error!", "GetBestThreshold", 9);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(capture.Lines().size(), 2u);
    EXPECT_TRUE(capture.Has(LogLevel::Debug, "mint=10, maxt=200"));
    EXPECT_TRUE(capture.Has(LogLevel::Error, "GetBestThreshold(9), memset  error!"));
}

TEST(LogTest, RemovingTheSinkRestoresStandardError)
{
    LogLevelEnv env;
    env.Unset();
    {
        LogCapture capture;
    }
    EXPECT_EQ(StderrOf([] { REDEYE_LOGI("back"); }), "I D002100 RedeyeRemove: back\n");
}

namespace {

// pContext is the pointer handed to SetLogSink with this function. The cast is unchecked, so it
// has to be a std::string that lives as long as the sink is installed.
void CollectLetters(void* pContext, LogLevel level, const HiLogLabel& /*label*/, const char* /*text*/)
{
    static_cast<std::string*>(pContext)->push_back(LogLevelLetter(level));
}

}  // namespace

TEST(LogTest, SinkWithALowestLevelReceivesOnlyThatLevelAndAbove)
{
    struct Case {
        LogLevel minLevel;
        const char* expected;
    };
    const Case cases[] = {
        {LogLevel::Debug, "DIE"},
        {LogLevel::Info, "IE"},
        {LogLevel::Error, "E"},
    };
    for (const Case& c : cases) {
        std::string letters;
        SetLogSink(&CollectLetters, &letters, c.minLevel);
        REDEYE_LOGD("debug %{public}d", 1);
        REDEYE_LOGI("info %{public}d", 2);
        REDEYE_LOGE("error %{public}d", 3);
        // letters belongs to this pass of the loop, so the sink has to be gone before it is
        // destroyed; a later message would otherwise be written through a dangling pointer.
        SetLogSink(nullptr, nullptr);
        EXPECT_EQ(letters, c.expected);
    }
}

TEST(LogTest, PublicMarkersAreRemovedOnlyAfterAPercentSign)
{
    LogCapture capture;
    REDEYE_LOGI("a %{public}s b %{public}d", "x", 5);
    REDEYE_LOGI("100%% sure, %{public}d left", 7);
    REDEYE_LOGI("{public} stays %d", 1);
    // The format is cut to 511 characters before the arguments are put in.
    const std::string longFormat = std::string(511, 'a') + "%{public}d";
    // The format has 511 + 10 = 521 characters, so the cut removes exactly the conversion and the
    // argument 3 never shows up.
    REDEYE_LOGI(longFormat.c_str(), 3);
    const std::vector<std::string> expected = {"a x b 5", "100% sure, 7 left", "{public} stays 1", std::string(511, 'a')};
    ASSERT_EQ(capture.Lines().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(capture.Lines()[i].text, expected[i]);
    }
}

// Messages built only from %d, %u, %s and %% are written without vsnprintf:
// the text must be the one vsnprintf writes, also when it is cut.
TEST(LogTest, PlainConversionsGiveTheTextOfSnprintf)
{
    const std::string longText(9000, 'x');
    char expected[8192];
    LogCapture capture;
    std::vector<std::string> texts;
    // The snprintf call in the argument has filled expected before the body runs, and the text is
    // copied before the next call overwrites it. For a cut text n is the full length, so only a
    // negative n is an error.
    auto check = [&](int n) {
        ASSERT_GE(n, 0);
        texts.emplace_back(expected);
    };
    check(std::snprintf(expected, sizeof(expected), "%d %d %d %d %d", INT_MIN, INT_MAX, 0, -1, 42));
    REDEYE_LOGI("%{public}d %{public}d %{public}d %{public}d %{public}d", INT_MIN, INT_MAX, 0, -1, 42);
    check(std::snprintf(expected, sizeof(expected), "u=%u, %u", UINT_MAX, 0u));
    REDEYE_LOGI("u=%{public}u, %{public}u", UINT_MAX, 0u);
    check(std::snprintf(expected, sizeof(expected), "[%s][%s] 100%%", "", "abc"));
    REDEYE_LOGI("[%{public}s][%{public}s] 100%%", "", "abc");
    // 9000 characters and the 7 make 9001, but the buffer holds 8191 and the terminator. The
    // logged message has to be cut at the same place, which drops the 7.
    check(std::snprintf(expected, sizeof(expected), "%s%d", longText.c_str(), 7));
    REDEYE_LOGI("%{public}s%{public}d", longText.c_str(), 7);
    // Conversions with a width or another letter take the general path.
    check(std::snprintf(expected, sizeof(expected), "%5d|%x|%c", 3, 255u, 'q'));
    REDEYE_LOGI("%5d|%x|%c", 3, 255u, 'q');
    ASSERT_EQ(capture.Lines().size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(capture.Lines()[i].text, texts[i]) << "message " << i;
    }
}

namespace {

void CollectTexts(void* pContext, LogLevel /*level*/, const HiLogLabel& /*label*/, const char* text)
{
    static_cast<std::vector<std::string>*>(pContext)->push_back(text);
}

}  // namespace

TEST(LogTest, LongFormatsAndOtherConversionsAndDroppedMessages)
{
    // A format is cut to 511 characters, a literal one too.
    const std::string longText(9000, 'y');
    std::vector<std::string> texts;
    SetLogSink(&CollectTexts, &texts, LogLevel::Info);
    // The return value is the length of the finished message: 511 for the cut format, 9 for "hex
    // ff, 4", and 0 for the Debug message, which lies below the sink's lowest level.
    const int nLong = REDEYE_LOGI(longText.c_str());
    const int nHex = REDEYE_LOGI("hex %{public}x, %{public}d", 255u, 4);
    const int nDropped = REDEYE_LOGD("dropped %{public}d", 1);
    // The sink is removed before the checks because a failing ASSERT returns at once and would
    // leave it pointing at the destroyed texts.
    SetLogSink(nullptr, nullptr);
    EXPECT_EQ(nLong, 511);
    EXPECT_EQ(nHex, 9);
    EXPECT_EQ(nDropped, 0);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], std::string(511, 'y'));
    EXPECT_EQ(texts[1], "hex ff, 4");
}
