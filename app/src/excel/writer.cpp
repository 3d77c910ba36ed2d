/*
 * Writes a ZIP archive into memory by giving libzip a callback in place of a file. write_archive
 * registers the entries, and zip_close then compresses them and drives output_source through
 * begin, write, seek and commit. Those commands share one Output: writes go to the staged buffer,
 * and a commit turns it into the committed one, from which the result is copied. The Output and
 * the callers' entry contents must therefore outlive the archive handle.
 */
#include "app/src/excel/writer.h"

#include "app/src/messages/excel.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include <zip.h>

namespace vesmar_app::excel {
namespace {

using Buffer = std::vector<std::uint8_t, vesmar_core::WipingAllocator<std::uint8_t>>;

// The archive's bytes as libzip writes them: a staged copy while it writes, the committed one after.
struct Output {
    Buffer committed;
    Buffer staged;
    // An offset into staged, while read_at is one into committed; the two move independently.
    std::uint64_t write_at = 0;
    std::uint64_t read_at = 0;
    // The callback's last failure, kept here because libzip asks for it afterwards with
    // ZIP_SOURCE_ERROR.
    zip_error_t error{};
};

zip_int64_t output_source(void* context, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto& out = *static_cast<Output*>(context);
    switch (command) {
    case ZIP_SOURCE_SUPPORTS:
        // The list of commands ends at -1. A command handled below but not named here would not be
        // announced to libzip.
        return zip_source_make_command_bitmap(
            ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
            ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_WRITE,
            ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE,
            ZIP_SOURCE_REMOVE, ZIP_SOURCE_SUPPORTS, -1);
    case ZIP_SOURCE_STAT: {
        if (length < sizeof(zip_stat_t)) {
            zip_error_set(&out.error, ZIP_ER_INVAL, 0);
            return -1;
        }
        auto* stat = static_cast<zip_stat_t*>(data);
        zip_stat_init(stat);
        stat->size = out.committed.size();
        // Only the size is marked as valid, so libzip takes no other property from this answer.
        stat->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_OPEN:
        out.read_at = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        // Cut to what is left: with 100 bytes committed and read_at at 90, a request for 20 yields
        // 10, and the next yields 0, which means the end.
        const auto n = std::min<std::uint64_t>(length, out.committed.size() - out.read_at);
        std::memcpy(data, out.committed.data() + out.read_at, n);
        out.read_at += n;
        return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_SEEK: {
        // libzip works out the new offset from the request in `data` and refuses one outside the
        // buffer, recording the reason in out.error.
        const auto at =
            zip_source_seek_compute_offset(out.read_at, out.committed.size(), data, length, &out.error);
        if (at < 0) {
            return -1;
        }
        out.read_at = static_cast<std::uint64_t>(at);
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(out.read_at);
    case ZIP_SOURCE_BEGIN_WRITE:
        out.staged.clear();
        out.write_at = 0;
        return 0;
    case ZIP_SOURCE_WRITE: {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        // Grows the buffer only when the write passes its end, since libzip seeks back to fill in
        // headers. With 100 bytes staged, 20 bytes at 40 overwrite in place; 20 bytes at 90 make
        // it 110.
        if (out.write_at + length > out.staged.size()) {
            out.staged.resize(out.write_at + length);
        }
        std::copy(bytes, bytes + length, out.staged.begin() + static_cast<std::ptrdiff_t>(out.write_at));
        out.write_at += length;
        return static_cast<zip_int64_t>(length);
    }
    case ZIP_SOURCE_SEEK_WRITE: {
        const auto at =
            zip_source_seek_compute_offset(out.write_at, out.staged.size(), data, length, &out.error);
        if (at < 0) {
            return -1;
        }
        out.write_at = static_cast<std::uint64_t>(at);
        return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
        return static_cast<zip_int64_t>(out.write_at);
    case ZIP_SOURCE_COMMIT_WRITE:
        // The swap publishes the new archive without copying it; what staged holds afterwards is
        // the previous content, which is dropped.
        out.committed.swap(out.staged);
        out.staged.clear();
        return 0;
    case ZIP_SOURCE_ROLLBACK_WRITE:
        out.staged.clear();
        return 0;
    // libzip removes the target when an archive is closed without entries, so an empty list leaves
    // no committed bytes.
    case ZIP_SOURCE_REMOVE:
        out.committed.clear();
        return 0;
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&out.error, data, length);
    default:
        zip_error_set(&out.error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// The DOS epoch: the archive says nothing about when it was made.
constexpr time_t kEntryTime = 315'532'800;

} // namespace

vesmar_core::Result<vesmar_core::SecretBytes> write_archive(std::span<const ArchiveEntry> entries) {
    Output out;
    zip_error_init(&out.error);
    // Called only after the archive is discarded or its source freed, since the callback may still
    // use out.error until then.
    const auto failed = [&out] {
        zip_error_fini(&out.error);
        return vesmar_core::fail(messages::kWorkbookNotMade);
    };
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_function_create(output_source, &out, &error);
    if (target == nullptr) {
        zip_error_fini(&error);
        return failed();
    }
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    if (archive == nullptr) {
        // A failed open leaves the source with the caller; after a successful one the archive owns
        // it, and zip_close or zip_discard releases it.
        zip_source_free(target);
        return failed();
    }
    for (const auto& entry : entries) {
        // libzip reads the content from the caller's buffer when the archive is closed; it copies nothing.
        zip_source_t* content = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
        // The temporary string supplies the terminating null that a string_view lacks. A name that
        // was already added makes zip_file_add fail, and with it the whole archive.
        const zip_int64_t index = content == nullptr ? -1
                                                     : zip_file_add(archive, std::string(entry.name).c_str(),
                                                                    content, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // The archive takes over the content source only when the add succeeds, so after a
            // failure it is freed here.
            if (content != nullptr) {
                zip_source_free(content);
            }
            zip_discard(archive);
            return failed();
        }
        // Level 0 asks for libzip's default compression level, not for storing the entry
        // uncompressed.
        if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0 ||
            zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), kEntryTime, 0) != 0) {
            zip_discard(archive);
            return failed();
        }
    }
    // The archive is written here, not in the loop. A failed close leaves the handle open, so it
    // still has to be discarded.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        return failed();
    }
    // Read only after zip_close, because committed stays empty until the commit.
    vesmar_core::SecretBytes bytes(std::span<const std::uint8_t>(out.committed.data(), out.committed.size()));
    zip_error_fini(&out.error);
    return bytes;
}

} // namespace vesmar_app::excel
