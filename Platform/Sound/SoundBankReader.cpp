// The description is read in one pass of yajl's event parser: every value is checked and stored
// (or skipped, for keys the reader does not know) as it comes, so a refused description stops at
// its first broken rule and no tree of the whole text is ever built. What the reader keeps is
// only what the bank holds: memory grows with the objects actually read and time with the bytes.
//
// The rules are those of a tree reader that looks members up by name: the first of two members
// with the same key is the one read (later ones are skipped unread), a text ends at its first
// zero byte, numbers are judged from their text as yajl's tree would judge them, and objects
// and snapshots land in the bank in the order "buses", "events", "snapshots" whatever the order
// of the keys.
#include "SoundBankReader.h"

#include <yajl/yajl_parse.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string_view>
#include <unordered_set>

namespace {

// Fails the read with a reason.
struct BankError {
    // Points at a string literal wherever it is thrown here, so the reason can be stored in
    // mpFailure and returned to the caller after the parser is gone.
    const char* mWhat;
};

// The nesting depth of the text, strings skipped; stops counting past limit.
int BankNestingDepth(const char* text, size_t size, int limit) {
    // Counts brackets without matching their kinds, which is left to yajl: "[[{}]]" gives 3. The
    // depth is known before the parser builds any state.
    int depth = 0, deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < size; ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                // Steps over the escaped byte, so the quote in \" does not end the string. A
                // backslash at the very end just moves i past size and the loop stops.
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            // deepest is raised only when depth passes it, and the first time it also passes limit
            // the scan ends. With a limit of 16 the result is therefore at most 17, however deep
            // the text goes on.
            if (++depth > deepest && (deepest = depth) > limit) {
                return deepest;
            }
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return deepest;
}

// A text as the bank sees it: up to its first zero byte (an escaped "\u0000" ends it).
std::string_view BankText(const unsigned char* bytes, size_t length) {
    // The view points into yajl's memory and holds just for the length of the callback, so
    // whatever keeps a text must copy it. A text of "ab", an escaped zero and "cd" arrives with
    // length 5 and leaves as "ab".
    const char* text = reinterpret_cast<const char*>(bytes);
    const void* zero = std::memchr(text, 0, length);
    return std::string_view(text, zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - text)
                                                  : length);
}

// A 64-bit integer from number text, with yajl's own rules: a sign, then digits only, and no
// overflow; anything else is not an integer.
bool BankInteger(std::string_view text, long long* value) {
    constexpr long long kMaxToMultiply = LLONG_MAX / 10 + LLONG_MAX % 10;
    long long result = 0;
    long long sign = 1;
    size_t i = 0;
    // The two signs are tested one after the other, so "-+5" would read as -5 here. JSON's own
    // grammar does not let a plus sign lead a number.
    if (i < text.size() && text[i] == '-') {
        sign = -1;
        ++i;
    }
    if (i < text.size() && text[i] == '+') {
        ++i;
    }
    for (; i < text.size(); ++i) {
        const int digit = text[i] - '0';
        if (result > kMaxToMultiply) {
            return false;
        }
        result *= 10;
        // Besides stray characters, this refuses the digit that would carry the result past
        // LLONG_MAX. For 9223372036854775808 the result stands at 9223372036854775800, which
        // leaves room for 7, and the digit 8 is refused. The sign is applied afterwards, so the
        // lowest 64-bit value is refused too. In "1.0" the point gives -2, so that text is not an
        // integer.
        if (LLONG_MAX - result < digit || digit < 0 || digit > 9) {
            return false;
        }
        result += digit;
    }
    *value = sign * result;
    return true;
}

// One value of the description as a callback hands it over.
struct BankValue {
    // kObject and kArray carry no text: Start makes such a value so that a member expecting a
    // scalar can refuse the container by the same path as a wrong scalar.
    enum Type : uint8_t { kNull, kFalse, kTrue, kNumber, kString, kObject, kArray };
    Type mType = kNull;
    std::string_view mText; // a string's text, or a number's
};

// Where the parser is: the kind of each open container, innermost last.
enum class BankFrame : uint8_t {
    kRoot,
    // Nested containers under a skipped key get a kSkip frame each, so every closing bracket still
    // has one frame to pop.
    kSkip, // a value under a key the reader does not read, and all inside it
    kBusList,
    kBus,
    kEventList,
    kSnapshotList,
    kEvent,
    kSnapshot,
    kProperties,
    kParameterList,
    kParameter,
    kInstrumentList,
    kInstrument,
    kProgrammer,
    kSustain,
    kLevelList,
    kLevel,
    kAudioTable,
};

// The members the reader reads, by object kind (BankFieldOf).
enum BankField : uint8_t {
    // Stands for a key the object does not know and for a repeated one. In both cases the value
    // that follows is dropped without being checked.
    kFieldNone,
    kFieldFormat,
    kFieldVersion,
    kFieldBuses,
    kFieldEvents,
    kFieldSnapshots,
    kFieldAudioTable,
    kFieldId,
    kFieldPath,
    kFieldParent,
    kFieldVolumeDb,
    kFieldBus,
    kField3D,
    kFieldMinDistance,
    kFieldMaxDistance,
    kFieldUserProperties,
    kFieldParameters,
    kFieldInstruments,
    kFieldProgrammer,
    kFieldSustain,
    // The key "buses" inside a snapshot. It is kept apart from kFieldBuses, the root's key of the
    // same spelling, so that Start opens a kLevelList and not a kBusList.
    kFieldLevels,
    kFieldName,
    kFieldKind,
    kFieldMin,
    kFieldMax,
    kFieldDefault,
    kFieldFile,
    kFieldStart,
    kFieldLoop,
    // The key "parameter" of an instrument or programmer, as opposed to "parameters", the list
    // held by an event.
    kFieldGate,
    kFieldEnd,
    kBankFieldCount,
};
// Key shifts a 64-bit one by the field's number. A field numbered 64 or more would make that shift
// undefined.
static_assert(kBankFieldCount <= 64, "the members seen of an object are one 64-bit mask");

