#include "Resources/Locations/CVArchive2.h"

#include "Core/Job/JobScheduler.h"
#include "Core/LittleEndian.h"
#include "Core/Text/Wildcard.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Streams/DataStreamContainer.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// One synchronous read that must deliver every byte.
bool ReadExact(const Ptr<DataStream>& stream, uint64_t offset, void* buffer, uint32_t length) {
    DataStreamOp op;
    op.mpBuffer = static_cast<uint8_t*>(buffer);
    op.mLength = length;
    op.mOffset = offset;
    return stream->Read(op) && op.mDoneCount == length;
}

uint16_t LoadU16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

// Entries are read this many at a time, so a large table needs no buffer of its own size.
constexpr uint32_t kEntriesPerRead = 2048;

// The repacked version-0 name table may be at most this much larger than the table it came
// from: page tails waste less than the table itself, unless names are shared by entries,
// which would let a small file ask for an enormous table.
uint64_t RepackedLimit(uint64_t nameTableSize) {
    return 2 * nameTableSize + CVArchive2::kPageSize;
}

} // namespace

CVArchive2::CVArchive2(const ResourceAddress& archiveAddress)
    : mArchiveAddress(archiveAddress),
      mMemberParentAddress(archiveAddress.MakeContainer(eResourceScheme_CVArch)) {}

CVArchive2::~CVArchive2() = default;

std::unique_ptr<CVArchive2> CVArchive2::Create(const Ptr<DataStream>& stream) {
    const ResourceAddress address = stream ? stream->GetResourceAddress() : ResourceAddress();
    std::unique_ptr<CVArchive2> archive(new (std::nothrow) CVArchive2(address));
    if (!archive) {
        return archive;
    }
    // A file that cannot be reached again is read now, while its stream is at hand.
    if (!archive->FindHoldingLocation()) {
        archive->EnsureOpen(stream);
    }
    return archive;
}

bool CVArchive2::EnsureOpen(const Ptr<DataStream>& stream) {
    if (IsOpen()) {
        return true;
    }
    Ptr<DataStream> source = stream;
    if (!source) {
        const Ptr<ResourceConcreteLocation> location = FindHoldingLocation();
        if (!location) {
            return false;
        }
        source = location->OpenResource(mArchiveAddress.mName, ResourceConcreteLocation::kOpenRead, 0);
        if (!source) {
            return false;
        }
    }
    if (!Load(source)) {
        Clear();
        return false;
    }
    return true;
}

void CVArchive2::Close() {
    if (FindHoldingLocation()) {
        Clear();
    }
}

Ptr<ResourceConcreteLocation> CVArchive2::FindHoldingLocation() const {
    const ResourceAddress* root = ResourceAddress::GetRootLocation(mArchiveAddress);
    return root != nullptr ? ResourceConcreteLocation::FindByAddress(*root) : Ptr<ResourceConcreteLocation>();
}

void CVArchive2::Clear() {
    mpContainer.Release();
    mpDataStream.Release();
    mpNameStream.Release();
    mEntries.Release();
    miCachedPage = -1;
    mPageValidBytes = 0;
    miPageCount = 0;
}

