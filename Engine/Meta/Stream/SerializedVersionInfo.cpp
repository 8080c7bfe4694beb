// SerializedVersionInfo: current records, file names, the layout database, the layout file
// content and the record's description.
#include "Meta/Stream/SerializedVersionInfo.h"

#include "Containers/Descriptions/RegisteredMaps.h"
#include "Core/Hash/Crc32.h"
#include "Core/Thread/CriticalSectionScope.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaMemberDescription.h"
#include "Meta/Reflection/MetaOperation.h"
#include "Meta/Stream/MetaStream.h"

#include "Core/Memory/EngineHeap.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Locations/ResourceLogicalLocation.h"

#include "CriticalSection.h"

#include <cstdlib>
#include <new>

namespace {

CriticalSection* GetDatabaseLock() {
    static CriticalSection sLock(4000);
    return &sLock;
}

// The layout database: records by type key and version CRC, each kept in its map node, so a
// record's address holds until the database is emptied. Guarded by GetDatabaseLock().
SerializedVersionDatabaseMap& GetDatabase() {
    static SerializedVersionDatabaseMap sDatabase;
    return sDatabase;
}

// Reads the layout file name at location into record. False when it cannot be opened, is
// not a serialized stream or holds a malformed layout.
bool ReadLayoutFile(ResourceConcreteLocation& location, const String& name, SerializedVersionInfo& record) {
    Ptr<DataStream> file =
        location.OpenResource(Symbol(name.c_str()), ResourceConcreteLocation::kOpenRead, 0);
    if (!file) {
        return false;
    }
    MetaStream stream;
    if (!stream.Attach(file, MetaStream::eMetaStream_Read, nullptr)) {
        return false;
    }
    const bool read = record.ReadLayout(stream);
    stream.Close();
    return read;
}

// Fills record (whose key and CRC are set) from the class's layout file: the form-0 name when
// a mounted location holds it, else the form-1 name. Without a registered class of the key
// there is no name to look for.
bool LoadLayoutFile(SerializedVersionInfo& record) {
    String tried;
    for (int32_t form = 0; form < 2; ++form) {
        String name = SerializedVersionInfo::GetFileName(record.mTypeSymbolCrc, record.mVersionCrc, form);
        if (name.empty() || name == tried) {
            continue;
        }
        if (Ptr<ResourceConcreteLocation> location = ResourceFindLocation(Symbol(name.c_str()))) {
            if (!ReadLayoutFile(*location, name, record)) {
                return false;
            }
            record.mFileName = name;
            return true;
        }
        tried = name;
    }
    return false;
}

bool SameMember(const SerializedVersionInfo::MemberDesc& left,
                const SerializedVersionInfo::MemberDesc& right) {
    return left.mName == right.mName && left.mTypeName == right.mTypeName &&
           left.mTypeSymbolCrc == right.mTypeSymbolCrc && left.mbBlocked == right.mbBlocked &&
           left.mSize == right.mSize && left.mReserved == right.mReserved;
}

// MetaOperation_Equivalence of SerializedVersionInfo: by content (a record owns heap text and a
// heap member list, so its bytes differ between equal records).
int32_t VersionInfoEquivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto& record = *static_cast<MetaEquivalence*>(userData);
    const auto* other = static_cast<const SerializedVersionInfo*>(record.mpOther);
    record.mbEqual =
        other != nullptr && static_cast<const SerializedVersionInfo*>(object)->HasSameContent(*other);
    return MetaOpResult_Succeed;
}

// The smallest byte count of one member of a layout record (empty name, type by name).
constexpr uint64_t kMinLayoutMemberBytes = 4 + 4 + 4 + 1 + 4;

bool ReadType(MetaStream& stream, uint32_t namesMode, uint64_t& key) {
    if (namesMode == 1) {
        return stream.SerializeUInt64(&key) == 8;
    }
    String name;
    if (stream.SerializeString(&name) == 0) {
        return false;
    }
    key = MetaStreamHeader::ResolveTypeName(name);
    return true;
}

} // namespace

