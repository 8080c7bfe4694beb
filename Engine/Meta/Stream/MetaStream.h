// MetaStream: the versioned serialization stream. Every object of a described class is written
// to and read from a DataStream through it, in the engine's serialized file layout: a header
// (version magic, section sizes, class-version table) followed by the default, debug and
// asynchronous sections. Class serializers call its typed operations, open and close
// size-prefixed blocks, switch sections and record the layout version of each class they
// write. A complete serialized stream may be nested inside a section of another (bundles).
//
// Invariants: the stream is closed (mode 0), reading (1) or writing (2); while open, the top
// frame is current and its current section has a stream. In a section, the logical position
// is mBufferEnd - mBufferFill + mBufferIndex and the read buffer only ever holds bytes of the
// section (mBufferEnd <= mSize in read mode). Nothing read from the underlying stream is
// trusted: counts, lengths and sizes are checked against the bytes left before anything is
// reserved, and a bad file gives a failure result, never an out-of-range access. A read
// inside a block takes no byte past the block's end (nor does a block opened in it reach past
// it), so a block's end never moves a read back over bytes it already delivered: every byte of
// a section is read at most once, however the file sets its lengths.
//
// Lifetime: a stream can be attached, used and closed any number of times; the destructor
// closes it. Objects given to PushObject are not owned.
//
// Threads: one thread at a time; no locks are taken. CloseAndDetachStreamAndCopyAsync hands
// the object to a job, after which the caller must not touch it.
#pragma once

#include "Core/Crypto/Blowfish.h"
#include "Core/Job/JobHandle.h"
#include "Core/Memory/StdAllocator.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Stream/MetaStreamHeader.h"
#include "Meta/Stream/SerializedVersionInfo.h"
#include "Resources/Locations/ResourceAddress.h"
#include "Resources/Streams/DataStream.h"

#include <cstdint>
#include <cstring>
#include <vector>

class MetaClassDescription;
class ResourceAddressString;
struct AsyncLoadInfo;
struct MetaMemberDescription;

// Final: the engine has one implementation, so calls through a MetaStream pointer bind
// directly and the typed operations inline into the serializers.
class MetaStream final {
public:
    enum Mode : int32_t {
        eMetaStream_Closed = 0,
        eMetaStream_Read = 1,
        eMetaStream_Write = 2,
    };

    enum SectionType : int32_t {
        eSection_Header = 0,
        eSection_Default = 1,
        eSection_Debug = 2,
        eSection_Async = 3,
        eSection_Count = 4,
    };

    // mStreamFlags bits.
    static constexpr uint32_t kStreamFlag_ConvertedMember = 0x1;  // a member was read from an older type
    static constexpr uint32_t kStreamFlag_AllVersionsMatch = 0x2; // every class entry is current

    static constexpr int32_t kCurrentStreamVersion = 6;
    static constexpr int32_t kMaxClassVersionEntries = 1000;
    static constexpr int32_t kObjectStackSize = 8;
    static constexpr uint32_t kReadBufferSize = 512;
    // Write sections are memory streams with pages of this size.
    static constexpr uint32_t kWritePageSize = 0x40000;
    // Section::mBlockEnd while no block is open.
    static constexpr uint64_t kNoBlockEnd = ~uint64_t{0};
    // Sections larger than this are stored as containers when compression is on.
    static constexpr uint64_t kCompressThreshold = 0x8000;
    static constexpr uint32_t kCompressChunkSize = 0x10000;
    // Section sizes are stored in 31 bits.
    static constexpr uint64_t kMaxStoredSectionSize = 0x7FFFFFFF;

    // Container elements that took no bytes of the stream (pointers, records with nothing
    // serialized, or a read that failed) cost memory the file gives no evidence for; one read
    // (from Attach or BeginWrite to Close, nested streams included) may make this many bytes of
    // them before ChargeBytelessElements refuses.
    static constexpr uint64_t kBytelessElementAllowance = uint64_t{16} << 20;

