#include "SoundBankReader.h"

#include <yajl/yajl_tree.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace {

struct BankTreeDeleter {
    void operator()(yajl_val_s* value) const { yajl_tree_free(value); }
};

// Fails the read with a reason.
struct BankError {
    const char* mWhat;
};

// The nesting depth of the text, strings skipped; stops counting past limit.
int BankNestingDepth(const char* text, size_t size, int limit) {
    int depth = 0, deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < size; ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > deepest && (deepest = depth) > limit) {
                return deepest;
            }
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return deepest;
}

yajl_val BankMember(yajl_val object, const char* key) {
    if (!YAJL_IS_OBJECT(object)) {
        return nullptr;
    }
    for (size_t i = 0; i < object->u.object.len; ++i) {
        if (std::strcmp(object->u.object.keys[i], key) == 0) {
            return object->u.object.values[i];
        }
    }
    return nullptr;
}

SoundString BankString(yajl_val object, const char* key, bool required) {
    yajl_val v = BankMember(object, key);
    if (v == nullptr || YAJL_IS_NULL(v)) {
        if (required) {
            throw BankError{"a required text is missing"};
        }
        return SoundString();
    }
    if (!YAJL_IS_STRING(v)) {
        throw BankError{"a text field is not a string"};
    }
    const size_t n = std::strlen(v->u.string);
    if (n > SoundBankReader::kMaxStringBytes) {
        throw BankError{"a text field is too long"};
    }
    return SoundString(v->u.string, n);
}

double BankNumber(yajl_val object, const char* key, double fallback) {
    yajl_val v = BankMember(object, key);
    if (v == nullptr) {
        return fallback;
    }
    if (!YAJL_IS_NUMBER(v) || !(v->u.number.flags & YAJL_NUMBER_DOUBLE_VALID) ||
        !std::isfinite(v->u.number.d) || std::fabs(v->u.number.d) > 1e9) {
        throw BankError{"a number is missing, not finite or out of range"};
    }
    return v->u.number.d;
}

bool BankBool(yajl_val object, const char* key, bool fallback) {
    yajl_val v = BankMember(object, key);
    if (v == nullptr) {
        return fallback;
    }
    if (!YAJL_IS_TRUE(v) && !YAJL_IS_FALSE(v)) {
        throw BankError{"a flag is not true or false"};
    }
    return YAJL_IS_TRUE(v);
}

yajl_val BankArray(yajl_val object, const char* key, size_t limit) {
    yajl_val v = BankMember(object, key);
    if (v == nullptr) {
        return nullptr;
    }
    if (!YAJL_IS_ARRAY(v)) {
        throw BankError{"a list is not an array"};
    }
    if (v->u.array.len > limit) {
        throw BankError{"a list is too long"};
    }
    return v;
}

SoundEvents::Guid BankGuid(yajl_val object) {
    const SoundString text = BankString(object, "id", true);
    SoundEvents::Guid guid;
    if (!SoundEvents::ParseGuid(text.c_str(), &guid)) {
        throw BankError{"an id is not a GUID"};
    }
    return guid;
}

bool HasPrefix(const SoundString& path, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return path.size() >= n && path.compare(0, n, prefix) == 0;
}

SoundBankInstrument BankInstrument(yajl_val v, bool programmer) {
    if (!YAJL_IS_OBJECT(v)) {
        throw BankError{"an instrument is not an object"};
    }
    SoundBankInstrument instrument;
    if (programmer) {
        instrument.mName = BankString(v, "name", false);
    } else {
        instrument.mFile = BankString(v, "file", true);
        if (instrument.mFile.empty()) {
            throw BankError{"an instrument names no file"};
        }
    }
    instrument.mStart = BankNumber(v, "start", 0.0);
    if (instrument.mStart < 0.0 || instrument.mStart > 3600.0) {
        throw BankError{"an instrument starts outside the timeline"};
    }
    instrument.mVolumeDb = static_cast<float>(BankNumber(v, "volume_db", 0.0));
    instrument.mbLoop = !programmer && BankBool(v, "loop", false);
    instrument.mGateParameter = BankString(v, "parameter", false);
    instrument.mGateMinimum = static_cast<float>(BankNumber(v, "min", 0.0));
    instrument.mGateMaximum = static_cast<float>(BankNumber(v, "max", 0.0));
    return instrument;
}

