#include "platform/files.h"

#include "platform/posix/last_error.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace platform {

FileHandle OpenForReading(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        KeepLastError();
        return kNoFile;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        // A folder opens for reading here, but it holds no bytes to read.
        errno = EISDIR;
        KeepLastError();
        close(fd);
        return kNoFile;
    }
    return fd;
}

FileHandle CreateForWriting(const char* path) {
    int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) KeepLastError();
    return fd < 0 ? kNoFile : fd;
}

bool FileSizeOf(FileHandle file, uint64_t* size) {
    struct stat info {};
    if (fstat(int(file), &info) != 0) return KeepLastError(), false;
    *size = uint64_t(info.st_size);
    return true;
}

bool ReadExactly(FileHandle file, void* buffer, size_t n) {
    char* p = static_cast<char*>(buffer);
    while (n > 0) {
        // read may return less than asked: with n = 100 and 60 bytes got, the next turn asks for
        // the other 40. A call interrupted by a signal before any data arrived is retried.
        ssize_t got = read(int(file), p, n);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return KeepLastError(), false;
        // Zero with n > 0 means the end of the file, for which read sets no errno.
        if (got == 0) {
            errno = EIO; // the file shrank while it was read
            return KeepLastError(), false;
        }
        p += got;
        n -= size_t(got);
    }
    return true;
}

bool WriteAll(FileHandle file, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t put = write(int(file), p, n);
        if (put < 0 && errno == EINTR) continue;
        // Treating 0 as a failure keeps the loop from spinning without progress.
        if (put <= 0) return KeepLastError(), false;
        p += put;
        n -= size_t(put);
    }
    return true;
}

bool WriteAt(FileHandle file, uint64_t offset, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        // pwrite leaves the file position alone, so offset has to advance along with p after a
        // short write.
        ssize_t put = pwrite(int(file), p, n, off_t(offset));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return KeepLastError(), false;
        p += put;
        n -= size_t(put);
        offset += uint64_t(put);
    }
    return true;
}

bool CloseFile(FileHandle file) {
    if (close(int(file)) != 0) return KeepLastError(), false;
    return true;
}

bool PathExists(const char* path) {
    struct stat info {};
    // stat follows symbolic links, so a dangling link counts as missing. A failure here is not
    // kept for SystemErrorText.
    return stat(path, &info) == 0;
}

// Global memory blocks: a handle table over malloc. Handles count up from 1
// and are not reused, so a stale handle never names a newer block.
namespace {

struct Block {
    void* data;
    size_t size;
};

// The table lives as long as the process, as the system's own blocks do: a
// block the Logo code never freed stays named by it until the very end.
std::mutex BlocksLock;
std::unordered_map<uintptr_t, Block>& Blocks = *new std::unordered_map<uintptr_t, Block>;
uintptr_t NextHandle = 1;

} // namespace

uintptr_t GlobalAllocate(size_t n) {
    // malloc(0) may return null, which would look like a failure, so one byte is reserved while
    // the recorded size stays 0.
    void* block = std::malloc(n ? n : 1);
    if (!block) {
        errno = ENOMEM;
        KeepLastError();
        return 0;
    }
    std::lock_guard<std::mutex> guard(BlocksLock);
    uintptr_t handle = NextHandle++;
    Blocks[handle] = Block{block, n};
    return handle;
}

// The lock covers just the lookup; the returned pointer holds until GlobalResize or
// GlobalFreeBlock is called for the handle.
void* GlobalLockBlock(uintptr_t handle) {
    std::lock_guard<std::mutex> guard(BlocksLock);
    auto found = Blocks.find(handle);
    return found == Blocks.end() ? nullptr : found->second.data;
}

// Blocks never move while they exist here, so there is nothing to unlock.
void GlobalUnlockBlock(uintptr_t) {}

bool GlobalResize(uintptr_t handle, size_t n) {
    std::lock_guard<std::mutex> guard(BlocksLock);
    auto found = Blocks.find(handle);
    if (found == Blocks.end()) {
        errno = EINVAL;
        return KeepLastError(), false;
    }
    void* moved = std::realloc(found->second.data, n ? n : 1);
    // A failed realloc leaves the old block intact, so the table entry is still right.
    if (!moved) {
        errno = ENOMEM;
        return KeepLastError(), false;
    }
    found->second = Block{moved, n};
    return true;
}

size_t GlobalSizeOf(uintptr_t handle) {
    std::lock_guard<std::mutex> guard(BlocksLock);
    auto found = Blocks.find(handle);
    return found == Blocks.end() ? 0 : found->second.size;
}

void GlobalFreeBlock(uintptr_t handle) {
    std::lock_guard<std::mutex> guard(BlocksLock);
    auto found = Blocks.find(handle);
    if (found == Blocks.end()) return;
    std::free(found->second.data);
    Blocks.erase(found);
}

bool FreedByFree(uintptr_t handle) {
    std::lock_guard<std::mutex> guard(BlocksLock);
    return Blocks.count(handle) != 0;
}

// The descriptor stays open beside the view, as the mapping's file handle.
bool MapForReading(const char* path, ReadOnlyMapping* out) {
    FileHandle file = OpenForReading(path);
    if (file == kNoFile) return false;
    uint64_t size = 0;
    if (!FileSizeOf(file, &size) || size > SIZE_MAX / 2) {
        close(int(file));
        return false;
    }
    void* view = nullptr;
    // mmap rejects a zero length, so an empty file skips it and succeeds with a null view.
    if (size > 0) {
        view = mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, int(file), 0);
        if (view == MAP_FAILED) {
            KeepLastError();
            // Plain close is used because a failing CloseFile would replace the kept mmap error.
            close(int(file));
            return false;
        }
    }
    *out = ReadOnlyMapping{file, 0, static_cast<const uint8_t*>(view), size_t(size)};
    return true;
}

// The reset to defaults makes a second call on the same m do nothing.
void CloseMapping(ReadOnlyMapping* m) {
    if (m->view) munmap(const_cast<uint8_t*>(m->view), m->size);
    if (m->file != kNoFile) close(int(m->file));
    *m = ReadOnlyMapping{};
}

} // namespace platform
