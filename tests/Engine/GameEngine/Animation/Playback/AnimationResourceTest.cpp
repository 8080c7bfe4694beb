// The "anm" reader over hand-made files of versions 0, 2, 3, 4 and 5, the packed single-value
// forms, damaged files, and the lossless writer: every form read writes back byte for byte, and an
// animation made in memory is written with its values and reads back with them.
#include "GameEngine/Animation/Playback/Animation.h"

#include "Animation/Compressed/CompressedKeys.h"
#include "Animation/KeyframedValue.h"
#include "Animation/SingleVector3Value.h"
#include "Core/Diagnostics/LoadRefusal.h"
#include "Engine/GameEngine/Animation/Skeleton/CompressedSkeletonPose2TestSupport.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "GameEngine/Animation/AnimationFuzzCheck.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Animation/Playback/SingleValueForms.h"
#include "GameEngine/Animation/Skeleton/CompressedSkeletonPoseKeys2.h"
#include "Meta/Reflection/ComputedValue.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace animation_resource_test {

using namespace MetaSerializeTestSupport;

// The mixing-mode bit these tests count on. A flag word that names no mode comes back from a read
// with this bit added, so a test that compares words starts from one with a mode in it or expects
// the bit on top.
constexpr uint32_t kMix1 = AnimationValueInterfaceBase::eValueFlag_MixMode1;

// Value names, and from version 1 on class names too, go into the files as this 64-bit hash.
uint64_t Hash(const char* text) {
    return Symbol(text).GetCRC();
}

