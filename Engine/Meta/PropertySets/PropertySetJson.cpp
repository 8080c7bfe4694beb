// JSON import into a property set. The text is parsed by yajl 2, whose events are mapped onto
// keys: an object or array opens an embedded PropertySet under the pending key (arrays key
// their elements by decimal index), and scalars become int32, bool, double or String keys.
//
// The parse context lives for one import. Its set stack holds the target set at the bottom and
// the embedded set being filled at the top; its index stack holds the next element index of
// every open array. The outermost object or array fills the target itself and pushes no set.
//
// Untrusted text: the stream is read in pieces as the parser takes them (a stream's size may be
// a claim, as a compressed container's is), nesting is bounded (kMaxDepth) so that neither the
// import nor the later destruction of the nested sets runs deep, the values and sets one import
// may make are bounded (kMaxValues, kMaxSets: far above any real property file, and well within
// the memory a reader may take), and the parse is completed, so text that ends inside a value
// fails.
//
// All or nothing: the text is imported into a set of the import's own and its keys are stored
// into the target only once the whole text has parsed, so an import that fails for any reason
// leaves the target (and its key-creation targets) as it was.
#include "Meta/PropertySets/PropertySet.h"

#include "Containers/Templates/Deque.h"
#include "Core/Memory/EngineHeap.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Resources/Streams/DataStream.h"

#include <yajl/yajl_parse.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <utility>

namespace {

// The deepest nesting of objects and arrays an import accepts; deeper text fails the import.
constexpr int32_t kMaxDepth = 256;
constexpr int32_t kMaxValues = PropertySet::kMaxJsonImportValues;
constexpr int32_t kMaxSets = PropertySet::kMaxJsonImportSets;
// The text is read and parsed in pieces: the first of this many bytes, each next one as large
// as all the text before it, up to the largest a read can ask for. The parser takes a token that
// a piece cuts off into a buffer of its own and scans it again from its start with every later
// piece, so with pieces of one size a long string would cost the square of its length; pieces
// that double bound the rescans by the text read before them, twice the text in all. A piece
// is never larger than the text already delivered plus the first piece, so the memory an
// import takes still grows with the bytes it has actually read.
constexpr uint64_t kFirstReadPiece = 0x10000;
constexpr uint64_t kLargestReadPiece = 0x80000000u;

// The key given to an object member whose name is the empty string.
constexpr const char kZeroLengthKey[] = "Zero length JSON Key String";

class JsonImportContext {
public:
    explicit JsonImportContext(PropertySet* target) { mSetStack.PushBack(target); }

    // Stores a copy of *value under the next key of the current set. A scalar outside any
    // object or array has no key and is ignored.
    bool StoreValue(const void* value, MetaClassDescription* type) {
        String key;
        if (!TakeValueKey(key)) {
            return true;
        }
        if (++mValueCount > kMaxValues) {
            return false;
        }
        mSetStack.Back()->SetKeyValue(Symbol(key), value, type, true);
        return true;
    }

    template <typename T>
    bool Store(const T& value) {
        return StoreValue(&value, GetMetaClassDescription<T>());
    }

    // Stores a String under the next key as StoreValue does, copying the text once: an empty
    // String is stored and then given the text in place (a long string is most of its import).
    bool StoreString(const unsigned char* text, size_t length) {
        String key;
        if (!TakeValueKey(key)) {
            return true;
        }
        if (++mValueCount > kMaxValues) {
            return false;
        }
        PropertySet& set = *mSetStack.Back();
        const Symbol name(key);
        set.SetKeyValue(name, String(), true);
        PropertySet::KeyInfo* info = nullptr;
        set.GetKeyInfo(name, &info, nullptr, PropertySet::eKeyMode_Create);
        String* stored = info != nullptr ? info->mValue.GetPtr<String>() : nullptr;
        if (stored == nullptr) {
            return false;
        }
        stored->Assign(reinterpret_cast<const char*>(text), length);
        return true;
    }

    void SetPendingKey(const unsigned char* text, size_t length) {
        if (length == 0) {
            mPendingKey = kZeroLengthKey;
        } else {
            mPendingKey.Assign(reinterpret_cast<const char*>(text), length);
        }
    }

