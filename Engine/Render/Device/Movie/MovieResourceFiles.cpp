/*
 * Gives the movie player file access over resource streams. Open finds the location that has the
 * name and wraps its stream in a MovieResourceFile, which keeps its own position and passes it
 * with each read, so Seek does not touch the stream. Each step of Open that fails gives null.
 */
#include "Render/Device/Movie/MovieResourceFiles.h"

#include "Core/Diagnostics/LoadRefusal.h"
#include "Core/Ptr.h"
#include "Core/Symbol.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Locations/ResourceLogicalLocation.h"
#include "Resources/Streams/DataStream.h"

#include <algorithm>
#include <limits>

namespace {

// One resource stream read from a position the file keeps.
class MovieResourceFile final : public MovieFile {
public:
    MovieResourceFile(Ptr<DataStream> stream, int64_t size) : mpStream(std::move(stream)), mSize(size) {}

    int64_t Read(void* data, int64_t bytes) override {
        const int64_t left = mSize - mPosition;
        // Cut to what is left and to what the 32-bit length can hold. With size 100 and position
        // 90, a request for 64 reads 10 and the next one returns 0, the end of the file.
        const int64_t count = std::min<int64_t>({bytes, left, std::numeric_limits<int32_t>::max()});
        if (count <= 0) {
            return 0;
        }
        DataStreamOp op;
        op.mpBuffer = static_cast<uint8_t*>(data);
        op.mLength = static_cast<uint32_t>(count);
        op.mOffset = static_cast<uint64_t>(mPosition);
        // A failed read, or one claiming more than was asked, gives -1 and leaves the position
        // where it was.
        if (!mpStream->Read(op) || op.mDoneCount > static_cast<uint64_t>(count)) {
            return -1;
        }
        mPosition += static_cast<int64_t>(op.mDoneCount);
        return static_cast<int64_t>(op.mDoneCount);
    }

    bool Seek(int64_t offset) override {
        // Seeking to the size itself is allowed; the next read then returns 0.
        if (offset < 0 || offset > mSize) {
            return false;
        }
        mPosition = offset;
        return true;
    }

    int64_t GetSize() const override { return mSize; }

private:
    Ptr<DataStream> mpStream;
    int64_t mSize;
    int64_t mPosition = 0;
};

} // namespace

std::unique_ptr<MovieFile> MovieResourceFiles::Open(const char* name) {
    if (name == nullptr || name[0] == '\0') {
        return nullptr;
    }
    const Symbol resource(name);
    Ptr<ResourceConcreteLocation> location = ResourceFindLocation(resource);
    if (!location) {
        return nullptr;
    }
    Ptr<DataStream> stream = location->OpenResource(resource, ResourceConcreteLocation::kOpenRead, 0);
    if (!stream) {
        return nullptr;
    }
    const uint64_t size = stream->GetSize();
    // Positions are signed, so a size above the signed range would turn negative in the cast
    // below.
    if (size > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return nullptr;
    }
    return std::make_unique<MovieResourceFile>(std::move(stream), static_cast<int64_t>(size));
}

void MovieResourceFiles::Refuse(const char* file, const char* reason) {
    ReportLoadRefusal(file, reason);
}
