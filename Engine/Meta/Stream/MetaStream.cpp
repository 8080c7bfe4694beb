/*
 * Reads and writes sectioned files through DataStream objects. Attach, AttachPartial or BeginWrite
 * pushes a Frame holding one file's sections and class versions; a nested file pushes another, and
 * mpCurrent caches the section the top frame selects. On reading, SetUpReadFrame places each
 * section from the header, and ReadData serves bytes through the section's buffer up to the end of
 * the innermost block. On writing, sections grow apart in memory until FinishWriteFrame fixes
 * their stored form and makes the header, after which the pieces are joined in order. Blocks and
 * nested files end in reverse order of opening.
 */
#include "Meta/Stream/MetaStream.h"

#include "Resources/Locations/ResourceAddressString.h"
#include "Resources/Locations/ResourceConcreteLocation.h"

#include "Core/Job/Job.h"
#include "Core/Job/JobScheduler.h"
#include "Core/Memory/ScratchBuffer.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaIntrinsic.h"
#include "Meta/Reflection/MetaMemberDescription.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStreamHeader.h"
#include "Resources/Streams/DataStreamContainer.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <algorithm>
#include <limits>
#include <new>

namespace {

// A synchronous read of length bytes at offset; true only when every byte arrived.
bool ReadExact(DataStream& stream, uint64_t offset, void* buffer, uint32_t length,
               DataStreamPriority priority, float time, void* waitContext) {
    DataStreamOp op;
    op.mpBuffer = static_cast<uint8_t*>(buffer);
    op.mLength = length;
    op.mOffset = offset;
    op.mPriority = priority;
    op.mfOrderTime = time;
    op.mpWaitContext = waitContext;
    return stream.Read(op) && op.mDoneCount == length;
}

} // namespace

// --- Section -------------------------------------------------------------------------------

void MetaStream::Section::Reset() {
    mpStream = nullptr;
    mStreamOffset = 0;
    mSize = 0;
    mBufferEnd = 0;
    mStoredSize = 0;
    mBlockStack.clear();
    mBlockEnd = kNoBlockEnd;
    mbEnabled = true;
    mbCompressed = false;
    // These values mean that nothing is known yet: no limit on reading ahead, and a failed range
    // whose start lies above its end, which ReadAhead takes as no failure recorded.
    mReadAheadEnd = UINT64_MAX;
    mFailedFrom = UINT64_MAX;
    mFailedTo = 0;
    mBufferIndex = 0;
    mBufferFill = 0;
}

// --- Construction --------------------------------------------------------------------------

MetaStream::MetaStream() : MetaStream(GetDefaultCipherKeyContext()) {}

MetaStream::MetaStream(const BlowfishPtr& cipherContext)
    : mpResourceAddress(&mOwnAddress), mpCipherContext(cipherContext) {}

MetaStream::~MetaStream() {
    // Destroying a stream that is still open for writing finishes its file. The byte count is
    // dropped here, so a caller that needs to know how much was written calls Close itself.
    Close();
    for (Frame* frame : mFrames) {
        if (frame != &mOuterFrame) {
            delete frame;
        }
    }
    mFrames.clear();
}

int32_t MetaStream::GetStreamType() {
    return 0;
}

// --- Frames and sections -------------------------------------------------------------------

void MetaStream::ResetFrame(Frame& frame) {
    for (Section& section : frame.mSections) {
        section.Reset();
    }
    // Clearing keeps the vector's storage, which the outer frame uses again for the next file.
    frame.mVersionInfo.clear();
    frame.mbCompress = false;
    frame.mStreamVersion = kCurrentStreamVersion;
    frame.mDebugSectionDepth = 0;
    frame.mCurrentSection = eSection_Default;
}

// Frees only the array of pointers; the frames themselves belong to the stream, which deletes them
// in PopFrame.
MetaStream::FrameStack::~FrameStack() {
    if (mpFrames != mInline) {
        delete[] mpFrames;
    }
}

// Doubles the array when it is full. The new array is allocated before anything changes, so on
// false the stack is as it was and the caller still owns the frame.
bool MetaStream::FrameStack::push_back(Frame* frame) {
    if (mCount == mCapacity) {
        const size_t capacity = mCapacity * 2;
        Frame** frames = new (std::nothrow) Frame*[capacity];
        if (frames == nullptr) {
            return false;
        }
        std::copy(mpFrames, mpFrames + mCount, frames);
        if (mpFrames != mInline) {
            delete[] mpFrames;
        }
        mpFrames = frames;
        mCapacity = capacity;
    }
    mpFrames[mCount++] = frame;
    return true;
}

bool MetaStream::PushFrame() {
    // The outer frame is always in a new frame's state here: as constructed, or reset when
    // it was popped.
    Frame* frame = &mOuterFrame;
    // The first frame is the member mOuterFrame, so a stream without nested files allocates none.
    // Deeper frames come from the heap, which is why each place that drops a frame compares it
    // with mOuterFrame before deleting.
    if (!mFrames.empty()) {
        frame = new (std::nothrow) Frame();
        if (frame == nullptr) {
            return false;
        }
    }
    if (!mFrames.push_back(frame)) {
        if (frame != &mOuterFrame) {
            delete frame;
        }
        return false;
    }
    // The old value points into the frame below. Until SelectSection picks a section of the new
    // frame there is none, and transfers made in between move no bytes.
    mpCurrent = nullptr;
    return true;
}

void MetaStream::PopFrame() {
    if (mFrames.empty()) {
        return;
    }
    Frame* frame = mFrames.back();
    mFrames.pop_back();
    if (frame == &mOuterFrame) {
        // Its streams are released now, as a deleted frame's would be.
        ResetFrame(mOuterFrame);
    } else {
        delete frame;
    }
    // Must come last: mpCurrent may still point into the frame just deleted or reset.
    RefreshCurrent();
}

// Keeps the rule that mpCurrent is either null or a section with a stream. ReadData, WriteData and
// the others test only mpCurrent and then use its stream directly.
void MetaStream::RefreshCurrent() {
    if (mFrames.empty()) {
        mpCurrent = nullptr;
        return;
    }
    Frame& frame = CurrentFrame();
    Section& section = frame.mSections[frame.mCurrentSection];
    mpCurrent = section.mpStream ? &section : nullptr;
}

// When writing, a section gets its memory stream on first selection, so one that is never selected
// has none and takes no room in the file. When reading, a section the file does not hold cannot be
// selected. On false the earlier selection stays.
bool MetaStream::SelectSection(int32_t index) {
    if (mFrames.empty() || index < 0 || index >= eSection_Count) {
        return false;
    }
    Frame& frame = CurrentFrame();
    Section& section = frame.mSections[index];
    if (!section.mpStream && mMode == eMetaStream_Write && section.mbEnabled) {
        section.mpStream = CreateMemoryStream(*mpResourceAddress, kWritePageSize, nullptr);
        section.mStreamOffset = 0;
        section.mSize = 0;
        section.mBufferEnd = 0;
        section.mBufferIndex = 0;
        section.mBufferFill = 0;
    }
    if (!section.mpStream) {
        return false;
    }
    frame.mCurrentSection = index;
    mpCurrent = &section;
    return true;
}

int32_t MetaStream::GetCurrentSectionIndex() const {
    return mFrames.empty() ? -1 : mFrames.back()->mCurrentSection;
}

const MetaVersionInfo* MetaStream::GetVersionInfoTable(int32_t& count) const {
    if (mFrames.empty()) {
        count = 0;
        return nullptr;
    }
    const Frame& frame = *mFrames.back();
    count = static_cast<int32_t>(frame.mVersionInfo.size());
    // The pointer leads into the frame's own list: it holds until AddVersionInfo grows the list or
    // the frame is popped.
    return frame.mVersionInfo.data();
}

// --- Attach, open, begin -------------------------------------------------------------------

bool MetaStream::Open(const ResourceAddressString& address, int32_t mode, const bool* pCompress) {
    // The concrete location that holds the resource is the address's root location.
    const ResourceAddress* root = ResourceAddressString::GetRootLocation(address);
    Ptr<ResourceConcreteLocation> location =
        root != nullptr ? ResourceConcreteLocation::FindByAddress(*root) : Ptr<ResourceConcreteLocation>();
    if (!location) {
        return false;
    }
    // Stays null for any other mode and when the location gives no stream; Attach refuses a null
    // stream, so neither case needs a test here.
    Ptr<DataStream> stream;
    if (mode == eMetaStream_Read) {
        stream =
            location->OpenResource(Symbol(address.GetResourceName()), ResourceConcreteLocation::kOpenRead, 0);
    } else if (mode == eMetaStream_Write) {
        stream = location->CreateResource(address.GetResourceName(), ResourceConcreteLocation::kOpenWrite);
    }
    return Attach(stream, mode, pCompress);
}