bool CVArchive2::Load(const Ptr<DataStream>& source) {
    Clear();
    const Ptr<DataStream> container = DataStream_Container::Open(source);
    if (!container) {
        return false;
    }
    const uint64_t containerSize = container->GetSize();

    // Header. Versions 0 and 1 carry one more word after the magic.
    uint8_t header[16] = {};
    if (!ReadExact(container, 0, header, 4)) {
        return false;
    }
    int32_t version = -1;
    switch (LoadLittleEndian32(header)) {
    case kMagicVersion0:
        version = 0;
        break;
    case kMagicVersion1:
        version = 1;
        break;
    case kMagicVersion2:
        version = 2;
        break;
    default:
        return false;
    }
    const uint32_t headerSize = version == 2 ? 12 : 16;
    if (!ReadExact(container, 4, header + 4, headerSize - 4)) {
        return false;
    }
    const uint8_t* fields = header + headerSize - 8;
    if (version != 2 && LoadLittleEndian32(header + 4) > kMaxHeaderField) {
        return false;
    }
    const uint32_t nameTableSize = LoadLittleEndian32(fields);
    const uint32_t count = LoadLittleEndian32(fields + 4);
    if (nameTableSize > kMaxNameTableSize || count > kMaxMemberCount) {
        return false;
    }
    // Entries and names must lie inside the payload: a short file would otherwise ask for a
    // table of a million entries it does not hold.
    const uint64_t entriesEnd = headerSize + uint64_t{kEntrySize} * count;
    const uint64_t nameEnd = entriesEnd + nameTableSize;
    if (nameEnd > containerSize) {
        return false;
    }
    const uint64_t dataSize = containerSize - nameEnd;

    // Entries, in file order. The payload's size is only a claim when the container is
    // compressed, so the tables grow as their entries arrive, never by the stated count.
    GrowableArray<uint32_t> nameOffsets;
    GrowableArray<ResourceEntry> entries;
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[kEntrySize * kEntriesPerRead]);
    if (!block) {
        return false;
    }
    for (uint32_t first = 0; first < count; first += kEntriesPerRead) {
        const uint32_t n = std::min(kEntriesPerRead, count - first);
        if (!ReadExact(container, headerSize + uint64_t{kEntrySize} * first, block.get(), n * kEntrySize)) {
            return false;
        }
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* raw = block.get() + i * kEntrySize;
            ResourceEntry entry;
            entry.mNameCRC = LoadLittleEndian64(raw);
            entry.mOffset = LoadLittleEndian64(raw + 8);
            if (version == 0) {
                if (!nameOffsets.Append(LoadLittleEndian32(raw + 16))) {
                    return false;
                }
                entry.mSize = LoadLittleEndian32(raw + 20);
            } else {
                entry.mSize = LoadLittleEndian32(raw + 16);
                entry.mNamePageIndex = LoadU16(raw + 24);
                entry.mNamePageOffset = LoadU16(raw + 26);
            }
            if (entry.mOffset > dataSize || entry.mSize > dataSize - entry.mOffset ||
                !entries.Append(entry)) {
                return false;
            }
        }
    }
    block.reset();

    // The name table; a size of 0 runs to the end of the payload.
    Ptr<DataStream> nameTable;
    container->CreateSubStream(nameTable, mArchiveAddress, entriesEnd, nameTableSize);
    if (!nameTable) {
        return false;
    }
    mEntries.Swap(entries);
    if (version == 0) {
        mpNameStream.Release();
        if (!RepackNames(nameTable, nameTableSize, nameOffsets)) {
            return false;
        }
    } else {
        mpNameStream = nameTable;
    }
    const uint64_t nameStreamSize = mpNameStream->GetSize();
    const uint64_t pageCount = (nameStreamSize + kPageSize - 1) / kPageSize;
    if (pageCount > 0x7FFFFFFF) {
        return false;
    }
    // Every name must start inside an existing page.
    for (const ResourceEntry& entry : mEntries) {
        const uint64_t start = uint64_t{entry.mNamePageIndex} * kPageSize + entry.mNamePageOffset;
        if (start >= nameStreamSize) {
            return false;
        }
    }
    Ptr<DataStream> data;
    container->CreateSubStream(data, mArchiveAddress, nameEnd, 0);
    if (!data) {
        return false;
    }
    if (version == 0) {
        std::sort(mEntries.begin(), mEntries.end(),
                  [](const ResourceEntry& a, const ResourceEntry& b) { return a.mNameCRC < b.mNameCRC; });
    }
    miPageCount = static_cast<int32_t>(pageCount);
    miVersion = version;
    miCachedPage = -1;
    mpContainer = container;
    mpDataStream = data;
    return true;
}

