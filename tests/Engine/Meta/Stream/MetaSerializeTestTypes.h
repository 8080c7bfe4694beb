// The described classes of the default serializer tests (nested members, members left out or
// written without a block, an enumeration, a class with an older layout, classes that report
// results), the fixture with a fresh registry, and the current-layout fixture made by hand.
#pragma once

#include "Meta/Reflection/MetaDefaultOperations.h"

#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Reflection/MetaEnum.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Stream/MetaSerializeTable.h"
#include "Meta/Stream/MetaStream.h"
#include "Meta/Stream/SerializedVersionInfo.h"
#include "Resources/Streams/DataStreamFactory.h"

#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace MetaSerializeTestTypes {

struct Inner {
    int32_t mA = 0;
    String mName;
    static void DescribeMeta(MetaClassBuilder<Inner>& meta) {
        meta.DefaultObjectFunctions().Member<&Inner::mA>("mA").Member<&Inner::mName>("mName");
    }
};

struct Outer {
    int32_t mCount = 0;
    String mLabel;
    Inner mInner;
    float mSkipped = 0.0f;
    Vector3 mPos;
    bool mbFlag = false;
    Symbol mId;
    String mBare;
    static void DescribeMeta(MetaClassBuilder<Outer>& meta) {
        meta.DefaultObjectFunctions()
            .Member<&Outer::mCount>("mCount")
            .Member<&Outer::mLabel>("mLabel")
            .Member<&Outer::mInner>("mInner")
            .Member<&Outer::mSkipped>("mSkipped", MetaMemberFlag_NotSerialized)
            .Member<&Outer::mPos>("mPos")
            .Member<&Outer::mbFlag>("mbFlag")
            .Member<&Outer::mId>("mId")
            .Member<&Outer::mBare>("mBare", MetaMemberFlag_NoBlock);
    }
};

struct NotSerialized {
    int32_t mValue = 5;
    static void DescribeMeta(MetaClassBuilder<NotSerialized>& meta) {
        meta.Flags(MetaFlag_NotSerialized).DefaultObjectFunctions().Member<&NotSerialized::mValue>("mValue");
    }
};

struct OnlySkipped {
    int32_t mValue = 5;
    NotSerialized mOther;
    static void DescribeMeta(MetaClassBuilder<OnlySkipped>& meta) {
        meta.DefaultObjectFunctions()
            .Member<&OnlySkipped::mValue>("mValue", MetaMemberFlag_NotSerialized)
            .Member<&OnlySkipped::mOther>("mOther");
    }
};

struct EnumLevel : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {{"eLevel_Low", 0}, {"eLevel_High", 5}};
};

// The current layout of a class whose older layouts the tests write by hand.
struct Evolving {
    int32_t mCount = 0;
    EnumLevel mLevel;
    String mName = "fresh";
    float mScale = 1.0f;
    static void DescribeMeta(MetaClassBuilder<Evolving>& meta) {
        meta.DefaultObjectFunctions()
            .Member<&Evolving::mCount>("mCount")
            .Member<&Evolving::mLevel>("mLevel")
            .Member<&Evolving::mName>("mName")
            .Member<&Evolving::mScale>("mScale");
    }
};

// A registered type whose New gives no object (its storage cannot be had).
struct NoNewValue {
    int32_t mValue = 0;
    static void* New() { return nullptr; }
    static void DescribeMeta(MetaClassBuilder<NoNewValue>& meta);
};

inline constexpr MetaObjectFunctions kNoNewFunctions{
    &NoNewValue::New,
    MetaObjectFunctionsFor<NoNewValue>::kTable.mpDelete,
    MetaObjectFunctionsFor<NoNewValue>::kTable.mpConstruct,
    MetaObjectFunctionsFor<NoNewValue>::kTable.mpCopyConstruct,
    MetaObjectFunctionsFor<NoNewValue>::kTable.mpDestroy,
    nullptr};

inline void NoNewValue::DescribeMeta(MetaClassBuilder<NoNewValue>& meta) {
    meta.ObjectFunctions(&kNoNewFunctions).Member<&NoNewValue::mValue>("mValue");
}

// Member types whose serialize and second pass report a set result and count their calls.
struct Recorded {
    static inline std::vector<std::string> sCalls;
};

