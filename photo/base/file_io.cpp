// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Whole-file reads and all-or-nothing writes (file_io.h).
#include "photo/base/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>

#include "photo/base/tool_error.h"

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
// replaces. A change of owner (or of group) the system refuses is no error:
// the file then belongs to whoever writes it, as a new file would; but then
// it does not take the set-user-ID (set-group-ID) bit, which was set for the
// old owner (group), as `cp -p` does.
int KeepOwnerAndMode(int fd, const struct stat& old)
{
    const bool ownerKept = ::fchown(fd, old.st_uid, old.st_gid) == 0;
    const bool groupKept = ownerKept || ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
    mode_t mode = old.st_mode & 07777;
    if (!ownerKept) {
        mode &= ~static_cast<mode_t>(S_ISUID);
    }
    if (!groupKept) {
        mode &= ~static_cast<mode_t>(S_ISGID);
    }
    return ::fchmod(fd, mode) == 0 ? 0 : errno;
}

// An output the user cannot write to is not replaced behind their back, as
// renaming onto it would: one without its owner's write permission, or
// another user's. Throws ToolError naming path.
void CheckNotWriteProtected(const std::string& path, const struct stat& old)
{
    if (old.st_uid != ::geteuid()) {
        throw ToolError(path + ": not replaced: the file belongs to another user (uid " + std::to_string(old.st_uid) +
                        "); --force replaces it");
    }
    if ((old.st_mode & S_IWUSR) == 0) {
        char mode[8];
        std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(old.st_mode & 07777));
        throw ToolError(path + ": not replaced: the file is write-protected (mode " + mode + "); --force replaces it");
    }
}

// What a dry run checks of a target's folder: that the real run could write
// into it, or create it (its nearest existing ancestor a writable folder).
// Throws ToolError as the real run would.
void CheckFolderWritable(const std::string& path, const std::filesystem::path& target)
{
    const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    std::filesystem::path existing = dir;
    std::error_code ec;
    while (!std::filesystem::exists(existing, ec)) {
        existing = existing.has_parent_path() ? existing.parent_path() : std::filesystem::path(".");
    }
    const bool made = existing == dir;
    if (!std::filesystem::is_directory(existing, ec)) {
        throw ToolError(dir.string() + ": cannot create the folder: " + SystemReason(ENOTDIR));
    }
    if (::access(existing.c_str(), W_OK | X_OK) != 0) {
        const int err = errno;
        throw ToolError(made ? path + ": cannot write: " + SystemReason(err)
                             : dir.string() + ": cannot create the folder: " + SystemReason(err));
    }
}

// The temporary files a signal removes: fixed slots, so that the handler
// reads them without locks or allocation. A slot is taken before its file is
// created and freed after the file was renamed or removed, so the handler
// never misses a file; at worst it unlinks a name that no longer exists.
constexpr int kSignalSlots = 256;
constexpr size_t kSlotPathSize = 4096;
constexpr int kSlotFree = 0;
constexpr int kSlotFilling = 1;
constexpr int kSlotHeld = 2;

struct SignalSlot {
    std::atomic<int> state{kSlotFree};
    char path[kSlotPathSize];
};

SignalSlot g_signalSlots[kSignalSlots];

// Takes a slot for path; -1 when none is free (the file is then only removed
// by the object, or by a later run as a leftover).
int HoldForSignals(const std::string& path)
{
    if (path.size() >= kSlotPathSize) {
        return -1;
    }
    for (int i = 0; i < kSignalSlots; ++i) {
        int expected = kSlotFree;
        if (g_signalSlots[i].state.compare_exchange_strong(expected, kSlotFilling)) {
            std::memcpy(g_signalSlots[i].path, path.c_str(), path.size() + 1);
            g_signalSlots[i].state.store(kSlotHeld);
            return i;
        }
    }
    return -1;
}

void ReleaseForSignals(int slot)
{
    if (slot >= 0) {
        g_signalSlots[slot].state.store(kSlotFree);
    }
}

// Only async-signal-safe calls: unlink, then the signal again with its
// default action, which ends the process as the signal would have.
extern "C" void RemoveTempFilesAndReraise(int signal)
{
    for (SignalSlot& slot : g_signalSlots) {
        if (slot.state.load() == kSlotHeld) {
            ::unlink(slot.path);
        }
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t kCleanedSignalCount = sizeof(kCleanedSignals) / sizeof(kCleanedSignals[0]);
struct sigaction g_previousActions[kCleanedSignalCount];
bool g_installed[kCleanedSignalCount] = {};

// "NAME.tmp-PID-N" after the leading dot: the PID, or 0 when the name is not of that form.
long TempFileOwner(const std::string& name)
{
    const size_t tag = name.rfind(".tmp-");
    if (name.size() < 2 || name[0] != '.' || tag == std::string::npos || tag < 2) {
        return 0;
    }
    const size_t pidStart = tag + 5;
    const size_t dash = name.find('-', pidStart);
    const auto digits = [&name](size_t from, size_t to) {
        if (from >= to || to - from > 9) {
            return false;
        }
        for (size_t i = from; i < to; ++i) {
            if (std::isdigit(static_cast<unsigned char>(name[i])) == 0) {
                return false;
            }
        }
        return true;
    };
    if (dash == std::string::npos || !digits(pidStart, dash) || !digits(dash + 1, name.size())) {
        return 0;
    }
    return std::stol(name.substr(pidStart, dash - pidStart));
}

// Sweeps each folder once a process: the leftovers of killed runs (RemoveLeftoverTempFiles).
size_t RemoveLeftoversOnce(const std::filesystem::path& dir)
{
    static std::mutex s_mutex;
    static std::set<std::string> s_swept;
    std::error_code ec;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(dir, ec);
    const std::lock_guard<std::mutex> lock(s_mutex);
    if (!s_swept.insert((ec ? dir : canonical).string()).second) {
        return 0;
    }
    return RemoveLeftoverTempFiles(dir.string());
}

}  // namespace

size_t RemoveLeftoverTempFiles(const std::string& dir)
{
    size_t removed = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const long pid = TempFileOwner(name);
        if (pid <= 0 || pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) {
            continue;  // not such a file, or its run may still be writing it
        }
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(it->path().c_str()) == 0) {
            ++removed;
        }
    }
    return removed;
}

