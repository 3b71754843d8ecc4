#pragma once
// What the media tests share: a folder with a source video and a fake platform, and readers of
// what the operations left behind.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tamrik/core/model.hpp"
#include "tamrik/core/progress.hpp"
#include "tamrik/core/result.hpp"
#include "tamrik/testing/fake_platform.hpp"
#include "tamrik/testing/temp_dir.hpp"

namespace tamrik::media_test {

inline Action video(VideoOp op) { return Action::Video{op}; }

// The names in a folder, sorted.
inline std::vector<std::string> listing(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        names.push_back(testing::utf8(e.path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The sentence of a Notice, or a text that says what came instead.
inline std::string notice(const OpResult<std::filesystem::path>& r) {
    if (r) return "(a result: " + testing::utf8(*r) + ")";
    if (const auto* n = r.error().get_if<OpError::Notice>()) return n->sentence;
    return "(another error: " + r.error().display_text() + ")";
}

// Collects what reaches the thread's progress sink while it lives.
struct ProgressLog {
    std::vector<float> reports;
    ProgressGuard guard = ProgressGuard::install([this](float f) { reports.push_back(f); });
};

struct MediaFolder {
    MediaFolder() {
        // Small frames keep the GIF and frames tests quick.
        platform.media.width = 160;
        platform.media.height = 90;
    }
    testing::TempDir dir;
    testing::FakePlatform platform;
    std::filesystem::path clip = dir.write("clip.mp4", "source video");
};

}  // namespace tamrik::media_test