// Pairs a key as written in the description with its field. One field may stand in several tables:
// kFieldStart serves instruments, programmers and sustain regions, and the open frame tells them
// apart.
struct BankFieldName {
    const char* mKey;
    BankField mField;
};
// A new member needs an entry in its object's table and a case in Member, or in Start if its value
// is a container. The default labels in Member take whatever the table lets through, so a
// forgotten case lands on another member.
constexpr BankFieldName kBankRootFields[] = {
    {"format", kFieldFormat}, {"version", kFieldVersion},     {"buses", kFieldBuses},
    {"events", kFieldEvents}, {"snapshots", kFieldSnapshots}, {"audio_table", kFieldAudioTable}};
constexpr BankFieldName kBankBusFields[] = {
    {"id", kFieldId}, {"path", kFieldPath}, {"parent", kFieldParent}, {"volume_db", kFieldVolumeDb}};
constexpr BankFieldName kBankEventFields[] = {
    {"id", kFieldId},
    {"path", kFieldPath},
    {"bus", kFieldBus},
    {"3d", kField3D},
    {"min_distance", kFieldMinDistance},
    {"max_distance", kFieldMaxDistance},
    {"user_properties", kFieldUserProperties},
    {"parameters", kFieldParameters},
    {"instruments", kFieldInstruments},
    {"programmer", kFieldProgrammer},
    {"sustain", kFieldSustain},
};
// A snapshot knows far fewer keys than an event, so "3d" or "instruments" in a snapshot is skipped
// as unknown and not refused.
constexpr BankFieldName kBankSnapshotFields[] = {
    {"id", kFieldId}, {"path", kFieldPath}, {"buses", kFieldLevels}};
constexpr BankFieldName kBankParameterFields[] = {{"name", kFieldName},
                                                  {"kind", kFieldKind},
                                                  {"min", kFieldMin},
                                                  {"max", kFieldMax},
                                                  {"default", kFieldDefault}};
constexpr BankFieldName kBankInstrumentFields[] = {
    {"file", kFieldFile}, {"start", kFieldStart},    {"volume_db", kFieldVolumeDb},
    {"loop", kFieldLoop}, {"parameter", kFieldGate}, {"min", kFieldMin},
    {"max", kFieldMax}};
// Differs from an instrument in having "name" where that has "file" and "loop"; those two are
// skipped here as unknown keys.
constexpr BankFieldName kBankProgrammerFields[] = {
    {"name", kFieldName},      {"start", kFieldStart}, {"volume_db", kFieldVolumeDb},
    {"parameter", kFieldGate}, {"min", kFieldMin},     {"max", kFieldMax}};
constexpr BankFieldName kBankSustainFields[] = {{"start", kFieldStart}, {"end", kFieldEnd}};
constexpr BankFieldName kBankLevelFields[] = {{"bus", kFieldBus}, {"volume_db", kFieldVolumeDb}};

// A plain scan, as the longest table has 11 names. The whole key must match, case included.
template <size_t N>
BankField FindBankField(const BankFieldName (&names)[N], std::string_view key) {
    for (const BankFieldName& name : names) {
        if (key == name.mKey) {
            return name.mField;
        }
    }
    return kFieldNone;
}

// The field depends on the frame as well as the key: "min" is known in a parameter and unknown in
// a bus. Frames whose keys are free names, the user properties and the audio table, are handled in
// Key before it gets here.
BankField BankFieldOf(BankFrame frame, std::string_view key) {
    switch (frame) {
    case BankFrame::kRoot:
        return FindBankField(kBankRootFields, key);
    case BankFrame::kBus:
        return FindBankField(kBankBusFields, key);
    case BankFrame::kEvent:
        return FindBankField(kBankEventFields, key);
    case BankFrame::kSnapshot:
        return FindBankField(kBankSnapshotFields, key);
    case BankFrame::kParameter:
        return FindBankField(kBankParameterFields, key);
    case BankFrame::kInstrument:
        return FindBankField(kBankInstrumentFields, key);
    case BankFrame::kProgrammer:
        return FindBankField(kBankProgrammerFields, key);
    case BankFrame::kSustain:
        return FindBankField(kBankSustainFields, key);
    case BankFrame::kLevel:
        return FindBankField(kBankLevelFields, key);
    default:
        return kFieldNone;
    }
}

// The prefix alone also passes, which the master bus needs: its whole path is "bus:/".
bool HasPrefix(const SoundString& path, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return path.size() >= n && path.compare(0, n, prefix) == 0;
}

// Orders ids by their bytes in memory. The order itself means nothing; FinishRoot needs it just to
// bring equal ids next to each other.
struct BankGuidLess {
    bool operator()(const SoundEvents::Guid& a, const SoundEvents::Guid& b) const {
        return std::memcmp(&a, &b, sizeof(a)) < 0;
    }
};

struct BankPathHash {
    size_t operator()(std::string_view path) const { return std::hash<std::string_view>()(path); }
};

// The reader's state between yajl's callbacks. Objects are built in place, in the bank's own
// lists, while their members arrive; an event's lists gather in scratch vectors and move into
// the event, sized exactly, when it ends. Snapshots wait in a list of their own and follow the
// events once the whole description has been read.
class BankParser {
public:
    BankParser(SoundBankReader::BusExists busExists, void* user) : mBusExists(busExists), mpUser(user) {}

    // Returns null on success, else the reason. One parser reads one text: mpFailure, mbDone and
    // the root's flags are not reset between calls.
    const char* Parse(const char* text, size_t size, SoundBankData* out);

private:
    struct Open {
        BankFrame mFrame;
        // Set by Key and taken by the Scalar or Start that follows it. It has a meaning only in
        // frames whose members are known by name.
        BankField mPending = kFieldNone;
        // One bit per BankField already met in this object. Each frame has its own mask, so a key
        // may return in the next object or in a nested one.
        uint64_t mSeen = 0;
        // Counts the elements of a list, or the keys of the user properties and the audio table;
        // other frames leave it at zero.
        size_t mCount = 0;
    };

    static const yajl_callbacks kCallbacks;