// Low byte first, as the format stores its words: 0x0102 goes in as 02 01.
void PutU16(ByteVector& bytes, uint16_t value) {
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

// The members before the value block: mVersion, mFlags, mName, mLength, mAdditiveMask and
// mToolProps (one byte, "0").
ByteVector Members(int32_t version, float length) {
    // The result is 25 bytes: 4 + 4 + 8 + 4 + 4 + 1. The values are not among them, because File
    // appends their block after mToolProps even though the class description lists mValues before
    // it.
    ByteVector bytes;
    PutU32(bytes, static_cast<uint32_t>(version)); // mVersion
    PutU32(bytes, 0);                              // mFlags
    PutU64(bytes, Hash("walk"));                   // mName
    PutFloat(bytes, length);                       // mLength
    PutFloat(bytes, 0.0f);                         // mAdditiveMask
    bytes.push_back(0x30);                         // mToolProps: false
    return bytes;
}

// The classes named in the file's header. The value classes are not listed here; the value block
// names them itself in its type records, and the files still read.
std::vector<ClassEntry> Classes() {
    return {Current(GetMetaClassDescription<Animation>()), Current(GetMetaClassDescription<Flags>()),
            Current(GetMetaClassDescription<ToolProps>())};
}

// Two values: a SingleVector3Value in escape form (1, 2, 3) named "pos" and a
// SingleQuaternionValue (identity word 0) named "rot".
ByteVector ValueBlock(int32_t version, uint32_t vectorFlags, uint32_t rotationFlags) {
    // In version 4 the finished block is 86 bytes. Counted from its start: length at 0, N at 4, D
    // at 8, T at 12, the two type records at 16 and 28, the vector at 40, the rotation at 56, the
    // flag words at 60, the names word at 68 and the names at 70. The damage tests patch by these
    // offsets, so a change of layout here has to be carried over to them.
    ByteVector content;
    PutU32(content, 2); // N
    ByteVector vectorData;
    PutU32(vectorData, 0xFFFFFFFFu); // escape
    PutFloat(vectorData, 1.0f);
    PutFloat(vectorData, 2.0f);
    PutFloat(vectorData, 3.0f);
    ByteVector rotationData;
    PutU32(rotationData, 0); // q = 0: the identity
    // From version 4 on the type records stand together and the data of the values follows in the
    // same order. In the older form each record is followed directly by the data of its own
    // values, and there is no key data size.
    if (version >= 4) {
        PutU32(content, 0); // D: no key data
        PutU32(content, 2); // T
        PutU64(content, Hash("SingleVector3Value"));
        PutU16(content, 1); // C
        PutU16(content, 0); // P
        PutU64(content, Hash("SingleQuaternionValue"));
        PutU16(content, 1);
        PutU16(content, 0);
        content.insert(content.end(), vectorData.begin(), vectorData.end());
        content.insert(content.end(), rotationData.begin(), rotationData.end());
    } else {
        PutU32(content, 2); // T
        for (int type = 0; type < 2; ++type) {
            const char* name = type == 0 ? "SingleVector3Value" : "SingleQuaternionValue";
            // A version of -1 or 1 takes the hash branch, since 0 alone spells the class name out
            // as a string.
            if (version == 0) {
                PutString(content, name);
            } else {
                PutU64(content, Hash(name));
            }
            PutU32(content, 1); // C
            const ByteVector& data = type == 0 ? vectorData : rotationData;
            content.insert(content.end(), data.begin(), data.end());
        }
    }
    // One word per value in value order, not per type record. The word at index 0 belongs to the
    // vector, which the tests find as mValues[0].
    if (version >= 3) {
        PutU32(content, vectorFlags);
        PutU32(content, rotationFlags);
    }
    if (version >= 2) {
        PutU16(content, 0); // names follow
        PutU64(content, Hash("pos"));
        PutU64(content, Hash("rot"));
    }
    ByteVector bytes;
    // The length word put in front counts its own four bytes, so 82 bytes of content give a block
    // that says 86.
    PutBlock(bytes, content);
    return bytes;
}

ByteVector File(int32_t version, const ByteVector& block, float length = 2.0f) {
    ByteVector section = Members(version, length);
    section.insert(section.end(), block.begin(), block.end());
    return MakeFile(Classes(), section);
}

class AnimationResourceTest : public ::testing::Test {
protected:
    // The packed forms have to be installed before a value is read. The plain tests at the end of
    // the file run without this fixture, so the one that reads a value makes the call itself.
    void SetUp() override { SingleValueForms::InstallSingleValueForms(); }
};

TEST_F(AnimationResourceTest, HandMadeFilesOfEveryVersionRead) {
    // Each version gets the same two flag words, but ValueBlock writes them from version 3 on and
    // the names from version 2 on. The checks further down are gated by the same numbers.
    for (int32_t version : {0, 2, 3, 4, 5}) {
        Animation animation;
        const ReadResult read =
            Read(File(version, ValueBlock(version, 0x05000000u | kMix1, 0x04000000u | 0x100000u)), &animation,
                 GetMetaClassDescription<Animation>());
        ASSERT_EQ(read.mResult, MetaOpResult_Succeed) << version;
        EXPECT_TRUE(read.mbConsumedSection) << version;
        EXPECT_EQ(animation.mVersion, version);
        EXPECT_EQ(animation.mName, Symbol("walk"));
        EXPECT_FLOAT_EQ(animation.mLength, 2.0f);
        ASSERT_EQ(animation.mValues.GetSize(), 2) << version;
        auto* position = dynamic_cast<SingleVector3Value*>(animation.mValues[0].Get());
        auto* rotation = dynamic_cast<SingleQuaternionValue*>(animation.mValues[1].Get());
        ASSERT_NE(position, nullptr);
        ASSERT_NE(rotation, nullptr);
        EXPECT_FLOAT_EQ(position->mValue.x, 1.0f);
        EXPECT_FLOAT_EQ(position->mValue.z, 3.0f);
        // Nothing but a zero word was stored, so w = 1 shows that word 0 unpacks to the identity
        // and not to four zeros.
        EXPECT_FLOAT_EQ(rotation->mValue.w, 1.0f);
        // From version 4 on the values lie in storage the animation holds as one block; below that
        // they do not.
        EXPECT_EQ(animation.IsInValueBlock(position), version >= 4);
        if (version >= 3) {
            EXPECT_EQ(position->mFlags, 0x05000000u | kMix1);
            EXPECT_EQ(rotation->mFlags, 0x04000000u | 0x100000u);
        }
        if (version >= 2) {
            EXPECT_EQ(position->mName, Symbol("pos"));
            // A null class, a kind of 0 and flags of 0 put no condition on the search: this finds
            // a value of kind 4 by its name alone. The kind is the top byte of the flag word, so
            // asking for kind 4 misses "pos", whose word begins with 05, and asking for Quaternion
            // misses it because it holds a vector.
            EXPECT_EQ(animation.FindValue(Symbol("rot"), nullptr, 0, 0), rotation);
            if (version >= 3) {
                EXPECT_EQ(animation.FindValue(Symbol("pos"), nullptr, 5, kMix1), position);
                EXPECT_EQ(animation.FindValue(Symbol("pos"), nullptr, 4, 0), nullptr);
            }
            EXPECT_EQ(animation.FindValue(Symbol("pos"), GetMetaClassDescription<Quaternion>(), 0, 0),
                      nullptr);
        }
    }
}

// A skeleton animation's compressed pose keys are made from their class like any other value
// and read from the file's key data.
TEST_F(AnimationResourceTest, CompressedSkeletonPoseValuesReadFromTheKeyData) {
    // The result is dropped. The call is made for its effect, so that the class is known when the
    // reader looks up its hash.
    GetMetaClassDescription<CompressedSkeletonPoseKeys2>();
    const cspk2_test::Bytes pose = cspk2_test::Encode({"a", "b"}, {});
    const uint32_t size = static_cast<uint32_t>(pose.size());
    ByteVector content;
    PutU32(content, 1);                  // N
    // D is rounded up to a multiple of 32, while the size word in front of the keys stays exact. A
    // pose of 40 bytes would give (40 + 31) & ~31 = 64, and one of 64 bytes stays 64.
    PutU32(content, (size + 31) & ~31u); // D
    PutU32(content, 1);                  // T
    PutU64(content, Hash("CompressedSkeletonPoseKeys2"));
    PutU16(content, 1); // C
    PutU16(content, 0); // P
    PutU32(content, size);
    content.insert(content.end(), pose.begin(), pose.end());
    PutU32(content, 0); // flags
    PutU16(content, 0); // names follow
    PutU64(content, Hash("pose"));
    ByteVector block;
    PutBlock(block, content);

    Animation animation;
    // Opened before the read so that a reason recorded during it can be printed if the assertion
    // below fails.
    LoadRefusalScope refusal;
    const ReadResult read = Read(File(4, block), &animation, GetMetaClassDescription<Animation>());
    ASSERT_EQ(read.mResult, MetaOpResult_Succeed) << refusal.GetReason();
    ASSERT_EQ(animation.mValues.GetSize(), 1);
    auto* value = dynamic_cast<CompressedSkeletonPoseKeys2*>(animation.mValues[0].Get());
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->GetDataSize(), size);
    EXPECT_EQ(value->mName, Symbol("pose"));
}