bool MetaStream::Attach(const Ptr<DataStream>& stream, int32_t mode, const bool* pCompress) {
    if (!stream || (mode != eMetaStream_Read && mode != eMetaStream_Write)) {
        return false;
    }
    // A stream may be attached again without an explicit Close; an unfinished file is completed
    // into its old target first. When a later step returns false, the mode and the frame stay set
    // until the next Close, Attach or BeginWrite clears them.
    if (mMode != eMetaStream_Closed) {
        Close();
    }
    mMode = mode;
    mOwnAddress = stream->GetResourceAddress();
    mpResourceAddress = &mOwnAddress;
    mReadError = false;
    mBytelessElementBytes = 0;
    mBytesRead = 0;
    ResetOlderLayoutCharge();
    if (!PushFrame()) {
        return false;
    }
    if (mode == eMetaStream_Write) {
        mStreamVersion = kCurrentStreamVersion;
        CurrentFrame().mStreamVersion = mStreamVersion;
        CurrentFrame().mbCompress = pCompress != nullptr && *pCompress;
        // Only remembered here: the target receives its bytes in Close, once the sizes of all
        // sections are known.
        mpStream = stream;
        return SelectSection(eSection_Default);
    }

    mpStream = stream;
    const uint64_t size = stream->GetSize();
    MetaStreamHeader header;
    // Total and available length are the same, so the whole file has to be present. A header that
    // still misses bytes is a failure here, while AttachPartial reports it to its caller.
    if (!ReadStreamHeader(header, stream, size, size) || header.mMissingBytes != 0) {
        return false;
    }
    return SetUpReadFrame(header, nullptr, false);
}

// Opens for writing without a target. mpStream stays null, so Close drops the sections and returns
// 0; the finished file is fetched with CloseToDataStream or CloseAndDetachStreamAndCopyAsync. A
// null address gives an empty one.
bool MetaStream::BeginWrite(const ResourceAddress* address, const bool* pCompress) {
    if (mMode != eMetaStream_Closed) {
        Close();
    }
    mMode = eMetaStream_Write;
    mOwnAddress = address != nullptr ? *address : ResourceAddress();
    mpResourceAddress = &mOwnAddress;
    mReadError = false;
    mBytelessElementBytes = 0;
    mBytesRead = 0;
    ResetOlderLayoutCharge();
    if (!PushFrame()) {
        return false;
    }
    CurrentFrame().mbCompress = pCompress != nullptr && *pCompress;
    mStreamVersion = kCurrentStreamVersion;
    CurrentFrame().mStreamVersion = mStreamVersion;
    return SelectSection(eSection_Default);
}

bool MetaStream::ReadStreamHeader(MetaStreamHeader& header, const Ptr<DataStream>& stream, uint64_t total,
                                  uint64_t available) {
    // Total is the length of the whole file, available what this stream holds of it now. They
    // differ only for AttachPartial, where the start of a file may have arrived before the rest.
    MetaStreamHeaderReadParams params;
    params.mpStream = stream;
    params.mTotalLength = total;
    params.mAvailableLength = available;
    params.mpCipherContext = &mpCipherContext;
    params.mPriority = mRequestPriority;
    params.mfTime = mfRequestTime;
    params.mpWaitContext = mpRequestWaitContext;
    return MetaStreamHeader::Read(header, params);
}

bool MetaStream::SetUpReadFrame(MetaStreamHeader& header, const Ptr<DataStream>& section3Source,
                                bool keepSection2) {
    Frame& frame = CurrentFrame();
    frame.mStreamVersion = header.mVersion;
    mStreamVersion = header.mVersion;
    frame.mVersionInfo.assign(header.mVersionInfo.begin(), header.mVersionInfo.end());
    if (header.mbAllVersionsMatch) {
        mStreamFlags |= kStreamFlag_AllVersionsMatch;
    } else {
        mStreamFlags &= ~kStreamFlag_AllVersionsMatch;
    }

    Section& headerSection = frame.mSections[eSection_Header];
    headerSection.mpStream = header.mpHeaderStream;
    headerSection.mStreamOffset = 0;
    headerSection.mSize = header.mHeaderLength;
    headerSection.mStoredSize = header.mHeaderLength;

    // Sections follow the header without gaps, each taking its stored size. With a header of 100
    // bytes and stored sizes 40, 0 and 60, section 1 starts at 100, section 2 is empty and section
    // 3 starts at 140. The offset moves on for empty and compressed sections alike, or the later
    // ones would be read from the wrong place.
    uint64_t offset = header.mHeaderLength;
    for (int32_t i = eSection_Default; i <= eSection_Async; ++i) {
        Section& section = frame.mSections[i];
        const uint64_t stored = header.mSectionSizes[i];
        section.mStoredSize = stored;
        section.mbCompressed = header.mbCompressed[i];
        if (stored > 0) {
            const Ptr<DataStream>& base =
                (i == eSection_Async && section3Source) ? section3Source : header.mpHeaderStream;
            if (section.mbCompressed) {
                // The container covers just the section's stored bytes. Positions in its stream
                // count decompressed bytes, so the offset is 0 and mSize is the decompressed
                // length, while mStoredSize keeps the length in the file, which EndNestedStream
                // needs to step over it.
                Ptr<DataStream> range = base->CreateSubStream(offset, stored);
                if (!range) {
                    return false;
                }
                section.mpStream = DataStream_Container::Open(range, 0, nullptr);
                if (!section.mpStream) {
                    return false;
                }
                section.mStreamOffset = 0;
                section.mSize = section.mpStream->GetSize();
            } else {
                // Plain sections share one stream and differ only in mStreamOffset, which each
                // transfer adds to its position.
                section.mpStream = base;
                section.mStreamOffset = offset;
                section.mSize = stored;
            }
        }
        offset += stored;
    }
    if (!keepSection2) {
        // Attach takes this path, AttachPartial and nested files do not. Without a stream the
        // section cannot be selected, so HasSection2 and PushSection2 give false. It is dropped
        // only after the loop, so section 3 keeps its right offset.
        Section& debug = frame.mSections[eSection_Debug];
        debug.mpStream = nullptr;
        debug.mStreamOffset = 0;
        debug.mSize = 0;
        debug.mStoredSize = 0;
    }
    // An empty default section still gets a stream, so that the typed operations find a
    // current section (and read nothing).
    Section& main = frame.mSections[eSection_Default];
    if (!main.mpStream) {
        main.mpStream = header.mpHeaderStream;
        main.mStreamOffset = header.mHeaderLength;
        main.mSize = 0;
    }
    return SelectSection(eSection_Default);
}

bool MetaStream::AttachPartial(const Ptr<DataStream>& headerStream, const Ptr<DataStream>& fullStream,
                               uint64_t& missing) {
    // There are three outcomes. False means the header could not be read or set up; true with
    // missing above 0 means the header stream is too short by that much; true with missing 0 means
    // the stream is ready. In the second case no section is selected and reads give 0 bytes until
    // a new call with a longer header stream, which closes this attempt first.
    missing = 0;
    if (!headerStream || !fullStream) {
        return false;
    }
    if (mMode != eMetaStream_Closed) {
        Close();
    }
    mMode = eMetaStream_Read;
    mOwnAddress = fullStream->GetResourceAddress();
    mpResourceAddress = &mOwnAddress;
    mReadError = false;
    mBytelessElementBytes = 0;
    mBytesRead = 0;
    ResetOlderLayoutCharge();
    if (!PushFrame()) {
        return false;
    }
    MetaStreamHeader header;
    if (!ReadStreamHeader(header, headerStream, fullStream->GetSize(), headerStream->GetSize())) {
        return false;
    }
    if (header.mMissingBytes != 0) {
        missing = header.mMissingBytes;
        return true;
    }
    mpStream = fullStream;
    // Only section 3 is read from here; sections 1 and 2 come from the stream that the header
    // names.
    Ptr<DataStream> section3Source = fullStream;
    if (header.mbCompressed[eSection_Async]) {
        // Bytes of the container that the header stream already holds are read from there.
        section3Source = CreateCachedStream(WeakPtr<DataStream>(headerStream.Get()), fullStream);
    }
    return SetUpReadFrame(header, section3Source, true);
}

// --- Close ---------------------------------------------------------------------------------