    // The trampolines: a reason thrown inside stops the parse (nothing unwinds through yajl).
    template <typename Call>
    static int Guard(void* context, Call&& call) {
        // yajl is C code, so an exception must not pass through its frames. It is caught here, its
        // reason is kept in mpFailure, and returning 0 makes yajl cancel the parse.
        BankParser* self = static_cast<BankParser*>(context);
        try {
            call(*self);
            return 1;
        } catch (const BankError& e) {
            self->mpFailure = e.mWhat;
        } catch (const std::bad_alloc&) {
            self->mpFailure = "out of memory";
        }
        return 0;
    }
    // A null is a value like the others: an optional text takes it as absent, while a required
    // text, a number, a flag or a list refuses it.
    static int OnNull(void* c) {
        return Guard(c, [](BankParser& p) { p.Scalar(BankValue{BankValue::kNull, {}}); });
    }
    static int OnBoolean(void* c, int value) {
        return Guard(c, [value](BankParser& p) {
            p.Scalar(BankValue{value != 0 ? BankValue::kTrue : BankValue::kFalse, {}});
        });
    }
    // Because this callback is set, yajl hands numbers over as raw text and does no conversion of
    // its own. The text is not zero-terminated.
    static int OnNumber(void* c, const char* text, size_t length) {
        return Guard(c, [=](BankParser& p) {
            p.Scalar(BankValue{BankValue::kNumber, std::string_view(text, length)});
        });
    }
    static int OnString(void* c, const unsigned char* text, size_t length) {
        return Guard(c, [=](BankParser& p) {
            p.Scalar(BankValue{BankValue::kString, BankText(text, length)});
        });
    }
    static int OnStartMap(void* c) {
        return Guard(c, [](BankParser& p) { p.Start(false); });
    }
    // Keys are cut at an escaped zero byte just as texts are, so a key of "id", an escaped zero
    // and "x" is read as "id".
    static int OnKey(void* c, const unsigned char* text, size_t length) {
        return Guard(c, [=](BankParser& p) { p.Key(BankText(text, length)); });
    }
    // Maps and arrays close through the same End, because the frame on top of mOpen already tells
    // what is closing.
    static int OnEndMap(void* c) {
        return Guard(c, [](BankParser& p) { p.End(); });
    }
    static int OnStartArray(void* c) {
        return Guard(c, [](BankParser& p) { p.Start(true); });
    }
    static int OnEndArray(void* c) {
        return Guard(c, [](BankParser& p) { p.End(); });
    }

    void Push(BankFrame frame) { mOpen.push_back(Open{frame}); }
    void Scalar(const BankValue& value);
    void Start(bool array);
    void Key(std::string_view key);
    void End();
    // A member's value (a container only to be refused).
    void Member(BankFrame frame, BankField field, const BankValue& value);
    // An element of a list opens; false when it must be refused.
    void Element(Open& list, bool isObject);
    void Property(const BankValue& value);
    void TableEntry(const BankValue& value);

    // The checks of the tree reader's getters.
    static SoundString Text(const BankValue& value, bool required);
    double Number(const BankValue& value);
    static bool Flag(const BankValue& value);
    static SoundEvents::Guid Guid(const BankValue& value);

    void FinishBus();
    void FinishEvent();
    void FinishParameter();
    void FinishParameterList();
    void FinishInstrument(bool programmer);
    void FinishSustain();
    void FinishLevel();
    void FinishRoot();

    template <typename T>
    static void MoveInto(SoundBankVector<T>& to, SoundBankVector<T>& from) {
        // Reserving first gives the event's list room for its own items and not for the growth
        // steps of the scratch list.
        to.reserve(from.size());
        for (T& item : from) {
            to.push_back(std::move(item));
        }
        // Without this an event that has no such list would take over the items of the event
        // before it.
        from.clear();
    }

    // May be null; then a parent must stand earlier in this same bank. FinishRoot calls it with a
    // zero-terminated path.
    SoundBankReader::BusExists mBusExists;
    void* mpUser;
    // Set by Guard alone. Parse reports it ahead of yajl's own status, which would merely say that
    // the parse was cancelled.
    const char* mpFailure = nullptr;
    // Becomes true as the last act of FinishRoot, so it also vouches for the checks across
    // objects.
    bool mbDone = false;
    // A Push may move the entries, so a reference to an open frame must not be used after one.
    SoundBankVector<Open> mOpen;
    SoundString mNumberText; // a number's text, zero-terminated for strtod

    // The root's members.
    bool mbFormat = false;
    // True just when the version was present and right, since a wrong one throws at once; mbFormat
    // works the same way.
    bool mbVersion = false;
    SoundBankList<SoundBankEvent> mSnapshots;
    SoundString mKey; // the key of the property or table entry whose value comes next

    // The object being read, with the required members it has shown.
    SoundBankBus mBus;
    // The event or snapshot now being read, inside mpOut->mEvents or mSnapshots. Events do not
    // nest, so neither list grows until this one has ended, and Element sets the pointer anew for
    // each.
    SoundBankEvent* mpEvent = nullptr;
    SoundBankParameter mParameter;
    // Shared by list instruments and the programmer. They are siblings within an event and are
    // never open at the same time, and each starts from a fresh value.
    SoundBankInstrument mInstrument;
    std::pair<SoundString, float> mLevel;
    double mSustainStart = 0.0;
    double mSustainEnd = 0.0;
    // Shared by buses, events and snapshots, none of which holds another. Element clears both when
    // an object opens and its Finish method tests them.
    bool mbId = false;
    bool mbPath = false;
    bool mbName = false;
    bool mbFile = false;
    bool mbDefault = false;
    bool mbLevelBus = false;
    // Kept as text until the parameter ends, where FinishParameter judges it.
    SoundString mKind;

    // The lists of the event being read.
    SoundBankVector<SoundBankProperty> mProperties;
    // Stays filled from the end of the parameter list to the end of its event, whatever other
    // members come between.
    SoundBankVector<SoundBankParameter> mParameters;
    SoundBankVector<SoundBankInstrument> mInstruments;
    SoundBankVector<std::pair<SoundString, float>> mLevels;

    // Points at Parse's local bank, not at the caller's, so a refused description leaves nothing
    // half read behind.
    SoundBankData* mpOut = nullptr;
};