TEST_F(AnimationResourceTest, FlagWordsGainAModeAndLoseOwnership) {
    Animation animation;
    // Who owns a value is a matter of the running program, so these two bits must not come in from
    // a file: a borrowed bit would keep Clear from destroying a value that the reader made.
    const uint32_t owned =
        AnimationValueInterfaceBase::eValueFlag_Owned | AnimationValueInterfaceBase::eValueFlag_Borrowed;
    const ReadResult read = Read(File(4, ValueBlock(4, 0x10000u | owned, kMix1)), &animation,
                                 GetMetaClassDescription<Animation>());
    ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(animation.mValues[0]->mFlags, 0x10000u | kMix1); // mode 1 added, ownership cleared
    EXPECT_EQ(read.mStreamFlags & 1u, 1u);
    // This word already had a mode and no ownership bits, so it comes through as it was written.
    EXPECT_EQ(animation.mValues[1]->mFlags, kMix1);
}

TEST_F(AnimationResourceTest, DamagedFilesFailCleanly) {
    struct Case {
        const char* mName;
        ByteVector mBlock;
    };
    // Takes the block by value, so each case damages its own copy and the good block stays whole
    // for the next one.
    auto patched = [](ByteVector block, size_t at, uint32_t word) {
        for (int i = 0; i < 4; ++i) {
            block[at + i] = static_cast<uint8_t>(word >> (8 * i));
        }
        return block;
    };
    const ByteVector good = ValueBlock(4, kMix1, kMix1);
    ByteVector unknownClass = good;
    {
        const uint64_t hash = Hash("NoSuchValueClass");
        for (int i = 0; i < 8; ++i) {
            // The class hash of the first type record starts at 16, after the length, N, D and T
            // words of four bytes each.
            unknownClass[16 + i] = static_cast<uint8_t>(hash >> (8 * i));
        }
    }
    ByteVector notAValue = good;
    {
        const uint64_t hash = Hash("Animation"); // registered, but not an animated value
        for (int i = 0; i < 8; ++i) {
            notAValue[16 + i] = static_cast<uint8_t>(hash >> (8 * i));
        }
    }
    // Forty bytes end exactly behind the second type record. With the length word set to 40 as
    // well, the block agrees with itself and both records are whole, so the read has to notice
    // that the data of the values is not there.
    ByteVector truncated(good.begin(), good.begin() + 40);
    truncated[0] = 40;
    const Case cases[] = {
        {"negative count", patched(good, 4, 0xFFFFFFFFu)},
        {"count beyond the bytes", patched(good, 4, 0x7FFFFFFFu)},
        {"counts miss N", patched(good, 4, 3)},
        {"key data beyond the bytes", patched(good, 8, 0x10000000u)},
        {"type count beyond the bytes", patched(good, 12, 0x01000000u)},
        {"unregistered class", unknownClass},
        {"class that is not a value", notAValue},
        {"truncated", truncated},
    };
    for (const Case& c : cases) {
        Animation animation;
        // A new animation for each case, so values left over from one refused file cannot affect
        // the next.
        const ReadResult read = Read(File(4, c.mBlock), &animation, GetMetaClassDescription<Animation>());
        EXPECT_NE(read.mResult, MetaOpResult_Succeed) << c.mName;
        animation.Clear(); // whatever was read is destroyable
    }
    // Version 2 with an unregistered class fails too.
    ByteVector old = ValueBlock(2, 0, 0);
    const uint64_t hash = Hash("NoSuchValueClass");
    for (int i = 0; i < 8; ++i) {
        // Version 2 has no D word, so its first class hash starts at 12 and not at 16.
        old[12 + i] = static_cast<uint8_t>(hash >> (8 * i));
    }
    Animation animation;
    EXPECT_NE(Read(File(2, old), &animation, GetMetaClassDescription<Animation>()).mResult,
              MetaOpResult_Succeed);
}

