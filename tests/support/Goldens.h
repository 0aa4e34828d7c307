// Expected results kept in the repository: golden screen pictures compared pixel for pixel, and
// expected texts compared byte for byte. With VOZUR_UPDATE_GOLDENS=1 in the environment the checks
// write what they got instead (scripts/update-goldens): look at the diff before committing it.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

bool UpdatingGoldens();

// Compares the screenshot `shot` with the golden picture `golden`, or replaces the golden.
void ExpectLikeGoldenPicture(const std::filesystem::path& shot, const std::filesystem::path& golden);

// Compares `got` with the text of `expected`, or replaces that file with it.
void ExpectLikeExpectedText(const std::string& got, const std::filesystem::path& expected);

} // namespace testing_support