bool MetaStream::FinishWriteFrame(Frame& frame, bool compress, void* waitContext) {
    // Settles the stored form of each section first, because the header records their sizes and
    // compression flags and so can be made only afterwards. On false there is no complete file,
    // and the callers pass nothing on.
    for (int32_t i = eSection_Default; i <= eSection_Async; ++i) {
        Section& section = frame.mSections[i];
        section.mStoredSize = 0;
        section.mbCompressed = false;
        if (!section.mpStream || section.mSize == 0) {
            continue;
        }
        // A section extended by SetPos without a write ends in bytes never written: make the
        // stream as long as the section says.
        if (section.mpStream->GetSize() < section.mSize) {
            uint8_t none = 0;
            DataStreamOp op;
            op.mpBuffer = &none;
            op.mOffset = section.mSize;
            section.mpStream->Write(op);
        }
        // The stored size starts as the plain one and is replaced only when a container was made.
        // mSize keeps the uncompressed length. Sections up to kCompressThreshold stay plain even
        // when compression is asked for.
        section.mStoredSize = section.mSize;
        if (compress && section.mSize > kCompressThreshold) {
            Ptr<DataStream> container = CreateMemoryStream(*mpResourceAddress, kWritePageSize, nullptr);
            if (container) {
                DataStreamContainerParams params;
                params.mpDstStream = container;
                params.mpSrcStream = section.mpStream;
                params.mChunkSize = kCompressChunkSize;
                params.mbCompress = true;
                const uint64_t length = DataStream_Container::Create(params, waitContext);
                // A container that could not be made leaves the section stored as it is.
                if (length != 0) {
                    section.mpStream = container;
                    section.mStreamOffset = 0;
                    section.mStoredSize = length;
                    section.mbCompressed = true;
                }
            }
        }
        // Tested after compression, so a section above the limit still passes when its container
        // is short enough.
        if (section.mStoredSize > kMaxStoredSectionSize) {
            return false;
        }
    }

    MetaStreamHeader header;
    header.mVersion = kCurrentStreamVersion;
    header.mVersionInfo.assign(frame.mVersionInfo.begin(), frame.mVersionInfo.end());
    for (int32_t i = eSection_Default; i <= eSection_Async; ++i) {
        header.mSectionSizes[i] = frame.mSections[i].mStoredSize;
        header.mbCompressed[i] = frame.mSections[i].mbCompressed;
    }
    Section& headerSection = frame.mSections[eSection_Header];
    headerSection.Reset();
    headerSection.mpStream = CreateMemoryStream(*mpResourceAddress, kWritePageSize, nullptr);
    if (!headerSection.mpStream) {
        return false;
    }
    uint64_t length = 0;
    if (!MetaStreamHeader::Write(header, headerSection.mpStream, length)) {
        return false;
    }
    // The header gets a stored size like the other sections, so that the loops that join or copy
    // the pieces can treat all of them alike.
    headerSection.mSize = length;
    headerSection.mStoredSize = length;
    return true;
}

// For a written file, returns the bytes that reached the target, 0 without a target or when the
// file could not be finished. For a read one, returns the sum of the outer frame's section sizes,
// header included and decompressed where compressed. On a closed stream it returns 0 and may be
// called again.
uint64_t MetaStream::Close() {
    if (mMode == eMetaStream_Closed) {
        ResetToClosed();
        return 0;
    }
    ReportMessages();
    uint64_t result = 0;
    if (!mFrames.empty()) {
        // The outermost frame is the file itself. Nested files still open were not yet copied into
        // it and are lost.
        Frame& frame = *mFrames.front();
        if (mMode == eMetaStream_Write) {
            if (mpStream && FinishWriteFrame(frame, frame.mbCompress, mpRequestWaitContext)) {
                // The order header, 1, 2, 3 is the one SetUpReadFrame counts offsets by; result is
                // both the total so far and the next piece's place in the target.
                for (int32_t i = eSection_Header; i <= eSection_Async; ++i) {
                    const Section& section = frame.mSections[i];
                    if (!section.mpStream || section.mStoredSize == 0) {
                        continue;
                    }
                    const uint64_t copied =
                        section.mpStream->CopyTo(mpStream, result, 0, section.mStoredSize);
                    result += copied;
                    // After a short copy the later sections would land at offsets the header does
                    // not give, so copying ends; the partial bytes are still counted in the
                    // result.
                    if (copied != section.mStoredSize) {
                        break;
                    }
                }
            }
        } else {
            for (const Section& section : frame.mSections) {
                result += section.mSize;
            }
        }
    }
    ResetToClosed();
    return result;
}

// Only a hint to the processor, with no effect on the stream. The argument 1 announces writes,
// since ResetToClosed changes the mode and clears the sections of the outer frame.
void MetaStream::PrefetchForClose() const {
    __builtin_prefetch(&mMode, 1);
    for (const Section& section : mOuterFrame.mSections) {
        __builtin_prefetch(&section, 1);
    }
    if (const DataStream* stream = mpStream.Get()) {
        stream->PrefetchCount();
    }
}

void MetaStream::CloseToDataStream(Ptr<DataStream>& out) {
    // Cleared first, so a null result tells the caller that the stream was not writing or that the
    // file could not be finished or joined.
    out = nullptr;
    if (mMode != eMetaStream_Write || mFrames.empty()) {
        ResetToClosed();
        return;
    }
    ReportMessages();
    Frame& frame = *mFrames.front();
    if (FinishWriteFrame(frame, frame.mbCompress, mpRequestWaitContext)) {
        // Joining starts with the header and appends each section that has stored bytes. No target
        // is needed, so this also serves files started with BeginWrite. If one append gives
        // nothing, the loop ends and out stays null.
        Ptr<DataStream> joined = frame.mSections[eSection_Header].mpStream;
        for (int32_t i = eSection_Default; i <= eSection_Async && joined; ++i) {
            const Section& section = frame.mSections[i];
            if (!section.mpStream || section.mStoredSize == 0) {
                continue;
            }
            Ptr<DataStream> next;
            joined->CreateAppendStream(next, section.mpStream);
            joined = next;
        }
        out = joined;
    }
    ResetToClosed();
}

void MetaStream::ResetToClosed() {
    // All ways of closing end here, and running it twice does no harm, since without frames both
    // loops do nothing. Only the state of the file goes: callbacks pushed for missing members stay
    // for the next one.
    mMode = eMetaStream_Closed;
    mpResourceAddress = nullptr;
    mpStream = nullptr;
    while (mFrames.size() > 1) {
        PopFrame();
    }
    if (!mFrames.empty()) {
        for (Section& section : mFrames.front()->mSections) {
            section.Reset();
        }
    }
    while (!mFrames.empty()) {
        PopFrame();
    }
    mpCurrent = nullptr;
}

// The job of CloseAndDetachStreamAndCopyAsync: owns the stream, finishes the file, copies it
// into the target and deletes the stream.
class MetaStreamCloseAndDetachJob final : public Job {
public:
    MetaStreamCloseAndDetachJob(MetaStream* stream, const Ptr<DataStream>& target, uint64_t destOffset,
                                DataStreamPriority priority, float time)
        : mpMetaStream(stream), mpTarget(target), mDestOffset(destOffset), mPriority(priority), mfTime(time) {
    }

    // Deletes the stream of a job that was destroyed without running. Execute sets the pointer to
    // null after its own delete, so the stream is freed once either way.
    ~MetaStreamCloseAndDetachJob() override { delete mpMetaStream; }

    Job* Execute(JobWorker* worker) override {
        // The result when the file could not be finished, there is no target or the copy could not
        // be started; otherwise the result of waiting for the copy replaces it.
        int32_t status = 2;
        MetaStream* stream = mpMetaStream;
        Ptr<DataStream> joined;
        if (!stream->mFrames.empty()) {
            MetaStream::Frame& frame = *stream->mFrames.front();
            if (stream->FinishWriteFrame(frame, frame.mbCompress, worker)) {
                joined = frame.mSections[MetaStream::eSection_Header].mpStream;
                for (int32_t i = MetaStream::eSection_Default; i <= MetaStream::eSection_Async && joined;
                     ++i) {
                    const MetaStream::Section& section = frame.mSections[i];
                    if (section.mpStream && section.mStoredSize != 0) {
                        Ptr<DataStream> next;
                        joined->CreateAppendStream(next, section.mpStream);
                        joined = next;
                    }
                }
            }
        }
        // From here the joined stream alone keeps the pieces it is made of; the frames give up
        // theirs. The destructor's Close then finds a closed stream and does not finish the file a
        // second time.
        stream->ResetToClosed();
        if (joined && mpTarget) {
            DataStreamCopyOp copy;
            copy.mpDestStream = mpTarget;
            copy.mDestOffset = mDestOffset;
            copy.mSrcOffset = 0;
            copy.mLength = joined->GetSize();
            copy.mPriority = mPriority;
            copy.mfOrderTime = mfTime;
            JobHandleBase handle = joined->AsyncCopy(copy);
            // The wait keeps the local joined stream, the source of the copy, alive until the copy
            // has ended.
            status = handle.IsEmpty() ? 2 : JobScheduler::Wait(handle, worker);
        }
        delete mpMetaStream;
        mpMetaStream = nullptr;
        SetResultCode(status);
        return nullptr;
    }