// Each refusal records its reason for the load in progress, which names it with the file.
TEST_F(AnimationResourceTest, ARefusedFileSaysWhy) {
    // The byte count is a parameter because the cases patch both 4-byte counts and 8-byte class
    // hashes.
    auto patched = [](ByteVector block, size_t at, uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            block[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
        }
        return block;
    };
    const ByteVector good = ValueBlock(4, kMix1, kMix1);
    const uint64_t unknown = Hash("NoSuchValueClass");
    struct Case {
        int32_t mVersion;
        ByteVector mBlock;
        std::string mReason;
    };
    // The numbers in the reasons are the patched words in decimal: 0xFFFFFFFF is read as the
    // signed count -1, 0x7FFFFFFF is 2147483647 and 0x10000000 is 268435456. The class is reported
    // by its hash, since the file holds no readable name for it.
    const Case cases[] = {
        {4, patched(good, 4, 0xFFFFFFFFu, 4),
         "a count of -1 animated values, negative or more than the bytes left hold"},
        {4, patched(good, 4, 0x7FFFFFFFu, 4),
         "a count of 2147483647 animated values, negative or more than the bytes left hold"},
        {4, patched(good, 4, 3, 4), "the value classes hold 2 values, not the 3 stated"},
        {4, patched(good, 8, 0x10000000u, 4),
         "268435456 bytes of key data and 2 value classes, more than the bytes left hold"},
        {4, patched(good, 16, unknown, 8),
         "values of the class " + std::to_string(unknown) + ", which is no animated value class"},
        {2, patched(ValueBlock(2, 0, 0), 12, unknown, 8),
         "a value class unknown, or holding more than the 2 values stated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mReason);
        Animation animation;
        // One scope for each case, opened before the read, so the text compared below belongs to
        // this file and not to an earlier one.
        LoadRefusalScope refusal;
        EXPECT_NE(Read(File(c.mVersion, c.mBlock), &animation, GetMetaClassDescription<Animation>()).mResult,
                  MetaOpResult_Succeed);
        // The whole text is compared, so rewording a reason in the reader means changing the table
        // above too.
        EXPECT_EQ(std::string(refusal.GetReason()), c.mReason);
        animation.Clear();
    }
}

// Every form the reader takes writes back byte for byte: the hand-made files of each version
// (version 1 too: class names as symbols, no flag words, no names),
// a version 4 file whose load parameter is not 0 and whose values of one class sit in two type
// records, and a version 2 file without names.
TEST_F(AnimationResourceTest, HandMadeFilesWriteBackByteForByte) {
    struct Case {
        const char* mName;
        int32_t mVersion;
        ByteVector mBlock;
    };
    std::vector<Case> cases;
    // Numbers outside 0-5 read as the nearest form (below 4: names as symbols, no flag words, no
    // names; above: the version 4 form) and write back in their own number.
    for (int32_t version : {-1, 0, 1, 2, 3, 4, 5, 6}) {
        cases.push_back(
            {"plain", version, ValueBlock(version, 0x05000000u | kMix1, 0x04000000u | 0x100000u)});
    }
    {
        // Record 1's parameter (after the block length, N, D, T and the class) becomes 7.
        ByteVector block = ValueBlock(4, kMix1, kMix1);
        // The sum is 26: the class hash takes bytes 16 to 23, the count C 24 and 25, and the
        // parameter P starts here. Its high byte stays 0.
        block[4 + 12 + 8 + 2] = 7;
        cases.push_back({"a load parameter", 4, block});
    }
    {
        // Two vectors in two records of one class.
        ByteVector content;
        PutU32(content, 2); // N
        PutU32(content, 0); // D
        PutU32(content, 2); // T
        for (int record = 0; record < 2; ++record) {
            PutU64(content, Hash("SingleVector3Value"));
            PutU16(content, 1);
            // The two records differ in their parameter, 0 and 1. A writer that merged records of
            // one class would lose that and give other bytes back.
            PutU16(content, static_cast<uint16_t>(record));
        }
        for (float x : {1.0f, 4.0f}) {
            PutU32(content, 0xFFFFFFFFu);
            PutFloat(content, x);
            PutFloat(content, 0.0f);
            PutFloat(content, 0.0f);
        }
        PutU32(content, kMix1);
        PutU32(content, kMix1);
        PutU16(content, 0);
        PutU64(content, Hash("a"));
        PutU64(content, Hash("b"));
        ByteVector block;
        PutBlock(block, content);
        cases.push_back({"one class in two records", 5, block});
    }
    {
        // The block is 74 bytes long. Taking off the names word and two names (2 + 8 + 8) leaves
        // 56, and the new word makes it 58.
        ByteVector block = ValueBlock(2, 0, 0);
        // The names form word 1 (no names follow) replaces the word and both names.
        block.resize(block.size() - 18);
        PutU16(block, 1);
        // The length word must follow the new size. Patching its lowest byte is enough because 58
        // fits in it and the other three are already 0.
        block[0] = static_cast<uint8_t>(block.size());
        cases.push_back({"no names", 2, block});
    }
    {
        // Version 0 with a type record holding no values between the two that hold one each.
        ByteVector content;
        PutU32(content, 2); // N
        PutU32(content, 3); // T
        PutString(content, "SingleVector3Value");
        PutU32(content, 1);
        PutU32(content, 0xFFFFFFFFu);
        PutFloat(content, 1.0f);
        PutFloat(content, 2.0f);
        PutFloat(content, 3.0f);
        PutString(content, "SingleQuaternionValue");
        // The counts still add up to N: 1 + 0 + 1 = 2. The empty record has to survive the
        // reading, or the written file would be shorter than the one read.
        PutU32(content, 0);
        PutString(content, "SingleQuaternionValue");
        PutU32(content, 1);
        PutU32(content, 0);
        ByteVector block;
        PutBlock(block, content);
        cases.push_back({"an empty type record", 0, block});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mName) + " version " + std::to_string(c.mVersion));
        const ByteVector file = File(c.mVersion, c.mBlock);
        Animation animation;
        ASSERT_EQ(Read(file, &animation, GetMetaClassDescription<Animation>()).mResult, MetaOpResult_Succeed);
        // Each form above states two values, so one check on the count serves all the cases.
        ASSERT_EQ(animation.mValues.GetSize(), 2);
        const WriteResult written = Write(&animation, GetMetaClassDescription<Animation>());
        ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
        // The comparison covers the data section; the class lists in the headers of the two files
        // take no part in it.
        EXPECT_EQ(Section1(written.mFile), Section1(file)) << Hex(Section1(written.mFile));
        EXPECT_EQ(animation.mVersion, c.mVersion);
    }
}

