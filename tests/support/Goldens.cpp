/*
 * Checks test results against files kept beside the tests, or rewrites those files instead when
 * the environment asks for it. Pictures are compared byte for byte after a size check, and texts
 * as whole strings. Each check either updates and returns or compares, never both.
 */
#include "Goldens.h"
#include "TestFiles.h"
#include "platform/emulator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace fs = std::filesystem;

namespace testing_support {

// Only a value whose first character is '1' turns updating on; an unset variable, an empty value
// or "0" leaves the checks comparing.
bool UpdatingGoldens() {
    const char* update = std::getenv("VOZUR_UPDATE_GOLDENS");
    return update && *update == '1';
}

void ExpectLikeGoldenPicture(const fs::path& shot, const fs::path& golden) {
    // The screenshot is copied over the golden without being read or checked, so any picture
    // becomes the new golden.
    if (UpdatingGoldens()) {
        fs::copy_file(shot, golden, fs::copy_options::overwrite_existing);
        std::printf("golden %s written\n", golden.c_str());
        return;
    }
    std::vector<uint8_t> want, got;
    int ww = 0, wh = 0, gw = 0, gh = 0;
    ASSERT_TRUE(zivov::ReadPng(golden, &want, &ww, &wh)) << golden;
    ASSERT_TRUE(zivov::ReadPng(shot, &got, &gw, &gh)) << shot;
    ASSERT_EQ(gw, ww);
    ASSERT_EQ(gh, wh);
    // first starts at want.size() as a "none found yet" mark, so only the lowest differing byte
    // index is kept.
    size_t differ = 0, first = want.size();
    for (size_t i = 0; i < want.size(); ++i) {
        if (want[i] != got[i]) {
            ++differ;
            if (first == want.size()) first = i;
        }
    }
    // The position takes 3 bytes a pixel and rows of 320 pixels: a first difference at byte 963 is
    // pixel 321, reported as (1, 1).
    EXPECT_EQ(differ, 0u) << golden.filename() << ": first difference at pixel (" << (first / 3) % 320 << ", "
                          << first / 3 / 320 << "); the new picture: " << shot;
}

void ExpectLikeExpectedText(const std::string& got, const fs::path& expected) {
    if (UpdatingGoldens()) {
        WriteText(expected.string(), got);
        std::printf("expected %s written\n", expected.c_str());
        return;
    }
    // A missing expected file fails here rather than being compared as if it were empty text.
    ASSERT_TRUE(fs::exists(expected)) << expected;
    EXPECT_EQ(got, ReadText(expected.string())) << "differs from " << expected;
}

} // namespace testing_support