// The entries go by position. The two nulls are yajl's integer and double callbacks, which it does
// not use when a number callback is set.
const yajl_callbacks BankParser::kCallbacks = {
    &BankParser::OnNull,
    &BankParser::OnBoolean,
    nullptr,
    nullptr,
    &BankParser::OnNumber,
    &BankParser::OnString,
    &BankParser::OnStartMap,
    &BankParser::OnKey,
    &BankParser::OnEndMap,
    &BankParser::OnStartArray,
    &BankParser::OnEndArray,
};

// Handles a null value; a key that is absent altogether never gets here and is caught by the mbId,
// mbPath and similar flags when the object ends. An empty string passes even as a required text,
// so callers that need more must test for it.
SoundString BankParser::Text(const BankValue& value, bool required) {
    if (value.mType == BankValue::kNull) {
        if (required) {
            throw BankError{"a required text is missing"};
        }
        return SoundString();
    }
    if (value.mType != BankValue::kString) {
        throw BankError{"a text field is not a string"};
    }
    if (value.mText.size() > SoundBankReader::kMaxStringBytes) {
        throw BankError{"a text field is too long"};
    }
    return SoundString(value.mText.data(), value.mText.size());
}

// Used for the numbers of the bank's own objects; user properties have wider limits and convert
// theirs in Property. The bound of 1e9 is inclusive on both sides.
double BankParser::Number(const BankValue& value) {
    if (value.mType != BankValue::kNumber) {
        throw BankError{"a number is missing, not finite or out of range"};
    }
    mNumberText.assign(value.mText.data(), value.mText.size());
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so a value left by an
    // earlier call would refuse a good number.
    errno = 0;
    const double number = std::strtod(mNumberText.c_str(), &end);
    if (errno != 0 || end == nullptr || *end != 0 || !std::isfinite(number) || std::fabs(number) > 1e9) {
        throw BankError{"a number is missing, not finite or out of range"};
    }
    return number;
}

// 0, 1 and null are refused too; a flag that is left out keeps the default of its object.
bool BankParser::Flag(const BankValue& value) {
    if (value.mType != BankValue::kTrue && value.mType != BankValue::kFalse) {
        throw BankError{"a flag is not true or false"};
    }
    return value.mType == BankValue::kTrue;
}

SoundEvents::Guid BankParser::Guid(const BankValue& value) {
    // BankText has already cut the text at its first zero byte, so c_str() shows ParseGuid the
    // whole of it.
    const SoundString text = Text(value, true);
    SoundEvents::Guid guid;
    if (!SoundEvents::ParseGuid(text.c_str(), &guid)) {
        throw BankError{"an id is not a GUID"};
    }
    return guid;
}

void BankParser::Scalar(const BankValue& value) {
    // Nothing is open yet, so the description is a bare value such as 42.
    if (mOpen.empty()) {
        throw BankError{"the description is not an object"};
    }
    Open& open = mOpen.back();
    switch (open.mFrame) {
    case BankFrame::kSkip:
        return;
    case BankFrame::kProperties:
        Property(value);
        return;
    case BankFrame::kAudioTable:
        TableEntry(value);
        return;
    case BankFrame::kBusList:
    case BankFrame::kEventList:
    case BankFrame::kSnapshotList:
    case BankFrame::kParameterList:
    case BankFrame::kInstrumentList:
    case BankFrame::kLevelList:
        // No list holds scalars, so this call always ends in a refusal; it goes through Element to
        // get the reason that fits the list.
        Element(open, false);
        return;
    default: {
        const BankField field = open.mPending;
        // Taken before Member runs. A field of kFieldNone leaves the value unread, whatever its
        // type.
        open.mPending = kFieldNone;
        if (field != kFieldNone) {
            Member(open.mFrame, field, value);
        }
        return;
    }
    }
}

// Either pushes exactly one frame or throws. End relies on this: it pops one frame per closing
// bracket without checking what it belongs to.
void BankParser::Start(bool array) {
    if (mOpen.empty()) {
        if (array) {
            throw BankError{"the description is not an object"};
        }
        Push(BankFrame::kRoot);
        return;
    }
    Open& open = mOpen.back();
    const BankValue container{array ? BankValue::kArray : BankValue::kObject, {}};
    switch (open.mFrame) {
    case BankFrame::kSkip:
        Push(BankFrame::kSkip);
        return;
    case BankFrame::kProperties:
        // Always throws, as a property cannot be a container; the audio table below refuses one in
        // the same way.
        Property(container);
        return;
    case BankFrame::kAudioTable:
        TableEntry(container);
        return;
    case BankFrame::kBusList:
    case BankFrame::kEventList:
    case BankFrame::kSnapshotList:
    case BankFrame::kParameterList:
    case BankFrame::kInstrumentList:
    case BankFrame::kLevelList:
        // An array inside a list is passed as "not an object" and refused, so lists of lists do
        // not occur.
        Element(open, !array);
        return;
    default:
        break;
    }
    // Copied out because Member needs the frame's kind next to the field once the pending field
    // has been cleared.
    const BankFrame frame = open.mFrame;
    const BankField field = open.mPending;
    open.mPending = kFieldNone;
    if (field == kFieldNone) {
        Push(BankFrame::kSkip);
        return;
    }
    // The members whose value is a list or an object; any other refuses a container.
    switch (field) {
    case kFieldBuses:
    case kFieldEvents:
    case kFieldSnapshots:
    case kFieldParameters:
    case kFieldInstruments:
    case kFieldLevels:
        if (!array) {
            throw BankError{"a list is not an array"};
        }
        if (field == kFieldParameters) {
            mParameters.clear();
        } else if (field == kFieldInstruments) {
            mInstruments.clear();
        } else if (field == kFieldLevels) {
            mLevels.clear();
        }
        Push(field == kFieldBuses         ? BankFrame::kBusList
             : field == kFieldEvents      ? BankFrame::kEventList
             : field == kFieldSnapshots   ? BankFrame::kSnapshotList
             : field == kFieldParameters  ? BankFrame::kParameterList
             : field == kFieldInstruments ? BankFrame::kInstrumentList
                                          : BankFrame::kLevelList);
        return;
    case kFieldAudioTable:
        if (array) {
            throw BankError{"the audio table is not an object"};
        }
        Push(BankFrame::kAudioTable);
        return;
    case kFieldUserProperties:
        if (array) {
            throw BankError{"user properties are not a small object"};
        }
        mProperties.clear();
        Push(BankFrame::kProperties);
        return;
    case kFieldProgrammer:
        if (array) {
            throw BankError{"an instrument is not an object"};
        }
        // Set as soon as the programmer opens. The instrument itself arrives in FinishInstrument;
        // if that refuses it, the whole bank is dropped along with this flag.
        mpEvent->mbHasProgrammer = true;
        mInstrument = SoundBankInstrument();
        mbName = false;
        Push(BankFrame::kProgrammer);
        return;
    case kFieldSustain:
        if (array) {
            throw BankError{"a sustain region is not an object"};
        }
        // The zeros stand in for members left out: a region without "end" keeps 0, is not longer
        // than its start and is refused in FinishSustain.
        mSustainStart = 0.0;
        mSustainEnd = 0.0;
        Push(BankFrame::kSustain);
        return;
    default:
        // What is left are texts, numbers, flags and the version. Member refuses each of them on
        // seeing a container, so no frame is owed here.
        Member(frame, field, container);
        return;
    }
}