// An animation made in memory is written in version 5 with its values and reads back with them; an
// empty one reads back with its members and no values.
TEST_F(AnimationResourceTest, AWrittenAnimationReadsBackWithItsMembersAndValues) {
    for (const bool withValues : {true, false}) {
        Animation animation;
        animation.mName = Symbol("idle");
        animation.mLength = 3.5f;
        if (withValues) {
            // From AddValue on the animation answers for this value, which does not carry the
            // borrowed flag, and destroys it when cleared.
            auto* position = new SingleVector3Value(Vector3(1.0f, 0.0f, 0.0f));
            position->mName = Symbol("pos");
            position->mFlags = 0x04000000u; // no mixing mode: written with mode 1, as read back
            animation.AddValue(position);
            auto* curve = new KeyframedValue<float>();
            curve->mName = Symbol("fade");
            curve->mFlags = kMix1;
            curve->AddKey(0.0f, 1.0f, eTangentKnot);
            curve->AddKey(2.0f, 0.0f, eTangentKnot);
            animation.AddValue(curve);
        }
        const WriteResult written = Write(&animation, GetMetaClassDescription<Animation>());
        ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
        EXPECT_EQ(animation.mVersion, 5);
        Animation back;
        const ReadResult read = Read(written.mFile, &back, GetMetaClassDescription<Animation>());
        ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
        EXPECT_TRUE(read.mbConsumedSection);
        EXPECT_EQ(back.mName, Symbol("idle"));
        EXPECT_FLOAT_EQ(back.mLength, 3.5f);
        if (!withValues) {
            EXPECT_EQ(back.mValues.GetSize(), 0);
            continue;
        }
        ASSERT_EQ(back.mValues.GetSize(), 2);
        auto* position = dynamic_cast<SingleVector3Value*>(back.mValues[0].Get());
        // Two values of different classes come back at the indexes they were added at, which is
        // what these casts rely on.
        auto* curve = dynamic_cast<KeyframedValue<float>*>(back.mValues[1].Get());
        ASSERT_NE(position, nullptr);
        ASSERT_NE(curve, nullptr);
        EXPECT_EQ(position->mValue, Vector3(1.0f, 0.0f, 0.0f));
        EXPECT_EQ(position->mName, Symbol("pos"));
        EXPECT_EQ(position->mFlags, 0x04000000u | kMix1);
        EXPECT_EQ(curve->mName, Symbol("fade"));
        EXPECT_EQ(curve->mFlags, kMix1);
        ASSERT_EQ(curve->GetNumKeys(), 2);
        EXPECT_EQ(curve->mSamples[1].mTime, 2.0f);
        // Written again, the file is the same.
        EXPECT_EQ(Write(&back, GetMetaClassDescription<Animation>()).mFile, written.mFile);
    }
}

