// Hand-made bytes of the language files (section 1 of each, as the serialization stream lays
// the members out: every member of a class without the no-block flag inside a block, the
// intrinsics, Symbols and Flags bare; containers as a count and their elements), shared by the
// file tests and the corpus of the language-file fuzz target.
#pragma once

#include "Engine/GameEngine/Localization/LocalizationTestSupport.h"

#include <cstdint>

namespace language_fixtures {

using localization_test::ByteVector;
using localization_test::Writer;

inline void String_(Writer& w, const char* text) {
    w.Block([&](Writer& b) { b.Str(text); });
}

inline void Handle_(Writer& w, const char* name) {
    w.Block([&](Writer& b) { b.U64(name != nullptr ? Symbol(name).GetCRC() : 0); });
}

inline void Local(Writer& w, const char* prefix, const char* text, uint32_t tag) {
    String_(w, prefix);
    String_(w, text);
    w.Block([&](Writer& b) { b.U32(tag); });
}

// One LanguageRes value.
struct Record {
    const char* mResName;
    uint32_t mID;
    uint32_t mAlias;
    const char* mAnimation; // null: empty handle
    const char* mVoice;
    struct Text {
        const char* mPrefix;
        const char* mText;
        uint32_t mTag;
    };
    std::vector<Text> mLocals;
    float mLengthOverride;
    Text mResolved;
    int32_t mStatus;
    uint32_t mFlags;
};

inline void RecordBytes(Writer& w, const Record& r) {
    w.Sym(r.mResName).U32(r.mID).U32(r.mAlias);
    Handle_(w, r.mAnimation);
    Handle_(w, r.mVoice);
    w.Block([&](Writer& b) {
        b.I32(static_cast<int32_t>(r.mLocals.size()));
        for (const Record::Text& t : r.mLocals) {
            Local(b, t.mPrefix, t.mText, t.mTag);
        }
    });
    w.F32(r.mLengthOverride);
    w.Block([&](Writer& b) { Local(b, r.mResolved.mPrefix, r.mResolved.mText, r.mResolved.mTag); });
    w.Block([&](Writer& b) { b.I32(r.mStatus); });
    w.U32(r.mFlags);
}

// A localization registry: flag names to numbers, both maps, and the tool-properties marker.
inline void RegistryBytes(Writer& w, const std::vector<std::pair<const char*, int32_t>>& flags) {
    w.Block([&](Writer& b) {
        b.I32(static_cast<int32_t>(flags.size()));
        for (const auto& [name, index] : flags) {
            b.Sym(name).I32(index);
        }
    });
    w.Block([&](Writer& b) {
        b.I32(static_cast<int32_t>(flags.size()));
        for (const auto& [name, index] : flags) {
            b.I32(index).Sym(name);
        }
    });
    w.Bool(false);
}

// The ids of the filled database: project 3, database 7.
inline uint32_t FilledId(uint32_t index) {
    return 3u << 21 | 7u << 12 | index;
}

// A "landb" with nothing in it: database id -1, next index 1, project 0.
inline ByteVector EmptyLanguageDB() {
    Writer w;
    w.Block([](Writer& b) { b.I32(-1); });
    w.Block([](Writer& b) { b.I32(1); });
    w.Block([](Writer& b) { b.I32(0); });
    w.Block([](Writer& b) { RegistryBytes(b, {}); });
    w.U32(0).U32(0);
    w.Block([](Writer& b) { b.I32(0); });
    return w.mBytes;
}

// Two records with texts in English (1) and German (2), the second an alias of the first and
// holding one resolved text; two registry flags (ordered by their Symbols); one expanded range;
// the database flags (bit 0: out of the live lookups).
inline ByteVector FilledLanguageDB(uint32_t databaseFlags = 0x1) {
    Writer w;
    w.Block([](Writer& b) { b.I32(7); });
    w.Block([](Writer& b) { b.I32(3); });
    w.Block([](Writer& b) {
        b.I32(2);
        b.U32(FilledId(1));
        RecordBytes(b, {"intro_hello.lang",
                        FilledId(1),
                        0,
                        "intro_hello.anm",
                        "intro_hello.wav",
                        {{"GUIDE", "Hello.", 0x001}, {"FUEHRER", "Hallo.", 0x002}},
                        0.0f,
                        {"", "", 0},
                        2,
                        0x8});
        b.U32(FilledId(2));
        RecordBytes(b, {"intro_again.lang",
                        FilledId(2),
                        FilledId(1),
                        nullptr,
                        nullptr,
                        {},
                        2.5f,
                        {"GUIDE", "Once more.", 0x001},
                        1,
                        0x40 | 0x10});
    });
    std::vector<std::pair<const char*, int32_t>> flags{{"censored", 1}, {"demo", 4}};
    if (Symbol("demo").GetCRC() < Symbol("censored").GetCRC()) {
        std::swap(flags[0], flags[1]);
    }
    w.Block([&](Writer& b) { RegistryBytes(b, flags); });
    w.U32(databaseFlags).U32(3);
    w.Block([](Writer& b) { b.I32(1).U32(3).I32(9); });
    return w.mBytes;
}

// A "locreg" with two flags, whose tool properties say a property set follows (an empty set,
// as the set writer lays it out: passed in).
inline ByteVector LocalizationRegistryWithToolProps(const ByteVector& emptySet) {
    Writer w;
    std::vector<std::pair<const char*, int32_t>> flags{{"censored", 1}};
    w.Block([&](Writer& b) { b.I32(1).Sym("censored").I32(1); });
    w.Block([&](Writer& b) { b.I32(1).I32(1).Sym("censored"); });
    w.Bool(true).Raw(emptySet);
    return w.mBytes;
}

// A "lanreg": the next id.
inline ByteVector LanguageRegisterBytes(int32_t next) {
    Writer w;
    w.Block([&](Writer& b) { b.I32(next); });
    return w.mBytes;
}

// An "llm" with two sets (a range is bare: its class has the no-block flag): ids 10 to 20 of "a.dlog", and id
// 7 of "b.dlog".
inline ByteVector LookupMapBytes() {
    Writer w;
    w.Block([](Writer& b) {
        b.I32(2);
        b.U32(10).U32(20);
        b.Block([](Writer& s) { s.I32(0); });
        Handle_(b, "a.dlog");
        b.U32(0).U32(0);
        b.Block([](Writer& s) { s.I32(1).U32(7); });
        Handle_(b, "b.dlog");
    });
    return w.mBytes;
}

// A "langdb" named "german.langdb" with lines 42 and 1234.
inline ByteVector LangDatabaseBytes() {
    Writer w;
    auto line = [](Writer& b, int32_t id, const char* prefix, const char* text, const char* animation,
                   uint32_t flags) {
        b.I32(id);
        b.I32(id);
        String_(b, prefix);
        String_(b, text);
        Handle_(b, animation);
        Handle_(b, nullptr);
        b.Bool(false).Bool(true).Bool(false);
        b.U32(flags);
    };
    w.Block([&](Writer& b) {
        b.I32(2);
        line(b, 42, "GUIDE", "Guten Tag.", nullptr, 0);
        line(b, 1234, "WIRT", "Noch ein Bier?", "wirt.anm", 0x10);
    });
    String_(w, "german.langdb");
    return w.mBytes;
}

} // namespace language_fixtures