// Opens a fresh object for the members to fill, after counting it against the limit of its list.
void BankParser::Element(Open& list, bool isObject) {
    const bool perEvent = list.mFrame == BankFrame::kParameterList ||
                          list.mFrame == BankFrame::kInstrumentList || list.mFrame == BankFrame::kLevelList;
    // Counted before anything is built, so the element over the limit costs no memory. The count
    // belongs to the open list: events and snapshots may each reach kMaxObjects.
    if (++list.mCount > (perEvent ? SoundBankReader::kMaxPerEvent : SoundBankReader::kMaxObjects)) {
        throw BankError{"a list is too long"};
    }
    switch (list.mFrame) {
    case BankFrame::kBusList:
        if (!isObject) {
            throw BankError{"a bus is not an object"};
        }
        mBus = SoundBankBus();
        // The flags still hold what the previous object showed; left as they were, a bus without
        // an id would pass on its neighbour's.
        mbId = mbPath = false;
        Push(BankFrame::kBus);
        return;
    case BankFrame::kEventList:
    case BankFrame::kSnapshotList: {
        if (!isObject) {
            throw BankError{"an event is not an object"};
        }
        const bool snapshot = list.mFrame == BankFrame::kSnapshotList;
        SoundBankList<SoundBankEvent>& events = snapshot ? mSnapshots : mpOut->mEvents;
        events.emplace_back();
        mpEvent = &events.back();
        // FinishEvent goes by this flag to choose the path prefix and the lists to take over.
        mpEvent->mbSnapshot = snapshot;
        mbId = mbPath = false;
        Push(snapshot ? BankFrame::kSnapshot : BankFrame::kEvent);
        return;
    }
    case BankFrame::kParameterList:
        if (!isObject) {
            throw BankError{"a required text is missing"};
        }
        mParameter = SoundBankParameter();
        mKind.clear();
        // mbDefault tells a default of 0 that was given from one that was not, which the number
        // alone cannot show.
        mbName = mbDefault = false;
        Push(BankFrame::kParameter);
        return;
    case BankFrame::kInstrumentList:
        if (!isObject) {
            throw BankError{"an instrument is not an object"};
        }
        mInstrument = SoundBankInstrument();
        mbFile = false;
        Push(BankFrame::kInstrument);
        return;
    default: // BankFrame::kLevelList
        if (!isObject) {
            throw BankError{"a required text is missing"};
        }
        mLevel = std::pair<SoundString, float>();
        mbLevelBus = false;
        Push(BankFrame::kLevel);
        return;
    }
}

void BankParser::Key(std::string_view key) {
    Open& open = mOpen.back();
    switch (open.mFrame) {
    case BankFrame::kSkip:
        return;
    case BankFrame::kProperties:
        // Each key counts, repeated ones too. User properties have no mSeen test, so a name given
        // twice is stored twice; the audio table works the same way.
        if (++open.mCount > SoundBankReader::kMaxPerEvent) {
            throw BankError{"user properties are not a small object"};
        }
        if (key.size() > SoundBankReader::kMaxStringBytes) {
            throw BankError{"a property name is too long"};
        }
        mKey.assign(key.data(), key.size());
        return;
    case BankFrame::kAudioTable:
        if (++open.mCount > SoundBankReader::kMaxObjects) {
            throw BankError{"the audio table is not an object"};
        }
        if (key.size() > SoundBankReader::kMaxStringBytes) {
            throw BankError{"an audio table entry is not a short text"};
        }
        mKey.assign(key.data(), key.size());
        return;
    default: {
        // Only the first member of a name is read, as a look-up by name finds it.
        BankField field = BankFieldOf(open.mFrame, key);
        // For {"volume_db": -6, "volume_db": 3} the first key sets bit 10 and -6 is stored. The
        // second finds the bit set and becomes kFieldNone, so Scalar drops the 3. Unknown keys
        // share bit 0, which is never tested.
        const uint64_t bit = uint64_t{1} << field;
        if (field != kFieldNone && (open.mSeen & bit) != 0) {
            field = kFieldNone;
        }
        open.mSeen |= bit;
        open.mPending = field;
        return;
    }
    }
}