template <int32_t Result>
struct Reporting {
    int32_t mValue = 0;
    static int32_t Serialize(void*, MetaClassDescription*, MetaMemberDescription* member, void*) {
        Recorded::sCalls.push_back(std::string("74 ") + member->mpName);
        return Result;
    }
    static int32_t SecondPass(void*, MetaClassDescription*, MetaMemberDescription* member, void*) {
        Recorded::sCalls.push_back(std::string("75 ") + member->mpName);
        return Result;
    }
    static void DescribeMeta(MetaClassBuilder<Reporting>& meta) {
        meta.Flags(MetaFlag_NoBlock)
            .DefaultObjectFunctions()
            .template Operation<MetaOperation_Serialize, &Serialize>()
            .template Operation<MetaOperation_SerializeSecondPass, &SecondPass>();
    }
};

struct Reporters {
    Reporting<MetaOpResult_Succeed> mFirst;
    Reporting<MetaOpResult_Failed> mSecond;
    Reporting<MetaOpResult_Succeed> mThird;
    static void DescribeMeta(MetaClassBuilder<Reporters>& meta) {
        meta.DefaultObjectFunctions()
            .Member<&Reporters::mFirst>("mFirst")
            .Member<&Reporters::mSecond>("mSecond")
            .Member<&Reporters::mThird>("mThird");
    }
};

} // namespace MetaSerializeTestTypes

ENGINE_TYPE_NAME_AS(MetaSerializeTestTypes::Inner, "SerializeTestInner");
ENGINE_TYPE_NAME_AS(MetaSerializeTestTypes::Outer, "SerializeTestOuter");
ENGINE_TYPE_NAME_AS(MetaSerializeTestTypes::NotSerialized, "SerializeTestNotSerialized");
ENGINE_TYPE_NAME_AS(MetaSerializeTestTypes::OnlySkipped, "SerializeTestOnlySkipped");
ENGINE_TYPE_NAME_AS(MetaSerializeTestTypes::EnumLevel, "EnumSerializeTestLevel");
ENGINE_TYPE_NAME_AS(MetaSerializeTestTypes::Evolving, "SerializeTestEvolving");
ENGINE_TYPE_NAME_AS(MetaSerializeTestTypes::NoNewValue, "SerializeTestNoNewValue");
ENGINE_TYPE_NAME_AS(MetaSerializeTestTypes::Reporting<1>, "SerializeTestReportingSucceed");
ENGINE_TYPE_NAME_AS(MetaSerializeTestTypes::Reporting<3>, "SerializeTestReportingFailed");
ENGINE_TYPE_NAME_AS(MetaSerializeTestTypes::Reporters, "SerializeTestReporters");

namespace meta_serialize_test {

using namespace MetaSerializeTestTypes;
using namespace MetaSerializeTestSupport;

class MetaSerializeTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        MetaClassDescription::ShutdownRegistry();
        SerializedVersionInfo::ShutdownDatabase();
        Recorded::sCalls.clear();
    }
};

// --- Current layout -------------------------------------------------------------------------

inline Outer MakeOuter() {
    Outer outer;
    outer.mCount = 7;
    outer.mLabel = "hi";
    outer.mInner.mA = -2;
    outer.mInner.mName = "in";
    outer.mSkipped = 9.0f;
    outer.mPos = Vector3(1.0f, 2.0f, 3.0f);
    outer.mbFlag = true;
    outer.mId = Symbol("tag");
    outer.mBare = "xy";
    return outer;
}

// The file of MakeOuter(), made by hand from the layout.
inline ByteVector OuterFixture() {
    ByteVector section1;
    PutU32(section1, 7); // mCount: an int32, no block
    ByteVector label;
    PutString(label, "hi");
    PutBlock(section1, label); // mLabel: a String inside a block
    ByteVector inner;
    PutU32(inner, static_cast<uint32_t>(-2));
    ByteVector innerName;
    PutString(innerName, "in");
    PutBlock(inner, innerName);
    PutBlock(section1, inner); // mInner: a class inside a block, its String in one of its own
    // mSkipped is not serialized.
    PutFloat(section1, 1.0f); // mPos: three floats, no block
    PutFloat(section1, 2.0f);
    PutFloat(section1, 3.0f);
    section1.push_back('1');                  // mbFlag
    PutU64(section1, Symbol("tag").GetCRC()); // mId: the hash here, its text entry in section 2
    PutString(section1, "xy");                // mBare: member flag 0x2, no block
    ByteVector section2;
    PutU32(section2, 0);
    // The class table lists each class once, in the order the stream met it.
    return MakeFile({Current(GetMetaClassDescription<Outer>()), Current(GetMetaClassDescription<Inner>()),
                     Current(GetMetaClassDescription<Symbol>())},
                    section1, section2);
}

} // namespace meta_serialize_test