bool CVArchive2::RepackNames(const Ptr<DataStream>& nameTable, uint64_t nameTableSize,
                             const GrowableArray<uint32_t>& nameOffsets) {
    // The names are found at any offset, so the table is read whole; in pages, growing as
    // they arrive, because a compressed archive only claims to hold nameTableSize bytes.
    GrowableArray<uint8_t> table;
    std::unique_ptr<uint8_t[]> page(new (std::nothrow) uint8_t[kPageSize]);
    if (!page) {
        return false;
    }
    for (uint64_t at = 0; at < nameTableSize; at += kPageSize) {
        const uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(kPageSize, nameTableSize - at));
        if (!ReadExact(nameTable, at, page.get(), length) || !table.Append(page.get(), length)) {
            return false;
        }
    }
    const Ptr<DataStream> paged = CreateMemoryStream(mArchiveAddress, nullptr);
    if (!paged) {
        return false;
    }
    const uint64_t limit = RepackedLimit(nameTableSize);
    std::memset(page.get(), 0, kPageSize);
    uint64_t pageIndex = 0;
    uint32_t offset = 0;
    auto flush = [&]() {
        if ((pageIndex + 1) * kPageSize > limit) {
            return false;
        }
        const bool written = [&]() {
            DataStreamOp op;
            op.mpBuffer = page.get();
            op.mLength = kPageSize;
            op.mOffset = pageIndex * kPageSize;
            return paged->Write(op) && op.mDoneCount == kPageSize;
        }();
        std::memset(page.get(), 0, kPageSize);
        offset = 0;
        ++pageIndex;
        return written;
    };
    for (uint64_t i = 0; i < nameOffsets.size(); ++i) {
        const uint64_t at = nameOffsets[i];
        if (at + 4 > nameTableSize) {
            return false;
        }
        const uint32_t length = LoadLittleEndian32(table.data() + at);
        // With its terminator a name must fit in one page.
        if (length >= kPageSize || length > nameTableSize - at - 4) {
            return false;
        }
        if (uint64_t{offset} + length + 1 > kPageSize && !flush()) {
            return false;
        }
        if (pageIndex > 0xFFFF) {
            return false;
        }
        mEntries[i].mNamePageIndex = static_cast<uint16_t>(pageIndex);
        mEntries[i].mNamePageOffset = static_cast<uint16_t>(offset);
        std::memcpy(page.get() + offset, table.data() + at + 4, length);
        offset += length + 1;
    }
    if (offset != 0 && !flush()) {
        return false;
    }
    mpNameStream = paged;
    return true;
}

const CVArchive2::ResourceEntry* CVArchive2::Find(const Symbol& name) {
    if (!EnsureOpen()) {
        return nullptr;
    }
    const uint64_t wanted = name.GetCRC();
    int32_t lo = 0;
    int32_t hi = static_cast<int32_t>(mEntries.size()) - 1;
    while (hi >= lo) {
        const int32_t mid = lo + (hi - lo) / 2;
        const uint64_t hash = mEntries[static_cast<size_t>(mid)].mNameCRC;
        if (hash < wanted) {
            lo = mid + 1;
        } else if (hash > wanted) {
            hi = mid - 1;
        } else {
            return &mEntries[static_cast<size_t>(mid)];
        }
    }
    return nullptr;
}

bool CVArchive2::GetInfo(const Symbol& name, uint64_t& size, uint64_t& offset) {
    const ResourceEntry* entry = Find(name);
    if (entry == nullptr) {
        return false;
    }
    size = entry->mSize;
    offset = entry->mOffset;
    return true;
}

String CVArchive2::NameInPage(const uint8_t* page, uint32_t validBytes, uint16_t offset) {
    if (offset >= validBytes) {
        return String();
    }
    const void* end = std::memchr(page + offset, 0, validBytes - offset);
    if (end == nullptr) {
        return String();
    }
    return String(reinterpret_cast<const char*>(page + offset),
                  static_cast<const uint8_t*>(end) - (page + offset));
}

String CVArchive2::GetName(const Symbol& name) {
    const ResourceEntry* entry = Find(name);
    if (entry == nullptr) {
        return String();
    }
    if (miCachedPage != entry->mNamePageIndex) {
        if (!mpPageBuffer) {
            mpPageBuffer.reset(new (std::nothrow) uint8_t[kPageSize]);
            if (!mpPageBuffer) {
                return String();
            }
        }
        DataStreamOp op;
        op.mpBuffer = mpPageBuffer.get();
        op.mLength = kPageSize;
        op.mOffset = uint64_t{entry->mNamePageIndex} * kPageSize;
        // The buffer is overwritten whatever the outcome; it holds no page until a read
        // succeeds.
        miCachedPage = -1;
        if (!mpNameStream->Read(op) || op.mDoneCount > kPageSize) {
            return String();
        }
        mPageValidBytes = op.mDoneCount;
        miCachedPage = entry->mNamePageIndex;
    }
    return NameInPage(mpPageBuffer.get(), mPageValidBytes, entry->mNamePageOffset);
}

Ptr<DataStream> CVArchive2::OpenMember(const Symbol& name) {
    const ResourceEntry* entry = Find(name);
    if (entry == nullptr) {
        return Ptr<DataStream>();
    }
    if (entry->mSize == 0) {
        return CreateNullStream(MakeMemoryStreamAddress(name));
    }
    Ptr<DataStream> member;
    mpDataStream->CreateSubStream(member, mMemberParentAddress.MakeChild(name), entry->mOffset, entry->mSize);
    return member;
}