    // Reads through older layouts (the default serializer's) walk member lists that come from
    // layout files, and a member may take no bytes of the stream, so a few small files could
    // chain classes into work that grows as width^depth over a short input. One read (from
    // Attach to Close, nested streams included) may visit kOlderLayoutMemberAllowance members
    // plus kOlderLayoutMembersPerByte for each byte it has consumed before ChargeOlderLayoutMember
    // refuses. Honest layouts stay far below: a member takes a byte at least (four in a block),
    // and classes that changed since a file was written nest a few levels deep.
    static constexpr uint64_t kOlderLayoutMemberAllowance = 4096;
    static constexpr uint64_t kOlderLayoutMembersPerByte = 8;

    // Message kinds of AddMessage.
    static constexpr int32_t kMessage_Error = 0;
    static constexpr int32_t kMessage_Warning = 1;

    // A missing-member handler: asked about a member of a recorded older layout that the class
    // no longer has; returns whether it consumed the member's bytes.
    using MissingMemberFunction = bool (*)(MetaStream* stream,
                                           const SerializedVersionInfo::MemberDesc* member, void* userData);

    // One section of a frame. In write mode the stream is a memory stream owned by the
    // section; in read mode it is the file stream, the deciphering stream or a container
    // stream, and the section is the range [mStreamOffset, mStreamOffset + mSize) of it.
    struct Section {
        Ptr<DataStream> mpStream;
        uint64_t mStreamOffset = 0;
        // Read: the section's size. Write: the highest position written.
        uint64_t mSize = 0;
        // Section position just past the bytes of the read buffer (write: the position).
        uint64_t mBufferEnd = 0;
        // The size as stored in the file (the container's length when compressed).
        uint64_t mStoredSize = 0;
        // Open blocks: in read mode each entry is the block's end, in write mode its start.
        std::vector<uint64_t, StdAllocator<uint64_t>> mBlockStack;
        // Read mode: the innermost open block's end (the stack's last entry), or no limit when
        // no block is open; kept here for the typed reads' inline path.
        uint64_t mBlockEnd = kNoBlockEnd;
        bool mbEnabled = true;
        bool mbCompressed = false;
        // Read mode: where reading ahead of the bytes asked for stops. A section may claim bytes
        // it cannot deliver (the chunks of a container past its data that do not decode): the
        // first read ahead that comes up short finds how far the bytes arrive, and later reads
        // ahead stay within that.
        uint64_t mReadAheadEnd = UINT64_MAX;
        // Read mode: the last span of needed bytes that did not arrive (none while mFailedFrom
        // is past mFailedTo). A read that needs all of it fails at once: a reader that goes on
        // after a failed read asks again and again at the same place.
        uint64_t mFailedFrom = UINT64_MAX;
        uint64_t mFailedTo = 0;
        uint32_t mBufferIndex = 0;
        uint32_t mBufferFill = 0;
        uint8_t mBuffer[kReadBufferSize];

        uint64_t GetPos() const { return mBufferEnd - mBufferFill + mBufferIndex; }
        // Read mode: where reading must stop, the innermost open block's end (never past the
        // section's size), else the section's size.
        uint64_t GetReadLimit() const { return mBlockEnd < mSize ? mBlockEnd : mSize; }
        // Back to the state of a new section (stream released, sizes 0, enabled).
        void Reset();
    };

    // One stream level: the outermost stream, or a stream nested in a section of its parent.
    struct Frame {
        Section mSections[eSection_Count];
        std::vector<MetaVersionInfo, StdAllocator<MetaVersionInfo>> mVersionInfo;
        bool mbCompress = false;
        // The layout version of this level's header; the stream's version follows the top frame.
        int32_t mStreamVersion = kCurrentStreamVersion;
        int32_t mDebugSectionDepth = 0;
        int32_t mCurrentSection = eSection_Default;
    };