    void* GetResult() override { return nullptr; }

private:
    MetaStream* mpMetaStream;
    Ptr<DataStream> mpTarget;
    uint64_t mDestOffset;
    DataStreamPriority mPriority;
    float mfTime;
};

// Hands the stream itself over: after a non-empty handle the job owns this object and deletes it,
// so it must have been made with new and the caller may not touch it again. With an empty handle,
// because it was not writing or memory ran out, the caller still owns it.
JobHandleBase MetaStream::CloseAndDetachStreamAndCopyAsync(const Ptr<DataStream>& target, uint64_t destOffset,
                                                           DataStreamPriority priority, float orderTime) {
    if (mMode != eMetaStream_Write) {
        return JobHandleBase();
    }
    ReportMessages();
    MetaStreamCloseAndDetachJob* job =
        new (std::nothrow) MetaStreamCloseAndDetachJob(this, target, destOffset, priority, orderTime);
    if (job == nullptr) {
        return JobHandleBase();
    }
    job->SetPriority(JobPriority{priority, orderTime, 0});
    // Limited: the job waits inside its worker for the copy, and at most two such waits per
    // group keep the other workers free for the copies they wait for.
    job->SetKindFlags(eJobKind_Limited);
    // The handle is taken before the job is submitted, because from then on another thread may run
    // it to its end.
    JobHandleBase handle = JobHandleBase::AdoptJob(job);
    JobScheduler::SubmitJob(job, true);
    return handle;
}

// --- Names and class versions --------------------------------------------------------------

Symbol MetaStream::GetResourceName() {
    return mpResourceAddress != nullptr ? mpResourceAddress->GetResourceName() : Symbol();
}

MetaVersionInfo* MetaStream::FindVersionInfoMatching(const MetaClassDescription* description) {
    return description != nullptr ? FindVersionInfo(description->mHash) : nullptr;
}

// Searches the top frame only, since each nested file has its own list. The pointer leads into
// that list and may dangle after the next AddVersionInfo.
MetaVersionInfo* MetaStream::FindVersionInfo(uint64_t typeSymbolCrc) {
    if (mFrames.empty()) {
        return nullptr;
    }
    for (MetaVersionInfo& entry : CurrentFrame().mVersionInfo) {
        if (entry.mTypeSymbolCrc == typeSymbolCrc) {
            return &entry;
        }
    }
    return nullptr;
}

// Lists each class once per file: the first entry for a type key stays, and later calls with that
// key change nothing. Null and a stream without frames are ignored, so callers need no tests.
void MetaStream::AddVersionInfo(const SerializedVersionInfo* versionInfo) {
    if (versionInfo == nullptr || mFrames.empty() ||
        FindVersionInfo(versionInfo->mTypeSymbolCrc) != nullptr) {
        return;
    }
    auto& list = CurrentFrame().mVersionInfo;
    if (list.size() == list.capacity()) {
        // Doubles the storage from a start of 4: the capacity goes 0, 4, 8, 16, so many additions
        // cause few reallocations.
        list.reserve(list.size() + std::max<size_t>(4, list.capacity()));
    }
    list.push_back(MetaVersionInfo{versionInfo->mTypeSymbolCrc, versionInfo->mVersionCrc});
}

// --- Raw transfers -------------------------------------------------------------------------

bool MetaStream::ReadAhead(Section& section, uint64_t at, uint8_t* out, uint32_t need, uint32_t want,
                           uint32_t& got) {
    // On true, out holds got bytes, at least need and at most want. The section's position is not
    // moved; the callers do that from got. On false got is 0 and the contents of out are
    // unspecified.
    got = 0;
    const uint64_t stream = section.mStreamOffset + at;
    auto read = [&](uint32_t length) {
        return length == 0 || ReadExact(*section.mpStream, stream, out, length, mRequestPriority,
                                        mfRequestTime, mpRequestWaitContext);
    };
    // Reads ahead stop at the end known to deliver; the bytes needed are asked for all the same.
    if (section.mReadAheadEnd < at + want) {
        // With a known end of 1500, a read at 1000 that needs 100 and wants 4096 asks for 500
        // bytes. At 1450 only 50 lie before the end, so it asks for the 100 needed.
        want = static_cast<uint32_t>(
            std::max<uint64_t>(need, section.mReadAheadEnd > at ? section.mReadAheadEnd - at : 0));
    }
    // A read that needs every byte of the range that failed before fails at once, without asking
    // the stream again. After a failure on 100 to 200, a read of 50 to 250 is refused here, while
    // one of 120 to 180 is still tried, since its own bytes may be there.
    if (need > 0 && section.mFailedFrom < section.mFailedTo && at <= section.mFailedFrom &&
        at + need >= section.mFailedTo) {
        return false;
    }
    if (read(want)) {
        got = want;
        return true;
    }
    // When nothing was asked beyond the need, there is no shorter length to try. Otherwise the
    // needed bytes alone decide, and only their range is noted as failed.
    if (want == need || !read(need)) {
        section.mFailedFrom = at;
        section.mFailedTo = at + need;
        return false;
    }
    // Some of the bytes ahead do not arrive: the longest length that does, by halving the span
    // between one that did and one that did not. That length is read last, so out holds
    // exactly its bytes whatever a failed read left there.
    uint32_t good = need;
    // Example with need 10, want 100 and 37 bytes that arrive: 55 fails, 32 works, 43 fails, 37
    // works, 40 and 38 fail. The last attempt was 38, so 37 is read once more to leave its bytes
    // in out.
    uint32_t bad = want;
    uint32_t last = need;
    while (bad - good > 1) {
        const uint32_t middle = good + (bad - good) / 2;
        if (read(middle)) {
            good = middle;
        } else {
            bad = middle;
        }
        last = middle;
    }
    if (last != good && !read(good)) {
        return false;
    }
    // Later calls stop reading ahead at this point, so the search is not repeated for the bytes
    // behind it.
    section.mReadAheadEnd = std::min(section.mReadAheadEnd, at + good);
    got = good;
    return true;
}

bool MetaStream::RefillBuffer(Section& section, uint32_t need) {
    // mBufferEnd is the section position behind the last buffered byte, so the next bytes start
    // there. The buffer is filled up to the end of the section, not of the block: bytes behind the
    // block may be in it, and ReadData keeps the reader from taking them early.
    const uint64_t left = section.mSize - section.mBufferEnd;
    const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(left, kReadBufferSize));
    section.mBufferIndex = 0;
    section.mBufferFill = 0;
    if (want == 0) {
        return false;
    }
    // A short delivery never leaves stale bytes counted in the buffer. Of the buffer's bytes
    // only those the read needs must arrive: the rest are read ahead, and a section that
    // cannot deliver them fails only the read that needs them.
    uint32_t got = 0;
    if (!ReadAhead(section, section.mBufferEnd, section.mBuffer, std::min(need, want), want, got)) {
        mReadError = true;
        return false;
    }
    section.mBufferEnd += got;
    section.mBufferFill = got;
    return true;
}

// Copies up to length bytes, limited by the innermost block. Returns 0 when the stream fails, even
// if part of the bytes was already copied, and mBytesRead grows only when the loop completes.
// Callers therefore compare the result with the length they asked for.
uint32_t MetaStream::ReadData(void* buffer, uint32_t length) {
    Section* section = mpCurrent;
    if (mMode != eMetaStream_Read || section == nullptr || length == 0) {
        return 0;
    }
    const uint64_t position = section->GetPos();
    const uint64_t limit = section->GetReadLimit();
    const uint64_t left = limit > position ? limit - position : 0;
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(length, left));
    // Asking for 8 bytes with 5 left in the block delivers the 5 and marks the error.
    if (n < length) {
        mReadError = true;
    }
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t copied = 0;
    while (n > 0) {
        if (section->mBufferIndex == section->mBufferFill) {
            if (n >= kReadBufferSize) {
                // Large reads go straight into the caller's buffer.
                const uint64_t at = section->GetPos();
                uint32_t got = 0;
                // Need and want are equal, because every byte here is needed and a shorter
                // delivery is no success. The buffer is used up at this point, so the read starts
                // at the section's true position, and the buffer is emptied afterwards as its
                // bytes lie behind that position.
                if (!ReadAhead(*section, at, out + copied, n, n, got)) {
                    mReadError = true;
                    return 0;
                }
                section->mBufferEnd = at + n;
                section->mBufferIndex = 0;
                section->mBufferFill = 0;
                copied += n;
                break;
            }
            if (!RefillBuffer(*section, n)) {
                return 0;
            }
        }
        // Each pass takes what the buffer holds. A request that goes beyond it comes back to the
        // top, where the remainder either refills the buffer or, if large, is read directly.
        const uint32_t take = std::min(section->mBufferFill - section->mBufferIndex, n);
        std::memcpy(out + copied, section->mBuffer + section->mBufferIndex, take);
        section->mBufferIndex += take;
        copied += take;
        n -= take;
    }
    mBytesRead += copied;
    return copied;
}