// --- The member list -----------------------------------------------------------------------

SerializedVersionInfo::MemberList::MemberList(const MemberList& other) {
    *this = other;
}

SerializedVersionInfo::MemberList& SerializedVersionInfo::MemberList::operator=(const MemberList& other) {
    if (this == &other) {
        return *this;
    }
    clear();
    if (mCapacity < other.mCapacity) {
        Release();
        if (!Grow(other.mCapacity)) {
            throw std::bad_alloc();
        }
    }
    for (const MemberDesc& member : other) {
        ::new (static_cast<void*>(mpStorage + mCount)) MemberDesc(member);
        ++mCount;
    }
    return *this;
}

SerializedVersionInfo::MemberList::MemberList(MemberList&& other) noexcept
    : mCount(other.mCount), mCapacity(other.mCapacity), mpStorage(other.mpStorage) {
    other.mCount = 0;
    other.mCapacity = 0;
    other.mpStorage = nullptr;
}

SerializedVersionInfo::MemberList& SerializedVersionInfo::MemberList::operator=(MemberList&& other) noexcept {
    if (this != &other) {
        Release();
        mCount = other.mCount;
        mCapacity = other.mCapacity;
        mpStorage = other.mpStorage;
        other.mCount = 0;
        other.mCapacity = 0;
        other.mpStorage = nullptr;
    }
    return *this;
}

SerializedVersionInfo::MemberList::~MemberList() {
    Release();
}

bool SerializedVersionInfo::MemberList::push_back(const MemberDesc& member) {
    return push_back(MemberDesc(member));
}

bool SerializedVersionInfo::MemberList::push_back(MemberDesc&& member) {
    if (mCount == mCapacity) {
        constexpr int32_t kMost = 0x7FFFFFFF;
        if (mCapacity == kMost) {
            return false;
        }
        const int32_t step = mCapacity > 4 ? mCapacity : 4;
        if (!Grow(mCapacity > kMost - step ? kMost : mCapacity + step)) {
            return false;
        }
    }
    ::new (static_cast<void*>(mpStorage + mCount)) MemberDesc(static_cast<MemberDesc&&>(member));
    ++mCount;
    return true;
}

void SerializedVersionInfo::MemberList::clear() noexcept {
    for (int32_t index = mCount; index > 0; --index) {
        mpStorage[index - 1].~MemberDesc();
    }
    mCount = 0;
}

bool SerializedVersionInfo::MemberList::Grow(int32_t capacity) noexcept {
    auto* storage = static_cast<MemberDesc*>(
        EngineHeap::Alloc(static_cast<uint64_t>(capacity) * sizeof(MemberDesc), alignof(MemberDesc)));
    if (storage == nullptr) {
        return false;
    }
    for (int32_t index = 0; index < mCount; ++index) {
        ::new (static_cast<void*>(storage + index)) MemberDesc(static_cast<MemberDesc&&>(mpStorage[index]));
        mpStorage[index].~MemberDesc();
    }
    EngineHeap::Free(mpStorage);
    mpStorage = storage;
    mCapacity = capacity;
    return true;
}

void SerializedVersionInfo::MemberList::Release() noexcept {
    clear();
    EngineHeap::Free(mpStorage);
    mpStorage = nullptr;
    mCapacity = 0;
}

// --- Current records -----------------------------------------------------------------------

SerializedVersionInfo* MetaClassDescription::GetSerializedVersionInfo(MetaClassDescription* description) {
    if (SerializedVersionInfo* record = description->mpVersionInfo.load(std::memory_order_acquire)) {
        return record;
    }
    SerializedVersionInfo* record = new SerializedVersionInfo();
    MetaOperation build = GetOperationSpecialization(description, MetaOperation_SerializedVersionInfo);
    if (build == nullptr) {
        build = &Meta::DefaultGetVersionInfo;
    }
    build(nullptr, description, nullptr, record);
    SerializedVersionInfo* installed = InstallSerializedVersionInfo(description, record);
    if (installed != record) {
        delete record;
    }
    return installed;
}

