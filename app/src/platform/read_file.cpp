#include "app/src/platform/read_file.h"

#include "vesmar-core/src/crypto/huge_pages.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace vesmar_app::platform {
namespace {

// Without the zero fill of resize(): the bytes past `filled` are read over before anything looks at them,
// and a vault file is megabytes. The length set is `size` itself, never the callback's argument, which
// g++ 12's library may have rounded up to the capacity it allocated.
void grow(std::string& buffer, std::size_t filled, std::size_t size) {
    buffer.resize(filled);
    buffer.reserve(size);
    vesmar_core::advise_huge_pages(buffer.data(), buffer.capacity());
    buffer.resize_and_overwrite(size, [size](char*, std::size_t) { return size; });
}

// Never a reallocation that would leave a copy of the bytes read so far behind unwiped.
void grow(vesmar_core::SecretBytes& buffer, std::size_t filled, std::size_t size) {
    vesmar_core::SecretBytes larger(size);
    std::copy_n(buffer.data(), filled, larger.data());
    buffer = std::move(larger);
}

void shrink(std::string& buffer, std::size_t size) {
    buffer.resize(size);
}

void shrink(vesmar_core::SecretBytes& buffer, std::size_t size) {
    buffer.truncate(size);
}

template <class Buffer>
FileResult<Buffer> read_bounded(FileSystem& files, const std::filesystem::path& path, std::size_t max_bytes) {
    auto file = open_plain_file(files, path, O_RDONLY);
    if (!file) {
        return std::unexpected(file.error());
    }
    struct stat info {};
    if (files.fstat(file->get(), info) != 0) {
        return std::unexpected(FileError::Metadata);
    }
    const auto size = static_cast<std::uintmax_t>(info.st_size);
    if (size > max_bytes) {
        return std::unexpected(FileError::TooLarge);
    }
    // Sized for the file as it is, plus the one byte that tells whether it grew past the bound.
    Buffer buffer;
    grow(buffer, 0, static_cast<std::size_t>(size) + 1);
    std::size_t filled = 0;
    while (true) {
        if (filled == buffer.size()) {
            if (buffer.size() > max_bytes) {
                break;
            }
            grow(buffer, filled, std::min(max_bytes + 1, std::max<std::size_t>(buffer.size() * 2, 4096)));
        }
        auto* at = reinterpret_cast<char*>(buffer.data()) + filled;
        const ssize_t got = files.read(file->get(), at, buffer.size() - filled);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(FileError::Failed);
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    if (filled > max_bytes) {
        return std::unexpected(FileError::Grew);
    }
    shrink(buffer, filled);
    return buffer;
}

} // namespace

FileResult<std::string> read_file(FileSystem& files, const std::filesystem::path& path,
                                  std::size_t max_bytes) {
    return read_bounded<std::string>(files, path, max_bytes);
}

FileResult<vesmar_core::SecretBytes> read_secret_file(FileSystem& files, const std::filesystem::path& path,
                                                      std::size_t max_bytes) {
    return read_bounded<vesmar_core::SecretBytes>(files, path, max_bytes);
}

} // namespace vesmar_app::platform
