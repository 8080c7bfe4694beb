// The fillers of Symbol, the math types and BinaryBuffer, and the operations of Symbol and BinaryBuffer.
#include "Meta/Reflection/MetaFillers.h"

#include "Core/Memory/GrowableArray.h"
#include "Core/String.h"
#include "Meta/Reflection/DelegateDescriptions.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaFlags.h"
#include "Meta/Reflection/MetaIntrinsic.h"
#include "Meta/Reflection/MetaMathOperations.h"
#include "Meta/Reflection/UIDOwnerDescription.h"
#include "Meta/Stream/MetaStream.h"
#include "Meta/Types/ElementDescriptions.h"

#include <algorithm>
#include <memory>
#include <new>
#include <type_traits>

namespace {

// Symbol's one member is private; it is the whole object.
static_assert(sizeof(Symbol) == sizeof(uint64_t) && std::is_standard_layout_v<Symbol>);
// A private member cannot be named by a member pointer here, so MemberAt fills this record from an
// explicit type, name and offset. As constinit it is ready before any code runs at start-up.
constinit MetaMemberDescription gSymbolCrcMember{};

// BinaryBuffer's members are private: a block pointer, then the int32 size at offset 8. Its
// description lists the size (tests check the offset against GetDataSize).
static_assert(sizeof(BinaryBuffer) == 16, "BinaryBuffer is a block pointer and an int32 size");
// The pointer takes bytes 0 to 7 and the size bytes 8 to 11; four bytes of padding make up the 16
// asserted above. A change to the class layout must change this offset too, or the description
// would show other bytes as the size.
constexpr int64_t kBinaryBufferSizeOffset = 8;
constexpr int32_t kBinaryBufferAlignment = 16;
// Buffers up to this size are allocated at once and read in place; larger ones are gathered in
// pieces of this size.
constexpr int32_t kBinaryBufferDirectRead = 0x10000;
constinit MetaMemberDescription gBinaryBufferSizeMember{};

// These operations get the object as a bare pointer and step through it as an array of floats. The
// sizes prove that there is no padding and no extra member, but not the order of the members.
static_assert(sizeof(Vector3) == 12 && sizeof(Polar) == 12, "the three-float operations read three floats");
static_assert(sizeof(Vector2) == 8, "Vector2's operations read two floats");
static_assert(sizeof(Color) == 16 && sizeof(Quaternion) == 16 && sizeof(Vector4) == 16,
              "the four-float operations read four floats");
static_assert(sizeof(Matrix4) == 64, "Matrix4 is serialized as sixteen floats");
// The translation starts directly behind the 16 bytes of the Quaternion.
static_assert(offsetof(Transform, mRot) == 0 && offsetof(Transform, mTrans) == 16);

} // namespace

namespace MetaFillers {

// The answer goes into the record; the return value says that the comparison ran, not that the
// Symbols are equal.
int32_t SymbolEquivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    MetaEquivalence* record = static_cast<MetaEquivalence*>(userData);
    record->mbEqual = *static_cast<const Symbol*>(object) == *static_cast<const Symbol*>(record->mpOther);
    return MetaOpResult_Succeed;
}

int32_t SymbolConvertFrom(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                          void* userData) {
    const MetaConvertFromInfo& info = *static_cast<const MetaConvertFromInfo*>(userData);
    // Source types are told apart by the address of their description. A null source takes the
    // default path along with every source that is not a String.
    if (info.mpFrom != nullptr && info.mpFromDescription == GetMetaClassDescription<String>()) {
        *static_cast<Symbol*>(object) = Symbol(*static_cast<const String*>(info.mpFrom));
        return MetaOpResult_Succeed;
    }
    return Meta::DefaultConvertFrom(object, description, member, userData);
}

// Text cannot carry a Symbol: one turned to text here and read back by SymbolFromString becomes
// the Symbol of the empty text, whatever it was before.
int32_t SymbolToString(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    *static_cast<String*>(userData) = String();
    return MetaOpResult_Succeed;
}

// Here userData is the input text, while in SymbolToString it is the output.
int32_t SymbolFromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    *static_cast<Symbol*>(object) = Symbol(*static_cast<const String*>(userData));
    return MetaOpResult_Succeed;
}

int32_t SymbolSerialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    MetaStream& stream = *static_cast<MetaStream*>(userData);
    // The hash is the whole value: a read whose section cannot hold it fails. The stream's
    // answer is not passed on: a top-level read has no debug section for the text entry and
    // answers false after reading the hash.
    const uint64_t size = stream.GetSize();
    // Size and position are taken before the call below, because reading the hash moves the
    // position.
    const uint64_t position = stream.GetPos();
    // The order of the two tests matters: the difference is unsigned and would wrap to a huge
    // number if the position were past the end. With a section of 20 bytes, position 12 leaves 8
    // and passes, and position 13 leaves 7 and fails.
    const bool hashThere = stream.GetMode() != MetaStream::eMetaStream_Read ||
                           (position <= size && size - position >= sizeof(uint64_t));
    stream.SerializeSymbol(static_cast<Symbol*>(object));
    return hashThere ? MetaOpResult_Succeed : MetaOpResult_Error;
}