// The field comes from the frame's own table, so each default label below stands for the names its
// cases leave over. A value is stored at once, and its required flag is set after it has passed
// its check.
void BankParser::Member(BankFrame frame, BankField field, const BankValue& value) {
    switch (frame) {
    case BankFrame::kRoot:
        switch (field) {
        case kFieldFormat:
            if (Text(value, true) != SoundBankReader::kFormatTag) {
                throw BankError{"the format tag is wrong"};
            }
            mbFormat = true;
            return;
        case kFieldVersion: {
            long long version = 0;
            // The number's text must be a plain integer, so 1.0 is refused although it equals 1.
            if (value.mType != BankValue::kNumber || !BankInteger(value.mText, &version) ||
                version != SoundBankReader::kVersion) {
                throw BankError{"the version is not 1"};
            }
            mbVersion = true;
            return;
        }
        // A value that reaches this case is a scalar: Start has already opened an object, or
        // refused an array.
        case kFieldAudioTable:
            throw BankError{"the audio table is not an object"};
        default: // the three lists
            throw BankError{"a list is not an array"};
        }
    case BankFrame::kBus:
        switch (field) {
        case kFieldId:
            mBus.mId = Guid(value);
            mbId = true;
            return;
        case kFieldPath:
            mBus.mPath = Text(value, true);
            mbPath = true;
            return;
        case kFieldParent:
            mBus.mParent = Text(value, false);
            return;
        default: // kFieldVolumeDb
            mBus.mVolumeDb = static_cast<float>(Number(value));
            return;
        }
    case BankFrame::kEvent:
    // Both kinds share these cases. A snapshot's table lets through just the id, the path and its
    // level list.
    case BankFrame::kSnapshot:
        switch (field) {
        case kFieldId:
            mpEvent->mId = Guid(value);
            mbId = true;
            return;
        case kFieldPath:
            mpEvent->mPath = Text(value, true);
            mbPath = true;
            return;
        case kFieldBus:
            mpEvent->mBus = Text(value, false);
            return;
        case kField3D:
            mpEvent->mb3D = Flag(value);
            return;
        case kFieldMinDistance:
            mpEvent->mMinDistance = static_cast<float>(Number(value));
            return;
        case kFieldMaxDistance:
            mpEvent->mMaxDistance = static_cast<float>(Number(value));
            return;
        // As with the audio table, only scalars arrive at these container members, so each is
        // refused with the reason Start gives for a container of the wrong kind.
        case kFieldUserProperties:
            throw BankError{"user properties are not a small object"};
        case kFieldProgrammer:
            throw BankError{"an instrument is not an object"};
        case kFieldSustain:
            throw BankError{"a sustain region is not an object"};
        default: // the three lists
            throw BankError{"a list is not an array"};
        }
    case BankFrame::kParameter:
        switch (field) {
        case kFieldName:
            mParameter.mName = Text(value, true);
            mbName = true;
            return;
        case kFieldKind:
            mKind = Text(value, false);
            return;
        case kFieldMin:
            mParameter.mMinimum = static_cast<float>(Number(value));
            return;
        case kFieldMax:
            mParameter.mMaximum = static_cast<float>(Number(value));
            return;
        default: // kFieldDefault
            mParameter.mDefault = static_cast<float>(Number(value));
            mbDefault = true;
            return;
        }
    case BankFrame::kInstrument:
    case BankFrame::kProgrammer:
        switch (field) {
        case kFieldFile:
            mInstrument.mFile = Text(value, true);
            mbFile = true;
            return;
        case kFieldName:
            mInstrument.mName = Text(value, false);
            return;
        case kFieldStart:
            mInstrument.mStart = Number(value);
            return;
        case kFieldVolumeDb:
            mInstrument.mVolumeDb = static_cast<float>(Number(value));
            return;
        case kFieldLoop:
            mInstrument.mbLoop = Flag(value);
            return;
        case kFieldGate:
            mInstrument.mGateParameter = Text(value, false);
            return;
        case kFieldMin:
            mInstrument.mGateMinimum = static_cast<float>(Number(value));
            return;
        default: // kFieldMax
            mInstrument.mGateMaximum = static_cast<float>(Number(value));
            return;
        }
    // The table knows just two keys here, so whatever is not "start" is "end". The order of the
    // two is judged when the region closes.
    case BankFrame::kSustain:
        (field == kFieldStart ? mSustainStart : mSustainEnd) = Number(value);
        return;
    default: // BankFrame::kLevel
        if (field == kFieldBus) {
            mLevel.first = Text(value, true);
            mbLevelBus = true;
        } else {
            mLevel.second = static_cast<float>(Number(value));
        }
        return;
    }
}

// The type of the JSON value decides the type of the property. The name is the one Key left in
// mKey.
void BankParser::Property(const BankValue& value) {
    SoundBankProperty property;
    property.mName = mKey;
    long long integer = 0;
    switch (value.mType) {
    case BankValue::kTrue:
    case BankValue::kFalse:
        property.mType = SoundEvents::UserPropertyType::Boolean;
        property.mBool = value.mType == BankValue::kTrue;
        break;
    case BankValue::kString:
        property.mType = SoundEvents::UserPropertyType::String;
        if (value.mText.size() > SoundBankReader::kMaxStringBytes) {
            throw BankError{"a property text is too long"};
        }
        property.mString.assign(value.mText.data(), value.mText.size());
        break;
    case BankValue::kNumber:
        // Integers outside 32 bits go on as floats: 2147483647 stays an integer and 2147483648
        // becomes a float. A number written with a point, such as 1.0, is a float from the start.
        if (BankInteger(value.mText, &integer) && integer >= INT32_MIN && integer <= INT32_MAX) {
            property.mType = SoundEvents::UserPropertyType::Integer;
            property.mInt = static_cast<int32_t>(integer);
            break;
        } else {
            mNumberText.assign(value.mText.data(), value.mText.size());
            char* end = nullptr;
            errno = 0;
            const double number = std::strtod(mNumberText.c_str(), &end);
            // The bound of 1e30 lies well inside what a float can hold, so the cast below cannot
            // overflow.
            if (errno == 0 && end != nullptr && *end == 0 && std::isfinite(number) &&
                std::fabs(number) <= 1e30) {
                property.mType = SoundEvents::UserPropertyType::Float;
                property.mFloat = static_cast<float>(number);
                break;
            }
        }
        // A number that fits neither form, such as 1e31, is refused with the same reason as null,
        // an object or an array.
        [[fallthrough]];
    default:
        throw BankError{"a property is neither int, bool, finite float nor string"};
    }
    mProperties.push_back(std::move(property));
}

void BankParser::TableEntry(const BankValue& value) {
    if (value.mType != BankValue::kString || value.mText.size() > SoundBankReader::kMaxStringBytes) {
        throw BankError{"an audio table entry is not a short text"};
    }
    // Written straight into the bank under construction, since the table has no further check when
    // it closes.
    mpOut->mAudioTable.emplace_back(mKey, SoundString(value.mText.data(), value.mText.size()));
}

