// Language records at run time: choosing a text, naming the animation and the voice, the
// length of a line, and opening a "lang" resource, which hands out the database's record.
#include "GameEngine/Localization/LanguageRes.h"
#include "Engine/GameEngine/Localization/LanguageFileFixtures.h"
#include "GameEngine/Localization/LanguageDB.h"

#include <gtest/gtest.h>

namespace language_res_test {

using localization_test::LocalizationFixture;

LocalizeInfo Tag(uint32_t word) {
    LocalizeInfo info;
    info.mFlags.mFlags = word;
    return info;
}

LanguageResLocal Local(const char* text, uint32_t tag) {
    LanguageResLocal local;
    local.mPrefix = "P";
    local.mText = text;
    local.mLocalInfo = Tag(tag);
    return local;
}

bool ParseLineLength(const String& command, const String&, float& length) {
    const uint64_t at = command.Find("linelength=");
    length = at != String::npos ? std::strtof(command.c_str() + at + 11, nullptr) : 0.0f;
    return true;
}

class LanguageResTest : public LocalizationFixture {};

TEST_F(LanguageResTest, TheTextOfALanguage) {
    LanguageRes record;
    EXPECT_EQ(record.FindBestLocal(Tag(1)), nullptr);
    EXPECT_EQ(record.GetLocalText(Tag(1), false), "");
    record.mLocalData.Push(Local("plain", 0x001));
    record.mLocalData.Push(Local("plain twin", 0x001));
    record.mLocalData.Push(Local("censored", 0x101));
    record.mLocalData.Push(Local("german", 0x002));
    struct Case {
        uint32_t mWanted;
        bool mExact;
        const char* mText;
    };
    const Case cases[] = {
        {0x001, false, "plain"},                             // equal scores: the first
        {0x101, false, "censored"},                          // a shared flag wins
        {0x002, false, "german"},   {0x003, false, "plain"}, // nothing matches: all score 0, the first
        {0x101, true, "censored"},  {0x301, true, ""},       // exact: no such tag
    };
    for (const Case& c : cases) {
        EXPECT_EQ(record.GetLocalText(Tag(c.mWanted), c.mExact), c.mText) << std::hex << c.mWanted;
    }
    EXPECT_EQ(record.FindOrAddLocal(Tag(0x004), false), nullptr);
    LanguageResLocal* added = record.FindOrAddLocal(Tag(0x004), true);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->mLocalInfo, Tag(0x004));
    EXPECT_EQ(record.mLocalData.GetSize(), 5);

    // A single resolved text answers every language.
    record.mFlags.mFlags = LanguageRes::eSingleLocal;
    record.mResolvedLocalData = Local("resolved", 0x001);
    EXPECT_EQ(record.GetLocalText(Tag(0x002), false), "resolved");
    EXPECT_EQ(record.GetLocalText(Tag(0x002), true), "");
    EXPECT_EQ(record.GetLocalText(Tag(0x001), true), "resolved");
}

TEST_F(LanguageResTest, AnimationAndVoiceAreNamedByIdOrAlias) {
    struct Case {
        uint32_t mID;
        uint32_t mAlias;
        uint32_t mFlags;
        const char* mAnimation; // null: no animation
        const char* mVoice;
    };
    const Case cases[] = {
        {12, 0, 0, "12.anm", "12.wav"},
        {12, 34, 0, "34.anm", "34.wav"},
        {12, 12, 0, "12.anm", "12.wav"},
        {12, 0, LanguageRes::eNoAnim, nullptr, "12.wav"},
    };
    for (const Case& c : cases) {
        LanguageRes record;
        record.mID = c.mID;
        record.mIDAlias = c.mAlias;
        record.mFlags.mFlags = c.mFlags;
        Handle<Animation> animation = record.GetAnimation();
        if (c.mAnimation == nullptr) {
            EXPECT_TRUE(animation.IsEmpty());
        } else {
            ASSERT_FALSE(animation.IsEmpty());
            EXPECT_EQ(*animation.GetObjectName(), Symbol(c.mAnimation));
        }
        EXPECT_EQ(*record.GetVoiceData(false).GetObjectName(), Symbol(c.mVoice));
        // Loading a voice that is not there gives the (empty) named handle.
        EXPECT_TRUE(record.GetVoiceData(true).IsEmpty());
    }
    LanguageRes named;
    named.mhAnimation = Handle<Animation>("wave.anm");
    named.mFlags.mFlags = LanguageRes::eNoAnim;
    EXPECT_TRUE(named.GetAnimation().IsEmpty());
}