// A value that takes its keys from shared key data has no writer: the write fails before anything
// is written and the animation keeps its values.
TEST_F(AnimationResourceTest, AValueWithoutAWriterFailsTheWrite) {
    Animation animation;
    animation.mName = Symbol("keys");
    // The value that can be written comes first on purpose for the check: a writer that put out
    // values as it met them would have moved the stream before it reached the second one.
    animation.AddValue(new SingleVector3Value(Vector3(1.0f, 2.0f, 3.0f)));
    animation.AddValue(new CompressedKeys<float>());
    Ptr<DataStream> memory = CreateMemoryStream(Symbol("AnimationWriteTest"), nullptr);
    MetaStream stream;
    const bool compress = false;
    ASSERT_TRUE(stream.Attach(memory, MetaStream::eMetaStream_Write, &compress));
    // Taken after Attach, so what the stream does on being opened is not counted as output of the
    // failed write.
    const uint64_t before = stream.GetPos();
    EXPECT_NE(Meta::PerformOperation(&animation, GetMetaClassDescription<Animation>(), nullptr,
                                     MetaOperation_Serialize, &stream),
              MetaOpResult_Succeed);
    EXPECT_EQ(stream.GetPos(), before);
    stream.Close();
    EXPECT_EQ(animation.mValues.GetSize(), 2);
    EXPECT_EQ(animation.mName, Symbol("keys"));
}