// Reads at least need bytes like ReadData and up to want when they are at hand, returning the
// number taken, which the caller must use to know where the position is. Where reading ahead is
// impossible or fails, it falls back to ReadData for the needed bytes, so an error is marked only
// when those are missing.
uint32_t MetaStream::ReadDataAhead(void* buffer, uint32_t need, uint32_t want) {
    Section* section = mpCurrent;
    if (mMode != eMetaStream_Read || section == nullptr || want <= need) {
        return ReadData(buffer, need);
    }
    const uint64_t position = section->GetPos();
    const uint64_t limit = section->GetReadLimit();
    const uint64_t left = limit > position ? limit - position : 0;
    const uint32_t take = static_cast<uint32_t>(std::min<uint64_t>(want, left));
    if (take <= need) {
        return ReadData(buffer, need);
    }
    // What the buffer holds first, then the rest in one read; nothing moves unless it arrives.
    uint8_t* out = static_cast<uint8_t*>(buffer);
    const uint32_t held = std::min(section->mBufferFill - section->mBufferIndex, take);
    std::memcpy(out, section->mBuffer + section->mBufferIndex, held);
    uint32_t got = 0;
    if (held < take) {
        const uint64_t at = position + held;
        // With need 8, want 64 and 10 bytes in the buffer, all needed bytes are held already, so
        // the read needs 0 and wants 54. On failure the position has not moved yet, and ReadData
        // starts again from the same place.
        if (!ReadAhead(*section, at, out + held, need > held ? need - held : 0, take - held, got)) {
            return ReadData(buffer, need);
        }
        section->mBufferEnd = at + got;
        section->mBufferIndex = 0;
        section->mBufferFill = 0;
    } else {
        section->mBufferIndex += held;
    }
    mBytesRead += held + got;
    return held + got;
}

uint32_t MetaStream::WriteData(const void* buffer, uint32_t length) {
    Section* section = mpCurrent;
    if (mMode != eMetaStream_Write || section == nullptr) {
        return 0;
    }
    // Writes are not buffered: mBufferEnd is simply the write position, and the empty buffer makes
    // GetPos return it.
    const uint64_t position = section->GetPos();
    section->mBufferEnd = position;
    section->mBufferIndex = 0;
    section->mBufferFill = 0;
    DataStreamOp op;
    op.mpBuffer = static_cast<uint8_t*>(const_cast<void*>(buffer));
    op.mLength = length;
    op.mOffset = section->mStreamOffset + position;
    op.mPriority = 1;
    section->mpStream->Write(op);
    // Moves on by the bytes really written. The size only grows, so writing over earlier bytes, as
    // EndBlock does with a length, does not shorten the section.
    section->mBufferEnd = position + op.mDoneCount;
    section->mSize = std::max(section->mSize, section->mBufferEnd);
    return op.mDoneCount;
}

void MetaStream::ReadDataStream(Ptr<DataStream>& out, uint64_t length) {
    out = nullptr;
    Section* section = mpCurrent;
    if (section == nullptr) {
        return;
    }
    const uint64_t position = section->GetPos();
    // A read stops at the end of the innermost block. In write mode the block stack holds starts
    // instead of ends, so the section's size is the limit there.
    const uint64_t limit = mMode == eMetaStream_Read ? section->GetReadLimit() : section->mSize;
    const uint64_t left = limit > position ? limit - position : 0;
    const uint64_t take = std::min(length, left);
    if (take > 0) {
        out = section->mpStream->CreateSubStream(section->mStreamOffset + position, take);
    } else {
        // An empty range still gives a stream object; out is null when no section is selected.
        out = CreateNullStream(*mpResourceAddress);
    }
    SetPos(position + take);
}

uint32_t MetaStream::SerializeBytes(void* buffer, uint32_t length) {
    if (mMode == eMetaStream_Read) {
        return ReadData(buffer, length);
    }
    return WriteData(buffer, length);
}

// --- Sections ------------------------------------------------------------------------------

bool MetaStream::SwitchToSection3() {
    // Section 3 is entered only from section 1, so a second switch or one made inside the debug
    // section fails and leaves the selection alone.
    if (mFrames.empty() || CurrentFrame().mCurrentSection != eSection_Default) {
        return false;
    }
    return SelectSection(eSection_Async);
}

bool MetaStream::SwitchBackFromSection3() {
    if (mFrames.empty() || CurrentFrame().mCurrentSection != eSection_Async) {
        return false;
    }
    return SelectSection(eSection_Default);
}

bool MetaStream::HasSection3() {
    return !mFrames.empty() && CurrentFrame().mSections[eSection_Async].mpStream;
}

// Calls may be nested: the first switches to the debug section, further ones only count, and it is
// left when the count is back at 0. Two pushes thus need two pops. On false nothing was counted,
// so the caller must not pop. Section 3 cannot be left this way.
bool MetaStream::PushSection2() {
    if (mFrames.empty()) {
        return false;
    }
    Frame& frame = CurrentFrame();
    if (frame.mCurrentSection == eSection_Default && frame.mDebugSectionDepth == 0) {
        if (!SelectSection(eSection_Debug)) {
            return false;
        }
        frame.mDebugSectionDepth = 1;
        return true;
    }
    if (frame.mCurrentSection == eSection_Debug && frame.mDebugSectionDepth > 0) {
        ++frame.mDebugSectionDepth;
        return true;
    }
    return false;
}

void MetaStream::PopSection2() {
    if (mFrames.empty()) {
        return;
    }
    Frame& frame = CurrentFrame();
    if (frame.mCurrentSection == eSection_Debug && frame.mDebugSectionDepth >= 1) {
        if (--frame.mDebugSectionDepth == 0) {
            SelectSection(eSection_Default);
        }
    }
}

bool MetaStream::HasSection2() {
    return !mFrames.empty() && CurrentFrame().mSections[eSection_Debug].mpStream;
}

void MetaStream::DisableSection2() {
    if (mFrames.empty()) {
        return;
    }
    Frame& frame = CurrentFrame();
    if (frame.mCurrentSection == eSection_Debug) {
        // With the depth set to 1, a single pop leaves the section however many pushes are open.
        frame.mDebugSectionDepth = 1;
        PopSection2();
    }
    Section& debug = frame.mSections[eSection_Debug];
    debug.Reset();
    // Must follow Reset, which sets the flag to true. While it is false, SelectSection makes no
    // new stream when writing, so the section stays empty for the rest of this file.
    debug.mbEnabled = false;
}

uint64_t MetaStream::GetSizeBeforeSection3() {
    if (mFrames.empty()) {
        return 0;
    }
    const Frame& frame = CurrentFrame();
    return frame.mSections[eSection_Header].mSize + frame.mSections[eSection_Default].mSize +
           frame.mSections[eSection_Debug].mSize;
}

uint64_t MetaStream::GetBytesLeft() {
    const uint64_t size = GetSize();
    const uint64_t position = GetPos();
    return position < size ? size - position : 0;
}

// Lets a reader refuse an element count before it allocates for it. minBytes is the least an
// element takes in the stream, 0 if there is no such minimum. A negative count fails in every
// mode.
bool MetaStream::CountFits(int64_t count, uint64_t minBytes) {
    if (count < 0) {
        return false;
    }
    if (GetMode() != eMetaStream_Read || count == 0) {
        return true;
    }
    // Dividing avoids the overflow that count times minBytes could have. With 3999 bytes left and
    // 4 per element, at most 999 fit, so a count of 1000 is refused. The bytes left are those of
    // the section, not of the block.
    return minBytes == 0 || static_cast<uint64_t>(count) <= GetBytesLeft() / minBytes;
}

uint64_t MetaStream::GetSize() {
    return mpCurrent != nullptr ? mpCurrent->mSize : 0;
}

uint64_t MetaStream::GetPos() {
    return mpCurrent != nullptr ? mpCurrent->GetPos() : 0;
}