    // A point of a write to return to: where each section of the top frame stood.
    struct WriteMark {
        uint64_t mPosition[eSection_Count] = {};
        uint64_t mSize[eSection_Count] = {};
        uint64_t mBlockDepth[eSection_Count] = {};
        uint64_t mVersionInfoCount = 0;
        int32_t mFrameCount = 0;
        int32_t mSection = -1;
        int32_t mDebugSectionDepth = 0;
    };

    struct MissingMemberCallback {
        MissingMemberFunction mpFunction = nullptr;
        void* mpUserData = nullptr;
    };

    struct Message {
        int32_t mKind = kMessage_Error;
        String mText;
    };

    // Both start closed. The first takes the engine's default cipher context.
    MetaStream();
    explicit MetaStream(const BlowfishPtr& cipherContext);
    MetaStream(const MetaStream&) = delete;
    MetaStream& operator=(const MetaStream&) = delete;

    // --- Virtual operations, in slot order. ---

    // Closes the stream, then frees what it holds.
    virtual ~MetaStream();
    // 0: this implementation.
    virtual int32_t GetStreamType();
    // Opens the resource named by address at the concrete location that is its root location
    // (mode 1 reads, mode 2 creates) and attaches to it; false when no such location is
    // registered or the resource cannot be opened.
    virtual bool Open(const ResourceAddressString& address, int32_t mode, const bool* pCompress);
    // Attaches to stream in mode 1 (reads the header) or 2 (writes on Close). False for a null
    // stream, mode 0 or a header that cannot be read (the pushed frame then stays until Close).
    virtual bool Attach(const Ptr<DataStream>& stream, int32_t mode, const bool* pCompress);
    // Write mode without a stream of its own: finished with CloseToDataStream or
    // CloseAndDetachStreamAndCopyAsync.
    virtual bool BeginWrite(const ResourceAddress* address, const bool* pCompress);
    // Writes the file (write mode) and resets the stream; returns the bytes written, or in read
    // mode the header length plus the section sizes.
    virtual uint64_t Close();
    // A hint only: starts fetching, for writing, the lines that closing a read stream touches
    // (the mode, the outermost frame's sections, the stream's count), for a caller about to
    // close a stream that another thread read.
    void PrefetchForClose() const;
    // Write mode: the finished file as one stream (header then sections, joined without a
    // copy); null in mode 0. Resets the stream.
    virtual void CloseToDataStream(Ptr<DataStream>& out);
    virtual Symbol GetResourceName();
    // The current frame's class entry whose key is the class's type key; null when none.
    virtual MetaVersionInfo* FindVersionInfoMatching(const MetaClassDescription* description);
    virtual MetaVersionInfo* FindVersionInfo(uint64_t typeSymbolCrc);
    // Reads up to length bytes of the current section; returns the bytes delivered (0 when a
    // refill fails, even after some bytes were copied).
    virtual uint32_t ReadData(void* buffer, uint32_t length);
    // Reads need bytes of the current section, and up to want (need or more) when the section
    // delivers them: the bytes past need are only read ahead, and their absence fails nothing.
    // Returns the bytes delivered: need or more, or what ReadData (buffer, need) would.
    uint32_t ReadDataAhead(void* buffer, uint32_t need, uint32_t want);
    // Writes at the current section's position; returns the bytes the section accepted.
    virtual uint32_t WriteData(const void* buffer, uint32_t length);
    // A view of the next min(length, bytes left) bytes of the current section; the position
    // moves past them.
    virtual void ReadDataStream(Ptr<DataStream>& out, uint64_t length);
    virtual bool SwitchToSection3();
    virtual bool SwitchBackFromSection3();
    virtual bool HasSection3();
    virtual bool PushSection2();
    virtual void PopSection2();
    virtual bool HasSection2();
    virtual uint64_t GetSize();
    virtual uint64_t GetPos();
    // The bytes a read may still take: to the end of the current section, within the innermost
    // open block (0 at or past it). Counts read from a stream are bounded by it.
    uint64_t GetBytesLeft();
    // Whether count entries of at least minBytes each fit in the bytes left (always while
    // writing); a negative count never fits.
    bool CountFits(int64_t count, uint64_t minBytes);
    // Read: clamps to the section's size. Write: extends the section. Empties the read buffer.
    virtual uint64_t SetPos(uint64_t position);
    virtual void Advance(int32_t delta);
    // Opens a block: a uint32 length (counting its own 4 bytes) then the content. Reading, a
    // stored length below 4 or reaching past the enclosing block (the section when there is
    // none) is refused: false, the read-error flag is set and the block is taken to span the
    // rest of the enclosing one. Reads inside the block stop at its end.
    virtual bool BeginBlock();
    // Closes the innermost block (write: fills in its length; read: moves to its end); returns
    // the position reached.
    virtual uint64_t EndBlock();
    virtual void SkipToEndOfCurrentBlock();
    // A block around the object unless its class or the member carries flag 0x2; false for a
    // refused block.
    virtual bool BeginObject(void* object, const MetaClassDescription* description,
                             const MetaMemberDescription* member);
    // Label hooks: they mark named, Symbol-named and unnamed entries and containers for
    // streams that annotate; this stream writes nothing for them.
    virtual void BeginDebugName(const char* text, int32_t flags);
    virtual void BeginDebugSymbol(Symbol* symbol, int32_t flags);
    virtual void EndObject(void* object, const MetaClassDescription* description,
                           const MetaMemberDescription* member);
    virtual void EndDebugName(const char* text);
    virtual void EndDebugSymbol(Symbol* symbol);
    virtual uint32_t BeginAnonObject(void* object);
    virtual void EndAnonObject(uint32_t token);
    virtual void SetObjectAsArrayType();
    // Adds the record's {type key, version CRC} to the current frame unless the key is listed.
    virtual void AddVersionInfo(const SerializedVersionInfo* versionInfo);
    // Typed operations: read (mode 1) or write (mode 2) the value's bytes little-endian;
    // return the byte count transferred (a short read leaves the rest of the value as it was).
    virtual uint32_t SerializeFloat(float* value) { return SerializeValue(value, 4); }
    virtual uint32_t SerializeDouble(double* value) { return SerializeValue(value, 8); }
    virtual uint32_t SerializeInt(int32_t* value) { return SerializeValue(value, 4); }
    virtual uint32_t SerializeUInt(uint32_t* value) { return SerializeValue(value, 4); }
    virtual uint32_t SerializeChar(int8_t* value) { return SerializeValue(value, 1); }
    virtual uint32_t SerializeUChar(uint8_t* value) { return SerializeValue(value, 1); }
    virtual uint32_t SerializeShort(int16_t* value) { return SerializeValue(value, 2); }
    virtual uint32_t SerializeUShort(uint16_t* value) { return SerializeValue(value, 2); }
    virtual uint32_t SerializeInt32(int32_t* value) { return SerializeValue(value, 4); }
    virtual uint32_t SerializeUInt32(uint32_t* value) { return SerializeValue(value, 4); }
    virtual uint32_t SerializeInt64(int64_t* value) { return SerializeValue(value, 8); }
    virtual uint32_t SerializeUInt64(uint64_t* value) { return SerializeValue(value, 8); }
    // uint32 length then the bytes. A read whose length exceeds the bytes left in the section
    // fails (returns 0) and leaves the String as it was.
    virtual uint32_t SerializeString(String* value);
    // The hash in the current section, its text entry in section 2 (versions 4 and up). False
    // when section 2 cannot be entered: always so when reading at the top level, where
    // section 2 is dropped — callers ignore that result.
    virtual bool SerializeSymbol(Symbol* value);
    // One byte, "1" or "0". A reader meeting any other byte takes it as the first of the older
    // four-byte form, reads three more and takes true when any of the four is not 0. Returns
    // the bytes transferred.
    virtual uint32_t SerializeBool(bool* value);
    virtual uint32_t SerializeBytes(void* buffer, uint32_t length);

