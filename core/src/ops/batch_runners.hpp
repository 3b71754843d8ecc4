#pragma once
// What run_batch hands its work to, apart from the routing, so that the routing can be checked
// with stand-ins.

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "tamrik/core/model.hpp"
#include "tamrik/core/result.hpp"

namespace tamrik {

// The actions that make one output from all paths.
enum class WholeList { CombinePdf, Zip, PdfMerge, VideoJoin };

std::optional<WholeList> whole_list_of(const Action& action);

struct BatchRunners {
    std::function<OpResult<std::filesystem::path>(const Action&, const std::filesystem::path&)>
        per_file;
    std::function<OpResult<std::filesystem::path>(WholeList,
                                                  std::span<const std::filesystem::path>)>
        whole_list;
};

std::vector<FileResult> run_batch(const Action& action,
                                  std::span<const std::filesystem::path> paths,
                                  const BatchRunners& runners);

}  // namespace tamrik