uint64_t MetaStream::SetPos(uint64_t position) {
    Section* section = mpCurrent;
    if (section == nullptr) {
        return 0;
    }
    // A write position may lie beyond the end and extends the section; FinishWriteFrame makes the
    // stream as long later. A read position stops at the section's end, though not at the block's,
    // so the returned value may be less than asked.
    if (mMode == eMetaStream_Write) {
        section->mSize = std::max(section->mSize, position);
    } else {
        position = std::min(position, section->mSize);
    }
    // The buffer is dropped on every move, even one within its bytes, so the next read fetches
    // them again.
    section->mBufferEnd = position;
    section->mBufferIndex = 0;
    section->mBufferFill = 0;
    return position;
}

void MetaStream::Advance(int32_t delta) {
    const uint64_t position = GetPos();
    // Negated in 64 bits, since the lowest int32_t has no positive counterpart. Moving back by
    // more than the position ends at 0: at 10, a delta of -20 gives 0.
    if (delta < 0 && static_cast<uint64_t>(-static_cast<int64_t>(delta)) > position) {
        SetPos(0);
        return;
    }
    SetPos(position + static_cast<int64_t>(delta));
}

// --- Reads through older layouts --------------------------------------------------------------

void MetaStream::ResetOlderLayoutCharge() {
    mOlderLayoutMembers = 0;
    mOlderLayoutBytes = 0;
    // Null marks that no visit was charged yet, which ChargeOlderLayoutMember treats apart from a
    // change of section.
    mpOlderLayoutSection = nullptr;
    mOlderLayoutFrames = 0;
    mOlderLayoutPosition = 0;
}

// Bounds the work of reading through older layouts by the bytes consumed. Each visit to a member
// is counted, and it is refused once the count reaches a fixed allowance plus
// kOlderLayoutMembersPerByte for each byte earned. A layout whose members take no bytes thus
// cannot keep a reader busy without end.
bool MetaStream::ChargeOlderLayoutMember() {
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    const Section* const section = mpCurrent;
    const uint64_t position = section != nullptr ? section->GetPos() : 0;
    const size_t frames = mFrames.size();
    uint64_t earned = 0;
    if (mpOlderLayoutSection == nullptr) {
        // The first visit of the read: what the read consumed of the outermost section 1.
        if (frames == 1 && section == &mOuterFrame.mSections[eSection_Default]) {
            earned = position;
        }
        mOlderLayoutPosition = position;
    } else if (section != mpOlderLayoutSection || frames != mOlderLayoutFrames) {
        // Another section or frame: its progress counts from here.
        mOlderLayoutPosition = position;
    } else if (position > mOlderLayoutPosition) {
        // Only progress beyond the furthest position seen earns bytes. Going from 100 to 140 earns
        // 40, a visit after moving back to 120 earns nothing, and one at 150 earns 10 more.
        earned = position - mOlderLayoutPosition;
        mOlderLayoutPosition = position;
    }
    mpOlderLayoutSection = section;
    mOlderLayoutFrames = frames;
    // The sum stops at the largest value instead of wrapping round to a small one, which would
    // take back what was earned.
    mOlderLayoutBytes = earned > kMax - mOlderLayoutBytes ? kMax : mOlderLayoutBytes + earned;
    // The largest byte count for which the product and sum below still fit into 64 bits. Beyond it
    // the limit would be out of reach anyway, so the test is left out.
    constexpr uint64_t kBytesWithoutLimit = (kMax - kOlderLayoutMemberAllowance) / kOlderLayoutMembersPerByte;
    if (mOlderLayoutBytes <= kBytesWithoutLimit &&
        mOlderLayoutMembers >= kOlderLayoutMemberAllowance + kOlderLayoutMembersPerByte * mOlderLayoutBytes) {
        return false;
    }
    ++mOlderLayoutMembers;
    return true;
}

// --- Taking back a failed write ---------------------------------------------------------------

MetaStream::WriteMark MetaStream::MarkWrite() const {
    WriteMark mark;
    if (mMode != eMetaStream_Write || mFrames.empty()) {
        return mark;
    }
    // The mark describes the top frame only: position, size and open blocks of each section and
    // the number of listed classes. It copies no bytes, so RewindWrite can take back what was
    // appended but not restore what was overwritten.
    const Frame& frame = *mFrames.back();
    for (int32_t i = 0; i < eSection_Count; ++i) {
        const Section& section = frame.mSections[i];
        mark.mPosition[i] = section.GetPos();
        mark.mSize[i] = section.mSize;
        mark.mBlockDepth[i] = section.mBlockStack.size();
    }
    mark.mVersionInfoCount = frame.mVersionInfo.size();
    mark.mFrameCount = static_cast<int32_t>(mFrames.size());
    mark.mSection = frame.mCurrentSection;
    mark.mDebugSectionDepth = frame.mDebugSectionDepth;
    return mark;
}

bool MetaStream::RewindWrite(const WriteMark& mark) {
    if (mMode != eMetaStream_Write || mFrames.empty() || mark.mSection < 0 ||
        mark.mFrameCount != static_cast<int32_t>(mFrames.size())) {
        return false;
    }
    Frame& frame = CurrentFrame();
    // All these conditions are tested before anything changes, so a refusal here leaves the stream
    // as it was. The same frame, section and debug depth must be current, and blocks opened since
    // the mark must be closed again.
    if (frame.mCurrentSection != mark.mSection || frame.mDebugSectionDepth != mark.mDebugSectionDepth ||
        frame.mVersionInfo.size() < mark.mVersionInfoCount) {
        return false;
    }
    for (int32_t i = 0; i < eSection_Count; ++i) {
        const Section& section = frame.mSections[i];
        if (section.mBlockStack.size() != mark.mBlockDepth[i] || section.mSize < mark.mSize[i]) {
            return false;
        }
    }
    for (int32_t i = 0; i < eSection_Count; ++i) {
        Section& section = frame.mSections[i];
        if (!section.mpStream) {
            continue;
        }
        // Write sections are memory streams, which always give bytes back.
        if (section.mSize > mark.mSize[i] &&
            !section.mpStream->Truncate(section.mStreamOffset + mark.mSize[i])) {
            return false;
        }
        // The stream is cut before the size is set, so bytes of the failed write do not stay
        // behind the new end. A section first used after the mark goes back to size 0 and is then
        // left out of the file.
        section.mSize = mark.mSize[i];
        section.mBufferEnd = mark.mPosition[i];
        section.mBufferIndex = 0;
        section.mBufferFill = 0;
    }
    // Classes are only ever appended to the list, so cutting it to the old count removes just
    // those added since the mark. Writing such an object again lists its class anew.
    frame.mVersionInfo.resize(mark.mVersionInfoCount);
    return true;
}

void MetaStream::Validate() const {
    if (!kEngineValidate) {
        return;
    }
    ENGINE_VALIDATE_CHECK(mMode == eMetaStream_Closed || mMode == eMetaStream_Read ||
                              mMode == eMetaStream_Write,
                          "the stream is closed, reading or writing");
    if (mMode == eMetaStream_Closed) {
        ENGINE_VALIDATE_CHECK(mpCurrent == nullptr, "a closed stream selects no section");
        return;
    }
    ENGINE_VALIDATE_CHECK(!mFrames.empty(), "an open stream has its top frame");
    const Frame& top = *mFrames.back();
    ENGINE_VALIDATE_CHECK(top.mCurrentSection >= 0 && top.mCurrentSection < eSection_Count,
                          "the top frame selects one of its sections");
    ENGINE_VALIDATE_CHECK(mpCurrent == nullptr ||
                              (mpCurrent == &top.mSections[top.mCurrentSection] && mpCurrent->mpStream),
                          "the current section is the top frame's selected one, with a stream");
    for (const Frame* frame : mFrames) {
        for (const Section& section : frame->mSections) {
            if (section.mpStream) {
                section.mpStream->Validate();
            }
        }
    }
    // The remaining checks hold for reading only, where a block stack entry is the end of a block.
    // When writing, it is the block's start, and the read buffer is not used.
    if (mMode != eMetaStream_Read) {
        return;
    }
    for (const Frame* frame : mFrames) {
        for (const Section& section : frame->mSections) {
            ENGINE_VALIDATE_CHECK(
                section.mBufferIndex <= section.mBufferFill && section.mBufferFill <= kReadBufferSize &&
                    section.mBufferFill <= section.mBufferEnd && section.mBufferEnd <= section.mSize,
                "the read buffer holds only bytes of the section");
            // Walks from the outermost block inwards: in a section of 100 bytes, ends of 80 and
            // then 50 pass, while 50 followed by 80 does not.
            uint64_t enclosing = section.mSize;
            for (uint64_t end : section.mBlockStack) {
                ENGINE_VALIDATE_CHECK(end <= enclosing, "a block ends within the one it is opened in");
                enclosing = end;
            }
            ENGINE_VALIDATE_CHECK(
                section.mBlockEnd == (section.mBlockStack.empty() ? kNoBlockEnd : section.mBlockStack.back()),
                "the innermost block's end is at hand");
        }
    }
}