// The records by id in a map keyed by unsigned int: a copy holds each handle with one more
// reference and the texts with the source's capacity; a null value sets a default record.
TEST_F(LanguageResTest, RecordMapsCopyHandlesAndDefaultANullValue) {
    Map<uint32_t, LanguageRes> records;
    LanguageRes& record = records[7];
    record.mID = 7;
    record.mhAnimation = Handle<Animation>("wave.anm");
    record.mLocalData.Push(Local("plain", 0x001));
    HandleObjectInfo* info = record.mhAnimation.GetHandleObjectInfo();
    ASSERT_NE(info, nullptr);
    const int32_t references = info->GetRefCount();
    {
        Map<uint32_t, LanguageRes> copy(records);
        EXPECT_EQ(info->GetRefCount(), references + 1);
        EXPECT_EQ(copy[7].mLocalData.GetCapacity(), record.mLocalData.GetCapacity());
        EXPECT_EQ(copy[7].mID, 7u);
    }
    EXPECT_EQ(info->GetRefCount(), references);
    const uint32_t key = 7;
    ASSERT_TRUE(records.SetElement(0, &key, nullptr, nullptr));
    EXPECT_EQ(records[7].mID, 0u);
    EXPECT_TRUE(records[7].mhAnimation.IsEmpty());
    EXPECT_EQ(records[7].mLocalData.GetSize(), 0);
    EXPECT_EQ(info->GetRefCount(), references - 1) << "the old record's handle is released";
}

TEST_F(LanguageResTest, LengthOfALine) {
    LocalizationHooks::Get().mpParseParameterCommand = &ParseLineLength;
    LanguageRes record;
    record.mID = 5;
    record.mLocalData.Push(Local("{linelength=2.5} {linelength=7}", 0x001));
    EXPECT_NEAR(record.GetLength(Tag(1), true), 31 * 0.075f, 1e-5f); // voiced: the text estimate
    record.mFlags.mFlags = LanguageRes::eIsSilent;
    EXPECT_FLOAT_EQ(record.GetLength(Tag(1), true), 2.5f);
    EXPECT_FLOAT_EQ(record.mLengthOverride, 2.5f);

    LanguageRes text;
    text.mID = 6;
    text.mLocalData.Push(Local("Hello", 0x001));
    EXPECT_FLOAT_EQ(text.GetLength(Tag(1), false), 1.0f);
    text.mLocalData[0].mText = "0123456789012345678901234567890123456789";
    EXPECT_FLOAT_EQ(text.GetLength(Tag(1), false), 3.0f);
    EXPECT_FLOAT_EQ(text.GetTextLengthEstimate(Tag(1)), 3.0f);
}

TEST_F(LanguageResTest, OpeningALineHandsOutTheDatabaseRecord) {
    auto database = std::make_unique<LanguageDB>();
    LanguageRes& record = database->EditResources()[static_cast<ULong32>(77)];
    record.mID = 77;
    record.mResName = Symbol("hello.lang");
    database->AddToLiveList();

    Handle<LanguageRes> handle("hello.lang");
    EXPECT_EQ(handle.GetObject(), &record);
    EXPECT_EQ(record.GetCacheEntry(), handle.GetHandleObjectInfo());
    EXPECT_NE(handle.GetHandleObjectInfo()->GetFlags() & HandleObjectInfo::eNonPurgable, 0u);
    // A copy of the record does not take the entry.
    LanguageRes copy(record);
    EXPECT_EQ(copy.GetCacheEntry(), nullptr);
    EXPECT_EQ(copy.mResName, record.mResName);

    // The database goes: the entry is detached, not left pointing at freed memory.
    database.reset();
    EXPECT_EQ(handle.GetHandleObjectInfo()->GetObjectPointer(), nullptr);
    EXPECT_EQ(handle.GetHandleObjectInfo()->GetFlags() & HandleObjectInfo::eNonPurgable, 0u);
}

} // namespace language_res_test
