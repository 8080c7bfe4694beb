// Object data: typed lookups by (class, name), creation through the class description, and
// deletion of every held object once, the latest added first.
#include "GameEngine/Scene/ObjOwner.h"

#include "Meta/Reflection/MetaClassBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace objowner_test {

std::vector<std::string>& DeletionLog() {
    static std::vector<std::string> sLog;
    return sLog;
}

struct Wheel {
    std::string mLabel = "wheel";
    ~Wheel() { DeletionLog().push_back(mLabel); }
    // Counts the validations the owner's walk asks of it.
    void Validate() const { ++sValidations; }
    static inline int sValidations = 0;
    static void DescribeMeta(MetaClassBuilder<Wheel>& meta) { meta.DefaultObjectFunctions(); }
};

struct Lamp {
    std::string mLabel = "lamp";
    ~Lamp() { DeletionLog().push_back(mLabel); }
    static void DescribeMeta(MetaClassBuilder<Lamp>& meta) { meta.DefaultObjectFunctions(); }
};

} // namespace objowner_test

ENGINE_TYPE_NAME_AS(objowner_test::Wheel, "ObjOwnerTestWheel");
ENGINE_TYPE_NAME_AS(objowner_test::Lamp, "ObjOwnerTestLamp");

namespace objowner_test {

TEST(ObjOwnerTest, LookupIsByTypeAndNameAndCreatesOnlyWhenAsked) {
    ObjOwner owner;
    EXPECT_EQ(owner.GetObjData<Wheel>(Symbol(), false), nullptr);
    EXPECT_EQ(owner.GetObjDataCount(), 0);

    Wheel* wheel = owner.GetObjData<Wheel>(Symbol("front"), true);
    Lamp* lamp = owner.GetObjData<Lamp>(Symbol("front"), true);
    Wheel* unnamed = owner.GetObjData<Wheel>(Symbol(), true);
    ASSERT_NE(wheel, nullptr);
    ASSERT_NE(lamp, nullptr);
    ASSERT_NE(unnamed, nullptr);
    EXPECT_EQ(owner.GetObjDataCount(), 3);
    // Two types under one name are found by type; the empty name is a name like any other.
    EXPECT_EQ(owner.GetObjData<Wheel>(Symbol("front"), true), wheel);
    EXPECT_EQ(owner.GetObjData<Lamp>(Symbol("front"), false), lamp);
    EXPECT_EQ(owner.GetObjData<Wheel>(Symbol(), false), unnamed);
    EXPECT_EQ(owner.GetObjData<Lamp>(Symbol(), false), nullptr);
    EXPECT_EQ(owner.GetObjDataCount(), 3);
}

TEST(ObjOwnerTest, DestructionDeletesEveryObjectOnceLatestFirst) {
    DeletionLog().clear();
    {
        ObjOwner owner;
        owner.GetObjData<Wheel>(Symbol(), true)->mLabel = "first";
        owner.GetObjData<Lamp>(Symbol(), true)->mLabel = "second";
        owner.GetObjData<Wheel>(Symbol("spare"), true)->mLabel = "third";
        // An entry with no object matches nothing and deletes nothing.
        ASSERT_TRUE(owner.AddObjData(GetMetaClassDescription<Lamp>(), Symbol("empty"), nullptr));
        EXPECT_EQ(owner.GetObjData<Lamp>(Symbol("empty"), false), nullptr);
    }
    EXPECT_EQ(DeletionLog(), (std::vector<std::string>{"third", "second", "first"}));
}

TEST(ObjOwnerTest, DeleteAllLeavesAnUsableOwner) {
    DeletionLog().clear();
    ObjOwner owner;
    owner.GetObjData<Wheel>(Symbol(), true);
    owner.DeleteAllObjData();
    EXPECT_EQ(owner.GetObjDataCount(), 0);
    EXPECT_EQ(owner.GetFirstObjData(), nullptr);
    EXPECT_EQ(DeletionLog().size(), 1u);
    EXPECT_NE(owner.GetObjData<Wheel>(Symbol(), true), nullptr);
    EXPECT_EQ(owner.GetObjDataCount(), 1);
}

TEST(ObjOwnerTest, TakeUnlinksOneEntryAndHandsItsObjectOver) {
    DeletionLog().clear();
    ObjOwner owner;
    Wheel* first = owner.GetObjData<Wheel>(Symbol(), true);
    owner.GetObjData<Lamp>(Symbol(), true)->mLabel = "middle";
    Wheel* last = owner.GetObjData<Wheel>(Symbol("spare"), true);
    // Nothing matches: nothing changes.
    EXPECT_EQ(owner.TakeObjData(GetMetaClassDescription<Lamp>(), Symbol("spare")), nullptr);
    EXPECT_EQ(owner.GetObjDataCount(), 3);
    // The middle, first and last entries in turn; the owner no longer deletes what it gave.
    auto* lamp = static_cast<Lamp*>(owner.TakeObjData(GetMetaClassDescription<Lamp>(), Symbol()));
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(owner.TakeObjData(GetMetaClassDescription<Wheel>(), Symbol()), first);
    EXPECT_EQ(owner.GetObjDataCount(), 1);
    EXPECT_EQ(owner.GetFirstObjData()->mpObject, last);
    EXPECT_EQ(owner.TakeObjData(GetMetaClassDescription<Wheel>(), Symbol("spare")), last);
    EXPECT_EQ(owner.GetObjDataCount(), 0);
    EXPECT_EQ(owner.GetFirstObjData(), nullptr);
    EXPECT_TRUE(DeletionLog().empty());
    // The list still links properly.
    EXPECT_NE(owner.GetObjData<Lamp>(Symbol(), true), nullptr);
    EXPECT_EQ(owner.GetObjDataCount(), 1);
    owner.Validate();
    MetaClassDescription::Delete(GetMetaClassDescription<Lamp>(), lamp);
    MetaClassDescription::Delete(GetMetaClassDescription<Wheel>(), first);
    MetaClassDescription::Delete(GetMetaClassDescription<Wheel>(), last);
}

// The owner's walk validates each object whose class has a validator, and only those.
TEST(ObjOwnerTest, ValidateCallsTheValidatorOfEachHeldObjectsClass) {
    ObjOwner owner;
    owner.GetObjData<Wheel>(Symbol("front"), true);
    owner.GetObjData<Lamp>(Symbol(), true);
    owner.GetObjData<Wheel>(Symbol("back"), true);
    ASSERT_TRUE(owner.AddObjData(GetMetaClassDescription<Wheel>(), Symbol("none"), nullptr));
    Wheel::sValidations = 0;
    owner.Validate();
    EXPECT_EQ(Wheel::sValidations, 0) << "no validator installed";
    ObjOwner::SetObjectValidator<Wheel>();
    owner.Validate();
    EXPECT_EQ(Wheel::sValidations, kEngineValidate ? 2 : 0) << "each wheel once, the empty entry not";
    ObjOwner::SetObjectValidator(GetMetaClassDescription<Wheel>(), nullptr);
    owner.Validate();
    EXPECT_EQ(Wheel::sValidations, kEngineValidate ? 2 : 0);
}

} // namespace objowner_test
