#include "GameEngine/PlatformServices/JiraRecordManager.h"

#include "Meta/Reflection/MetaOperation.h"
#include "Meta/Stream/MetaStream.h"

#include <vector>

MetaClassDescription* JiraRecordManager::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<JiraRecordManager>();
}

JiraRecord* JiraRecordManager::FindRecord(const String& name) const {
    const auto found = mRecords.find(name);
    return found == mRecords.end() ? nullptr : found->second.Get();
}

JiraRecord* JiraRecordManager::AddRecord(const String& name) {
    Ptr<JiraRecord>& slot = mRecords[name];
    slot = new JiraRecord();
    return slot.Get();
}

void JiraRecordManager::DescribeMeta(MetaClassBuilder<JiraRecordManager>& meta) {
    meta.DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &JiraRecordManager::MetaSerialize>()
        .Member<&JiraRecordManager::mRecords>("mRecords");
}

namespace {

// Reads the stored names into names. False, with names incomplete, when the count is negative
// or a name is cut short; the list grows only with names actually read.
bool ReadNames(MetaStream& stream, std::vector<String>& names) {
    int32_t count = 0;
    if (stream.SerializeInt(&count) != 4 || stream.HasReadError() || count < 0) {
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        // Every name takes its 4-byte length at least, so a count beyond the bytes left fails
        // on the first missing name without holding more than the names read.
        String name;
        if (stream.SerializeString(&name) < 4 || stream.HasReadError()) {
            return false;
        }
        names.push_back(std::move(name));
    }
    return true;
}

} // namespace

int32_t JiraRecordManager::MetaSerialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                         void* userData) {
    auto* manager = static_cast<JiraRecordManager*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (stream == nullptr || !stream->PushSection2()) {
        return MetaOpResult_Succeed;
    }
    int32_t result = MetaOpResult_Succeed;
    if (stream->GetMode() == MetaStream::eMetaStream_Read) {
        std::vector<String> names;
        if (ReadNames(*stream, names)) {
            for (const String& name : names) {
                manager->AddRecord(name);
            }
        } else {
            result = MetaOpResult_Error;
        }
    } else {
        int32_t count = static_cast<int32_t>(manager->mRecords.size());
        stream->SerializeInt(&count);
        for (const auto& entry : manager->mRecords) {
            String name = entry.first;
            stream->SerializeString(&name);
        }
    }
    stream->PopSection2();
    return result;
}