    // --- Non-virtual operations. ---

    // Opens a nested stream in the current section (read: reads its header; write: starts a new
    // frame). A failed read pops the frame it pushed.
    bool BeginNestedStream();
    // Closes the innermost nested stream (write: copies it into the parent section) and pops
    // its frame; the parent is positioned just after it.
    void EndNestedStream();
    // Hands the stream to a job that closes it, copies the file into target at destOffset and
    // deletes the stream; returns the job's handle (empty in mode 0, the stream then stays the
    // caller's).
    JobHandleBase CloseAndDetachStreamAndCopyAsync(const Ptr<DataStream>& target, uint64_t destOffset,
                                                   DataStreamPriority priority, float orderTime);
    void PushMissingMemberCallback(MissingMemberFunction function, void* userData);
    void PopMissingMemberCallback();
    // Asks the innermost handler; false with none.
    bool CallMissingMemberCallback(const SerializedVersionInfo::MemberDesc* member);
    // The engine's handler that consumes a member named "mToolString" (a String, read and
    // dropped) and declines every other member.
    static bool SkipToolStringMember(MetaStream* stream, const SerializedVersionInfo::MemberDesc* member,
                                     void* userData);
    void AddMessage(int32_t kind, const String& text);
    // Hands the accumulated messages to the diagnostic output, clears them and returns whether
    // any was an error.
    bool ReportMessages();
    // Charges bytes of container elements that took no bytes of the stream to this read;
    // false (and nothing charged) once they would pass kBytelessElementAllowance.
    bool ChargeBytelessElements(uint64_t bytes) {
        if (bytes > kBytelessElementAllowance - mBytelessElementBytes) {
            return false;
        }
        mBytelessElementBytes += bytes;
        return true;
    }
    // Counts one member about to be visited through an older layout; false, and nothing
    // counted, when this read has visited as many members as its allowance and the bytes it
    // consumed allow (the caller then gives up the read). The bytes consumed are the forward
    // progress of the position seen from one visit to the next while the read stays in one
    // section of one frame (bytes read, skipped or passed by a block's end), counted from the
    // start of the outermost section 1; a position that moves back earns nothing until it
    // passes its furthest point again.
    bool ChargeOlderLayoutMember();
    // Members visited through older layouts since Attach, AttachPartial or BeginWrite (never
    // more than the allowance and the bytes consumed allow).
    uint64_t GetOlderLayoutMembersVisited() const { return mOlderLayoutMembers; }
    // Bytes the reads of sections delivered since Attach or AttachPartial (nested streams
    // included). Blocks never take a read back over bytes it delivered, so within one section
    // this stays within the section's size unless a reader moves the position back itself.
    uint64_t GetBytesRead() const { return mBytesRead; }
    // A stack of at most eight object pointers: the ninth push is refused (false).
    bool PushObject(void* object);
    void PopObject();
    void* GetCurrentObject() const;
    // Read mode over headerStream holding only the leading part of fullStream. When bytes are
    // missing returns true with missing set and nothing else done.
    bool AttachPartial(const Ptr<DataStream>& headerStream, const Ptr<DataStream>& fullStream,
                       uint64_t& missing);
    void DisableSection2();
    uint64_t GetSizeBeforeSection3();
    // Write mode: the present point of every section of the top frame (an empty mark, which
    // RewindWrite refuses, in any other mode).
    WriteMark MarkWrite() const;
    // Write mode: takes back everything written since mark, so that a writer that failed
    // leaves no half of itself in the file: in every section of the top frame the bytes past
    // the marked size are dropped and the position returns to the mark, and the layout
    // versions recorded since are forgotten. Bytes the writer overwrote below a marked size
    // stay as they are now (writers append). False, with nothing changed, when not writing or
    // when the frame, the current section or an open block is not as it was at the mark (or
    // when a section's stream cannot be cut, which never happens to the memory streams that
    // write sections are).
    bool RewindWrite(const WriteMark& mark);

