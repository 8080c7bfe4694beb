// Whole "ldb" files made by hand from the layouts: a database of two animation records reads and
// writes back byte for byte, an empty one too, a default record is an idle one, and the fuzz
// corpus replays cleanly.
#include "Meta/Types/LocomotionDBFuzzCheck.h"
#include "Meta/Types/ResourceClassDescriptions.h"

#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace locomotion_db_file_test {

using namespace MetaSerializeTestSupport;

// A short form that keeps the layout tables below readable.
template <typename T>
MetaClassDescription* Type() {
    return GetMetaClassDescription<T>();
}

// A class entry pairs the CRC of the type's name with a CRC over its members. The last field of a
// member is true for the map and the String, which the file stores inside blocks, and false for
// the numbers and bools, which it stores bare.
ClassEntry DatabaseClass() {
    return {Symbol("LocomotionDB").GetCRC(),
            LayoutCrc(true, {{"maAnimInfoList",
                              Type<Map<String, LocomotionDB::AnimationInfo, std::less<String>>>(), true}})};
}

// The members stand in the order in which DatabaseFile writes their values. Changing a name, a
// type or the order here without the class changes the CRC, and the comparison with the written
// file fails.
ClassEntry RecordClass() {
    return {Symbol("LocomotionDB::AnimationInfo").GetCRC(),
            LayoutCrc(true, {{"mu64TimeStamp", Type<uint64_t>(), false},
                             {"mzName", Type<String>(), true},
                             {"meCategory", Type<int32_t>(), false},
                             {"mfDuration", Type<float>(), false},
                             {"mfStartSpeed", Type<float>(), false},
                             {"mfEndSpeed", Type<float>(), false},
                             {"mfTurnAngle", Type<float>(), false},
                             {"mfMoveDistance", Type<float>(), false},
                             {"mbMoveStart", Type<bool>(), false},
                             {"mbMoveStop", Type<bool>(), false},
                             {"mbMove", Type<bool>(), false},
                             {"mbTurnLeft", Type<bool>(), false},
                             {"mbTurnRight", Type<bool>(), false},
                             {"mbTurn", Type<bool>(), false}})};
}

// The values of one record as plain data. The floats and bools are arrays in file order so that
// the writer can simply loop over them.
struct Record {
    const char* mpKey;
    uint64_t mStamp;
    const char* mpName;
    int32_t mCategory;
    float mValues[5]; // duration, start and end speed, turn angle, move distance
    bool mFlags[6];   // move start, move stop, move, turn left, turn right, turn
};

// Records in ascending key order, as the map holds them.
ByteVector DatabaseFile(const std::vector<Record>& records) {
    ByteVector map;
    // The number of records comes first in the map. The damage test below overwrites this field,
    // so its position matters there too.
    PutU32(map, static_cast<uint32_t>(records.size()));
    for (const Record& record : records) {
        PutString(map, record.mpKey); // the key: a String without a block
        PutU64(map, record.mStamp);
        // The record's name is built separately because, unlike the key, it is wrapped in a block.
        ByteVector name;
        PutString(name, record.mpName);
        PutBlock(map, name);
        // The cast keeps the bit pattern, so a category of -1 is written as four FF bytes.
        PutU32(map, static_cast<uint32_t>(record.mCategory));
        for (float value : record.mValues) {
            PutFloat(map, value);
        }
        for (bool flag : record.mFlags) {
            // A bool takes one byte and is stored as the character '1' or '0', not as the number.
            map.push_back(flag ? '1' : '0');
        }
    }
    ByteVector section1;
    PutBlock(section1, map);
    // The record class is listed only if there is at least one record. The empty file must match
    // byte for byte as well, so it has to leave that class out.
    return MakeFile(records.empty() ? std::vector<ClassEntry>{DatabaseClass()}
                                    : std::vector<ClassEntry>{DatabaseClass(), RecordClass()},
                    section1);
}

// The keys are already sorted, "idle" before "turn_start". The second record uses eight different
// bytes in its time stamp and negative numbers for category and angle, so byte order and sign
// errors show.
const std::vector<Record> kTwoRecords = {
    {"idle", 7, "idle.anm", 0, {2.0f, 0.0f, 0.0f, 0.0f, 0.0f}, {false, false, false, false, false, false}},
    {"turn_start",
     0x0102030405060708ull,
     "turn_start.anm",
     -1,
     {0.75f, 0.0f, 1.5f, -90.0f, 0.5f},
     {true, false, true, true, false, true}},
};