void BankParser::End() {
    // Copied before the pop, which destroys the entry. The Finish methods then run with the
    // finished object's parent on top of the stack.
    const BankFrame frame = mOpen.back().mFrame;
    mOpen.pop_back();
    switch (frame) {
    case BankFrame::kRoot:
        FinishRoot();
        return;
    case BankFrame::kBus:
        FinishBus();
        return;
    case BankFrame::kEvent:
    case BankFrame::kSnapshot:
        FinishEvent();
        return;
    case BankFrame::kParameter:
        FinishParameter();
        return;
    case BankFrame::kParameterList:
        FinishParameterList();
        return;
    case BankFrame::kInstrument:
    case BankFrame::kProgrammer:
        FinishInstrument(frame == BankFrame::kProgrammer);
        return;
    case BankFrame::kSustain:
        FinishSustain();
        return;
    case BankFrame::kLevel:
        FinishLevel();
        return;
    // The other lists, the user properties, the audio table and skipped values need nothing at
    // their end: their items were checked as they came.
    default:
        return;
    }
}

void BankParser::FinishBus() {
    if (!mbId || !mbPath) {
        throw BankError{"a required text is missing"};
    }
    if (!HasPrefix(mBus.mPath, "bus:/") || (!mBus.mParent.empty() && !HasPrefix(mBus.mParent, "bus:/"))) {
        throw BankError{"a bus path lacks its prefix"};
    }
    // The condition picks its test by the path: "bus:/" must have no parent and every other bus
    // must have one. So "bus:/music" without a parent is refused, and so is "bus:/" with one.
    // Whether the parent exists is settled in FinishRoot.
    if (mBus.mPath == "bus:/" ? !mBus.mParent.empty() : mBus.mParent.empty()) {
        throw BankError{"only the master bus has no parent"};
    }
    mpOut->mBuses.push_back(std::move(mBus));
}

void BankParser::FinishEvent() {
    SoundBankEvent& event = *mpEvent;
    if (!mbId || !mbPath) {
        throw BankError{"a required text is missing"};
    }
    if (!HasPrefix(event.mPath, event.mbSnapshot ? "snapshot:/" : "event:/")) {
        throw BankError{"an event path lacks its prefix"};
    }
    if (event.mbSnapshot) {
        // A snapshot has no further lists or distances, so the checks below do not concern it.
        MoveInto(event.mBusLevels, mLevels);
        return;
    }
    if (!event.mBus.empty() && !HasPrefix(event.mBus, "bus:/")) {
        throw BankError{"an event's bus path lacks its prefix"};
    }
    // Equal distances pass. The test waits for the end of the event because either distance may
    // come first; one that was left out takes part with its default.
    if (event.mMinDistance < 0.0f || event.mMaxDistance < event.mMinDistance) {
        throw BankError{"an event's distances are out of order"};
    }
    // Done for each event, with or without lists, as this is also what empties the scratch vectors
    // for the next one.
    MoveInto(event.mProperties, mProperties);
    MoveInto(event.mParameters, mParameters);
    MoveInto(event.mInstruments, mInstruments);
}

void BankParser::FinishParameter() {
    if (!mbName) {
        throw BankError{"a required text is missing"};
    }
    // An absent or empty kind means the same as "game": the type the fresh parameter started with
    // is kept.
    if (mKind == "distance") {
        mParameter.mType = SoundEvents::ParameterType::Distance;
    } else if (!mKind.empty() && mKind != "game") {
        throw BankError{"a parameter's kind is unknown"};
    }
    // Has to wait until all members are in, as "min" may stand after the others. With a minimum of
    // 5 and no default, the parameter starts at 5.
    if (!mbDefault) {
        mParameter.mDefault = mParameter.mMinimum;
    }
    if (mParameter.mMaximum < mParameter.mMinimum) {
        throw BankError{"a parameter's range is reversed"};
    }
    mParameters.push_back(std::move(mParameter));
}

void BankParser::FinishParameterList() {
    // At most kMaxPerEvent names: sorted pointers find a name given twice.
    SoundBankVector<const SoundString*> names;
    names.reserve(mParameters.size());
    for (const SoundBankParameter& parameter : mParameters) {
        names.push_back(&parameter.mName);
    }
    // Sorting pointers leaves the parameters in the order of the description and copies no names.
    // Equal names end up side by side, so one look at each pair of neighbours is enough.
    std::sort(names.begin(), names.end(), [](const SoundString* a, const SoundString* b) { return *a < *b; });
    for (size_t i = 1; i < names.size(); ++i) {
        if (*names[i - 1] == *names[i]) {
            throw BankError{"two parameters share a name"};
        }
    }
}

void BankParser::FinishInstrument(bool programmer) {
    if (!programmer) {
        if (!mbFile) {
            throw BankError{"a required text is missing"};
        }
        // Text lets an empty string pass as a required text, so the empty file name has to be
        // caught here.
        if (mInstrument.mFile.empty()) {
            throw BankError{"an instrument names no file"};
        }
    }
    // Applies to the programmer as well, and both ends are allowed: 0 and 3600 pass.
    if (mInstrument.mStart < 0.0 || mInstrument.mStart > 3600.0) {
        throw BankError{"an instrument starts outside the timeline"};
    }
    if (programmer) {
        mpEvent->mProgrammer = std::move(mInstrument);
    } else {
        mInstruments.push_back(std::move(mInstrument));
    }
}

void BankParser::FinishSustain() {
    // Start must be strictly below end: 2 to 2 is refused, while 0 to 3600 is the longest region
    // that passes.
    if (mSustainStart < 0.0 || mSustainEnd <= mSustainStart || mSustainEnd > 3600.0) {
        throw BankError{"a sustain region is empty or out of the timeline"};
    }
    // Set after the check, so an event marked as having a sustain region holds a valid pair.
    mpEvent->mbHasSustain = true;
    mpEvent->mSustainStart = mSustainStart;
    mpEvent->mSustainEnd = mSustainEnd;
}

void BankParser::FinishLevel() {
    // The volume may be left out and stays at 0, but a level without its bus names nothing to act
    // on.
    if (!mbLevelBus) {
        throw BankError{"a required text is missing"};
    }
    if (!HasPrefix(mLevel.first, "bus:/")) {
        throw BankError{"a snapshot's bus path lacks its prefix"};
    }
    mLevels.push_back(std::move(mLevel));
}

