// The stored form of handle members inside a described object, written through the default
// member walk and compared with bytes made by hand from the file layout: a typed handle is its
// name hash alone, an untyped handle and a locking handle carry the class's type hash after a
// non-zero name, and each member sits in its own size-prefixed block. Files of that form, made
// by hand, are read back into the members.
#include "HandleMetaOperationsTestSupport.h"

#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"

#include <gtest/gtest.h>

namespace handle_member_form_test {

using handle_meta_operations_test::HandleMetaTest;
using handle_meta_operations_test::TestHandle;
using handle_meta_operations_test::TestLock;
using handle_test::DirectResource;
using handle_test::TestResource;
namespace S = MetaSerializeTestSupport;

// A record holding one handle of each kind, in this member order.
struct HandleHolder {
    TestHandle mhTyped;
    HandleBase mhAny;
    TestLock mhLocked;
    static void DescribeMeta(MetaClassBuilder<HandleHolder>& meta) {
        meta.DefaultObjectFunctions()
            .Member<&HandleHolder::mhTyped>("mhTyped")
            .Member<&HandleHolder::mhAny>("mhAny")
            .Member<&HandleHolder::mhLocked>("mhLocked");
    }
};

} // namespace handle_member_form_test

ENGINE_TYPE_NAME_AS(handle_member_form_test::HandleHolder, "HandleHolder");

namespace handle_member_form_test {

uint64_t NameHash(const char* name) {
    return Symbol(name).GetCRC();
}

// The type hash of a class as a file names it: the hash of its normalised type name.
uint64_t TypeHash(const char* typeName) {
    return Symbol(typeName).GetCRC();
}

// A block whose content is the given 64-bit words.
S::ByteVector Block(std::initializer_list<uint64_t> words) {
    S::ByteVector content;
    for (const uint64_t word : words) {
        S::PutU64(content, word);
    }
    S::ByteVector block;
    S::PutBlock(block, content);
    return block;
}

S::ByteVector Concat(std::initializer_list<S::ByteVector> parts) {
    S::ByteVector bytes;
    for (const S::ByteVector& part : parts) {
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return bytes;
}

MetaClassDescription* Holder() {
    return GetMetaClassDescription<HandleHolder>();
}

// A current-form file of one HandleHolder whose data section is section; the class entry's
// version is worked out from the member list.
S::ByteVector HolderFile(const S::ByteVector& section) {
    const uint32_t layout = S::LayoutCrc(true, {{"mhTyped", GetMetaClassDescription<TestHandle>(), true},
                                                {"mhAny", GetMetaClassDescription<HandleBase>(), true},
                                                {"mhLocked", GetMetaClassDescription<TestLock>(), true}});
    return S::MakeFile({{TypeHash("HandleHolder"), layout}}, section);
}

TEST_F(HandleMetaTest, HandleMembersAreStoredAsNameHashWithTheClassHashOnlyForUntypedAndLockingHandles) {
    const uint64_t testResource = TypeHash("TestResource");
    {
        HandleHolder empty;
        const S::WriteResult written = S::Write(&empty, Holder());
        EXPECT_EQ(written.mResult, MetaOpResult_Succeed);
        // Empty handles: a zero name and no type hash, whatever the kind.
        EXPECT_EQ(S::Section1(written.mFile), Concat({Block({0}), Block({0}), Block({0})}));
    }
    HandleHolder holder;
    holder.mhTyped = TestHandle("typed.testres");
    holder.mhAny = TestHandle("any.testres");
    holder.mhLocked = TestLock(TestHandle("locked.testres"));
    const S::WriteResult written = S::Write(&holder, Holder());
    EXPECT_EQ(written.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(S::Section1(written.mFile),
              Concat({Block({NameHash("typed.testres")}), Block({NameHash("any.testres"), testResource}),
                      Block({NameHash("locked.testres"), testResource})}));
}

TEST_F(HandleMetaTest, HandMadeMemberFormsBindEachHandleToItsClass) {
    struct Case {
        const char* mWhat;
        const char* mAnyName;
        S::ByteVector mSection;
        MetaClassDescription* mpAnyClass; // the class the untyped member ends bound under
    };
    const uint64_t testResource = TypeHash("TestResource");
    const Case cases[] = {
        {"untyped handle of the typed handles' class", "b.testres",
         Concat({Block({NameHash("a.testres")}), Block({NameHash("b.testres"), testResource}),
                 Block({NameHash("c.testres"), testResource})}),
         GetMetaClassDescription<TestResource>()},
        // The untyped handle takes the class the file names, not one from the name's extension.
        {"untyped handle of another class", "b.other",
         Concat({Block({NameHash("a.testres")}), Block({NameHash("b.other"), TypeHash("DirectResource")}),
                 Block({NameHash("c.testres"), testResource})}),
         GetMetaClassDescription<DirectResource>()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        HandleHolder holder;
        const S::ReadResult read = S::Read(HolderFile(c.mSection), &holder, Holder());
        EXPECT_EQ(read.mResult, MetaOpResult_Succeed);
        EXPECT_TRUE(read.mbConsumedSection);
        EXPECT_EQ(holder.mhTyped.GetNameValue(), NameHash("a.testres"));
        EXPECT_EQ(holder.mhTyped.GetTypeDescription(), GetMetaClassDescription<TestResource>());
        EXPECT_EQ(holder.mhAny.GetNameValue(), NameHash(c.mAnyName));
        EXPECT_EQ(holder.mhAny.GetTypeDescription(), c.mpAnyClass);
        EXPECT_EQ(holder.mhLocked.GetNameValue(), NameHash("c.testres"));
        ASSERT_NE(holder.mhLocked.GetHandleObjectInfo(), nullptr);
        EXPECT_EQ(holder.mhLocked.GetHandleObjectInfo()->GetLockCount(), 1);
        // Nothing is read from a location while the members are bound.
        EXPECT_FALSE(holder.mhAny.IsLoaded());
    }
}

} // namespace handle_member_form_test
