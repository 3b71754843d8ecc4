#include "os/long_path.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using tamrik::os::extended_length_path;

// Full paths take the extended form that Windows passes on beyond MAX_PATH; paths already in a
// device or extended form, and paths that are not full, stay as they are.
TEST(ExtendedLengthPath, PrefixesFullPathsOnly) {
    const struct {
        const wchar_t* path;
        const wchar_t* extended;
    } cases[] = {
        {L"C:\\a\\b.txt", L"\\\\?\\C:\\a\\b.txt"},
        {L"z:/a/b.txt", L"\\\\?\\z:\\a\\b.txt"},
        {L"C:\\", L"\\\\?\\C:\\"},
        {L"\\\\server\\share\\a.txt", L"\\\\?\\UNC\\server\\share\\a.txt"},
        {L"//server/share/a.txt", L"\\\\?\\UNC\\server\\share\\a.txt"},
        {L"\\\\?\\C:\\a.txt", L"\\\\?\\C:\\a.txt"},
        {L"\\\\?\\UNC\\server\\share\\a.txt", L"\\\\?\\UNC\\server\\share\\a.txt"},
        {L"\\\\.\\pipe\\name", L"\\\\.\\pipe\\name"},
        {L"\\??\\C:\\a.txt", L"\\??\\C:\\a.txt"},
        {L"a\\b.txt", L"a\\b.txt"},
        {L"\\a\\b.txt", L"\\a\\b.txt"},
        {L"C:a.txt", L"C:a.txt"},
        {L"", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(extended_length_path(c.path), std::wstring(c.extended));
    }
}

}  // namespace
