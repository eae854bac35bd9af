/*
 * Wraps POSIX calls and std::filesystem so that failures come back as false or std::nullopt. Both
 * writeAtomically() overloads end in writeBytes(), which creates the parent folders, fills and
 * flushes a temporary file beside the target, renames it into place and then flushes the folder.
 * Reads gather a regular file's bytes until its end. The remaining helpers deal with dates, change
 * stamps and whether a path lies within a folder.
 */
#include "platform/foundation/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <random>

namespace platform::files {

namespace fs = std::filesystem;

namespace {

// write() may take fewer bytes than asked, so the loop advances by what was taken; a signal's
// EINTR just retries.
bool writeAll(int fd, const uint8_t* p, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A name no other writer (thread or process) picks: pid, a process counter and random bits.
std::string temporaryName(const fs::path& target) {
    static std::atomic<uint64_t> counter{0};
    thread_local std::mt19937_64 random{std::random_device{}()};
    return "." + target.filename().string() + ".tmp-" + std::to_string(getpid()) + "-" +
           std::to_string(counter.fetch_add(1)) + "-" + std::to_string(random() & 0xffffff);
}

// The rename is an entry in the folder, so the folder needs its own flush to survive a power loss.
// Best effort: failures are ignored.
void syncDirectory(const fs::path& dir) {
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool writeBytes(const fs::path& path, const uint8_t* bytes, size_t size) {
    if (path.filename().empty()) return false;
    const fs::path dir = path.parent_path();
    if (!dir.empty() && !createDirectories(dir)) return false;

    fs::path temp;
    int fd = -1;
    // O_EXCL refuses a name already in use, so another writer's file is never opened; a clash
    // draws a new name, any other error gives up.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = dir / temporaryName(path);
        // Mode 0666 lets the umask decide, as for any new file.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;

    // Flush before the rename, or a crash could leave the target's name on incomplete content.
    bool ok = writeAll(fd, bytes, size) && ::fsync(fd) == 0;
    // close() stands first so that it runs even after a failed write.
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    syncDirectory(dir);
    return true;
}

}  // namespace

std::optional<Data> readData(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // A folder can be opened for reading, so the type is checked here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    Data data;
    auto& bytes = data.bytes();
    // The size is just a hint; the loop reads to the end even if the file grows meanwhile.
    bytes.reserve(static_cast<size_t>(st.st_size));
    uint8_t buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return data;
}

std::optional<std::string> readText(const fs::path& path) {
    auto data = readData(path);
    if (!data) return std::nullopt;
    return data->toString();
}

bool writeAtomically(const fs::path& path, const Data& data) {
    return writeBytes(path, data.data(), data.size());
}

bool writeAtomically(const fs::path& path, std::string_view text) {
    return writeBytes(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

bool exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool remove(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
    struct stat st {};
    // The answer comes from what is there now, not from the removal: a file already missing gives
    // true, a folder with content false. lstat() also sees a link whose target is gone.
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

bool createEmpty(const fs::path& path) {
    const fs::path dir = path.parent_path();
    if (!dir.empty() && !createDirectories(dir)) return false;
    // Without O_TRUNC an existing file keeps its content.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool createDirectories(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) return false;
    return fs::is_directory(path, ec);
}

std::optional<double> modificationDate(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
}

bool setModificationDate(const fs::path& path, double secondsSince1970) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    // Rounding down keeps the nanoseconds from going negative before 1970: -0.25 becomes -1 s and
    // 750,000,000 ns.
    const double whole = std::floor(secondsSince1970);
    struct timespec times[2];
    // utimensat() sets both times, so the access time is passed back as read.
    times[0] = st.st_atim;
    times[1].tv_sec = static_cast<time_t>(whole);
    times[1].tv_nsec = static_cast<long>((secondsSince1970 - whole) * 1e9);
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// The change time also moves when a modification date is set by hand, so a rewrite that restores
// the old date still differs.
bool Stamp::operator==(const Stamp& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           regular == other.regular && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec && changed.tv_sec == other.changed.tv_sec &&
           changed.tv_nsec == other.changed.tv_nsec;
}

std::optional<Stamp> stampOf(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return Stamp{st.st_dev, st.st_ino, st.st_size, S_ISREG(st.st_mode), st.st_mtim, st.st_ctim};
}

bool isInsideFolder(const std::filesystem::path& path, const std::filesystem::path& folder) {
    std::error_code error;
    const auto resolved = std::filesystem::weakly_canonical(path, error);
    if (error) return false;
    const auto root = std::filesystem::weakly_canonical(folder, error);
    if (error || root.empty()) return false;
    // Compares whole components: against /a/b, /a/b/c gives "c" and the folder itself ".", both
    // inside, while /a/bc gives "../bc", outside.
    const auto relative = resolved.lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace platform::files
