// File streams over POSIX descriptors.
#include "DataStreamFile_Linux.h"

#include "Core/Diagnostics/WriteFailure.h"
#include "Core/String.h"
#include "FileWriteFailure_Linux.h"
#include "Resources/Streams/DataStreamWindow.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Files are created readable and writable by their owner and readable by others, as the
// user's umask allows.
constexpr mode_t kCreateMode = 0644;

// The largest transfer handed to one system call; larger requests loop.
constexpr uint64_t kMaxSystemTransfer = 0x40000000;

// A write call that wrote nothing and named no error.
constexpr const char* kNothingWritten = "the file system took no more bytes";

FileHandle_Linux* NewHandle(int descriptor, const char* path) {
    FileHandle_Linux* handle = new (std::nothrow) FileHandle_Linux;
    if (handle == nullptr) {
        return nullptr;
    }
    handle->mDescriptor = descriptor;
    if (path != nullptr) {
        std::strncpy(handle->mPath, path, FileHandle_Linux::kMaxPathLength);
        handle->mPath[FileHandle_Linux::kMaxPathLength] = '\0';
    }
    return handle;
}

// The address of a file: the path as the caller gave it, parsed with "file" as the default
// scheme.
ResourceAddress FileAddress(const String& path) {
    ResourceAddress address;
    address.InitFromStringWithMode(path, eResourceScheme_File);
    return address;
}

} // namespace

void FileHandle_Linux::Release() {
    if (mRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        if (mDescriptor >= 0) {
            close(mDescriptor);
        }
        delete this;
    }
}

DataStreamFile_Linux::DataStreamFile_Linux(const ResourceAddress& address, FileHandle_Linux* handle,
                                           int32_t kind, uint64_t windowStart, uint64_t windowLength)
    : DataStream(address), mpHandle(handle), mDescriptor(handle->mDescriptor), mKind(kind),
      mWindowStart(windowStart), mWindowLength(windowLength) {}

DataStreamFile_Linux::~DataStreamFile_Linux() {
    mpHandle->Release();
}

bool DataStreamFile_Linux::MapRequest(const DataStreamOp& op, uint64_t& position, uint64_t& count) const {
    count = op.mLength;
    if (mWindowLength != 0) {
        count = op.mOffset >= mWindowLength
                    ? 0
                    : (count < mWindowLength - op.mOffset ? count : mWindowLength - op.mOffset);
    }
    // Positions beyond what the system can address fail rather than wrap.
    if (op.mOffset > static_cast<uint64_t>(INT64_MAX) - mWindowStart) {
        return false;
    }
    position = mWindowStart + op.mOffset;
    return count == 0 || position + count - 1 <= static_cast<uint64_t>(INT64_MAX);
}

bool DataStreamFile_Linux::Read(DataStreamOp& op) {
    op.mOrderKey = mpHandle->mBasePosition + op.mOffset;
    return DataStream::Read(op);
}

JobHandle<DataStreamOp> DataStreamFile_Linux::AsyncRead(DataStreamOp& op) {
    op.mOrderKey = mpHandle->mBasePosition + op.mOffset;
    return DataStream::AsyncRead(op);
}

bool DataStreamFile_Linux::DoRead(DataStreamOp& op) {
    uint64_t position = 0;
    uint64_t count = 0;
    if (!MapRequest(op, position, count) || (count != 0 && op.mpBuffer == nullptr)) {
        return false;
    }
    uint64_t done = 0;
    while (done < count) {
        const uint64_t step = count - done < kMaxSystemTransfer ? count - done : kMaxSystemTransfer;
        const ssize_t got = pread(mDescriptor, op.mpBuffer + done, step, static_cast<off_t>(position + done));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (got == 0) {
            break; // the end of the file: a success with a short count
        }
        done += static_cast<uint64_t>(got);
    }
    op.mDoneCount = static_cast<uint32_t>(done);
    return true;
}

const char* DataStreamFile_Linux::GetWriteFailure() const {
    return mpHandle->mpWriteFailure.load(std::memory_order_acquire);
}

bool DataStreamFile_Linux::FailWrite(const char* reason) {
    const char* none = nullptr;
    mpHandle->mpWriteFailure.compare_exchange_strong(none, reason, std::memory_order_acq_rel);
    RecordWriteFailure(reason);
    return false;
}

bool DataStreamFile_Linux::DoWrite(DataStreamOp& op) {
    uint64_t position = 0;
    uint64_t count = 0;
    if (!MapRequest(op, position, count)) {
        return FailWrite(FileWriteFailureReason(EFBIG));
    }
    if (count != 0 && op.mpBuffer == nullptr) {
        return false;
    }
    mpHandle->mOpenedSize.store(-1, std::memory_order_relaxed);
    uint64_t done = 0;
    while (done < count) {
        const uint64_t step = count - done < kMaxSystemTransfer ? count - done : kMaxSystemTransfer;
        const ssize_t put =
            pwrite(mDescriptor, op.mpBuffer + done, step, static_cast<off_t>(position + done));
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return FailWrite(FileWriteFailureReason(errno));
        }
        if (put == 0) {
            return FailWrite(kNothingWritten);
        }
        done += static_cast<uint64_t>(put);
    }
    op.mDoneCount = static_cast<uint32_t>(done);
    return true;
}

