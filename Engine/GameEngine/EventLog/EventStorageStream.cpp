/*
 * Reads and writes the binary pieces of stored event logs: single events, length-prefixed strings
 * and class version checks, plus a trial write that yields a size. WriteEvent and ReadEvent are
 * mirror images and must change together, since nothing in a record names its fields. Readers take
 * the expected end of a block before entering it and accept the content only if reading stops
 * exactly there. Failures are returned as false, null or -1, and memory already taken from the
 * caller's heap is not given back.
 */
#include "GameEngine/EventLog/EventStorageStream.h"

#include "Core/Memory/LinearHeap.h"
#include "Core/String.h"
#include "GameEngine/EventLog/EventLoggerEvent.h"
#include "Meta/Handles/ResourceOperations.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaOperation.h"
#include "Meta/Stream/MetaStream.h"
#include "Meta/Stream/MetaStreamHeader.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <limits>

namespace EventStorageStream {

namespace {

// A group header holds at least its key and its count; a value at least its type and level.
constexpr uint64_t kMinGroupHeaderBytes = 8 + 4;
constexpr uint64_t kMinValueBytes = 1 + 1;

// The length word of the block that starts at the read position, without moving.
bool PeekBlockEnd(MetaStream& stream, uint64_t& end) {
    // Must be called before BeginBlock, while the read position is still on the length word; the
    // position is put back so that BeginBlock can read the same word.
    const uint64_t start = stream.GetPos();
    uint32_t length = 0;
    if (stream.SerializeUInt32(&length) != 4) {
        return false;
    }
    stream.SetPos(start);
    // The length counts from its own first byte, so it includes the word itself: a block at
    // position 100 with length 24 ends at 124 and carries 20 bytes of content.
    end = start + length;
    return true;
}

} // namespace

bool CheckClass(MetaStream& stream, MetaClassDescription* description) {
    const SerializedVersionInfo* current = MetaClassDescription::GetSerializedVersionInfo(description);
    if (current == nullptr) {
        return false;
    }
    if (stream.GetMode() == MetaStream::eMetaStream_Write) {
        stream.AddVersionInfo(current);
        return true;
    }
    if (stream.GetMode() != MetaStream::eMetaStream_Read) {
        return false;
    }
    // With this flag set on the stream, the lookup in its class table is skipped.
    if ((stream.GetStreamFlags() & MetaStream::kStreamFlag_AllVersionsMatch) != 0) {
        return true;
    }
    const MetaVersionInfo* listed = stream.FindVersionInfoMatching(description);
    // A class missing from the table is refused just like one with a different version CRC.
    return listed != nullptr && listed->mVersionCrc == current->mVersionCrc;
}

bool SerializeStringBlock(MetaStream& stream, String& text) {
    if (stream.GetMode() == MetaStream::eMetaStream_Write) {
        stream.BeginBlock();
        stream.SerializeString(&text);
        stream.EndBlock();
        return true;
    }
    uint64_t end = 0;
    if (!PeekBlockEnd(stream, end) || !stream.BeginBlock()) {
        return false;
    }
    // A string that ends short of the block or runs past it is rejected, even if the string itself
    // read well. The result is taken before EndBlock, because the position has to be compared
    // while still inside the block.
    const bool read = stream.SerializeString(&text) != 0 && !stream.HasReadError() && stream.GetPos() == end;
    stream.EndBlock();
    return read;
}

void WriteEvent(MetaStream& stream, const EventLoggerEvent& event) {
    uint32_t id = event.mEventID;
    int32_t severity = event.mMaxSeverity;
    stream.SerializeUInt32(&id);
    stream.SerializeInt32(&severity);
    stream.BeginBlock();
    // The counts come from the stored counters while the loops walk the linked lists, so both must
    // agree; a mismatch would make the reader take one field for another.
    int32_t groups = event.GetGroupCount();
    int32_t reserved = 0;
    stream.SerializeInt32(&groups);
    stream.SerializeInt32(&reserved);
    for (const EventKeyGroup* group = event.GetFirstGroup(); group != nullptr; group = group->mpNext) {
        Symbol key = group->mKey;
        int32_t count = group->mValueCount;
        stream.SerializeSymbol(&key);
        stream.SerializeInt32(&count);
        for (const EventValue* value = group->mpFirstValue; value != nullptr; value = value->mpNext) {
            // The type bytes of all groups precede the first value, which lets the reader build
            // every record in one pass and fill in the bits in a second.
            uint8_t type = value->mType;
            stream.SerializeUChar(&type);
        }
    }
    for (const EventKeyGroup* group = event.GetFirstGroup(); group != nullptr; group = group->mpNext) {
        for (const EventValue* value = group->mpFirstValue; value != nullptr; value = value->mpNext) {
            uint64_t bits = value->mBits;
            switch (value->mType) {
            case eEventValue_Symbol: {
                Symbol symbol(bits);
                stream.SerializeSymbol(&symbol);
                break;
            }
            case eEventValue_Int:
            case eEventValue_Real:
                stream.SerializeUInt64(&bits);
                break;
            default:
                break;
            }
            int8_t level = value->mLevel;
            stream.SerializeChar(&level);
        }
    }
    stream.EndBlock();
}

EventLoggerEvent* ReadEvent(MetaStream& stream, LinearHeap& heap) {
    uint32_t id = 0;
    int32_t severity = 0;
    if (stream.SerializeUInt32(&id) != 4 || stream.SerializeInt32(&severity) != 4) {
        return nullptr;
    }
    uint64_t end = 0;
    if (!PeekBlockEnd(stream, end) || !stream.BeginBlock()) {
        return nullptr;
    }
    // Every path out of here closes the block.
    struct BlockScope {
        MetaStream& mStream;
        ~BlockScope() { mStream.EndBlock(); }
    } scope{stream};

    int32_t groupCount = 0;
    int32_t reserved = 0;
    // Dividing the bytes left bounds the count before the loop starts: with 30 bytes left, 30 / 12
    // allows at most 2 groups, so a count of 3 is refused. The negative test comes first because
    // the cast would turn -1 into a huge number.
    if (stream.SerializeInt32(&groupCount) != 4 || stream.SerializeInt32(&reserved) != 4 || groupCount < 0 ||
        static_cast<uint64_t>(groupCount) > stream.GetBytesLeft() / kMinGroupHeaderBytes) {
        return nullptr;
    }
    EventLoggerEvent* event = EventLoggerEvent::Create(heap);
    if (event == nullptr) {
        return nullptr;
    }
    event->mEventID = id;
    event->mMaxSeverity = severity;
    // Group headers first: keys, counts and the value types. Value records are made as their
    // type bytes are read, so what is allocated follows the bytes actually present.
    for (int32_t index = 0; index < groupCount; ++index) {
        Symbol key;
        int32_t valueCount = 0;
        // A Symbol's answer only tells whether its text was kept; a short read shows as a read
        // error.
        stream.SerializeSymbol(&key);
        // The same bound for values, at two bytes each for type and level: 9 bytes left allow 4
        // values. Zero values are valid and leave the group empty.
        if (stream.SerializeInt32(&valueCount) != 4 || valueCount < 0 ||
            static_cast<uint64_t>(valueCount) > stream.GetBytesLeft() / kMinValueBytes ||
            stream.HasReadError()) {
            return nullptr;
        }
        EventKeyGroup* group = event->AppendGroup(key);
        if (group == nullptr) {
            return nullptr;
        }
        for (int32_t at = 0; at < valueCount; ++at) {
            EventValue value;
            if (stream.SerializeUChar(&value.mType) != 1) {
                return nullptr;
            }
            if (group->AppendValue(heap, value) == nullptr) {
                return nullptr;
            }
        }
    }
    // Second pass, in the order the first one appended: the lists built above decide how many
    // bytes are taken for each value, so the order of groups and values must match the writer's.
    for (EventKeyGroup* group = event->GetFirstGroup(); group != nullptr; group = group->mpNext) {
        for (EventValue* value = group->mpFirstValue; value != nullptr; value = value->mpNext) {
            bool known = true;
            switch (value->mType) {
            case eEventValue_Symbol: {
                Symbol symbol;
                stream.SerializeSymbol(&symbol);
                if (stream.HasReadError()) {
                    return nullptr;
                }
                // Only the hash is kept in the value; WriteEvent rebuilds the Symbol from these
                // bits.
                value->mBits = symbol.GetCRC();
                break;
            }
            case eEventValue_Int:
            case eEventValue_Real:
                if (stream.SerializeUInt64(&value->mBits) != 8) {
                    return nullptr;
                }
                break;
            default:
                known = false; // no value in the file; the level is read and dropped
                break;
            }
            int8_t level = 0;
            if (stream.SerializeChar(&level) != 1) {
                return nullptr;
            }
            // A value of unknown type stays in its group with the bits and level it was created
            // with, so the group's count still matches the file.
            if (known) {
                value->mLevel = level;
            }
        }
    }
    // Catches a record whose fields all read well but whose block is longer or shorter than they
    // are.
    if (stream.HasReadError() || stream.GetPos() != end) {
        return nullptr;
    }
    return event;
}

int32_t MeasureObject(void* object, MetaClassDescription* description, const char* name, bool compress) {
    Ptr<DataStream> memory = CreateMemoryStream(Symbol(name), nullptr);
    if (!memory) {
        return -1;
    }
    MetaStream stream;
    if (!stream.Attach(memory, MetaStream::eMetaStream_Write, &compress)) {
        return -1;
    }
    const int32_t result = Meta::SerializeObject(&stream, object, description);
    // Close supplies the size, and it runs before the result is examined so that the stream is
    // closed on failure too.
    const uint64_t size = stream.Close();
    if (result != MetaOpResult_Succeed) {
        return -1;
    }
    // Capped rather than cast: 3000000000 bytes would turn into a negative int32, which callers
    // could take for a failure; the answer is 2147483647 instead.
    return size > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())
               ? std::numeric_limits<int32_t>::max()
               : static_cast<int32_t>(size);
}

} // namespace EventStorageStream