    // --- State access. ---
    int32_t GetMode() const { return mMode; }
    // Set when a read met bytes that cannot be right: a section shorter than a value, a block
    // or string length out of range, a stream delivering fewer bytes than its size promised,
    // a nested header that cannot be read. Readers check it after reading an object; cleared
    // by Attach, AttachPartial and BeginWrite. (The dropped debug section of a top-level read
    // does not set it.)
    bool HasReadError() const { return mReadError; }
    int32_t GetStreamVersion() const { return mStreamVersion; }
    uint32_t GetStreamFlags() const { return mStreamFlags; }
    void SetStreamFlags(uint32_t flags) { mStreamFlags = flags; }
    void AddStreamFlags(uint32_t flags) { mStreamFlags |= flags; }
    int32_t GetCurrentSectionIndex() const;
    int32_t GetFrameCount() const { return static_cast<int32_t>(mFrames.size()); }
    // The current frame's class-version table in the order the stream met the classes.
    const MetaVersionInfo* GetVersionInfoTable(int32_t& count) const;
    const std::vector<Message, StdAllocator<Message>>& GetMessages() const { return mMessages; }
    const ResourceAddress* GetResourceAddress() const { return mpResourceAddress; }

    // Validating builds: the mode is one of the three; a closed stream selects no section; the
    // current section is the top frame's selected one and has a stream. In read mode every
    // section's buffer holds only bytes of the section and lies within its array, and its open
    // blocks nest (each ends within the one around it and within the section), the innermost
    // one's end at hand.
    void Validate() const;

