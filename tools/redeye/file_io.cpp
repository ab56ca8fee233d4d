#include "tools/redeye/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "tools/redeye/tool_error.h"

namespace redeye_tool {

namespace {

std::string SystemReason(int err)
{
    return std::strerror(err);
}

// Writes every byte or reports the errno of the failing call.
int WriteAll(int fd, const uint8_t* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

// The file a path names once its symbolic links are followed (a link's target
// counts from the link's directory); the path itself when it is no link.
std::string FollowLinks(const std::string& path)
{
    constexpr int kMaxLinks = 40;  // as the system's own lookup
    std::filesystem::path current(path);
    for (int i = 0; i < kMaxLinks; ++i) {
        std::error_code ec;
        if (!std::filesystem::is_symlink(current, ec)) {
            return current.string();
        }
        const std::filesystem::path next = std::filesystem::read_symlink(current, ec);
        if (ec) {
            throw ToolError(path + ": cannot write: cannot read the symbolic link: " + ec.message());
        }
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    throw ToolError(path + ": cannot write: " + SystemReason(ELOOP));
}

// Only a regular file is replaced: a folder of the name would stop the rename
// only after the other outputs are in place, and a device, FIFO or socket
// (/dev/null, say) must not become a file. Throws ToolError naming path.
void CheckReplaceable(const std::string& path, const struct stat& old)
{
    if (S_ISDIR(old.st_mode)) {
        throw ToolError(path + ": cannot write: " + SystemReason(EISDIR));
    }
    if (!S_ISREG(old.st_mode)) {
        throw ToolError(path + ": cannot write: not a regular file (a device, FIFO or socket), which an output never "
                               "replaces");
    }
}

// Gives the new file the permission bits, owner and group of the file it
// replaces. A change of owner the system refuses is no error: the file then
// belongs to whoever writes it, as a new file would.
int KeepOwnerAndMode(int fd, const struct stat& old)
{
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
        static_cast<void>(::fchown(fd, static_cast<uid_t>(-1), old.st_gid));
    }
    return ::fchmod(fd, old.st_mode & 07777) == 0 ? 0 : errno;
}

}  // namespace

std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        throw ToolError("cannot read: " + SystemReason(errno));
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    const bool failed = std::ferror(file) != 0;
    const int err = errno;
    std::fclose(file);
    if (failed) {
        throw ToolError("cannot read: " + SystemReason(err));
    }
    return bytes;
}

StagedFiles::~StagedFiles()
{
    for (const Staged& file : m_files) {
        ::unlink(file.temp.c_str());
    }
}

void StagedFiles::Add(const std::string& path, const std::vector<uint8_t>& bytes)
{
    static std::atomic<unsigned> s_counter{0};
    Staged file{path, FollowLinks(path), ""};
    struct stat old {};
    const bool replacing = ::stat(file.target.c_str(), &old) == 0;
    if (replacing) {
        CheckReplaceable(path, old);
    }
    const std::filesystem::path target(file.target);
    const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        file.temp = (dir / ("." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                            std::to_string(s_counter.fetch_add(1))))
                        .string();
        fd = ::open(file.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        throw ToolError(path + ": cannot write: " + SystemReason(errno));
    }
    int err = replacing ? KeepOwnerAndMode(fd, old) : 0;
    if (err == 0) {
        err = WriteAll(fd, bytes.data(), bytes.size());
    }
    if (::close(fd) != 0 && err == 0) {
        err = errno;
    }
    if (err != 0) {
        ::unlink(file.temp.c_str());
        throw ToolError(path + ": cannot write: " + SystemReason(err));
    }
    m_files.push_back(file);
}

void StagedFiles::Commit()
{
    std::vector<Staged> files;
    files.swap(m_files);
    for (size_t i = 0; i < files.size(); ++i) {
        if (std::rename(files[i].temp.c_str(), files[i].target.c_str()) != 0) {
            const int err = errno;
            for (size_t j = i; j < files.size(); ++j) {
                ::unlink(files[j].temp.c_str());
            }
            throw ToolError(files[i].path + ": cannot write: " + SystemReason(err));
        }
    }
}

void WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes)
{
    StagedFiles files;
    files.Add(path, bytes);
    files.Commit();
}

std::string BaseName(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}

std::string LowerExtension(const std::string& path)
{
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return ext;
}

}  // namespace redeye_tool