int32_t BinaryBufferSerialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    BinaryBuffer& buffer = *static_cast<BinaryBuffer*>(object);
    MetaStream& stream = *static_cast<MetaStream*>(userData);
    const int32_t mode = stream.GetMode();
    // Tested before anything is touched, so the buffer keeps its contents.
    if (mode == MetaStream::eMetaStream_Closed) {
        return MetaOpResult_Error;
    }
    // One variable serves both directions: a write sends the buffer's size, a read replaces it
    // with the count from the stream.
    int32_t size = buffer.GetDataSize();
    const bool sizeMoved = stream.SerializeInt(&size) == sizeof(size);
    if (mode == MetaStream::eMetaStream_Write) {
        // An empty buffer is written as its zero count alone, which is what the read below expects
        // when it returns at a size of 0.
        if (size > 0) {
            stream.SerializeBytes(buffer.GetData(), static_cast<uint32_t>(size));
        }
        return MetaOpResult_Succeed;
    }
    // Clearing comes before the count is judged, so that the failures below leave an empty buffer
    // and not the old contents.
    buffer.Clear();
    // A section that ends inside the size word leaves the buffer's old size in size: that is
    // not a size the file gave.
    if (!sizeMoved) {
        return MetaOpResult_Failed;
    }
    if (size == 0) {
        return MetaOpResult_Succeed;
    }
    // This has to precede the casts to unsigned and the calls to Advance: -1 would turn into 2^64
    // - 1 in the comparison below.
    if (size < 0) {
        return MetaOpResult_Failed;
    }
    // The count comes from the file: nothing is allocated for more bytes than the section holds.
    const uint64_t left = stream.GetSize() - stream.GetPos();
    if (static_cast<uint64_t>(size) > left) {
        // Moving on by the claimed size keeps the next read from starting among this buffer's
        // bytes.
        stream.Advance(size);
        return MetaOpResult_Failed;
    }
    // The limit itself is still read in place: 65536 bytes go this way, 65537 go through the
    // pieces below.
    if (size <= kBinaryBufferDirectRead) {
        // The null source asks for the block alone; the stream then fills it directly, without a
        // second copy in memory.
        if (!buffer.SetData(size, nullptr, kBinaryBufferAlignment)) {
            stream.Advance(size);
            return MetaOpResult_Failed;
        }
        if (stream.SerializeBytes(buffer.GetData(), static_cast<uint32_t>(size)) !=
            static_cast<uint32_t>(size)) {
            // A buffer filled halfway must not reach the caller, who would see the full size with
            // missing data.
            buffer.Clear();
            return MetaOpResult_Failed;
        }
        return MetaOpResult_Succeed;
    }
    // The bytes left of a compressed section are only a claim: a large buffer is gathered in
    // pieces as they arrive and made once they are all there.
    GrowableArray<uint8_t> bytes;
    // The piece lives on the heap to keep 64 KiB off the stack. The nothrow form turns a failed
    // allocation into a result instead of an exception, and the unique_ptr frees the piece on
    // every return.
    const std::unique_ptr<uint8_t[]> piece(new (std::nothrow) uint8_t[kBinaryBufferDirectRead]);
    if (!piece) {
        return MetaOpResult_Failed;
    }
    // A size of 150000 arrives as 65536, 65536 and 18928 bytes. Because take is capped by what is
    // left, done ends exactly at size and cannot overflow.
    for (int32_t done = 0; done < size;) {
        const uint32_t take = static_cast<uint32_t>(std::min(size - done, kBinaryBufferDirectRead));
        // A short read is noticed before Append, so no stale bytes of the previous piece are
        // gathered. The buffer itself has not been touched since Clear and is still empty on this
        // return.
        if (stream.SerializeBytes(piece.get(), take) != take || !bytes.Append(piece.get(), take)) {
            return MetaOpResult_Failed;
        }
        done += static_cast<int32_t>(take);
    }
    // Memory grew with the bytes that really arrived; the full block is requested only now that
    // their number is proven.
    if (!buffer.SetData(size, bytes.data(), kBinaryBufferAlignment)) {
        return MetaOpResult_Failed;
    }
    return MetaOpResult_Succeed;
}