    // Opens an object (array false) or an array: stores an empty set under the key, makes it the
    // current set and, for an array, starts its element index at 0. False (the parse stops)
    // when the nesting is too deep or the set cannot be made.
    bool Open(bool array) {
        if (mDepth >= kMaxDepth) {
            return false;
        }
        String key;
        if (!mPendingKey.empty() || mIndexStack.IsEmpty()) {
            key = std::move(mPendingKey);
            mPendingKey = String();
        } else {
            TakeValueKey(key);
        }
        if (!key.empty()) {
            if (++mValueCount > kMaxValues || ++mSetCount > kMaxSets) {
                return false;
            }
            PropertySet* nested = CreateNestedSet(*mSetStack.Back(), Symbol(key));
            if (nested == nullptr || mSetStack.TryPushBack(&nested) == nullptr) {
                return false;
            }
        }
        if (array) {
            const int32_t first = 0;
            if (mIndexStack.TryPushBack(&first) == nullptr) {
                return false;
            }
        }
        ++mDepth;
        return true;
    }

    // Closes an object or array. The target at the bottom of the set stack is never popped: the
    // outermost container pushed nothing.
    bool Close(bool array) {
        if (mSetStack.GetSize() > 1) {
            mSetStack.PopBack();
        }
        if (array && !mIndexStack.IsEmpty()) {
            mIndexStack.PopBack();
        }
        --mDepth;
        return true;
    }

private:
    // The key of a value: the pending object key (taken), else the current array index as
    // decimal text (then advanced). False when there is neither.
    bool TakeValueKey(String& key) {
        if (!mPendingKey.empty()) {
            key = std::move(mPendingKey);
            mPendingKey = String();
            return true;
        }
        if (mIndexStack.IsEmpty()) {
            return false;
        }
        int32_t& index = mIndexStack.Back();
        char text[16];
        std::snprintf(text, sizeof(text), "%d", index);
        key = text;
        ++index;
        return true;
    }

    // Stores an empty set under key in set (overwriting, in its last key-creation target) and
    // returns the stored set, found again where the store put it. Null when it is not there.
    static PropertySet* CreateNestedSet(PropertySet& set, const Symbol& key) {
        {
            PropertySet empty;
            set.SetKeyValue(key, &empty, GetMetaClassDescription<PropertySet>(), true);
        }
        // Mode Create finds the key where SetKeyValue stored it, following the same targets;
        // an inherited set of the same name is never the one filled.
        PropertySet::KeyInfo* info = nullptr;
        set.GetKeyInfo(key, &info, nullptr, PropertySet::eKeyMode_Create);
        return info != nullptr ? info->mValue.GetPtr<PropertySet>() : nullptr;
    }