TempFilesRemovedOnSignals::TempFilesRemovedOnSignals()
{
    for (size_t i = 0; i < kCleanedSignalCount; ++i) {
        struct sigaction action {};
        action.sa_handler = RemoveTempFilesAndReraise;
        sigemptyset(&action.sa_mask);
        g_installed[i] = ::sigaction(kCleanedSignals[i], nullptr, &g_previousActions[i]) == 0 &&
                         g_previousActions[i].sa_handler != SIG_IGN &&
                         ::sigaction(kCleanedSignals[i], &action, nullptr) == 0;
    }
}

TempFilesRemovedOnSignals::~TempFilesRemovedOnSignals()
{
    for (size_t i = 0; i < kCleanedSignalCount; ++i) {
        if (g_installed[i]) {
            ::sigaction(kCleanedSignals[i], &g_previousActions[i], nullptr);
            g_installed[i] = false;
        }
    }
}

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
    if (m_dryRun) {
        return;
    }
    for (const Staged& file : m_files) {
        ::unlink(file.temp.c_str());
        ReleaseForSignals(file.slot);
    }
}

FileTimes TimesOf(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        throw ToolError("cannot read: " + SystemReason(errno));
    }
    return FileTimes{st.st_atim, st.st_mtim};
}

void StagedFiles::Add(const std::string& path, const std::vector<uint8_t>& bytes, const FileTimes* times)
{
    static std::atomic<unsigned> s_counter{0};
    Staged file{path, FollowLinks(path), "", -1, bytes.size()};
    struct stat old {};
    const bool replacing = ::stat(file.target.c_str(), &old) == 0;
    if (replacing) {
        CheckReplaceable(path, old);
        if (!m_force) {
            CheckNotWriteProtected(path, old);
        }
    }
    const std::filesystem::path target(file.target);
    if (m_dryRun) {
        CheckFolderWritable(path, target);
        m_files.push_back(file);
        return;
    }
    const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    const size_t leftovers = RemoveLeftoversOnce(dir);
    if (leftovers > 0) {
        m_notes.push_back("removed " + std::to_string(leftovers) +
                          (leftovers == 1 ? " temporary file" : " temporary files") + " that an interrupted run left in " +
                          dir.string());
    }
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        ReleaseForSignals(file.slot);
        file.temp = (dir / ("." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                            std::to_string(s_counter.fetch_add(1))))
                        .string();
        file.slot = HoldForSignals(file.temp);
        fd = ::open(file.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        const int err = errno;
        ReleaseForSignals(file.slot);
        throw ToolError(path + ": cannot write: " + SystemReason(err));
    }
    int err = replacing ? KeepOwnerAndMode(fd, old) : 0;
    if (err == 0) {
        err = WriteAll(fd, bytes.data(), bytes.size());
    }
    if (err == 0 && times != nullptr) {
        const timespec kept[2] = {times->access, times->modification};
        err = ::futimens(fd, kept) == 0 ? 0 : errno;
    }
    if (::close(fd) != 0 && err == 0) {
        err = errno;
    }
    if (err != 0) {
        ::unlink(file.temp.c_str());
        ReleaseForSignals(file.slot);
        throw ToolError(path + ": cannot write: " + SystemReason(err));
    }
    m_files.push_back(file);
}

void StagedFiles::Commit()
{
    std::vector<Staged> files;
    files.swap(m_files);
    if (m_dryRun) {
        for (const Staged& file : files) {
            m_notes.push_back("would write " + file.path + " (" + std::to_string(file.size) +
                              (file.size == 1 ? " byte)" : " bytes)"));
        }
        return;
    }
    for (size_t i = 0; i < files.size(); ++i) {
        if (std::rename(files[i].temp.c_str(), files[i].target.c_str()) != 0) {
            const int err = errno;
            for (size_t j = i; j < files.size(); ++j) {
                ::unlink(files[j].temp.c_str());
                ReleaseForSignals(files[j].slot);
            }
            throw ToolError(files[i].path + ": cannot write: " + SystemReason(err));
        }
        ReleaseForSignals(files[i].slot);
    }
}

void WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes, bool force)
{
    StagedFiles files(force);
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
