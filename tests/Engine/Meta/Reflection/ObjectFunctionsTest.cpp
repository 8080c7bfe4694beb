// The default object functions by family, with stand-in types: plain records (shared empty
// Destroy, shared free, byte copies), owning records, polymorphic classes deleted and destroyed
// through a base pointer, containers reached through their interface, pooled classes whose
// allocation fails, and types that cannot be made. Storage is dirtied before construction so a
// field that keeps what the storage held shows up.
#include "Core/Math/Matrix4.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector2.h"
#include "Core/Memory/EngineHeap.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>

namespace ObjFnTest {

int gConstructed = 0;
int gDestroyed = 0;

// Plain records: nothing to destroy, no constructor of their own.
struct Plain {
    // With 8-byte pointers the fields take 4 + 4 + 8 + 8 = 24 bytes and leave no padding, so
    // comparing two records with memcmp compares nothing but field values.
    int32_t mCount;
    float mWeight;
    void* mpLink;
    uint64_t mBits;
    static void DescribeMeta(MetaClassBuilder<Plain>& meta) { meta.DefaultObjectFunctions(); }
};
struct OtherPlain {
    // One double is as large as a Symbol, which lets a test check that byte copies are shared
    // between unrelated types of equal size.
    double mValue;
    static void DescribeMeta(MetaClassBuilder<OtherPlain>& meta) { meta.DefaultObjectFunctions(); }
};
// The alignment of 64 is stricter than ordinary heap blocks promise, so New has to pass it on to
// the allocation. It also rounds the size from 16 up to 64 bytes.
struct alignas(64) OverAligned {
    float mValues[4];
    static void DescribeMeta(MetaClassBuilder<OverAligned>& meta) { meta.DefaultObjectFunctions(); }
};

// An owning record: a String member and plain numbers the zero fill must reach.
struct Owning {
    String mName;
    // Neither number has an initialiser, and the struct declares no constructor. Value
    // initialisation therefore zeroes the whole object before String's constructor runs. Adding a
    // constructor here would take that zero fill away and leave both numbers holding whatever the
    // storage held.
    int32_t mCount;
    float mScale;
    ~Owning() { ++gDestroyed; }
    static void DescribeMeta(MetaClassBuilder<Owning>& meta) { meta.DefaultObjectFunctions(); }
};

// A class with its own constructor initialises every field itself.
struct WithConstructor {
    // A constructor written by hand turns off the zero fill of value initialisation, so the
    // initialisers on the fields below are what gives them defined values in dirty storage.
    WithConstructor() { ++gConstructed; }
    int32_t mKind = 7;
    float mWeight = 0.0f;
    void* mpOwner = nullptr;
    static void DescribeMeta(MetaClassBuilder<WithConstructor>& meta) { meta.DefaultObjectFunctions(); }
};

// Polymorphic classes that report their dynamic class; the reported base sits at a non-zero
// offset of the derived class.
struct Padding {
    virtual ~Padding() = default;
    // The values differ from zero and from each other, so a test can tell that this part of a
    // derived object was filled in too. Together with the virtual table pointer they also push the
    // next base away from offset zero.
    uint64_t mPad[3] = {1, 2, 3};
};
struct Node {
    // Deleting or destroying a derived object through a Node pointer depends on this destructor
    // being virtual. It counts once per object, after the derived destructor has counted.
    virtual ~Node() { ++gDestroyed; }
    // Being pure, these two functions make Node abstract, so its table can offer neither New nor
    // Construct. A derived class answers them with its own start address and its own description.
    virtual void* GetMetaObjectPointer() = 0;
    virtual MetaClassDescription* GetObjectMetaClassDescription() = 0;
    static void DescribeMeta(MetaClassBuilder<Node>& meta) { meta.DefaultObjectFunctions(); }
};
// Padding comes first, so the Node part does not share the object's address. Swapping the bases
// would let code that forgets to adjust pointers pass the tests.
struct TextNode : Padding, Node {
    String mText;
    TextNode() { ++gConstructed; }
    // Written out so that copies count as constructions as well, which the implicit copy
    // constructor would not do. Both bases have to be named here, or they would be default
    // constructed instead of copied.
    TextNode(const TextNode& other) : Padding(other), Node(other), mText(other.mText) { ++gConstructed; }
    ~TextNode() override { ++gDestroyed; }
    // Here the pointer has the type TextNode, so a call made through the Node part still returns
    // the start of the whole object.
    void* GetMetaObjectPointer() override { return this; }
    MetaClassDescription* GetObjectMetaClassDescription() override;
    static void DescribeMeta(MetaClassBuilder<TextNode>& meta) { meta.DefaultObjectFunctions().Base<Node>(); }
};

// A container interface and one container behind it.
struct ContainerBase {
    virtual ~ContainerBase() = default;
    virtual int32_t GetSize() const = 0;
    virtual void* GetMetaObjectPointer() = 0;
    virtual MetaClassDescription* GetObjectMetaClassDescription() = 0;
    static void DescribeMeta(MetaClassBuilder<ContainerBase>& meta) { meta.DefaultObjectFunctions(); }
};
template <typename T>
struct StandInArray : ContainerBase {
    int32_t mSize = 0;
    int32_t mCapacity = 0;
    T* mpStorage = nullptr;