// The getters are called for their effect of building and registering, and their results are
// dropped. The order among the types is free, since a filler gets its members' descriptions
// through the same getters.
void RegisterValueTypes() {
    GetMetaClassDescription<Symbol>();
    GetMetaClassDescription<Flags>();
    GetMetaClassDescription<Vector2>();
    GetMetaClassDescription<Vector3>();
    GetMetaClassDescription<Vector4>();
    GetMetaClassDescription<Quaternion>();
    GetMetaClassDescription<Transform>();
    GetMetaClassDescription<Color>();
    GetMetaClassDescription<BoundingBox>();
    GetMetaClassDescription<Sphere>();
    GetMetaClassDescription<Polar>();
    GetMetaClassDescription<Rect>();
    GetMetaClassDescription<Matrix4>();
    GetMetaClassDescription<BinaryBuffer>();
    RegisterUIDOwnerDescription();
    // Delegates of these value types report their argument's description from now on.
    DelegateDescriptions::Register();
}

} // namespace MetaFillers

// The mCrc64 member describes the value to code that walks members, but streaming goes through
// SymbolSerialize, so that the stream's Symbol form is used and not that of a plain uint64.
void MetaClassFiller<Symbol>::Fill(MetaClassBuilder<Symbol>& meta) {
    meta.Flags(MetaFlag_NoBlock | MetaFlag_Marker400000)
        .DefaultObjectFunctions()
        .Operation<MetaOperation_Equivalence, &MetaFillers::SymbolEquivalence>()
        .Operation<MetaOperation_ConvertFrom, &MetaFillers::SymbolConvertFrom>()
        .Operation<MetaOperation_ToString, &MetaFillers::SymbolToString>()
        .Operation<MetaOperation_FromString, &MetaFillers::SymbolFromString>()
        .Operation<MetaOperation_Serialize, &MetaFillers::SymbolSerialize>()
        .MemberAt<uint64_t>(gSymbolCrcMember, "mCrc64", 0);
}

// With no Serialize operation of its own, Vector2 is streamed through its member list, x before y.
// Changing the order of the Member calls would change the data format.
void MetaClassFiller<Vector2>::Fill(MetaClassBuilder<Vector2>& meta) {
    meta.Flags(MetaFlag_NoBlock | MetaFlag_SimpleValue)
        .DefaultObjectFunctions()
        .Operation<MetaOperation_ToString, &MetaMath::TwoFloatsToString>()
        .Operation<MetaOperation_FromString, &MetaMath::TwoFloatsFromString>()
        .Operation<MetaOperation_Equivalence, &MetaMath::Vector2Equivalence>()
        .Member<&Vector2::x>("x")
        .Member<&Vector2::y>("y");
}

// Vector3 is streamed by its own operation, straight from memory, so the Member calls do not set
// its format. They should still match the order in memory, which the text form follows.
void MetaClassFiller<Vector3>::Fill(MetaClassBuilder<Vector3>& meta) {
    meta.Flags(MetaFlag_NoBlock | MetaFlag_SimpleValue)
        .DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &MetaMath::SerializeThreeFloats>()
        .Operation<MetaOperation_ToString, &MetaIntrinsic::ThreeFloatsToString>()
        .Operation<MetaOperation_FromString, &MetaIntrinsic::ThreeFloatsFromString>()
        .Operation<MetaOperation_Equivalence, &MetaIntrinsic::ThreeFloatsEquivalence>()
        .Member<&Vector3::x>("x")
        .Member<&Vector3::y>("y")
        .Member<&Vector3::z>("z");
}

// Vector4 has the serialize and text operations of Quaternion, but neither SimpleValue nor an
// equivalence, so comparing two of them is left to the default operation.
void MetaClassFiller<Vector4>::Fill(MetaClassBuilder<Vector4>& meta) {
    meta.Flags(MetaFlag_NoBlock)
        .DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &MetaMath::SerializeFourFloats>()
        .Operation<MetaOperation_ToString, &MetaMath::FourFloatsToString>()
        .Operation<MetaOperation_FromString, &MetaMath::FourFloatsFromString>()
        .Member<&Vector4::x>("x")
        .Member<&Vector4::y>("y")
        .Member<&Vector4::z>("z")
        .Member<&Vector4::w>("w");
}

// Serialize, text and equivalence all treat the object as four floats in memory order, which the
// size assertion near the top supports.
void MetaClassFiller<Quaternion>::Fill(MetaClassBuilder<Quaternion>& meta) {
    meta.Flags(MetaFlag_NoBlock | MetaFlag_SimpleValue)
        .DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &MetaMath::SerializeFourFloats>()
        .Operation<MetaOperation_ToString, &MetaMath::FourFloatsToString>()
        .Operation<MetaOperation_FromString, &MetaMath::FourFloatsFromString>()
        .Operation<MetaOperation_Equivalence, &MetaMath::FourFloatsUnorderedEquivalence>()
        .Member<&Quaternion::x>("x")
        .Member<&Quaternion::y>("y")
        .Member<&Quaternion::z>("z")
        .Member<&Quaternion::w>("w");
}