    // Empty when no object key is waiting; an object key is never empty (see SetPendingKey).
    String mPendingKey;
    Deque<PropertySet*> mSetStack;
    Deque<int32_t> mIndexStack;
    // Open objects and arrays, the outermost included.
    int32_t mDepth = 0;
    // Keys and nested sets made so far.
    int32_t mValueCount = 0;
    int32_t mSetCount = 0;
};

// yajl calls these through C frames, so no exception may leave them: any failure cancels the
// parse instead (a zero result).
template <typename Body>
int Guarded(Body&& body) {
    try {
        return body() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

JsonImportContext& Context(void* context) {
    return *static_cast<JsonImportContext*>(context);
}

int OnNull(void* context) {
    return Guarded([&] { return Context(context).Store(int32_t{0}); });
}

int OnBoolean(void* context, int value) {
    return Guarded([&] { return Context(context).Store(value != 0); });
}

// yajl 2 delivers 64-bit integers. Those that fit an int32 become int32 keys; the others become
// doubles, as numbers an int32 cannot hold.
int OnInteger(void* context, long long value) {
    return Guarded([&] {
        if (value >= INT32_MIN && value <= INT32_MAX) {
            return Context(context).Store(static_cast<int32_t>(value));
        }
        return Context(context).Store(static_cast<double>(value));
    });
}

int OnDouble(void* context, double value) {
    return Guarded([&] { return Context(context).Store(value); });
}

int OnString(void* context, const unsigned char* text, size_t length) {
    return Guarded([&] { return Context(context).StoreString(text, length); });
}

int OnMapKey(void* context, const unsigned char* text, size_t length) {
    return Guarded([&] {
        Context(context).SetPendingKey(text, length);
        return true;
    });
}

int OnStartMap(void* context) {
    return Guarded([&] { return Context(context).Open(false); });
}

int OnEndMap(void* context) {
    return Guarded([&] { return Context(context).Close(false); });
}

int OnStartArray(void* context) {
    return Guarded([&] { return Context(context).Open(true); });
}

int OnEndArray(void* context) {
    return Guarded([&] { return Context(context).Close(true); });
}

// The generic number callback stays null, so integers and doubles arrive typed.
constexpr yajl_callbacks kCallbacks = {
    &OnNull,     &OnBoolean, &OnInteger, &OnDouble,     nullptr,     &OnString,
    &OnStartMap, &OnMapKey,  &OnEndMap,  &OnStartArray, &OnEndArray,
};

// The parser's own blocks come from the engine heap too.
void* ParserAlloc(void*, size_t size) {
    return EngineHeap::Alloc(size, 16);
}
void* ParserResize(void*, void* block, size_t size) {
    return EngineHeap::Resize(block, size);
}
void ParserFree(void*, void* block) {
    EngineHeap::Free(block);
}

struct ParserDeleter {
    void operator()(yajl_handle_t* parser) const { yajl_free(parser); }
};
struct HeapBlockDeleter {
    void operator()(uint8_t* block) const { EngineHeap::Free(block); }
};

} // namespace

bool PropertySet::ImportJSON(PropertySet* set, const Ptr<DataStream>& stream) {
    if (set == nullptr || !stream) {
        return false;
    }
    // Everything lands in this set first; the target only sees a complete import.
    PropertySet staging;
    JsonImportContext context(&staging);
    yajl_alloc_funcs allocFuncs = {&ParserAlloc, &ParserResize, &ParserFree, nullptr};
    const std::unique_ptr<yajl_handle_t, ParserDeleter> parser(
        yajl_alloc(&kCallbacks, &allocFuncs, &context));
    if (!parser) {
        return false;
    }
    yajl_config(parser.get(), yajl_allow_comments, 1);
    yajl_config(parser.get(), yajl_dont_validate_strings, 1);

    const uint64_t size = stream->GetSize();
    if (size == 0) {
        return false;
    }
    std::unique_ptr<uint8_t, HeapBlockDeleter> piece;
    uint64_t pieceCapacity = 0;
    for (uint64_t offset = 0; offset < size;) {
        const uint64_t want = std::min({size - offset, std::max(offset, kFirstReadPiece), kLargestReadPiece});
        if (want > pieceCapacity) {
            // The previous piece is parsed; growing it in place spares the fresh pages a new
            // block of that size would take.
            void* grown = EngineHeap::Resize(piece.get(), want);
            if (grown == nullptr) {
                return false;
            }
            piece.release();
            piece.reset(static_cast<uint8_t*>(grown));
            pieceCapacity = want;
        }
        DataStreamOp op;
        op.mpBuffer = piece.get();
        op.mLength = static_cast<uint32_t>(want);
        op.mOffset = offset;
        if (!stream->Read(op) || op.mDoneCount != op.mLength) {
            return false;
        }
        if (yajl_parse(parser.get(), piece.get(), op.mLength) != yajl_status_ok) {
            return false;
        }
        offset += op.mLength;
    }
    // Completing the parse delivers a number that ends the text and fails text cut off inside
    // a value, which the parse calls alone would accept.
    if (yajl_complete_parse(parser.get()) != yajl_status_ok) {
        return false;
    }
    // Stored as the parse would have stored them: by SetKeyValue on the target, overwriting,
    // in its key-creation target. A nested set is copied with everything under it.
    for (KeyInfo& key : staging.mKeyMap) {
        set->SetKeyValue(key.mKeyName, key.mValue.GetValuePtr(), key.mValue.GetType(), true);
    }
    return true;
}