TEST(LocomotionDBFileTest, AHandMadeFileOfTwoRecordsReadsAndWritesBackByteForByte) {
    const ByteVector file = DatabaseFile(kTwoRecords);
    LocomotionDB database;
    const ReadResult read = Read(file, &database, Type<LocomotionDB>());
    ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
    ASSERT_EQ(database.maAnimInfoList.size(), 2u);
    // Only keys that are in the file are looked up, since the same database is written back below
    // and must still hold just these two records.
    const LocomotionDB::AnimationInfo& turn = database.maAnimInfoList[String("turn_start")];
    EXPECT_EQ(turn.mu64TimeStamp, 0x0102030405060708ull);
    EXPECT_EQ(turn.mzName, String("turn_start.anm"));
    EXPECT_EQ(turn.meCategory, -1); // Category_None
    EXPECT_EQ(turn.mfDuration, 0.75f);
    EXPECT_EQ(turn.mfEndSpeed, 1.5f);
    EXPECT_EQ(turn.mfTurnAngle, -90.0f);
    EXPECT_EQ(turn.mfMoveDistance, 0.5f);
    EXPECT_TRUE(turn.mbMoveStart && !turn.mbMoveStop && turn.mbMove && turn.mbTurnLeft && !turn.mbTurnRight &&
                turn.mbTurn);
    EXPECT_EQ(database.maAnimInfoList[String("idle")].mfDuration, 2.0f);

    const WriteResult written = Write(&database, Type<LocomotionDB>());
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    // On a mismatch both files are printed as hex, so the first differing byte can be found from
    // the test output.
    EXPECT_EQ(written.mFile, file) << "written: " << Hex(written.mFile) << "\nhand-made: " << Hex(file);

    // With no records the map is just a count of zero inside its block.
    const ByteVector empty = DatabaseFile({});
    LocomotionDB none;
    ASSERT_EQ(Read(empty, &none, Type<LocomotionDB>()).mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(none.maAnimInfoList.empty());
    EXPECT_EQ(Write(&none, Type<LocomotionDB>()).mFile, empty);

    // A new record is an idle one, not "none".
    EXPECT_EQ(LocomotionDB::AnimationInfo().meCategory, 0);
}

TEST(LocomotionDBFileTest, DamagedFilesFailCleanly) {
    ByteVector file = DatabaseFile(kTwoRecords);
    const ByteVector whole = file;
    // The file loses its last byte, its last twenty bytes or its second half, so the data ends at
    // three different depths.
    for (size_t cut : {whole.size() - 1, whole.size() - 20, whole.size() / 2}) {
        ByteVector shortened(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        // The check must return null for damaged input too: a file that cannot be read is an
        // expected outcome for it and not a finding.
        EXPECT_EQ(LocomotionDBFuzzCheck(shortened.data(), shortened.size()), nullptr) << cut;
    }
    // A record count far beyond the bytes.
    ByteVector section = Section1(whole);
    // The first four bytes of the section are the size of the map's block, so bytes 4 to 7 are the
    // record count. Low byte first, FF FF FF 7F is 0x7FFFFFFF, or 2147483647 records, while the
    // data holds two.
    section[4] = 0xFF;
    section[5] = 0xFF;
    section[6] = 0xFF;
    section[7] = 0x7F;
    const ByteVector claims = WithSection1(whole, section);
    LocomotionDB database;
    // Any result other than success will do here. The test does not fix which error is reported.
    EXPECT_NE(Read(claims, &database, Type<LocomotionDB>()).mResult, MetaOpResult_Succeed);
    EXPECT_EQ(LocomotionDBFuzzCheck(claims.data(), claims.size()), nullptr);
}

// The same check runs over the stored inputs as they are and then over mutated ones.
TEST(LocomotionDBFileTest, TheFuzzCorpusReplaysCleanly) {
    test::ReplayFuzzCorpus("LocomotionDB", LocomotionDBFuzzCheck);
    test::ReplayMutatedFuzzCorpus("LocomotionDB", 57u, 400, LocomotionDBFuzzCheck);
}

} // namespace locomotion_db_file_test