void BankEvent(yajl_val v, bool snapshot, SoundBankEvent* event) {
    if (!YAJL_IS_OBJECT(v)) {
        throw BankError{"an event is not an object"};
    }
    event->mbSnapshot = snapshot;
    event->mId = BankGuid(v);
    event->mPath = BankString(v, "path", true);
    if (!HasPrefix(event->mPath, snapshot ? "snapshot:/" : "event:/")) {
        throw BankError{"an event path lacks its prefix"};
    }
    if (snapshot) {
        if (yajl_val levels = BankArray(v, "buses", SoundBankReader::kMaxPerEvent)) {
            for (size_t i = 0; i < levels->u.array.len; ++i) {
                yajl_val level = levels->u.array.values[i];
                SoundString bus = BankString(level, "bus", true);
                if (!HasPrefix(bus, "bus:/")) {
                    throw BankError{"a snapshot's bus path lacks its prefix"};
                }
                event->mBusLevels.emplace_back(std::move(bus),
                                               static_cast<float>(BankNumber(level, "volume_db", 0.0)));
            }
        }
        return;
    }
    event->mBus = BankString(v, "bus", false);
    if (!event->mBus.empty() && !HasPrefix(event->mBus, "bus:/")) {
        throw BankError{"an event's bus path lacks its prefix"};
    }
    event->mb3D = BankBool(v, "3d", false);
    event->mMinDistance = static_cast<float>(BankNumber(v, "min_distance", 1.0));
    event->mMaxDistance = static_cast<float>(BankNumber(v, "max_distance", 20.0));
    if (event->mMinDistance < 0.0f || event->mMaxDistance < event->mMinDistance) {
        throw BankError{"an event's distances are out of order"};
    }
    if (yajl_val properties = BankMember(v, "user_properties")) {
        if (!YAJL_IS_OBJECT(properties) || properties->u.object.len > SoundBankReader::kMaxPerEvent) {
            throw BankError{"user properties are not a small object"};
        }
        for (size_t i = 0; i < properties->u.object.len; ++i) {
            SoundBankProperty property;
            const char* key = properties->u.object.keys[i];
            if (std::strlen(key) > SoundBankReader::kMaxStringBytes) {
                throw BankError{"a property name is too long"};
            }
            property.mName = key;
            yajl_val value = properties->u.object.values[i];
            if (YAJL_IS_TRUE(value) || YAJL_IS_FALSE(value)) {
                property.mType = SoundEvents::UserPropertyType::Boolean;
                property.mBool = YAJL_IS_TRUE(value);
            } else if (YAJL_IS_STRING(value)) {
                property.mType = SoundEvents::UserPropertyType::String;
                if (std::strlen(value->u.string) > SoundBankReader::kMaxStringBytes) {
                    throw BankError{"a property text is too long"};
                }
                property.mString = value->u.string;
            } else if (YAJL_IS_INTEGER(value) && value->u.number.i >= INT32_MIN &&
                       value->u.number.i <= INT32_MAX && std::strpbrk(value->u.number.r, ".eE") == nullptr) {
                property.mType = SoundEvents::UserPropertyType::Integer;
                property.mInt = static_cast<int32_t>(value->u.number.i);
            } else {
                property.mType = SoundEvents::UserPropertyType::Float;
                if (!YAJL_IS_DOUBLE(value) || !std::isfinite(value->u.number.d) ||
                    std::fabs(value->u.number.d) > 1e30) {
                    throw BankError{"a property is neither int, bool, finite float nor string"};
                }
                property.mFloat = static_cast<float>(value->u.number.d);
            }
            event->mProperties.push_back(std::move(property));
        }
    }
    if (yajl_val parameters = BankArray(v, "parameters", SoundBankReader::kMaxPerEvent)) {
        for (size_t i = 0; i < parameters->u.array.len; ++i) {
            yajl_val p = parameters->u.array.values[i];
            SoundBankParameter parameter;
            parameter.mName = BankString(p, "name", true);
            const SoundString kind = BankString(p, "kind", false);
            if (kind == "distance") {
                parameter.mType = SoundEvents::ParameterType::Distance;
            } else if (!kind.empty() && kind != "game") {
                throw BankError{"a parameter's kind is unknown"};
            }
            parameter.mMinimum = static_cast<float>(BankNumber(p, "min", 0.0));
            parameter.mMaximum = static_cast<float>(BankNumber(p, "max", 1.0));
            parameter.mDefault = static_cast<float>(BankNumber(p, "default", parameter.mMinimum));
            if (parameter.mMaximum < parameter.mMinimum) {
                throw BankError{"a parameter's range is reversed"};
            }
            for (const SoundBankParameter& other : event->mParameters) {
                if (other.mName == parameter.mName) {
                    throw BankError{"two parameters share a name"};
                }
            }
            event->mParameters.push_back(std::move(parameter));
        }
    }
    if (yajl_val instruments = BankArray(v, "instruments", SoundBankReader::kMaxPerEvent)) {
        for (size_t i = 0; i < instruments->u.array.len; ++i) {
            event->mInstruments.push_back(BankInstrument(instruments->u.array.values[i], false));
        }
    }
    if (yajl_val programmer = BankMember(v, "programmer")) {
        event->mbHasProgrammer = true;
        event->mProgrammer = BankInstrument(programmer, true);
    }
    if (yajl_val sustain = BankMember(v, "sustain")) {
        if (!YAJL_IS_OBJECT(sustain)) {
            throw BankError{"a sustain region is not an object"};
        }
        event->mbHasSustain = true;
        event->mSustainStart = BankNumber(sustain, "start", 0.0);
        event->mSustainEnd = BankNumber(sustain, "end", 0.0);
        if (event->mSustainStart < 0.0 || event->mSustainEnd <= event->mSustainStart ||
            event->mSustainEnd > 3600.0) {
            throw BankError{"a sustain region is empty or out of the timeline"};
        }
    }
}