    StandInArray() = default;
    // The copy gets a block of the same capacity but takes over just the elements in use: with
    // size 2 and capacity 8 it allocates eight and assigns two. A source without storage leaves
    // the pointer at its null initialiser.
    StandInArray(const StandInArray& other)
        : ContainerBase(other), mSize(other.mSize), mCapacity(other.mCapacity) {
        if (other.mpStorage != nullptr) {
            mpStorage = new T[static_cast<std::size_t>(other.mCapacity)];
            for (int32_t i = 0; i < other.mSize; ++i) {
                mpStorage[i] = other.mpStorage[i];
            }
        }
    }
    // Memberwise assignment would leave two arrays owning one block, and both destructors would
    // free it.
    StandInArray& operator=(const StandInArray&) = delete;
    ~StandInArray() override { delete[] mpStorage; }
    // Each call moves the elements to a block four larger than the last, whatever room is left.
    // Two calls on an empty array therefore give capacity 4 and then 8, with size 2.
    void Add(const T& value) {
        T* grown = new T[static_cast<std::size_t>(mCapacity + 4)];
        for (int32_t i = 0; i < mSize; ++i) {
            grown[i] = mpStorage[i];
        }
        // The old block goes after its elements have been copied out. On the first call it is
        // null, which delete[] accepts.
        delete[] mpStorage;
        mpStorage = grown;
        mCapacity += 4;
        mpStorage[mSize++] = value;
    }
    int32_t GetSize() const override { return mSize; }
    void* GetMetaObjectPointer() override { return this; }
    MetaClassDescription* GetObjectMetaClassDescription() override {
        return GetMetaClassDescription<StandInArray>();
    }
    static void DescribeMeta(MetaClassBuilder<StandInArray>& meta) {
        // The template keyword is needed because the builder's type depends on T; without it the
        // compiler would read the angle bracket as a comparison.
        meta.DefaultObjectFunctions().template Base<ContainerBase>();
    }
};

// A pooled class whose pool can be made to give nothing.
struct Pooled {
    // The fixture does not reset these two statics, so a test that uses them has to set them
    // before it starts and turn exhaustion off again.
    static inline bool sbExhausted = false;
    static inline int sFrees = 0;
    int32_t mValue;
    // The noexcept is essential. It makes a new expression test the result for null and skip
    // initialisation. Without it the compiler may assume a valid block and write the zeroed value
    // through a null pointer.
    static void* operator new(std::size_t size) noexcept {
        return sbExhausted ? nullptr : ::operator new(size);
    }
    static void operator delete(void* block) noexcept {
        ++sFrees;
        ::operator delete(block);
    }
    static void DescribeMeta(MetaClassBuilder<Pooled>& meta) { meta.DefaultObjectFunctions(); }
};

struct NoDefault {
    // Declaring this constructor removes the implicit default one, while the implicit copy
    // constructor remains. That is why the table can copy the type but not make one from nothing.
    explicit NoDefault(int32_t value) : mValue(value) {}
    int32_t mValue;
    static void DescribeMeta(MetaClassBuilder<NoDefault>& meta) { meta.DefaultObjectFunctions(); }
};

} // namespace ObjFnTest