    // --- Fields the owners set directly. ---
    // The asynchronous loader's record reading through this stream, or null.
    AsyncLoadInfo* mpAsyncLoadInfo = nullptr;
    // Stamped on every read the stream issues.
    DataStreamPriority mRequestPriority = 1;
    float mfRequestTime = 0.0f;
    void* mpRequestWaitContext = nullptr;

private:
    // Typed transfer: an inline read from the current section's buffer when it holds the
    // value, else the general path.
    uint32_t SerializeValue(void* value, uint32_t size) {
        if (mMode == eMetaStream_Read) {
            Section* section = mpCurrent;
            if (section != nullptr && section->mBufferFill - section->mBufferIndex >= size &&
                section->GetPos() + size <= section->mBlockEnd) {
                std::memcpy(value, section->mBuffer + section->mBufferIndex, size);
                section->mBufferIndex += size;
                mBytesRead += size;
                return size;
            }
            return ReadData(value, size);
        }
        if (mMode == eMetaStream_Write) {
            return WriteData(value, size);
        }
        return 0;
    }

    Frame& CurrentFrame() { return *mFrames.back(); }
    bool SelectSection(int32_t index);
    void RefreshCurrent();
    bool PushFrame();
    void PopFrame();
    // Back to a new frame's state, keeping the buffers of its arrays.
    static void ResetFrame(Frame& frame);
    // Refills the read buffer for a read that needs need more bytes (1 to kReadBufferSize).
    bool RefillBuffer(Section& section, uint32_t need);
    // Reads the bytes of section from position at into out: need of them must arrive, up to
    // want (need or more) are read ahead when they do. got receives how many arrived; false
    // (nothing counted) when the first need did not.
    bool ReadAhead(Section& section, uint64_t at, uint8_t* out, uint32_t need, uint32_t want, uint32_t& got);
    void ResetToClosed();
    bool ReadStreamHeader(MetaStreamHeader& header, const Ptr<DataStream>& stream, uint64_t total,
                          uint64_t available);
    // Sets up the top frame's sections from a header read from its stream; section 3 comes
    // from section3Source when given.
    bool SetUpReadFrame(MetaStreamHeader& header, const Ptr<DataStream>& section3Source, bool keepSection2);
    // Compresses the large sections (when asked) and writes the header into section 0.
    bool FinishWriteFrame(Frame& frame, bool compress, void* waitContext);
    static bool IsUnblocked(const MetaClassDescription* description, const MetaMemberDescription* member);
    // Back to no older-layout member visited and no byte consumed (a new read).
    void ResetOlderLayoutCharge();

