// The bank-description reader on its own: hostile descriptions built in memory (up to the
// 16 MiB limit) stop at their first broken limit, or are read, in memory that stays within a
// small multiple of their size whatever they repeat or the reader skips; refusals say why (and
// where the text stops being JSON); and the rules a valid description is read by: the first of
// two members with one key, events before snapshots whatever the key order, unknown members
// skipped however deep, texts ending at a "\u0000".
#include "SoundBankReader.h"
#include "SoundMemory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

namespace sound_bank_reader_test {

const std::string kHead = R"({"format": "engine-sound-bank", "version": 1, )";

std::string Guid(uint32_t n) {
    char text[48];
    std::snprintf(text, sizeof(text), "{%08x-0000-4000-8000-000000000000}", n);
    return text;
}

// A description of count minimal events, each "extra" inside.
std::string Events(uint32_t count, const std::string& extra = "") {
    std::string text = kHead + R"("events": [)";
    for (uint32_t i = 0; i < count; ++i) {
        text += (i != 0 ? ",{\"id\":\"" : "{\"id\":\"") + Guid(i) + "\",\"path\":\"event:/e\"" + extra + "}";
    }
    return text + "]}";
}

// head + item repeated as often as fits in size bytes with tail + tail.
std::string Repeat(const std::string& head, const std::string& item, const std::string& tail, size_t size) {
    const size_t count = (size - head.size() - tail.size()) / item.size();
    std::string items = item;
    while (items.size() * 2 <= count * item.size()) {
        items += items;
    }
    items.append(items, 0, count * item.size() - items.size());
    return head + items + tail;
}

struct Measured {
    const char* mpFailure;
    uint64_t mPeakBytes; // of the layer's heap, above what was in use before
    size_t mBuses = 0;
    size_t mEvents = 0;
    size_t mTable = 0;
};

Measured Read(const std::string& text) {
    SoundMemory::ResetHighestBytes();
    const uint64_t before = SoundMemory::GetUsedBytes();
    Measured measured{nullptr, 0};
    {
        SoundBankData bank;
        measured.mpFailure = SoundBankReader::Read(text.data(), text.size(), &bank);
        measured.mBuses = bank.mBuses.size();
        measured.mEvents = bank.mEvents.size();
        measured.mTable = bank.mAudioTable.size();
    }
    measured.mPeakBytes = SoundMemory::GetHighestBytes() - before;
    return measured;
}

TEST(SoundBankReader, HostileDescriptionsCostMemoryInProportionToTheirSize) {
    constexpr size_t kLimit = SoundBankReader::kMaxTextBytes;
    struct Case {
        const char* mpWhat;
        std::function<std::string()> mMake;
        const char* mpFailure; // a part of the reason; null: read
        size_t mEvents;
    };
    const Case cases[] = {
        {"16 MiB of zeros in an array", [] { return Repeat("[", "0,", "0]", kLimit); },
         "the description is not an object", 0},
        {"16 MiB of zeros under a key nobody reads",
         [] { return Repeat(kHead + R"("x": [)", "0,", "0]}", kLimit); }, nullptr, 0},
        {"200,000 repeats of one unknown key",
         [] { return Repeat(kHead, R"("a":0,)", R"("z":0})", 1200000); }, nullptr, 0},
        {"a known list repeated for 16 MiB (only the first is read)",
         [] {
             return Repeat(kHead + R"("events": [], )", R"("events": [{"id": 1}], )", R"("z":0})", kLimit);
         },
         nullptr, 0},
        {"16 MiB of one text nobody reads",
         [] { return kHead + R"("x": ")" + std::string(kLimit - kHead.size() - 16, 'a') + R"("})"; }, nullptr,
         0},
        {"a number of 4 MiB of digits",
         [] { return Events(1, R"(,"min_distance":1.)" + std::string(4 << 20, '0')); }, nullptr, 1},
        {"a bus path of 2 MiB",
         [] {
             return kHead + R"("buses": [{"id": ")" + Guid(1) + R"(", "path": "bus:/)" +
                    std::string(2 << 20, 'a') + R"("}]})";
         },
         "too long", 0},
        {"100,000 user properties",
         [] {
             std::string properties = R"(,"user_properties":{)";
             for (int i = 0; i < 100000; ++i) {
                 properties += (i != 0 ? ",\"p" : "\"p") + std::to_string(i) + "\":1";
             }
             return Events(1, properties + "}");
         },
         "user properties", 0},
        {"65,537 events", [] { return Events(65537); }, "a list is too long", 0},
        {"65,536 events, the most a bank holds", [] { return Events(65536); }, nullptr, 65536},
        {"2,000 events of 256 properties each",
         [] {
             std::string properties = R"(,"user_properties":{)";
             for (int i = 0; i < 256; ++i) {
                 properties += (i != 0 ? ",\"p" : "\"p") + std::to_string(i) + "\":1";
             }
             return Events(2000, properties + "}");
         },
         nullptr, 2000},
        {"65,536 audio table entries",
         [] {
             std::string table = kHead + R"("audio_table": {)";
             for (int i = 0; i < 65536; ++i) {
                 table += (i != 0 ? ",\"k" : "\"k") + std::to_string(i) + "\":\"v\"";
             }
             return table + "}}";
         },
         nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        const std::string text = c.mMake();
        ASSERT_LE(text.size(), kLimit);
        const Measured measured = Read(text);
        if (c.mpFailure == nullptr) {
            EXPECT_EQ(measured.mpFailure, nullptr) << measured.mpFailure;
            EXPECT_EQ(measured.mEvents, c.mEvents);
        } else {
            ASSERT_NE(measured.mpFailure, nullptr);
            EXPECT_NE(std::string(measured.mpFailure).find(c.mpFailure), std::string::npos)
                << measured.mpFailure;
        }
        EXPECT_LE(measured.mPeakBytes, 12 * text.size() + (64u << 10))
            << double(measured.mPeakBytes) / double(text.size()) << " times the description's size";
    }
}