ENGINE_TYPE_NAME_AS(ObjFnTest::Plain, "Plain");
ENGINE_TYPE_NAME_AS(ObjFnTest::OtherPlain, "OtherPlain");
ENGINE_TYPE_NAME_AS(ObjFnTest::OverAligned, "OverAligned");
ENGINE_TYPE_NAME_AS(ObjFnTest::Owning, "Owning");
ENGINE_TYPE_NAME_AS(ObjFnTest::WithConstructor, "WithConstructor");
ENGINE_TYPE_NAME_AS(ObjFnTest::Node, "Node");
ENGINE_TYPE_NAME_AS(ObjFnTest::TextNode, "TextNode");
ENGINE_TYPE_NAME_AS(ObjFnTest::ContainerBase, "ContainerBase");
// The array is named as a template, so its name includes the element type; a test below looks for
// StandInArray<Symbol>.
ENGINE_TEMPLATE_TYPE_NAME(ObjFnTest::StandInArray);
ENGINE_TYPE_NAME_AS(ObjFnTest::Pooled, "Pooled");
ENGINE_TYPE_NAME_AS(ObjFnTest::NoDefault, "NoDefault");

// Defined below the type names, so the name of TextNode is already declared when its description
// is requested here.
MetaClassDescription* ObjFnTest::TextNode::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<TextNode>();
}

namespace object_functions_test {

using namespace ObjFnTest;

class ObjectFunctionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clearing the registry before and after keeps descriptions built by one test from
        // reaching the next, whatever order the tests run in.
        MetaClassDescription::ShutdownRegistry();
        gConstructed = 0;
        gDestroyed = 0;
    }
    void TearDown() override { MetaClassDescription::ShutdownRegistry(); }
};

template <typename T>
const MetaObjectFunctions& Table() {
    // The description's table pointer is followed without a check, so T has to have asked for its
    // object functions in DescribeMeta.
    return *GetMetaClassDescription<T>()->mpObjectFunctions;
}

// Caller storage full of a non-zero pattern.
template <typename T>
struct DirtyStorage {
    // These are raw bytes with the alignment of T. No T is constructed or destroyed along with the
    // storage, so a test has to pair mpConstruct or mpCopyConstruct with mpDestroy itself.
    alignas(T) unsigned char mBytes[sizeof(T)];
    DirtyStorage() { std::memset(mBytes, 0xAB, sizeof(mBytes)); }
    T* Get() { return reinterpret_cast<T*>(mBytes); }
};

TEST_F(ObjectFunctionsTest, PlainRecordsShareDestroyAndDeleteAndCopyBytes) {
    const MetaObjectFunctions& plain = Table<Plain>();
    const MetaObjectFunctions& other = Table<OtherPlain>();
    EXPECT_NE(&plain, &other); // every type has its own table
    EXPECT_EQ(plain.mpDestroy, other.mpDestroy);
    EXPECT_EQ(plain.mpDelete, other.mpDelete);
    // The copy function depends on the number of bytes and not on the type, so a record and a
    // Symbol of equal size end up with the same one.
    EXPECT_EQ(other.mpCopyConstruct, MetaObjectFunctionsFor<Symbol>::kTable.mpCopyConstruct); // both 8 bytes
    EXPECT_EQ(plain.mpCastToConcreteObject, nullptr);

    DirtyStorage<Plain> storage;
    plain.mpConstruct(storage.Get());
    EXPECT_EQ(storage.Get()->mCount, 0);
    EXPECT_EQ(storage.Get()->mWeight, 0.0f);
    EXPECT_EQ(storage.Get()->mpLink, nullptr);
    EXPECT_EQ(storage.Get()->mBits, 0u);

    storage.Get()->mCount = -5;
    // The byte values all differ, so a copy that drops, repeats or shifts part of the record shows
    // up in the comparison.
    storage.Get()->mBits = 0x0123456789ABCDEFull;
    DirtyStorage<Plain> copy;
    plain.mpCopyConstruct(copy.Get(), storage.Get());
    EXPECT_EQ(std::memcmp(copy.mBytes, storage.mBytes, sizeof(Plain)), 0);
    plain.mpDestroy(copy.Get());
    plain.mpDestroy(storage.Get());
}