// --- Blocks --------------------------------------------------------------------------------

bool MetaStream::BeginBlock() {
    Section* section = mpCurrent;
    if (section == nullptr || mMode == eMetaStream_Closed) {
        return false;
    }
    // An entry means something different in each mode: when writing, the position of the block's
    // length field; when reading, the position where the block ends.
    auto& stack = section->mBlockStack;
    if (stack.size() == stack.capacity()) {
        stack.reserve(stack.size() + std::max<size_t>(4, stack.capacity()));
    }
    const uint64_t position = section->GetPos();
    if (mMode == eMetaStream_Write) {
        // The placeholder; EndBlock writes the length over it.
        int32_t placeholder = static_cast<int32_t>(position);
        SerializeInt(&placeholder);
        stack.push_back(position);
        return true;
    }
    // The block must end within the one it is opened in: reads inside it stop at its end, and
    // a longer one would let them run past the enclosing end, which then moves the read back.
    const uint64_t limit = section->GetReadLimit();
    uint32_t length = 0;
    const bool complete = SerializeUInt(&length) == 4;
    // A length below its own 4 bytes or reaching past the enclosing block is refused; the block
    // then spans the rest of the enclosing one, so that EndBlock stays balanced.
    if (!complete || length < 4 || position > limit || length > limit - position) {
        mReadError = true;
        stack.push_back(limit);
        section->mBlockEnd = limit;
        return false;
    }
    stack.push_back(position + length);
    // A copy of the top of the stack, which bounds the reads made inside the block. It must change
    // with every push and pop.
    section->mBlockEnd = position + length;
    return true;
}

uint64_t MetaStream::EndBlock() {
    Section* section = mpCurrent;
    if (section == nullptr || section->mBlockStack.empty()) {
        // Without an open block nothing moves, so a call too many is harmless.
        return GetPos();
    }
    const uint64_t entry = section->mBlockStack.back();
    if (mMode == eMetaStream_Write) {
        const uint64_t end = section->GetPos();
        // The length includes its own 4 bytes. A block opened at 100 that holds 12 bytes ends at
        // 116 and stores 16 at 100; the reader adds 16 to 100 and comes to 116 again.
        const uint64_t length = end - entry;
        if (length > std::numeric_limits<uint32_t>::max()) {
            AddMessage(kMessage_Error, String("a block is longer than 4 GB"));
        }
        uint32_t stored = static_cast<uint32_t>(length);
        SetPos(entry);
        SerializeUInt(&stored);
        // Back behind the contents, or the next write would overwrite the first bytes of the
        // block.
        SetPos(end);
    } else if (section->GetPos() != entry) {
        // Goes to the block's end even when the reader took less, so members it does not know are
        // stepped over and the next object is read from its proper place.
        SetPos(entry);
    }
    section->mBlockStack.pop_back();
    if (mMode == eMetaStream_Read) {
        section->mBlockEnd = section->mBlockStack.empty() ? kNoBlockEnd : section->mBlockStack.back();
    }
    return section->GetPos();
}

void MetaStream::SkipToEndOfCurrentBlock() {
    Section* section = mpCurrent;
    // In write mode the innermost entry is the block's start, and the position already is at
    // the end of what the block holds: nothing to skip.
    if (section == nullptr || section->mBlockStack.empty() || mMode != eMetaStream_Read) {
        return;
    }
    // The block stays open; EndBlock is still needed to remove it from the stack.
    SetPos(section->mBlockStack.back());
}

// Opens a block unless the class or the member is flagged against it. EndObject repeats the same
// test, so both calls must get the same description and member, or the block stack loses its
// balance. After a false result EndObject is still due, because a damaged block also leaves an
// entry.
bool MetaStream::BeginObject(void* object, const MetaClassDescription* description,
                             const MetaMemberDescription* member) {
    (void)object;
    if (IsUnblocked(description, member)) {
        return true;
    }
    return BeginBlock();
}

void MetaStream::EndObject(void* object, const MetaClassDescription* description,
                           const MetaMemberDescription* member) {
    (void)object;
    if (!IsUnblocked(description, member)) {
        EndBlock();
    }
}

bool MetaStream::IsUnblocked(const MetaClassDescription* description, const MetaMemberDescription* member) {
    return (description != nullptr && (description->GetFlags() & MetaFlag_NoBlock) != 0) ||
           (member != nullptr && (member->mFlags & MetaMemberFlag_NoBlock) != 0);
}

// Debug names leave no trace in this stream, so calls to these functions do not change its bytes.
void MetaStream::BeginDebugName(const char* text, int32_t flags) {
    (void)text;
    (void)flags;
}

void MetaStream::BeginDebugSymbol(Symbol* symbol, int32_t flags) {
    (void)symbol;
    (void)flags;
}

void MetaStream::EndDebugName(const char* text) {
    (void)text;
}

void MetaStream::EndDebugSymbol(Symbol* symbol) {
    (void)symbol;
}

uint32_t MetaStream::BeginAnonObject(void* object) {
    (void)object;
    return 0;
}

void MetaStream::EndAnonObject(uint32_t token) {
    (void)token;
}

void MetaStream::SetObjectAsArrayType() {}

// --- Composite values ----------------------------------------------------------------------

uint32_t MetaStream::SerializeString(String* value) {
    // Stored as a 4-byte length and the bytes without a terminator: "abc" takes 7 bytes, and that
    // count is returned. A result of 0 means failure. On every failed read value keeps its old
    // contents, because it is assigned only after all bytes have arrived.
    if (mMode == eMetaStream_Write) {
        if (value->length() > std::numeric_limits<uint32_t>::max()) {
            AddMessage(kMessage_Error, String("a String is longer than 4 GB"));
            return 0;
        }
        uint32_t length = static_cast<uint32_t>(value->length());
        uint32_t written = SerializeUInt(&length);
        written += WriteData(value->c_str(), length);
        return written;
    }
    if (mMode != eMetaStream_Read || mpCurrent == nullptr) {
        return 0;
    }
    uint32_t length = 0;
    if (SerializeUInt(&length) != 4) {
        return 0;
    }
    // The test below compares position with limit first, so the subtraction cannot wrap. Lengths
    // beyond the int32_t range are refused as well, since the scratch buffer takes its size as
    // one.
    const uint64_t position = mpCurrent->GetPos();
    const uint64_t limit = mpCurrent->GetReadLimit();
    // The length is checked against what the block (or the section) holds before anything is
    // allocated.
    if (position > limit || length > limit - position ||
        length > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
        // The position goes to the end of the block, so that no bytes of the unusable text are
        // read as the next value. The maximum keeps it from moving back.
        mReadError = true;
        SetPos(std::max(position, limit));
        return 0;
    }
    if (length == 0) {
        *value = String();
        return 4;
    }
    if (length > kReadBufferSize * 128) {
        // A long text is taken in pieces as its bytes arrive, so that a length that a
        // decompressed section only claims to hold never reserves that much memory.
        String text;
        char piece[kReadBufferSize];
        for (uint32_t done = 0; done < length;) {
            const uint32_t take = std::min<uint32_t>(length - done, kReadBufferSize);
            if (ReadData(piece, take) != take) {
                return 0;
            }
            text.Append(piece, take);
            done += take;
        }
        *value = static_cast<String&&>(text);
        return 4 + length;
    }
    ScratchBuffer scratch;
    char* bytes = static_cast<char*>(scratch.Alloc(static_cast<int32_t>(length), 16));
    if (bytes == nullptr) {
        mReadError = true;
        // Steps over the text, so that the values behind it are still read from their own places.
        SetPos(position + length);
        return 0;
    }
    if (ReadData(bytes, length) != length) {
        return 0;
    }
    value->Assign(bytes, length);
    return 4 + length;
}

// Stores the 8-byte hash in the current section and a text length after it: in the debug section
// from stream version 4 on, directly behind the hash before that. The length is written as 0, so
// no text goes with it.
bool MetaStream::SerializeSymbol(Symbol* value) {
    if (mMode == eMetaStream_Write) {
        AddVersionInfo(MetaClassDescription::GetSerializedVersionInfo(GetMetaClassDescription<Symbol>()));
    }
    uint64_t hash = value->GetCRC();
    const uint32_t got = SerializeUInt64(&hash);
    // A hash that arrived only in part does not replace the old value.
    if (mMode == eMetaStream_Read && got == 8) {
        *value = Symbol(hash);
    }
    const bool separate = mStreamVersion >= 4;
    // False here means that the debug section could not be entered. The hash has been transferred
    // by then, so when reading, value is already filled.
    if (separate && !PushSection2()) {
        return false;
    }
    uint32_t textLength = 0;
    SerializeUInt(&textLength);
    if (mMode == eMetaStream_Read && textLength > 0) {
        // A text found in the file is skipped, because the hash alone makes the Symbol. A length
        // that goes beyond the section marks the error, and SetPos stops at the section's end.
        const uint64_t position = GetPos();
        if (textLength > GetSize() - position) {
            mReadError = true;
        }
        SetPos(position + textLength);
    }
    if (separate) {
        PopSection2();
    }
    return true;
}

