#pragma once
// Extended-length paths: Windows takes a path of more than MAX_PATH (260) characters, where long
// paths are not enabled, only in its extended form, which it passes to the file system as it is.
// The conversion is plain text work, the same in both trees.

#include <string>
#include <string_view>

namespace tamrik::os {

// The extended form of a full path: "\\?\" before a drive path ("C:\..."), "\\?\UNC\" in place of
// the leading "\\" of a UNC path ("\\server\share\..."), with "/" turned into "\", as the
// extended form takes no "/". A path already in a device or extended form ("\\?\", "\\.\",
// "\??\"), and one that is not full (relative, rooted without a drive, "C:" without a
// separator), stays as it is. The path must be full and normalised (no "." or ".."), as the
// system's full-path call makes it.
std::wstring extended_length_path(std::wstring_view full);

}  // namespace tamrik::os