TEST_F(ObjectFunctionsTest, NewValueInitialisesAndDeleteBalancesTheHeap) {
    { String warm("the string heap takes its first block from the engine heap and keeps it"); }
    // The baseline is read after the warm-up string is gone. Otherwise the block the string heap
    // keeps would count as a leak in the final comparison.
    const int64_t before = EngineHeap::GetBytesInUse();
    auto* plain = static_cast<Plain*>(MetaClassDescription::New(GetMetaClassDescription<Plain>()));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->mCount, 0);
    EXPECT_EQ(plain->mpLink, nullptr);
    // At least, not exactly, because the heap may count more for a block than the size asked for.
    EXPECT_GE(EngineHeap::GetBytesInUse() - before, static_cast<int64_t>(sizeof(Plain)));
    MetaClassDescription::Delete(GetMetaClassDescription<Plain>(), plain);

    auto* aligned =
        static_cast<OverAligned*>(MetaClassDescription::New(GetMetaClassDescription<OverAligned>()));
    ASSERT_NE(aligned, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(aligned) % 64, 0u);
    EXPECT_EQ(aligned->mValues[3], 0.0f);
    MetaClassDescription::Delete(GetMetaClassDescription<OverAligned>(), aligned);

    auto* owning = static_cast<Owning*>(MetaClassDescription::New(GetMetaClassDescription<Owning>()));
    ASSERT_NE(owning, nullptr);
    owning->mName = "a name long enough to need its own heap buffer";
    // Delete has to run the destructor before freeing the record. The name owns a buffer outside
    // it, and skipping that step would leave the final byte count above the baseline.
    MetaClassDescription::Delete(GetMetaClassDescription<Owning>(), owning);
    EXPECT_EQ(EngineHeap::GetBytesInUse(), before);

    // Delete ignores null when called directly, for every family.
    for (const MetaObjectFunctions* table :
         {&Table<Plain>(), &Table<OverAligned>(), &Table<Owning>(), &Table<TextNode>(), &Table<Pooled>()}) {
        table->mpDelete(nullptr);
    }
}

TEST_F(ObjectFunctionsTest, OwningRecordsZeroFillThenConstructAndCopyDeeply) {
    const MetaObjectFunctions& owning = Table<Owning>();
    EXPECT_NE(owning.mpDestroy, Table<Plain>().mpDestroy);

    DirtyStorage<Owning> storage;
    // The order inside matters: the fill has to come before String's constructor, since zeroing
    // afterwards would wipe the state the constructor set up.
    owning.mpConstruct(storage.Get());
    EXPECT_EQ(storage.Get()->mName.length(), 0u);
    EXPECT_EQ(storage.Get()->mCount, 0);
    EXPECT_EQ(storage.Get()->mScale, 0.0f);

    storage.Get()->mName = "a name long enough to need its own heap buffer";
    storage.Get()->mCount = 3;
    DirtyStorage<Owning> copy;
    owning.mpCopyConstruct(copy.Get(), storage.Get());
    EXPECT_STREQ(copy.Get()->mName.c_str(), storage.Get()->mName.c_str());
    // Equal text at different addresses shows that the String was copied by its own constructor. A
    // byte copy would have left both records pointing to one buffer.
    EXPECT_NE(copy.Get()->mName.c_str(), storage.Get()->mName.c_str());
    EXPECT_EQ(copy.Get()->mCount, 3);

    // The source goes first on purpose, so the text read next can come from nowhere but the copy's
    // own buffer.
    owning.mpDestroy(storage.Get());
    EXPECT_STREQ(copy.Get()->mName.c_str(), "a name long enough to need its own heap buffer");
    owning.mpDestroy(copy.Get());
    // The storage objects do not destroy what they hold, so the count is exactly the two explicit
    // calls.
    EXPECT_EQ(gDestroyed, 2);
}

TEST_F(ObjectFunctionsTest, ConstructorOfItsOwnSetsEveryField) {
    DirtyStorage<WithConstructor> storage;
    Table<WithConstructor>().mpConstruct(storage.Get());
    EXPECT_EQ(gConstructed, 1);
    EXPECT_EQ(storage.Get()->mKind, 7);
    EXPECT_EQ(storage.Get()->mWeight, 0.0f);
    EXPECT_EQ(storage.Get()->mpOwner, nullptr);
    Table<WithConstructor>().mpDestroy(storage.Get());
}

