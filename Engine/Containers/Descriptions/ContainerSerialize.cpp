// The container stream form.
#include "Containers/Descriptions/ContainerSerialize.h"

#include "Core/Diagnostics/LoadRefusal.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaMemberDescription.h"
#include "Meta/Stream/MetaSerializeTable.h"
#include "Meta/Stream/MetaStream.h"

#include <algorithm>
#include <limits>

namespace {

// Deeper nestings of unblocked members are taken as possibly empty (the count limit applies).
constexpr int32_t kMaxByteSearchDepth = 16;

bool IsNotSerialized(const MetaClassDescription* description) {
    return (description->GetFlags() & MetaFlag_NotSerialized) != 0;
}

// Whether a value of description always puts at least one byte into a stream. A type with a
// serializer of its own is taken to write something; a class left to the default writes each
// serialized member inside a 4-byte-length block unless the member or its type is unblocked,
// in which case the member's own type decides.
bool AlwaysTakesBytes(const MetaClassDescription* description, int32_t depth) {
    if (IsNotSerialized(description) || depth > kMaxByteSearchDepth) {
        return false;
    }
    if (MetaClassDescription::GetOperationSpecialization(description, MetaOperation_Serialize) != nullptr) {
        return true;
    }
    for (const MetaMemberDescription* member = description->mpFirstMember; member != nullptr;
         member = member->mpNext) {
        const MetaClassDescription* type = member->mpMemberType;
        if (type == nullptr || !Meta::IsMemberSerialized(member)) {
            continue;
        }
        const bool unblocked =
            (type->GetFlags() & MetaFlag_NoBlock) != 0 || (member->mFlags & MetaMemberFlag_NoBlock) != 0;
        if (!unblocked || AlwaysTakesBytes(type, depth + 1)) {
            return true;
        }
    }
    return false;
}

// The most bytes of elements reserved before any has arrived.
constexpr uint64_t kReserveBytes = 0x10000;

// The annotation hooks of a labelled kind; nothing for a kind without a label.
class LabelScope {
public:
    LabelScope(MetaStream& stream, const char* label) : mStream(stream), mpLabel(label) {
        if (mpLabel != nullptr) {
            mStream.BeginDebugName(mpLabel, 0);
            mStream.SetObjectAsArrayType();
        }
    }
    ~LabelScope() {
        if (mpLabel != nullptr) {
            mStream.EndDebugName(mpLabel);
        }
    }
    LabelScope(const LabelScope&) = delete;
    LabelScope& operator=(const LabelScope&) = delete;

private:
    MetaStream& mStream;
    const char* mpLabel;
};

// One element between its annotation hooks (when the kind has a label). Elements of a type
// that is never serialized take no bytes in either direction and succeed without a call.
int32_t SerializeElement(MetaStream& stream, const char* label, MetaOperation function, void* element,
                         void* announced, MetaClassDescription* description, bool skipElements) {
    const uint32_t token = label != nullptr ? stream.BeginAnonObject(announced) : 0;
    const int32_t result =
        skipElements ? MetaOpResult_Succeed : function(element, description, nullptr, &stream);
    if (label != nullptr) {
        stream.EndAnonObject(token);
    }
    return result;
}

// Folds one element result into the running result by rule; false when the walk must stop.
bool Accept(int32_t elementResult, ContainerFailureRule rule, int32_t& result) {
    if (elementResult == MetaOpResult_Succeed) {
        return true;
    }
    if (rule == ContainerFailureRule::eStopAtFirstFailure) {
        result = elementResult;
        return false;
    }
    result = MetaOpResult_Error;
    return true;
}

struct CountedWrite {
    const ContainerElementWalk& mWalk;
    const ContainerStreamForm& mForm;
};

int32_t Write(const ContainerElementWalk& walk, const ContainerStreamForm& form, MetaStream& stream) {
    if (walk.mCount > std::numeric_limits<int32_t>::max()) {
        return MetaOpResult_Error; // the form cannot state the count
    }
    int32_t count = static_cast<int32_t>(walk.mCount);
    stream.SerializeInt(&count);
    LabelScope label(stream, form.mpLabel);
    if (count <= 0) {
        return MetaOpResult_Succeed;
    }
    MetaClassDescription* description = walk.mpElementDescription;
    const bool skipElements = IsNotSerialized(description);
    const MetaOperation function = ContainerMeta::ElementOperation(description, MetaOperation_Serialize);
    int32_t result = MetaOpResult_Succeed;
    ContainerElementCursor cursor(walk);
    while (void* element = cursor.Next()) {
        const int32_t elementResult =
            SerializeElement(stream, form.mpLabel, function, element, element, description, skipElements);
        if (!Accept(elementResult, form.mRule, result)) {
            break;
        }
    }
    return result;
}

int32_t Read(const ContainerElementWalk& walk, const ContainerAppendTarget& target,
             const ContainerStreamForm& form, MetaStream& stream) {
    const bool hadReadError = stream.HasReadError();
    int32_t count = 0;
    if (stream.SerializeInt(&count) != sizeof(count)) {
        return MetaOpResult_Error; // not even the count is there
    }
    LabelScope label(stream, form.mpLabel);
    if (count <= 0) {
        return MetaOpResult_Succeed;
    }
    MetaClassDescription* description = walk.mpElementDescription;
    const bool takesBytes = AlwaysTakesBytes(description, 0);
    // A count the stream cannot hold is damage: refused before anything is reserved.
    if (takesBytes && static_cast<uint64_t>(count) > stream.GetBytesLeft()) {
        RecordLoadRefusal("a list claims %d elements with %llu bytes left", count,
                          static_cast<unsigned long long>(stream.GetBytesLeft()));
        return MetaOpResult_Error;
    }
    if (!takesBytes && count > kMaxBytelessElementCount) {
        RecordLoadRefusal("a list claims %d empty elements, more than the %d it may hold", count,
                          kMaxBytelessElementCount);
        return MetaOpResult_Error;
    }
    if (target.mpAppendDefault == nullptr) {
        return MetaOpResult_Error;
    }
    // The bytes left are only a claim in a compressed section, so the count is no evidence:
    // a first step is reserved and the container grows as elements arrive.
    const uint64_t elementCost = ContainerSerialize::BytelessElementCost(description);
    const int32_t firstStep = static_cast<int32_t>(std::max<uint64_t>(1, kReserveBytes / elementCost));
    if (target.mpReserve != nullptr && !target.mpReserve(target.mpContainer, std::min(count, firstStep))) {
        return MetaOpResult_Failed;
    }
    const bool skipElements = IsNotSerialized(description);
    const MetaOperation function = ContainerMeta::ElementOperation(description, MetaOperation_Serialize);
    int32_t result = MetaOpResult_Succeed;
    int32_t byteless = 0;
    for (int32_t index = 0; index < count; ++index) {
        const uint64_t start = stream.GetPos();
        const uint32_t token = form.mpLabel != nullptr ? stream.BeginAnonObject(nullptr) : 0;
        void* element = target.mpAppendDefault(target.mpContainer);
        int32_t elementResult = MetaOpResult_Failed;
        if (element != nullptr) {
            elementResult =
                skipElements ? MetaOpResult_Succeed : function(element, description, nullptr, &stream);
        }
        if (form.mpLabel != nullptr) {
            stream.EndAnonObject(token);
        }
        if (element == nullptr) {
            return MetaOpResult_Failed; // nowhere to read into: the rest cannot be kept in step
        }
        if (!Accept(elementResult, form.mRule, result)) {
            break;
        }
        // Bytes that cannot be right end the read: the elements after them would be garbage.
        if (!hadReadError && stream.HasReadError()) {
            return MetaOpResult_Error;
        }
        if (stream.GetPos() == start &&
            !ContainerSerialize::AcceptBytelessElement(stream, elementCost, byteless)) {
            return MetaOpResult_Error;
        }
    }
    return result;
}

// The fixed array's elements in place, in either direction.
int32_t SerializeFixedElements(const ContainerElementWalk& walk, MetaStream& stream) {
    static constexpr const char* kLabel = "SArray";
    const bool reading = stream.GetMode() != MetaStream::eMetaStream_Write;
    const bool hadReadError = stream.HasReadError();
    LabelScope label(stream, kLabel);
    MetaClassDescription* description = walk.mpElementDescription;
    const bool skipElements = IsNotSerialized(description);
    const MetaOperation function = ContainerMeta::ElementOperation(description, MetaOperation_Serialize);
    int32_t result = MetaOpResult_Succeed;
    ContainerElementCursor cursor(walk);
    while (void* element = cursor.Next()) {
        result = SerializeElement(stream, kLabel, function, element, element, description, skipElements);
        if (result != MetaOpResult_Succeed) {
            break;
        }
        if (reading && !hadReadError && stream.HasReadError()) {
            return MetaOpResult_Error;
        }
    }
    return result;
}

} // namespace

