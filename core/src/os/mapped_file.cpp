// What mapped inputs share on every system; the mapping itself is each system's.

#include "os/mapped_file.hpp"

#include <utility>

namespace tamrik::os {

// The source is left with no data and a size of 0, so its destructor unmaps nothing.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : file_(std::move(other.file_)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        // Unmaps and closes whatever this object held before it takes the other's view. The self
        // check keeps a self-move from dropping its own view.
        unmap();
        file_ = std::move(other.file_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

MappedFile::~MappedFile() { unmap(); }

std::expected<MappedFile, std::error_code> MappedFile::map(const std::filesystem::path& path) {
    auto file = open_to_read(path);
    if (!file) return std::unexpected(file.error());
    const auto size = size_of(*file);
    if (!size) return std::unexpected(size.error());
    // From here on, any return on error destroys mapped, and its destructor closes the file just
    // opened.
    MappedFile mapped;
    mapped.file_ = std::move(*file);
    // An empty file keeps its handle but gets no view, because map_view takes only sizes above
    // zero; data() is then null.
    if (*size == 0) return mapped;
    const auto view = map_view(mapped.file_, *size);
    if (!view) return std::unexpected(view.error());
    mapped.data_ = *view;
    mapped.size_ = *size;
    return mapped;
}

void MappedFile::unmap() noexcept {
    // The view is unmapped only when one exists, but the handle is closed on every call.
    if (data_) unmap_view(data_, size_);
    data_ = nullptr;
    size_ = 0;
    file_.close();
}

}  // namespace tamrik::os