TEST(SoundBankReader, RefusalsSayWhyAndWhereTheTextStopsBeingJson) {
    std::string parameters = R"(,"parameters":[)";
    for (int i = 0; i < 257; ++i) {
        parameters += (i != 0 ? ",{\"name\":\"p" : "{\"name\":\"p") + std::to_string(i) + "\"}";
    }
    const struct {
        const char* mpWhat;
        std::string mText;
        const char* mpReason;
    } cases[] = {
        {"empty", "", "the description is empty or larger than 16 MiB"},
        {"one byte over 16 MiB", std::string(SoundBankReader::kMaxTextBytes + 1, ' '),
         "the description is empty or larger than 16 MiB"},
        {"17 levels", kHead + R"("x": )" + std::string(16, '[') + std::string(16, ']') + "}",
         "the description nests more than 16 levels deep"},
        {"a zero byte", kHead + std::string(1, '\0') + "}", "the description holds a zero byte"},
        {"a bare word", R"({"format": x})", "the description is not JSON (at byte 11)"},
        {"cut short", R"({"a":1)", "the description is not JSON (at byte 6)"},
        {"an array", "[1, 2]", "the description is not an object"},
        {"another format", R"({"format": "other", "version": 1})", "the format tag is wrong"},
        {"version 2", R"({"format": "engine-sound-bank", "version": 2})", "the version is not 1"},
        {"no version", R"({"format": "engine-sound-bank"})", "the version is not 1"},
        {"257 parameters", Events(1, parameters + "]"), "a list is too long"},
        {"a text of 1025 bytes", Events(1, R"(,"bus":"bus:/)" + std::string(1020, 'b') + "\""),
         "a text field is too long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        SoundBankData bank;
        const char* reason = SoundBankReader::Read(c.mText.data(), c.mText.size(), &bank);
        ASSERT_NE(reason, nullptr);
        EXPECT_STREQ(reason, c.mpReason);
        EXPECT_TRUE(bank.mEvents.empty());
    }
}

// A description read by its members' names: the first of two members with one key (the second
// is never looked at, even when it is wrong), unknown members skipped however deep, events before
// snapshots whatever the key order, user properties kept in order even with one name twice, a
// text ending at "\u0000", and comments.
TEST(SoundBankReader, ValidDescriptionsAreReadByTheirFirstMembers) {
    const std::string text = R"(/* a bank */ {
        "snapshots": [{"id": ")" +
                             Guid(2) +
                             R"(", "path": "snapshot:/S", "buses": [{"bus": "bus:/", "volume_db": -6}]}],
        "format": "engine-sound-bank", "version": 1, "version": "two",
        "unknown": {"deeper": [1, {"still": [null, true, "x"]}], "format": 7},
        "events": [{"id": ")" +
                             Guid(1) + R"(", "path": "event:/A\u0000B", "3d": true, "3d": "no",
                    "user_properties": {"n": 1, "n": 2.5, "s": "x"},
                    "parameters": [{"name": "p", "min": 2, "max": 4}],
                    "programmer": {"name": "line", "file": 7, "loop": "ignored for a programmer sound"},
                    "buses": "ignored for an event"}],
        "events": 5 // never read
    })";
    SoundBankData bank;
    const char* reason = SoundBankReader::Read(text.data(), text.size(), &bank);
    ASSERT_EQ(reason, nullptr) << reason;
    ASSERT_EQ(bank.mEvents.size(), 2u);
    const SoundBankEvent& event = bank.mEvents[0];
    EXPECT_FALSE(event.mbSnapshot);
    EXPECT_EQ(event.mPath, "event:/A");
    EXPECT_TRUE(event.mb3D);
    ASSERT_EQ(event.mProperties.size(), 3u);
    EXPECT_EQ(event.mProperties[0].mType, SoundEvents::UserPropertyType::Integer);
    EXPECT_EQ(event.mProperties[0].mInt, 1);
    EXPECT_EQ(event.mProperties[1].mName, "n");
    EXPECT_EQ(event.mProperties[1].mType, SoundEvents::UserPropertyType::Float);
    EXPECT_EQ(event.mProperties[1].mFloat, 2.5f);
    EXPECT_EQ(event.mProperties[2].mString, "x");
    ASSERT_EQ(event.mParameters.size(), 1u);
    EXPECT_EQ(event.mParameters[0].mDefault, 2.0f) << "the default falls to the minimum";
    EXPECT_TRUE(event.mbHasProgrammer);
    EXPECT_EQ(event.mProgrammer.mName, "line");
    const SoundBankEvent& snapshot = bank.mEvents[1];
    EXPECT_TRUE(snapshot.mbSnapshot);
    ASSERT_EQ(snapshot.mBusLevels.size(), 1u);
    EXPECT_EQ(snapshot.mBusLevels[0].first, "bus:/");
    EXPECT_EQ(snapshot.mBusLevels[0].second, -6.0f);
}

} // namespace sound_bank_reader_test