namespace ContainerSerialize {

bool CanTakeNoBytes(const MetaClassDescription* elementDescription) {
    return !AlwaysTakesBytes(elementDescription, 0);
}

uint64_t BytelessElementCost(const MetaClassDescription* elementDescription) {
    return (elementDescription != nullptr ? elementDescription->mClassSize : 0) + kBytelessElementOverhead;
}

bool AcceptBytelessElement(MetaStream& stream, uint64_t elementCost, int32_t& byteless) {
    return ++byteless <= kMaxBytelessElementCount && stream.ChargeBytelessElements(elementCost);
}

int32_t WriteWhole(MetaStream& stream, int32_t (*write)(const void* context, MetaStream& stream),
                   const void* context) {
    const MetaStream::WriteMark mark = stream.MarkWrite();
    const int32_t result = write(context, stream);
    if (result != MetaOpResult_Succeed) {
        stream.RewindWrite(mark);
    }
    return result;
}

int32_t Serialize(const ContainerElementWalk& walk, const ContainerAppendTarget& target,
                  const ContainerStreamForm& form, MetaStream& stream) {
    if (stream.GetMode() == MetaStream::eMetaStream_Write) {
        const CountedWrite write{walk, form};
        return WriteWhole(
            stream,
            [](const void* context, MetaStream& to) {
                const auto& counted = *static_cast<const CountedWrite*>(context);
                return Write(counted.mWalk, counted.mForm, to);
            },
            &write);
    }
    return Read(walk, target, form, stream);
}

int32_t SerializeFixed(const ContainerElementWalk& walk, MetaStream& stream) {
    if (stream.GetMode() == MetaStream::eMetaStream_Write) {
        return WriteWhole(
            stream,
            [](const void* context, MetaStream& to) {
                return SerializeFixedElements(*static_cast<const ContainerElementWalk*>(context), to);
            },
            &walk);
    }
    return SerializeFixedElements(walk, stream);
}

} // namespace ContainerSerialize