// No flags are set, so a Transform is written with a block, while the Quaternion and Vector3
// inside it carry NoBlock and add none.
void MetaClassFiller<Transform>::Fill(MetaClassBuilder<Transform>& meta) {
    meta.DefaultObjectFunctions()
        .Operation<MetaOperation_ToString, &MetaMath::TransformToString>()
        .Operation<MetaOperation_FromString, &MetaMath::TransformFromString>()
        .Member<&Transform::mRot>("mRot")
        .Member<&Transform::mTrans>("mTrans");
}

void MetaClassFiller<Color>::Fill(MetaClassBuilder<Color>& meta) {
    // A colour made through its description is opaque black.
    meta.Flags(MetaFlag_NoBlock | MetaFlag_SimpleValue)
        .ObjectFunctions(&ElementDescriptions::kColorObjectFunctions)
        .Operation<MetaOperation_ToString, &MetaMath::FourFloatsToString>()
        .Operation<MetaOperation_FromString, &MetaMath::FourFloatsFromString>()
        .Operation<MetaOperation_Equivalence, &MetaMath::FourFloatsUnorderedEquivalence>()
        .Member<&Color::r>("r")
        .Member<&Color::g>("g")
        .Member<&Color::b>("b")
        .Member<&Color::a>("a");
}

// Neither the box nor its Vector3 members write a block, so the streamed form is six floats in a
// row, 24 bytes, with mMin first.
void MetaClassFiller<BoundingBox>::Fill(MetaClassBuilder<BoundingBox>& meta) {
    meta.Flags(MetaFlag_NoBlock)
        .DefaultObjectFunctions()
        .Member<&BoundingBox::mMin>("mMin")
        .Member<&BoundingBox::mMax>("mMax");
}

// Without NoBlock a Sphere gets a block around its centre and radius.
void MetaClassFiller<Sphere>::Fill(MetaClassBuilder<Sphere>& meta) {
    meta.DefaultObjectFunctions().Member<&Sphere::mCenter>("mCenter").Member<&Sphere::mRadius>("mRadius");
}

namespace {

// A new Polar is a unit radius pointing along the forward axis.
constexpr Polar kNewPolar{1.0f, 0.0f, 0.0f};

} // namespace

// The starting value is a template argument, which is why kNewPolar must be constexpr. Polar
// shares the three-float text with Vector3 but is streamed through its members, and it compares
// with a test of its own.
void MetaClassFiller<Polar>::Fill(MetaClassBuilder<Polar>& meta) {
    meta.ObjectFunctions(&MetaObjectFunctionsStartingAt<Polar, kNewPolar>::kTable)
        .Operation<MetaOperation_ToString, &MetaIntrinsic::ThreeFloatsToString>()
        .Operation<MetaOperation_FromString, &MetaIntrinsic::ThreeFloatsFromString>()
        .Operation<MetaOperation_Equivalence, &MetaMath::PolarEquivalence>()
        .Member<&Polar::mR>("mR")
        .Member<&Polar::mTheta>("mTheta")
        .Member<&Polar::mPhi>("mPhi");
}

// Rect is serialized left, right, top, bottom, which is not its order in memory.
void MetaClassFiller<Rect>::Fill(MetaClassBuilder<Rect>& meta) {
    // The order of these calls is the data format. Sorting them to match the struct would load
    // existing data into the wrong fields.
    meta.Flags(MetaFlag_NoBlock)
        .DefaultObjectFunctions()
        .Member<&Rect::left>("left")
        .Member<&Rect::right>("right")
        .Member<&Rect::top>("top")
        .Member<&Rect::bottom>("bottom");
}

// There are no members to walk, so the Serialize operation is the sole source of the streamed
// data; without it the sixteen floats would be lost.
void MetaClassFiller<Matrix4>::Fill(MetaClassBuilder<Matrix4>& meta) {
    meta.Flags(MetaFlag_NoBlock)
        .DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &MetaMath::SerializeSixteenFloats>();
}

// The member list shows the size but not the block it belongs to. Streaming through members would
// therefore save a count without its bytes, which is why BinaryBufferSerialize has to be
// installed.
void MetaClassFiller<BinaryBuffer>::Fill(MetaClassBuilder<BinaryBuffer>& meta) {
    meta.DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &MetaFillers::BinaryBufferSerialize>()
        .MemberAt<int32_t>(gBinaryBufferSizeMember, "mDataSize", kBinaryBufferSizeOffset);
}