TEST_F(ObjectFunctionsTest, PolymorphicDeleteAndDestroyThroughABasePointer) {
    MetaClassDescription* base = GetMetaClassDescription<Node>();
    MetaClassDescription* derived = GetMetaClassDescription<TextNode>();
    // An abstract class cannot be made; it still deletes, destroys and casts.
    EXPECT_EQ(base->mpObjectFunctions->mpNew, nullptr);
    EXPECT_EQ(base->mpObjectFunctions->mpConstruct, nullptr);
    // New has to see the missing function in the table and return null instead of calling it.
    EXPECT_EQ(MetaClassDescription::New(base), nullptr);
    ASSERT_NE(base->mpObjectFunctions->mpCastToConcreteObject, nullptr);

    { String warm("the string heap takes its first block from the engine heap and keeps it"); }
    const int64_t before = EngineHeap::GetBytesInUse();
    auto* node = static_cast<TextNode*>(MetaClassDescription::New(derived));
    ASSERT_NE(node, nullptr);
    node->mText = "a text long enough to need its own heap buffer";
    Node* asBase = node;
    // The casts below prove something just when the two addresses differ, so this stops the test
    // if the layout ever makes them equal.
    ASSERT_NE(static_cast<void*>(asBase), static_cast<void*>(node));

    // From the base part and the base's description to the whole object and its class.
    void* object = asBase;
    // Both variables are read and then overwritten: they go in as the Node part with Node's
    // description and come out as the whole TextNode with its own.
    MetaClassDescription* description = base;
    MetaClassDescription::CastToConcreteObject(base, object, description);
    EXPECT_EQ(object, static_cast<void*>(node));
    EXPECT_EQ(description, derived);

    // Delete through the base's table frees the whole derived object.
    MetaClassDescription::Delete(base, asBase);
    EXPECT_EQ(gDestroyed, 2); // ~TextNode, then ~Node
    EXPECT_EQ(EngineHeap::GetBytesInUse(), before);

    // Destroy through the base's table runs the whole destructor and leaves the storage.
    DirtyStorage<TextNode> storage;
    MetaClassDescription::Construct(derived, storage.Get());
    DirtyStorage<TextNode> copy;
    storage.Get()->mText = "copied text that is long enough for a heap buffer";
    MetaClassDescription::CopyConstruct(derived, copy.Get(), storage.Get());
    EXPECT_STREQ(copy.Get()->mText.c_str(), storage.Get()->mText.c_str());
    EXPECT_EQ(copy.Get()->mPad[2], 3u);
    // The count still stands at 2 from the Delete above.
    gDestroyed = 0;
    // The cast is required because Destroy takes an untyped pointer and reads it as the class of
    // the description it is given, here Node.
    MetaClassDescription::Destroy(base, static_cast<Node*>(storage.Get()));
    MetaClassDescription::Destroy(base, static_cast<Node*>(copy.Get()));
    // Two objects with two counting destructors each make four.
    EXPECT_EQ(gDestroyed, 4);
}

TEST_F(ObjectFunctionsTest, ContainersThroughTheirInterface) {
    using Array = StandInArray<Symbol>;
    MetaClassDescription* arrayDescription = GetMetaClassDescription<Array>();
    MetaClassDescription* interface = GetMetaClassDescription<ContainerBase>();
    // A substring is searched for, so text around the name does not matter.
    EXPECT_NE(std::strstr(arrayDescription->mpTypeName, "StandInArray<Symbol>"), nullptr);

    auto* array = static_cast<Array*>(MetaClassDescription::New(arrayDescription));
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->mSize, 0);
    EXPECT_EQ(array->mCapacity, 0);
    EXPECT_EQ(array->mpStorage, nullptr);
    array->Add(Symbol("one"));
    array->Add(Symbol("two"));

    void* object = static_cast<ContainerBase*>(array);
    MetaClassDescription* description = interface;
    MetaClassDescription::CastToConcreteObject(interface, object, description);
    EXPECT_EQ(object, static_cast<void*>(array));
    EXPECT_EQ(description, arrayDescription);

    DirtyStorage<Array> copy;
    MetaClassDescription::CopyConstruct(arrayDescription, copy.Get(), array);
    EXPECT_EQ(copy.Get()->mSize, 2);
    // The two Add calls left size 2 and capacity 8, and the copy has to keep both numbers while
    // owning a different block.
    EXPECT_EQ(copy.Get()->mCapacity, array->mCapacity);
    EXPECT_NE(copy.Get()->mpStorage, array->mpStorage);
    EXPECT_EQ(copy.Get()->mpStorage[1], Symbol("two"));
    // The copy and the original are released one after the other. If they shared storage, the
    // second call would free the same block again.
    MetaClassDescription::Destroy(interface, static_cast<ContainerBase*>(copy.Get()));
    MetaClassDescription::Delete(interface, static_cast<ContainerBase*>(array));
}