void DataStreamFile_Linux::GetInfo(DataStreamInfo& info, uint32_t query) {
    info.mKind = mKind;
    info.mLocation = mpHandle->mBasePosition;
    if ((query & DataStreamInfo::kQuerySize) == 0) {
        return;
    }
    // A size asked for just after the open (as every loader of a resource does) is the one the
    // open saw: the system is asked only from the second query on.
    int64_t size = mpHandle->mOpenedSize.exchange(-1, std::memory_order_relaxed);
    if (size < 0) {
        struct stat status {};
        if (fstat(mDescriptor, &status) != 0) {
            return; // the size stays unreported
        }
        size = status.st_size;
    }
    const uint64_t fileSize = size > 0 ? static_cast<uint64_t>(size) : 0;
    info.mSize = DataStreamWindow{mWindowStart, mWindowLength}.VisibleSize(fileSize);
}

void DataStreamFile_Linux::CreateSubStream(Ptr<DataStream>& out, const ResourceAddress& address,
                                           uint64_t offset, uint64_t length) {
    out = nullptr;
    if (offset > UINT64_MAX - mWindowStart) {
        return;
    }
    // The smaller of the two lengths, 0 counting as unbounded on either side.
    uint64_t windowLength = mWindowLength;
    if (length != 0 && (windowLength == 0 || length < windowLength)) {
        windowLength = length;
    }
    mpHandle->AddRef();
    DataStreamFile_Linux* stream =
        new DataStreamFile_Linux(address, mpHandle, mKind, mWindowStart + offset, windowLength);
    if (stream == nullptr) {
        mpHandle->Release();
        return;
    }
    out = stream;
}

bool DataStreamFile_Linux::Truncate(uint64_t newSize) {
    // A file position, not relative to the window.
    if (newSize > static_cast<uint64_t>(INT64_MAX)) {
        return false;
    }
    mpHandle->mOpenedSize.store(-1, std::memory_order_relaxed);
    while (ftruncate(mDescriptor, static_cast<off_t>(newSize)) != 0) {
        if (errno != EINTR) {
            return FailWrite(FileWriteFailureReason(errno));
        }
    }
    return true;
}

Ptr<DataStream> DataStreamFile::Open(const String& path, int32_t access, int32_t mode) {
    int flags = O_CLOEXEC;
    switch (access & (kAccessRead | kAccessWrite)) {
    case kAccessRead:
        flags |= O_RDONLY;
        break;
    case kAccessWrite:
        flags |= O_WRONLY;
        break;
    case kAccessRead | kAccessWrite:
        flags |= O_RDWR;
        break;
    default:
        return nullptr;
    }
    switch (mode) {
    case kCreateAlways:
        flags |= O_CREAT | O_TRUNC;
        break;
    case kOpenAlways:
        flags |= O_CREAT;
        break;
    case kOpenExisting:
        break;
    case kCreateNew:
        // O_EXCL fails on any name that exists, a symbolic link included (dangling or not).
        flags |= O_CREAT | O_EXCL | O_NOFOLLOW;
        break;
    default:
        return nullptr;
    }
    // Paths written on Windows use '\' between their components.
    String systemPath(path);
    for (uint64_t i = 0; i < systemPath.size(); ++i) {
        if (systemPath[i] == '\\') {
            systemPath[i] = '/';
        }
    }
    if (systemPath.empty()) {
        return nullptr;
    }
    int descriptor = -1;
    do {
        descriptor = open(systemPath.c_str(), flags, kCreateMode);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        if ((access & kAccessWrite) != 0) {
            RecordFileWriteFailure(errno);
        }
        return nullptr;
    }
    // Directories open for reading on Linux; they are not files.
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) {
        if ((access & kAccessWrite) != 0) {
            RecordFileWriteFailure(EISDIR);
        }
        close(descriptor);
        return nullptr;
    }
    FileHandle_Linux* handle = NewHandle(descriptor, path.c_str());
    if (handle == nullptr) {
        close(descriptor);
        return nullptr;
    }
    handle->mOpenedSize.store(status.st_size > 0 ? status.st_size : 0, std::memory_order_relaxed);
    DataStreamFile_Linux* stream = new DataStreamFile_Linux(FileAddress(path), handle, 0, 0, 0);
    if (stream == nullptr) {
        handle->Release();
        return nullptr;
    }
    return Ptr<DataStream>(stream);
}

Ptr<DataStream> DataStreamFile::CreateTemp(const ResourceAddress& address) {
    const char* folder = std::getenv("TMPDIR");
    if (folder == nullptr || folder[0] == '\0') {
        folder = "/tmp";
    }
    // An unnamed file in the temporary folder vanishes with its last descriptor. Where the
    // file system cannot make one, a named file is made and unlinked at once.
    int descriptor = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        String pattern(folder);
        pattern += "/engine_XXXXXX";
        descriptor = mkostemp(pattern.data(), O_CLOEXEC);
        if (descriptor < 0) {
            return nullptr;
        }
        unlink(pattern.c_str());
    }
    FileHandle_Linux* handle = NewHandle(descriptor, nullptr);
    if (handle == nullptr) {
        close(descriptor);
        return nullptr;
    }
    DataStreamFile_Linux* stream = new DataStreamFile_Linux(address, handle, 0, 0, 0);
    if (stream == nullptr) {
        handle->Release();
        return nullptr;
    }
    return Ptr<DataStream>(stream);
}