// Holds the checks that need the whole bank. They cannot run earlier because the root's keys may
// come in any order, and "format" may even be the last.
void BankParser::FinishRoot() {
    if (!mbFormat) {
        throw BankError{"a required text is missing"};
    }
    if (!mbVersion) {
        throw BankError{"the version is not 1"};
    }
    SoundBankData& data = *mpOut;
    // Parents come earlier in this bank or from a bank already loaded.
    {
        // The views point into the paths held by data.mBuses, which must not change while the set
        // lives.
        std::unordered_set<std::string_view, BankPathHash, std::equal_to<std::string_view>,
                           SoundMemory::Allocator<std::string_view>>
            earlier;
        earlier.reserve(data.mBuses.size());
        for (const SoundBankBus& bus : data.mBuses) {
            const std::string_view parent(bus.mParent.data(), bus.mParent.size());
            // The bus list is walked in order and a bus joins the set after its own test, so it
            // cannot be its own parent. "bus:/" followed by its child "bus:/music" passes; the
            // other way round, the child is refused unless mBusExists knows "bus:/". The callback
            // is asked just when this bank has no answer.
            if (!bus.mParent.empty() && earlier.count(parent) == 0 &&
                (mBusExists == nullptr || !mBusExists(bus.mParent.c_str(), mpUser))) {
                throw BankError{"a bus's parent is missing"};
            }
            earlier.insert(std::string_view(bus.mPath.data(), bus.mPath.size()));
        }
    }
    // One GUID names one object within a bank.
    {
        SoundBankVector<SoundEvents::Guid> ids;
        // Buses, events and snapshots go into one list, so an event with the id of a bus is
        // refused as well.
        ids.reserve(data.mBuses.size() + data.mEvents.size() + mSnapshots.size());
        for (const SoundBankBus& bus : data.mBuses) {
            ids.push_back(bus.mId);
        }
        for (const SoundBankList<SoundBankEvent>* list : {&data.mEvents, &mSnapshots}) {
            for (const SoundBankEvent& event : *list) {
                ids.push_back(event.mId);
            }
        }
        std::sort(ids.begin(), ids.end(), BankGuidLess());
        // Sorting has put equal ids next to each other, so comparing neighbours finds a repeated
        // one without testing every pair.
        if (std::adjacent_find(ids.begin(), ids.end()) != ids.end()) {
            throw BankError{"two objects share a GUID"};
        }
    }
    // The snapshots follow the events; their list gives its blocks back as it empties.
    while (!mSnapshots.empty()) {
        data.mEvents.push_back(std::move(mSnapshots.front()));
        mSnapshots.pop_front();
    }
    mbDone = true;
}

// The reason of a refusal that names where the text stopped being JSON; the calling thread's.
thread_local char gBankFailure[96];

const char* BankParser::Parse(const char* text, size_t size, SoundBankData* out) {
    mOpen.reserve(SoundBankReader::kMaxDepth + 1);
    // The bank is built here and moved to the caller on success alone; every early return below
    // simply drops it.
    SoundBankData data;
    mpOut = &data;
    // Frees the handle on each way out, the early returns included. The parser passes itself as
    // the context that Guard casts back.
    std::unique_ptr<yajl_handle_t, void (*)(yajl_handle)> handle(yajl_alloc(&kCallbacks, nullptr, this),
                                                                 &yajl_free);
    if (handle == nullptr) {
        return "out of memory";
    }
    // Comments in the style of C are accepted in the description, which strict JSON does not
    // allow.
    yajl_config(handle.get(), yajl_allow_comments, 1);
    yajl_status status = yajl_parse(handle.get(), reinterpret_cast<const unsigned char*>(text), size);
    // Where the text stops being JSON: the byte yajl stopped at (it counts it as consumed), or
    // the end when the text stops short.
    const size_t consumed = yajl_get_bytes_consumed(handle.get());
    // With nothing consumed the subtraction would wrap round to a huge offset, hence the test.
    size_t at = consumed > 0 ? consumed - 1 : 0;
    // An ok from yajl_parse means just that no error has been met so far: for a text cut off after
    // {"format" it is the call below that reports the missing rest, and the position is then the
    // end of the text.
    if (status == yajl_status_ok) {
        status = yajl_complete_parse(handle.get());
        at = size;
    }
    // Comes first because a refusal by the reader also leaves yajl with a status other than ok,
    // and the text would wrongly be called broken JSON.
    if (mpFailure != nullptr) {
        return mpFailure;
    }
    if (status != yajl_status_ok || !mbDone) {
        // Unlike the literal reasons, this one lives in a buffer that the thread's next such
        // failure overwrites, so a caller that keeps it must copy it.
        std::snprintf(gBankFailure, sizeof(gBankFailure), "the description is not JSON (at byte %zu)", at);
        return gBankFailure;
    }
    *out = std::move(data);
    return nullptr;
}

} // namespace

// Returns null on success and a reason otherwise. The bank is emptied first and filled only at the
// very end, so after a failure it is empty and never partly read.
const char* SoundBankReader::Read(const char* text, size_t size, SoundBankData* out, BusExists busExists,
                                  void* user) {
    *out = SoundBankData();
    if (text == nullptr || size == 0 || size > kMaxTextBytes) {
        return "the description is empty or larger than 16 MiB";
    }
    // Passing the limit itself as the stopping point is enough: the count ends one above it, which
    // is all this test needs.
    if (BankNestingDepth(text, size, kMaxDepth) > kMaxDepth) {
        return "the description nests more than 16 levels deep";
    }
    // This is about a raw zero byte in the text. One written as an escape inside a string is
    // allowed and ends that string in BankText.
    if (std::memchr(text, 0, size) != nullptr) {
        return "the description holds a zero byte";
    }
    // Guard handles allocation failures inside the callbacks; this catches those outside them,
    // such as the reserve at the start of Parse.
    try {
        BankParser parser(busExists, user);
        return parser.Parse(text, size, out);
    } catch (const std::bad_alloc&) {
        *out = SoundBankData();
        return "out of memory";
    }
}