bool BankSameGuid(const SoundEvents::Guid& a, const SoundEvents::Guid& b) {
    return a == b;
}

} // namespace

const char* SoundBankReader::Read(const char* text, size_t size, SoundBankData* out, BusExists busExists,
                                  void* user) {
    *out = SoundBankData();
    if (text == nullptr || size == 0 || size > kMaxTextBytes) {
        return "the description is empty or too large";
    }
    if (BankNestingDepth(text, size, kMaxDepth) > kMaxDepth) {
        return "the description nests too deeply";
    }
    // yajl reads zero-terminated text; a zero inside the bytes is an error of its own.
    if (std::memchr(text, 0, size) != nullptr) {
        return "the description holds a zero byte";
    }
    std::unique_ptr<char, void (*)(void*)> copy(static_cast<char*>(SoundMemory::Alloc(size + 1)),
                                                &SoundMemory::Free);
    if (copy == nullptr) {
        return "out of memory";
    }
    std::memcpy(copy.get(), text, size);
    copy.get()[size] = 0;
    char error[128];
    std::unique_ptr<yajl_val_s, BankTreeDeleter> root(yajl_tree_parse(copy.get(), error, sizeof(error)));
    if (root == nullptr) {
        return "the description is not JSON";
    }
    SoundBankData data;
    try {
        if (!YAJL_IS_OBJECT(root.get())) {
            throw BankError{"the description is not an object"};
        }
        if (BankString(root.get(), "format", true) != kFormatTag) {
            throw BankError{"the format tag is wrong"};
        }
        yajl_val version = BankMember(root.get(), "version");
        if (!YAJL_IS_INTEGER(version) || version->u.number.i != kVersion) {
            throw BankError{"the version is not 1"};
        }
        if (yajl_val buses = BankArray(root.get(), "buses", kMaxObjects)) {
            for (size_t i = 0; i < buses->u.array.len; ++i) {
                yajl_val v = buses->u.array.values[i];
                if (!YAJL_IS_OBJECT(v)) {
                    throw BankError{"a bus is not an object"};
                }
                SoundBankBus bus;
                bus.mId = BankGuid(v);
                bus.mPath = BankString(v, "path", true);
                bus.mParent = BankString(v, "parent", false);
                bus.mVolumeDb = static_cast<float>(BankNumber(v, "volume_db", 0.0));
                if (!HasPrefix(bus.mPath, "bus:/") ||
                    (!bus.mParent.empty() && !HasPrefix(bus.mParent, "bus:/"))) {
                    throw BankError{"a bus path lacks its prefix"};
                }
                if (bus.mPath == "bus:/" ? !bus.mParent.empty() : bus.mParent.empty()) {
                    throw BankError{"only the master bus has no parent"};
                }
                data.mBuses.push_back(std::move(bus));
            }
        }
        // Parents come earlier in this bank or from a bank already loaded.
        for (size_t i = 0; i < data.mBuses.size(); ++i) {
            const SoundBankBus& bus = data.mBuses[i];
            if (bus.mParent.empty()) {
                continue;
            }
            bool found = false;
            for (size_t j = 0; j < i && !found; ++j) {
                found = data.mBuses[j].mPath == bus.mParent;
            }
            if (!found && (busExists == nullptr || !busExists(bus.mParent.c_str(), user))) {
                throw BankError{"a bus's parent is missing"};
            }
        }
        for (const char* list : {"events", "snapshots"}) {
            if (yajl_val events = BankArray(root.get(), list, kMaxObjects)) {
                for (size_t i = 0; i < events->u.array.len; ++i) {
                    data.mEvents.emplace_back();
                    BankEvent(events->u.array.values[i], std::strcmp(list, "snapshots") == 0,
                              &data.mEvents.back());
                }
            }
        }
        if (yajl_val table = BankMember(root.get(), "audio_table")) {
            if (!YAJL_IS_OBJECT(table) || table->u.object.len > kMaxObjects) {
                throw BankError{"the audio table is not an object"};
            }
            for (size_t i = 0; i < table->u.object.len; ++i) {
                yajl_val file = table->u.object.values[i];
                if (!YAJL_IS_STRING(file) || std::strlen(file->u.string) > kMaxStringBytes ||
                    std::strlen(table->u.object.keys[i]) > kMaxStringBytes) {
                    throw BankError{"an audio table entry is not a short text"};
                }
                data.mAudioTable.emplace_back(SoundString(table->u.object.keys[i]),
                                              SoundString(file->u.string));
            }
        }
        // One GUID names one object within a bank.
        SoundBankVector<SoundEvents::Guid> ids;
        for (const SoundBankBus& bus : data.mBuses) {
            ids.push_back(bus.mId);
        }
        for (const SoundBankEvent& event : data.mEvents) {
            ids.push_back(event.mId);
        }
        std::sort(ids.begin(), ids.end(), [](const SoundEvents::Guid& a, const SoundEvents::Guid& b) {
            return std::memcmp(&a, &b, sizeof(a)) < 0;
        });
        for (size_t i = 1; i < ids.size(); ++i) {
            if (BankSameGuid(ids[i - 1], ids[i])) {
                throw BankError{"two objects share a GUID"};
            }
        }
    } catch (const BankError& e) {
        return e.mWhat;
    } catch (const std::bad_alloc&) {
        return "out of memory";
    }
    *out = std::move(data);
    return nullptr;
}