TEST_F(AnimationResourceTest, ClearSparesBorrowedValuesAndRemoveValueDestroysOne) {
    // This value lives on the stack, so deleting it would be an error. It is declared before the
    // animation and therefore outlives it.
    SingleVector3Value borrowed;
    borrowed.mFlags |= AnimationValueInterfaceBase::eValueFlag_Borrowed;
    Animation animation;
    animation.AddValue(&borrowed);
    auto* owned = new SingleVector3Value();
    animation.AddValue(owned);
    animation.AddValue(new SingleQuaternionValue());
    // The value is destroyed here and the pointer must not be used again. The two left are the
    // borrowed vector and the quaternion.
    animation.RemoveValue(owned);
    EXPECT_EQ(animation.mValues.GetSize(), 2);
    animation.Clear();
    EXPECT_EQ(animation.mValues.GetSize(), 0);
    EXPECT_NE(borrowed.mFlags & AnimationValueInterfaceBase::eValueFlag_Borrowed, 0u); // still alive
}

TEST_F(AnimationResourceTest, TheDescriptionListsTheValuesAndChecksumsThem) {
    // The table is compared in order, and the null check after the loop catches a member added at
    // the end. mValues is listed but not serialized as a member, because the values go through the
    // block that the animation reads and writes itself.
    const struct {
        const char* mpName;
        uint32_t mFlags;
    } expected[] = {{"mVersion", 0},       {"mFlags", 0},        {"mName", 0},
                    {"mLength", 0},        {"mAdditiveMask", 0}, {"mValues", MetaMemberFlag_NotSerialized},
                    {"mToolProps", 0x2020}};
    const MetaMemberDescription* member = GetMetaClassDescription<Animation>()->mpFirstMember;
    for (const auto& row : expected) {
        ASSERT_NE(member, nullptr);
        EXPECT_STREQ(member->mpName, row.mpName);
        EXPECT_EQ(member->mFlags, row.mFlags) << row.mpName;
        member = member->mpNext;
    }
    EXPECT_EQ(member, nullptr);
    // Five steps from the first member lead to the sixth, mValues, so this line depends on the
    // order in the table above.
    EXPECT_EQ(GetMetaClassDescription<Animation>()
                  ->mpFirstMember->mpNext->mpNext->mpNext->mpNext->mpNext->mpMemberType,
              (GetMetaClassDescription<DCArray<Ptr<AnimationValueInterfaceBase>>>()));

    // The object state covers the values, each through its own class.
    auto state = [](Animation& animation) {
        // Each call starts from 0, so two results can be compared without one running on from the
        // other.
        MetaObjectStateChecksum crc = 0;
        EXPECT_EQ(Meta::PerformOperation(&animation, GetMetaClassDescription<Animation>(), nullptr,
                                         MetaOperation_ObjectState, &crc),
                  MetaOpResult_Succeed);
        return crc;
    };
    Animation a;
    Animation b;
    a.AddValue(new SingleVector3Value(Vector3(1.0f, 0.0f, 0.0f)));
    b.AddValue(new SingleVector3Value(Vector3(1.0f, 0.0f, 0.0f)));
    EXPECT_EQ(state(a), state(b));
    // Now b holds the vector of a and one more, so a checksum that left the values out would still
    // be equal.
    b.AddValue(new SingleVector3Value(Vector3(2.0f, 0.0f, 0.0f)));
    EXPECT_NE(state(a), state(b));
    Animation c;
    c.AddValue(new SingleVector3Value(Vector3(1.0f, 0.0f, 0.0f)));
    c.mToolProps.mbHasProps = true; // left out of the state
    EXPECT_EQ(state(a), state(c));
}