bool CVArchive2::CollectSymbols(ResourceSymbolSet& symbols, const String* pattern) {
    if (pattern != nullptr) {
        return Enumerate(&symbols, nullptr, pattern);
    }
    if (!EnsureOpen()) {
        return false;
    }
    for (const ResourceEntry& entry : mEntries) {
        symbols.insert(Symbol(entry.mNameCRC));
    }
    return true;
}

bool CVArchive2::Enumerate(ResourceSymbolSet* symbols, ResourceNameSet* names, const String* pattern) {
    if (!EnsureOpen()) {
        return false;
    }
    // Entry indexes grouped by page (in entry order within a page), so that each page is
    // scanned once for its own names.
    const uint32_t pageCount = static_cast<uint32_t>(miPageCount);
    GrowableArray<uint32_t> pageStart;
    GrowableArray<uint32_t> order;
    if (!pageStart.Resize(pageCount + 1u, 0) || !order.Resize(mEntries.size(), 0)) {
        return false;
    }
    for (const ResourceEntry& entry : mEntries) {
        ++pageStart[entry.mNamePageIndex + 1u];
    }
    for (uint32_t p = 0; p < pageCount; ++p) {
        pageStart[p + 1] += pageStart[p];
    }
    {
        GrowableArray<uint32_t> next;
        if (!next.Append(pageStart.data(), pageCount)) {
            return false;
        }
        for (uint32_t i = 0; i < mEntries.size(); ++i) {
            order[next[mEntries[i].mNamePageIndex]++] = i;
        }
    }

    std::unique_ptr<uint8_t[]> halves(new (std::nothrow) uint8_t[2 * kPageSize]());
    if (!halves) {
        return false;
    }
    DataStreamOp request[2];
    JobHandle<DataStreamOp> pending[2];
    auto start = [&](uint32_t page) {
        DataStreamOp& op = request[page & 1];
        op = DataStreamOp();
        op.mpBuffer = halves.get() + (page & 1) * kPageSize;
        op.mLength = kPageSize;
        op.mOffset = uint64_t{page} * kPageSize;
        pending[page & 1] = mpNameStream->AsyncRead(op);
    };
    bool ok = true;
    if (pageCount != 0) {
        start(0);
    }
    for (uint32_t page = 0; page < pageCount; ++page) {
        JobHandle<DataStreamOp>& handle = pending[page & 1];
        const int32_t status = JobScheduler::WaitForJobs(handle);
        const DataStreamOp* result = JobScheduler::GetJobResult(handle);
        const uint32_t valid =
            (status == 0 && result != nullptr) ? std::min(result->mDoneCount, kPageSize) : 0;
        handle.Release();
        if (status != 0 || result == nullptr) {
            ok = false;
        }
        if (page + 1 < pageCount && ok) {
            start(page + 1);
        }
        if (!ok) {
            break;
        }
        const uint8_t* bytes = halves.get() + (page & 1) * kPageSize;
        for (uint32_t k = pageStart[page]; k < pageStart[page + 1]; ++k) {
            const ResourceEntry& entry = mEntries[order[k]];
            const String text = NameInPage(bytes, valid, entry.mNamePageOffset);
            if (pattern != nullptr &&
                !WildcardMatch(pattern->c_str(), text.c_str(), nullptr, eWildcardMode_Whole)) {
                continue;
            }
            if (symbols != nullptr) {
                symbols->insert(Symbol(entry.mNameCRC));
            }
            if (names != nullptr) {
                names->insert(text);
            }
        }
    }
    for (JobHandle<DataStreamOp>& handle : pending) {
        if (!handle.IsEmpty()) {
            JobScheduler::WaitForJobs(handle);
            handle.Release();
        }
    }
    return ok;
}

bool CVArchive2::StartCaching(int32_t mode) {
    return EnsureOpen() && DataStream_Container::SetSourceCaching(mpContainer, mode);
}

void CVArchive2::StopCaching() {
    if (mpContainer) {
        DataStream_Container::RestoreSource(mpContainer);
    }
}

bool CVArchive2::IsCachingInProgress() {
    return mpContainer && DataStream_Container::IsSourceCachePending(mpContainer);
}

bool CVArchive2::MakeCachingSynchronous() {
    return EnsureOpen() && DataStream_Container::PromoteSourceCache(mpContainer);
}