uint32_t MetaStream::SerializeBool(bool* value) {
    if (mMode == eMetaStream_Write) {
        uint8_t byte = *value ? '1' : '0';
        return WriteData(&byte, 1);
    }
    if (mMode != eMetaStream_Read) {
        return 0;
    }
    // One byte, the character '1' or '0', is the current form. Any other first byte begins the
    // older form of four bytes, true if one of them is not zero: 1, 0, 0, 0 gives true and a count
    // of 4. The array starts as zeros, so bytes that do not arrive count as 0.
    uint8_t bytes[4] = {};
    if (ReadData(bytes, 1) != 1) {
        return 0;
    }
    if (bytes[0] == '1' || bytes[0] == '0') {
        *value = bytes[0] == '1';
        return 1;
    }
    // The older four-byte form.
    const uint32_t more = ReadData(bytes + 1, 3);
    *value = (bytes[0] | bytes[1] | bytes[2] | bytes[3]) != 0;
    return 1 + more;
}

// --- Nested streams ------------------------------------------------------------------------

bool MetaStream::BeginNestedStream() {
    if (mMode == eMetaStream_Closed || mFrames.empty()) {
        return false;
    }
    Section* parent = mpCurrent;
    if (parent == nullptr) {
        return false;
    }
    // mStreamVersion follows the innermost file; it is kept so that a failed start can put the
    // parent's back.
    const int32_t parentVersion = mStreamVersion;
    if (mMode == eMetaStream_Write) {
        if (!PushFrame()) {
            RefreshCurrent();
            return false;
        }
        // The nested file is collected in memory streams of its own. The parent gets no byte of it
        // until EndNestedStream, so its position still marks where the file starts.
        CurrentFrame().mStreamVersion = kCurrentStreamVersion;
        mStreamVersion = kCurrentStreamVersion;
        if (!SelectSection(eSection_Default)) {
            PopFrame();
            mStreamVersion = parentVersion;
            return false;
        }
        return true;
    }

    const uint64_t position = parent->GetPos();
    // The range covers all that is left of the section, as the length of the nested file is known
    // only after its header was read.
    const uint64_t left = parent->mSize > position ? parent->mSize - position : 0;
    Ptr<DataStream> range;
    if (left > 0) {
        range = parent->mpStream->CreateSubStream(parent->mStreamOffset + position, left);
    }
    if (!range || !PushFrame()) {
        return false;
    }
    // Saved because SetUpReadFrame may change the flags and still fail afterwards.
    const uint32_t flags = mStreamFlags;
    MetaStreamHeader header;
    if (!ReadStreamHeader(header, range, left, left) || header.mMissingBytes != 0 ||
        !SetUpReadFrame(header, nullptr, true)) {
        // The frame this call pushed goes again; the parent stays as it was.
        PopFrame();
        mStreamVersion = parentVersion;
        mStreamFlags = flags;
        mReadError = true;
        return false;
    }
    return true;
}

// Call only after BeginNestedStream returned true: after a failure no frame was pushed, and this
// would end an enclosing nested file instead.
void MetaStream::EndNestedStream() {
    if (mFrames.size() < 2) {
        return;
    }
    Frame& nested = *mFrames.back();
    Frame& parentFrame = *mFrames[mFrames.size() - 2];
    Section& parent = parentFrame.mSections[parentFrame.mCurrentSection];
    const uint64_t start = parent.GetPos();
    uint64_t advance = 0;
    if (mMode == eMetaStream_Write) {
        mpCurrent = nullptr;
        // Nested sections are stored uncompressed; compression is applied to the outermost file
        // when that is finished.
        if (FinishWriteFrame(nested, false, mpRequestWaitContext)) {
            for (int32_t i = eSection_Header; i <= eSection_Async; ++i) {
                const Section& section = nested.mSections[i];
                if (!section.mpStream || section.mStoredSize == 0) {
                    continue;
                }
                // Copies straight into the parent's stream without WriteData, so the parent's
                // position and size do not follow by themselves; SetPos at the end brings both up
                // to date.
                const uint64_t copied = section.mpStream->CopyTo(
                    parent.mpStream, parent.mStreamOffset + start + advance, 0, section.mStoredSize);
                advance += copied;
                if (copied != section.mStoredSize) {
                    break;
                }
            }
        }
    } else {
        // The bytes the nested file occupies: its header and each section as stored.
        for (const Section& section : nested.mSections) {
            advance += section.mStoredSize;
        }
    }
    // The frame goes first, because SetPos works on the current section, which is the parent's
    // only after the pop. A nested file at 1000 with a header of 48 bytes and stored sections of
    // 200 and 16 ends at 1264. Stored sizes count here, since decompressed ones would lead past
    // the file.
    PopFrame();
    mStreamVersion = CurrentFrame().mStreamVersion;
    SetPos(start + advance);
}

// --- Missing members, messages, objects ----------------------------------------------------

void MetaStream::PushMissingMemberCallback(MissingMemberFunction function, void* userData) {
    if (mMissingMemberCallbacks.size() == mMissingMemberCallbacks.capacity()) {
        mMissingMemberCallbacks.reserve(mMissingMemberCallbacks.size() +
                                        std::max<size_t>(10, mMissingMemberCallbacks.capacity()));
    }
    mMissingMemberCallbacks.push_back(MissingMemberCallback{function, userData});
}

void MetaStream::PopMissingMemberCallback() {
    if (!mMissingMemberCallbacks.empty()) {
        mMissingMemberCallbacks.pop_back();
    }
}

bool MetaStream::CallMissingMemberCallback(const SerializedVersionInfo::MemberDesc* member) {
    if (mMissingMemberCallbacks.empty()) {
        return false;
    }
    // Only the callback pushed last is asked. One pushed with a null function therefore switches
    // off those below it, and the member counts as not handled.
    const MissingMemberCallback& top = mMissingMemberCallbacks.back();
    return top.mpFunction != nullptr && top.mpFunction(this, member, top.mpUserData);
}

// A callback for PushMissingMemberCallback. It reads the stored String and drops it, which leaves
// the position behind the member, and returns true to say that the member was dealt with. For any
// other name it reads nothing and returns false.
bool MetaStream::SkipToolStringMember(MetaStream* stream, const SerializedVersionInfo::MemberDesc* member,
                                      void* userData) {
    (void)userData;
    if (stream == nullptr || member == nullptr || member->mName != "mToolString") {
        return false;
    }
    String dropped;
    Meta::PerformOperation(&dropped, GetMetaClassDescription<String>(), nullptr, MetaOperation_Serialize,
                           stream);
    return true;
}

void MetaStream::AddMessage(int32_t kind, const String& text) {
    if (mMessages.size() == mMessages.capacity()) {
        mMessages.reserve(mMessages.size() + std::max<size_t>(4, mMessages.capacity()));
    }
    mMessages.push_back(Message{kind, text});
}

// Tells whether an error was among the messages and empties the list, so a second call gives
// false. The closing functions call it and drop the answer; code that wants it must ask before
// closing.
bool MetaStream::ReportMessages() {
    bool anyError = false;
    String report;
    for (const Message& message : mMessages) {
        anyError = anyError || message.mKind == kMessage_Error;
        report += message.mKind == kMessage_Error ? "ERROR: " : "WARNING: ";
        report += message.mText;
        report += '\n';
    }
    // The engine's diagnostic output prints nothing; the text is made for a debugger to see.
    mMessages.clear();
    return anyError;
}

// The stack has a fixed size. When it is full nothing is pushed, and the caller must not pop for
// that object, or it would remove the one of an enclosing call.
bool MetaStream::PushObject(void* object) {
    if (mObjectStackCount >= kObjectStackSize) {
        return false;
    }
    mObjectStack[mObjectStackCount++] = object;
    return true;
}

void MetaStream::PopObject() {
    if (mObjectStackCount > 0) {
        // The slot is cleared, so no pointer to a finished object stays behind.
        mObjectStack[--mObjectStackCount] = nullptr;
    }
}

void* MetaStream::GetCurrentObject() const {
    return mObjectStackCount > 0 ? mObjectStack[mObjectStackCount - 1] : nullptr;
}