TEST_F(ObjectFunctionsTest, PooledClassGoesThroughItsOwnOperatorsAndMayGiveNothing) {
    const MetaObjectFunctions& pooled = Table<Pooled>();
    EXPECT_NE(pooled.mpDelete, Table<Plain>().mpDelete); // not the shared global free
    Pooled::sFrees = 0;
    // Exhaustion is switched on for a single call. The null it gives shows that mpNew passes the
    // failure on without initialising anything.
    Pooled::sbExhausted = true;
    EXPECT_EQ(pooled.mpNew(), nullptr);
    Pooled::sbExhausted = false;
    void* object = pooled.mpNew();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(static_cast<Pooled*>(object)->mValue, 0);
    pooled.mpDelete(object);
    // Exactly one free: the failed allocation had nothing to give back, and the successful one
    // went through the class's own operator.
    EXPECT_EQ(Pooled::sFrees, 1);
}

TEST_F(ObjectFunctionsTest, TypesThatCannotBeMadeHaveNoNewOrConstruct) {
    MetaClassDescription* description = GetMetaClassDescription<NoDefault>();
    EXPECT_EQ(description->mpObjectFunctions->mpNew, nullptr);
    EXPECT_EQ(description->mpObjectFunctions->mpConstruct, nullptr);
    EXPECT_NE(description->mpObjectFunctions->mpCopyConstruct, nullptr);
    EXPECT_EQ(MetaClassDescription::New(description), nullptr);
    // The second request shows that a refusal leaves nothing behind that would change the next
    // answer.
    EXPECT_EQ(MetaClassDescription::New(description), nullptr);
}

// The first value types: Symbol and the math types are plain records (their defaults, byte
// copies, nothing to destroy; Symbol and Vector2 are all bits zero); String is an owning record.
template <typename T>
void ExpectPlainValueType(const char* name, bool allZero) {
    const MetaObjectFunctions& table = MetaObjectFunctionsFor<T>::kTable;
    DirtyStorage<T> storage;
    table.mpConstruct(storage.Get());
    const T reference{};
    // The storage was dirty before, so equality with a value-initialised T means construction
    // wrote all of its bytes.
    EXPECT_EQ(std::memcmp(storage.mBytes, &reference, sizeof(T)), 0) << name;
    for (unsigned char byte : storage.mBytes) {
        // The condition is an implication: with allZero set each byte has to be zero, and without
        // it the loop accepts any byte.
        ASSERT_TRUE(!allZero || byte == 0u) << name;
    }
    EXPECT_EQ(table.mpDestroy, &MetaDetail::DestroyNothing);
    // The function is chosen by size alone, so comparing its address confirms that no copy
    // constructor of T is called.
    EXPECT_EQ(table.mpCopyConstruct, &MetaDetail::CopyBytes<sizeof(T)>);
    EXPECT_EQ(table.mpCastToConcreteObject, nullptr);
    void* object = table.mpNew();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(std::memcmp(object, storage.mBytes, sizeof(T)), 0);
    table.mpDelete(object);
}

TEST_F(ObjectFunctionsTest, FirstValueTypes) {
    ExpectPlainValueType<Symbol>("Symbol", true);
    ExpectPlainValueType<Vector2>("Vector2", true);
    ExpectPlainValueType<Matrix4>("Matrix4", false);
    ExpectPlainValueType<Transform>("Transform", false);

    const MetaObjectFunctions& string = *GetMetaClassDescription<String>()->mpObjectFunctions;
    DirtyStorage<String> storage;
    string.mpConstruct(storage.Get());
    EXPECT_EQ(storage.Get()->length(), 0u);
    EXPECT_STREQ(storage.Get()->c_str(), "");
    *storage.Get() = "a string long enough to need its own heap buffer";
    DirtyStorage<String> copy;
    string.mpCopyConstruct(copy.Get(), storage.Get());
    EXPECT_NE(copy.Get()->c_str(), storage.Get()->c_str());
    // As with the owning record, the source is destroyed before the copy is read, which a shared
    // buffer would not survive.
    string.mpDestroy(storage.Get());
    EXPECT_STREQ(copy.Get()->c_str(), "a string long enough to need its own heap buffer");
    string.mpDestroy(copy.Get());
}

} // namespace object_functions_test