TEST_F(AnimationResourceTest, TheFuzzCorpusReplaysCleanly) {
    // The first call replays the stored inputs as they are and the second replays changed copies
    // of them; both hand each input to the same check.
    test::ReplayFuzzCorpus("Animation", AnimationFuzzCheck);
    test::ReplayMutatedFuzzCorpus("Animation", 57u, 400, AnimationFuzzCheck);
}

TEST(SingleValueFormsTest, PackedVectorWordsReadAsTheirTable) {
    // The top two bits of a word choose a range and the rest holds three codes of ten bits. With
    // all codes at 1023 the ranges 0, 1 and 2 give their upper ends 1, 1.5 and 2, and all codes at
    // 0 in range 0 give -1.
    struct Case {
        uint32_t mWord;
        float mExpect;
    } cases[] = {
        {0x00000000u, -1.0f}, {0x3FFFFFFFu, 1.0f},
        {0x7FFFFFFFu, 1.5f},  {0xBFFFFFFFu, 2.0f},
        {0xC0000000u, 0.0f},  {0xFFFFFFFEu & 0xC00FFFFFu, 0.0f}, // range 3 reads 0 whatever the codes
    };
    for (const Case& c : cases) {
        float xyz[3];
        SingleValueForms::UnpackVectorWord(c.mWord, xyz);
        EXPECT_FLOAT_EQ(xyz[0], c.mExpect) << std::hex << c.mWord;
        EXPECT_FLOAT_EQ(xyz[2], c.mExpect) << std::hex << c.mWord;
    }
    // Ten bits over -1 to 1 have no code for zero: 512 gives -1 + 2 x 512 / 1023 = 1/1023, and 511
    // gives -1/1023. An exact zero needs range 3.
    EXPECT_NEAR(SingleValueForms::Dequantize(512, 10, -1.0f, 1.0f), 1.0f / 1023.0f, 1e-6f);
    EXPECT_NEAR(SingleValueForms::Dequantize(511, 10, -1.0f, 1.0f), -1.0f / 1023.0f, 1e-6f);
}

TEST(SingleValueFormsTest, ShortReadsFailAndQuaternionsTakeTheControllersContribution) {
    SingleValueForms::InstallSingleValueForms();
    SingleVector3Value vector;
    // The escape word promises three floats and one follows, so the read runs out of bytes and has
    // to fail.
    ByteVector shortEscape;
    PutU32(shortEscape, 0xFFFFFFFFu);
    PutFloat(shortEscape, 1.0f);
    EXPECT_NE(Read(MakeFile({}, shortEscape), &vector, GetMetaClassDescription<SingleVector3Value>()).mResult,
              MetaOpResult_Succeed);

    SingleQuaternionValue rotation;
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->SetContribution(0.25f);
    // Different from the controller's 0.25, so the check below shows which of the two reaches the
    // result.
    const float weight = 0.9f;
    ComputedValue<Quaternion> out;
    rotation.ComputeValue(&out, controller.Get(), 0.0f, &weight);
    EXPECT_FLOAT_EQ(out.mContribution, 0.25f);
    // The reference has to go first, since DeleteUnreferenced destroys controllers that nobody
    // holds any more.
    controller.Release();
    PlaybackController::DeleteUnreferenced();
}

} // namespace animation_resource_test