    friend class MetaStreamCloseAndDetachJob;

    int32_t mStreamVersion = 0;
    // The empty address after construction, null after a close.
    const ResourceAddress* mpResourceAddress;
    ResourceAddress mOwnAddress;
    // The frame pointers, outermost first. The first few live in the stream itself, so a
    // stream nested no deeper than that allocates nothing for them.
    class FrameStack {
    public:
        static constexpr size_t kInlineFrames = 4;

        FrameStack() = default;
        ~FrameStack();
        FrameStack(const FrameStack&) = delete;
        FrameStack& operator=(const FrameStack&) = delete;

        size_t size() const { return mCount; }
        bool empty() const { return mCount == 0; }
        Frame* front() const { return mpFrames[0]; }
        Frame* back() const { return mpFrames[mCount - 1]; }
        Frame* operator[](size_t index) const { return mpFrames[index]; }
        Frame* const* begin() const { return mpFrames; }
        Frame* const* end() const { return mpFrames + mCount; }
        // False (and nothing pushed) when the stack must grow and no memory can be had.
        bool push_back(Frame* frame);
        void pop_back() { --mCount; }
        void clear() { mCount = 0; }

    private:
        // mInline, or a heap array once deeper than kInlineFrames (kept until destruction).
        Frame** mpFrames = mInline;
        size_t mCount = 0;
        size_t mCapacity = kInlineFrames;
        Frame* mInline[kInlineFrames] = {};
    };

    // The frame stack. The outermost frame is mOuterFrame, inside the stream, and so are the
    // first frame pointers: a stream that is attached on one thread and closed on another (the
    // asynchronous loader's) then moves no block between the threads' heaps. Nested frames
    // live on the heap so that section pointers stay valid while the stack grows.
    FrameStack mFrames;
    Frame mOuterFrame;
    Ptr<DataStream> mpStream;
    int32_t mMode = eMetaStream_Closed;
    BlowfishPtr mpCipherContext;
    uint32_t mStreamFlags = 0;
    std::vector<MissingMemberCallback, StdAllocator<MissingMemberCallback>> mMissingMemberCallbacks;
    std::vector<Message, StdAllocator<Message>> mMessages;
    void* mObjectStack[kObjectStackSize] = {};
    int32_t mObjectStackCount = 0;
    bool mReadError = false;
    // Bytes charged by ChargeBytelessElements since Attach, AttachPartial or BeginWrite.
    uint64_t mBytelessElementBytes = 0;
    // Bytes the reads delivered (ReadData and the typed reads' inline path), reset with
    // mBytelessElementBytes.
    uint64_t mBytesRead = 0;
    // ChargeOlderLayoutMember's count and measure, reset with mBytelessElementBytes: the
    // members visited, the bytes consumed, and where the last visit found the stream (null
    // before the first visit of a read; the position is the furthest reached there).
    uint64_t mOlderLayoutMembers = 0;
    uint64_t mOlderLayoutBytes = 0;
    const Section* mpOlderLayoutSection = nullptr;
    size_t mOlderLayoutFrames = 0;
    uint64_t mOlderLayoutPosition = 0;
    // The current section of the top frame; null when closed or when none is selected.
    Section* mpCurrent = nullptr;
};