int32_t Meta::DefaultGetVersionInfo(void* object, MetaClassDescription* description,
                                    MetaMemberDescription* member, void* userData) {
    (void)object;
    SerializedVersionInfo* record = static_cast<SerializedVersionInfo*>(userData);
    if (record == nullptr || description == nullptr) {
        return MetaOpResult_Error;
    }
    if ((description->GetFlags() & MetaFlag_NotSerialized) != 0 ||
        (member != nullptr && (member->mFlags & MetaMemberFlag_NotSerialized) != 0)) {
        return MetaOpResult_Skipped;
    }
    record->mTypeSymbolCrc = description->mHash;
    record->mSize = static_cast<int32_t>(description->mClassSize);
    record->mbBlocked = (description->GetFlags() & MetaFlag_NoBlock) == 0;
    record->mMembers.clear();

    const uint8_t start[4] = {0, 0, 0, 0};
    const uint8_t startBlocked[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    uint32_t crc = CRC32Update(0, record->mbBlocked ? startBlocked : start, 4);
    for (const MetaMemberDescription* m = description->mpFirstMember; m != nullptr; m = m->mpNext) {
        const MetaClassDescription* type = m->mpMemberType;
        if ((m->mFlags & MetaMemberFlag_NotSerialized) != 0 || type == nullptr ||
            (type->GetFlags() & MetaFlag_NotSerialized) != 0) {
            continue;
        }
        SerializedVersionInfo::MemberDesc desc;
        desc.mName = m->mpName != nullptr ? m->mpName : "";
        desc.mTypeName = type->mpTypeName != nullptr ? type->mpTypeName : "";
        desc.mTypeSymbolCrc = type->mHash;
        desc.mSize = static_cast<int32_t>(type->mClassSize);
        desc.mbBlocked =
            (type->GetFlags() & MetaFlag_NoBlock) == 0 && (m->mFlags & MetaMemberFlag_NoBlock) == 0;

        uint8_t key[8];
        for (int i = 0; i < 8; ++i) {
            key[i] = static_cast<uint8_t>(desc.mTypeSymbolCrc >> (8 * i));
        }
        const uint8_t blocked = desc.mbBlocked ? 1 : 0;
        if (!desc.mName.empty()) {
            crc = CRC32Update(crc, desc.mName.c_str(), desc.mName.length());
        }
        crc = CRC32Update(crc, key, 8);
        crc = CRC32Update(crc, &blocked, 1);
        if (!record->mMembers.push_back(static_cast<SerializedVersionInfo::MemberDesc&&>(desc))) {
            // A record that lacks members would make every object of the class unreadable:
            // the process cannot go on without the storage.
            std::abort();
        }
    }
    record->mVersionCrc = crc;
    return MetaOpResult_Succeed;
}

void SerializedVersionInfo::Release(void* record) {
    delete static_cast<SerializedVersionInfo*>(record);
}

// --- File names ----------------------------------------------------------------------------

String SerializedVersionInfo::MakeFileName(const char* typeName, uint32_t versionCrc) {
    char digits[8];
    int count = 0;
    do {
        const uint32_t digit = versionCrc % 36;
        digits[count++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + (digit - 10));
        versionCrc /= 36;
    } while (versionCrc != 0);
    String text(typeName != nullptr ? typeName : "");
    text += '(';
    while (count > 0) {
        text += digits[--count];
    }
    text += ").vers";

    String result;
    const char* p = text.c_str();
    const char* end = p + text.length();
    while (p < end) {
        if (end - p >= 6 && p[0] == 'c' && p[1] == 'l' && p[2] == 'a' && p[3] == 's' && p[4] == 's' &&
            p[5] == ' ') {
            p += 6;
            continue;
        }
        result += *p == ':' ? '_' : *p;
        ++p;
    }
    return result;
}

String SerializedVersionInfo::GetFileName(uint64_t typeSymbolCrc, uint32_t versionCrc, int32_t form) {
    const MetaClassDescription* description = MetaClassDescription::FindByTypeCrc(typeSymbolCrc);
    if (description == nullptr || description->mpTypeName == nullptr) {
        return String();
    }
    if (form == 0) {
        return MakeFileName(MetaClassDescription::NormalizeTypeName(description->mpTypeName).c_str(),
                            versionCrc);
    }
    return MakeFileName(description->mpTypeName, versionCrc);
}

// --- The database --------------------------------------------------------------------------

SerializedVersionInfo* SerializedVersionInfo::Find(uint64_t typeSymbolCrc, uint32_t versionCrc) {
    {
        CriticalSectionScope scope(GetDatabaseLock());
        SerializedVersionInfoMap& versions = GetDatabase()[typeSymbolCrc];
        auto found = versions.find(versionCrc);
        if (found != versions.end()) {
            return &found->second;
        }
    }
    // The file is searched for and read without the database lock: the search takes the
    // location registry's lock, under which a location may load a resource (and so look
    // layouts up) itself. A pair that gives no layout keeps no entry, so that nothing left
    // behind is taken for a layout by the next lookup.
    SerializedVersionInfo loaded;
    loaded.mTypeSymbolCrc = typeSymbolCrc;
    loaded.mVersionCrc = versionCrc;
    if (!LoadLayoutFile(loaded)) {
        return nullptr;
    }
    CriticalSectionScope scope(GetDatabaseLock());
    SerializedVersionInfoMap& versions = GetDatabase()[typeSymbolCrc];
    auto found = versions.find(versionCrc);
    if (found != versions.end()) {
        return &found->second; // another thread kept the layout first
    }
    SerializedVersionInfo& kept = versions[versionCrc];
    kept = static_cast<SerializedVersionInfo&&>(loaded);
    return &kept;
}

SerializedVersionInfo* SerializedVersionInfo::AddToDatabase(const SerializedVersionInfo& record) {
    CriticalSectionScope scope(GetDatabaseLock());
    SerializedVersionInfoMap& versions = GetDatabase()[record.mTypeSymbolCrc];
    return &versions.insert(record.mVersionCrc, record).first->second;
}

void SerializedVersionInfo::ShutdownDatabase() {
    CriticalSectionScope scope(GetDatabaseLock());
    GetDatabase().clear();
}

bool SerializedVersionInfo::HasSameContent(const SerializedVersionInfo& other) const {
    if (mFileName != other.mFileName || mTypeSymbolCrc != other.mTypeSymbolCrc ||
        mVersionCrc != other.mVersionCrc || mSize != other.mSize || mbBlocked != other.mbBlocked ||
        mMembers.size() != other.mMembers.size()) {
        return false;
    }
    for (std::size_t index = 0; index < mMembers.size(); ++index) {
        if (!SameMember(mMembers[index], other.mMembers[index])) {
            return false;
        }
    }
    return true;
}

void MetaClassFiller<SerializedVersionInfo>::Fill(MetaClassBuilder<SerializedVersionInfo>& meta) {
    meta.DefaultObjectFunctions().Operation<MetaOperation_Equivalence, &VersionInfoEquivalence>();
}

bool SerializedVersionInfo::Save(const SerializedVersionInfo* record) {
    if (record == nullptr) {
        return false;
    }
    const String name = GetFileName(record->mTypeSymbolCrc, record->mVersionCrc, 0);
    Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::FindByName(Symbol(kToolLocationName));
    if (name.empty() || !location) {
        return false;
    }
    const Symbol symbol(name.c_str());
    if (location->HasResource(symbol) || ResourceExistsAnywhere(symbol)) {
        return true; // a layout file is never rewritten
    }
    Ptr<DataStream> file = location->CreateResource(name, ResourceConcreteLocation::kOpenWrite);
    if (!file) {
        return false;
    }
    MetaStream stream;
    const bool compress = false;
    bool written =
        stream.Attach(file, MetaStream::eMetaStream_Write, &compress) && record->WriteLayout(stream);
    // Close writes the file; nothing written means the write failed.
    written = stream.Close() != 0 && written;
    file = nullptr;
    if (!written) {
        location->DeleteResource(symbol);
        return false;
    }
    location->SetResourceAccess(symbol, ResourceConcreteLocation::kAccessRead);
    return true;
}

// --- The layout record ---------------------------------------------------------------------

bool SerializedVersionInfo::WriteLayout(MetaStream& stream) const {
    if (stream.GetMode() != MetaStream::eMetaStream_Write || mMembers.size() > 0x7FFFFFFF) {
        return false;
    }
    int32_t marker = -1;
    uint32_t namesMode = 1;
    uint64_t key = mTypeSymbolCrc;
    uint32_t crc = mVersionCrc;
    int32_t size = mSize;
    bool blocked = mbBlocked;
    int32_t count = static_cast<int32_t>(mMembers.size());
    stream.SerializeInt32(&marker);
    stream.SerializeUInt32(&namesMode);
    stream.SerializeUInt64(&key);
    stream.SerializeUInt32(&crc);
    stream.SerializeInt32(&size);
    stream.SerializeBool(&blocked);
    stream.SerializeInt32(&count);
    for (const MemberDesc& member : mMembers) {
        String name = member.mName;
        uint64_t typeKey = member.mTypeSymbolCrc;
        int32_t memberSize = member.mSize;
        bool memberBlocked = member.mbBlocked;
        uint32_t reserved = 0;
        stream.SerializeString(&name);
        stream.SerializeUInt64(&typeKey);
        stream.SerializeInt32(&memberSize);
        stream.SerializeBool(&memberBlocked);
        stream.SerializeUInt32(&reserved);
    }
    for (const MemberDesc& member : mMembers) {
        String typeName = member.mTypeName;
        stream.SerializeString(&typeName);
    }
    return true;
}

bool SerializedVersionInfo::ReadLayout(MetaStream& stream) {
    if (stream.GetMode() != MetaStream::eMetaStream_Read) {
        return false;
    }
    mMembers.clear();
    int32_t marker = 0;
    if (stream.SerializeInt32(&marker) != 4) {
        return false;
    }
    uint32_t namesMode = 0;
    if (marker == -1) {
        if (stream.SerializeUInt32(&namesMode) != 4 || namesMode > 1) {
            return false;
        }
    } else {
        // The older form: a type-name text that is dropped, then names throughout.
        if (marker < 0 || static_cast<uint64_t>(marker) > stream.GetSize() - stream.GetPos()) {
            return false;
        }
        stream.SetPos(stream.GetPos() + static_cast<uint64_t>(marker));
    }
    int32_t count = 0;
    if (!ReadType(stream, namesMode, mTypeSymbolCrc) || stream.SerializeUInt32(&mVersionCrc) != 4 ||
        stream.SerializeInt32(&mSize) != 4 || stream.SerializeBool(&mbBlocked) == 0 ||
        stream.SerializeInt32(&count) != 4) {
        return false;
    }
    // A first filter; the list itself grows only with the members actually read, since a
    // compressed section's size is what its chunks claim, not bytes that are there.
    if (count < 0 ||
        static_cast<uint64_t>(count) * kMinLayoutMemberBytes > stream.GetSize() - stream.GetPos()) {
        return false;
    }
    for (int32_t index = 0; index < count; ++index) {
        MemberDesc member;
        if (stream.SerializeString(&member.mName) == 0 ||
            !ReadType(stream, namesMode, member.mTypeSymbolCrc) ||
            stream.SerializeInt32(&member.mSize) != 4 || stream.SerializeBool(&member.mbBlocked) == 0 ||
            stream.SerializeUInt32(&member.mReserved) != 4 || stream.HasReadError() ||
            !mMembers.push_back(static_cast<MemberDesc&&>(member))) {
            return false;
        }
    }
    if (stream.GetPos() < stream.GetSize()) {
        for (MemberDesc& member : mMembers) {
            if (stream.SerializeString(&member.mTypeName) == 0) {
                return false;
            }
        }
    }
    return !stream.HasReadError();
}
