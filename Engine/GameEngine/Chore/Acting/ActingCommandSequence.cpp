#include "GameEngine/Chore/Acting/ActingCommandSequence.h"

#include "Containers/Descriptions/ArrayDescriptions.h"
#include "Core/Diagnostics/Check.h"
#include "GameEngine/Chore/Acting/ActingCommandParser.h"
#include "GameEngine/Chore/Acting/ActingNames.h"
#include "GameEngine/Localization/LocalizationHooks.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Whether a parse is running: the parser is one machine, so a parse started from inside
// another (through a hook that loads something that parses) is refused rather than let it
// overwrite the running one's state.
bool gActingCommandParseRunning = false;

bool IsCommandDelimiter(char c) {
    return c == ' ' || c == ',';
}

// The leading integer of text as a 32-bit C library's strtol reads it: out of range gives the
// bound of its sign.
int32_t ReadSigned32(const char* text) {
    const long long value = std::strtoll(text, nullptr, 10);
    if (value > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value < std::numeric_limits<int32_t>::min()) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

// The leading integer of text as a 32-bit C library's strtoul reads it: a magnitude beyond
// 32 bits gives UINT32_MAX; a negative value is negated modulo 2^32.
uint32_t ReadUnsigned32(const char* text) {
    const char* digits = text;
    while (*digits == ' ' || (*digits >= '\t' && *digits <= '\r')) {
        ++digits;
    }
    const bool negative = *digits == '-';
    if (*digits == '-' || *digits == '+') {
        ++digits;
    }
    if (*digits < '0' || *digits > '9') {
        return 0; // no number: strtoul reads nothing (a sign alone is not a number)
    }
    errno = 0;
    const unsigned long long magnitude = std::strtoull(digits, nullptr, 10);
    if (errno == ERANGE || magnitude > std::numeric_limits<uint32_t>::max()) {
        return std::numeric_limits<uint32_t>::max();
    }
    const auto value = static_cast<uint32_t>(magnitude);
    return negative ? 0u - value : value;
}

// strtod's reading narrowed to float; beyond the float range, the infinity of its sign.
float ReadFloat(const char* text) {
    const double value = std::strtod(text, nullptr);
    if (value > static_cast<double>(std::numeric_limits<float>::max())) {
        return std::numeric_limits<float>::infinity();
    }
    if (value < -static_cast<double>(std::numeric_limits<float>::max())) {
        return -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(value);
}

void ConstructActingContext(void* storage) {
    ::new (storage) ActingCommandContext();
}
void CopyActingContext(void* destination, const void* source) {
    ::new (destination) ActingCommandContext(*static_cast<const ActingCommandContext*>(source));
}
void DestroyActingContext(void* object) {
    static_cast<ActingCommandContext*>(object)->~ActingCommandContext();
}

// Construct, copy and destroy only: contexts are made by their users, never by a generic walk.
constexpr MetaObjectFunctions kActingContextFunctions = {
    nullptr, nullptr, &ConstructActingContext, &CopyActingContext, &DestroyActingContext, nullptr,
};

} // namespace

// --- ActingCommandContext ---

ActingCommandContext::ActingCommandContext(const String& text, const String& defaultActor) {
    Parse(text, defaultActor);
}

bool ActingCommandContext::Parse(const String& text, const String& defaultActor) {
    mActor = defaultActor;
    mbValid = false;
    if (text.length() > kMaxTextLength || gActingCommandParseRunning) {
        return false;
    }
    gActingCommandParseRunning = true;
    ActingCommandParser& parser = ActingCommandParser::Get();
    parser.Begin(this);
    // The words end at the first terminator, as they would in a C text buffer.
    const char* data = text.c_str();
    const uint64_t length = strnlen(data, text.length());
    // Words that fitted no transition, each the start of a possible multi-word name. A group is
    // dropped once no longer text of it can move the machine, and nothing is read once the
    // machine is in a state without transitions, so a parse feeds each word a bounded number of
    // times, except where the current state takes a name (an actor, an agent or a palette class):
    // there any group might still grow into one, and which texts are names is known only by
    // asking for each.
    DCArray<String> pending;
    uint64_t position = 0;
    while (position < length && parser.HasTransitions()) {
        while (position < length && IsCommandDelimiter(data[position])) {
            ++position;
        }
        const uint64_t start = position;
        while (position < length && !IsCommandDelimiter(data[position])) {
            ++position;
        }
        if (position == start) {
            break;
        }
        const String word(data + start, position - start);
        if (parser.Feed(word)) {
            pending.Truncate(0);
            continue;
        }
        // The machine did not move, so its state and mActor stay as they are while the pending
        // groups grow: whether a name can still move it is the same for every group.
        const bool namesMove = parser.HasTransition(String(ActingNames::kWordActor)) ||
                               parser.HasTransition(String(ActingNames::kWordAgent)) ||
                               (!mActor.empty() && parser.HasTransition(String(ActingNames::kWordPalClass)));
        bool moved = false;
        int32_t kept = 0;
        for (int32_t i = 0; i < pending.GetSize(); ++i) {
            String& group = pending[i];
            // A group keeps the longer text even when it does not move the machine.
            group += ' ';
            group += word;
            if (parser.Feed(group)) {
                moved = true;
                break;
            }
            // Longer texts of this group keep its form class; unless a name can still move the
            // machine, only that class could, and it did not.
            if (namesMove || parser.HasTransition(ClassifyActingGroupForm(group))) {
                if (kept != i) {
                    pending[kept] = std::move(group);
                }
                ++kept;
            }
        }
        if (moved) {
            pending.Truncate(0);
        } else {
            pending.Truncate(kept);
            pending.Push(word);
        }
    }
    mbValid = parser.IsAccepting();
    gActingCommandParseRunning = false;
    return mbValid;
}

bool ActingCommandContext::GetInt(const String& key, int32_t& out) const {
    auto found = mParams.find(key);
    if (found == mParams.end()) {
        return false;
    }
    out = ReadSigned32(found->second.c_str());
    return true;
}

bool ActingCommandContext::GetUnsigned(const String& key, uint32_t& out) const {
    auto found = mParams.find(key);
    if (found == mParams.end()) {
        return false;
    }
    out = ReadUnsigned32(found->second.c_str());
    return true;
}

bool ActingCommandContext::GetFloat(const String& key, float& out) const {
    auto found = mParams.find(key);
    if (found == mParams.end()) {
        return false;
    }
    out = ReadFloat(found->second.c_str());
    return true;
}

bool ActingCommandContext::GetString(const String& key, String& out) const {
    auto found = mParams.find(key);
    if (found == mParams.end()) {
        return false;
    }
    out = found->second;
    return true;
}

bool ActingCommandContext::ParamsSubsetOf(const ActingCommandContext& other) const {
    for (const auto& [key, value] : mParams) {
        auto found = other.mParams.find(key);
        if (found == other.mParams.end() || found->second != value) {
            return false;
        }
    }
    return true;
}

bool ActingCommandContext::Matches(const ActingCommandContext& other) const {
    if (!mActor.IsEqualNoCase(other.mActor)) {
        return false;
    }
    if (mCommand == eCommand_Start) {
        return other.mCommand == eCommand_Stop && (other.mFocus == eFocus_Any || other.mFocus == mFocus) &&
               other.ParamsSubsetOf(*this);
    }
    if (mCommand == eCommand_Stop) {
        return other.mCommand == eCommand_Start && (mFocus == eFocus_Any || mFocus == other.mFocus) &&
               ParamsSubsetOf(other);
    }
    return true;
}

void ActingCommandContext::DescribeMeta(MetaClassBuilder<ActingCommandContext>& meta) {
    meta.ObjectFunctions(&kActingContextFunctions);
}

// --- ActingCommandSequence ---

ActingCommandContext* ActingCommandSequence::InsertSorted(const Context& context) {
    int32_t index = 0;
    while (index < GetSize() && context.mPosition >= (*this)[index].mPosition) {
        ++index;
    }
    if (!AddElement(index, nullptr, &context, nullptr)) {
        return nullptr;
    }
    return At(index);
}

void ActingCommandSequence::Filter(ActingCommandSequence& out, std::optional<int32_t> focus,
                                   std::optional<int32_t> command, const String* actor) const {
    ActingCommandSequence kept;
    for (const Context& context : *this) {
        if ((focus && context.mFocus != *focus) || (command && context.mCommand != *command) ||
            (actor != nullptr && !context.mActor.IsEqualNoCase(*actor))) {
            continue;
        }
        kept.Push(context);
    }
    // Built aside, so that out may be this sequence or hold the actor compared against.
    out = std::move(kept);
}

void ActingCommandSequence::ResolveStops() {
    for (int32_t i = 0; i < GetSize(); ++i) {
        Context& stop = (*this)[i];
        if (stop.mCommand != Context::eCommand_Stop || stop.mFocus != Context::eFocus_Any) {
            continue;
        }
        for (int32_t j = i - 1; j >= 0; --j) {
            if (stop.Matches((*this)[j])) {
                stop.mFocus = (*this)[j].mFocus;
                break;
            }
        }
    }
}

// --- The language code's hook ---

namespace ActingCommands {

bool ParseParameterCommand(const String& command, const String& speaker, float& lineLength) {
    ActingCommandContext context;
    if (!context.Parse(command, speaker) || context.mCommand != ActingCommandContext::eCommand_Silent) {
        return false;
    }
    float length = 0.0f;
    context.GetFloat(String(ActingNames::kContextLineLength), length);
    lineLength = length;
    return true;
}

void InstallLocalizationHooks() {
    LocalizationHooks::Get().mpParseParameterCommand = &ParseParameterCommand;
}

} // namespace ActingCommands

void ActingCommandContext::Validate() const {
    ENGINE_VALIDATE_CHECK(mFocus == eFocus_Act || mFocus == eFocus_Look || mFocus == eFocus_Any,
                          "a context's focus is one of the Focus values");
    ENGINE_VALIDATE_CHECK(mCommand >= eCommand_Start && mCommand <= eCommand_Alias,
                          "a context's command is one of the Command values");
}

void ActingCommandSequence::Validate() const {
    if (!kEngineValidate) {
        return;
    }
    DCArray<ActingCommandContext>::Validate();
    for (const Context& context : *this) {
        context.Validate();
    }
}

void ActingCommandSequence::ValidateSorted() const {
    if (!kEngineValidate) {
        return;
    }
    Validate();
    for (int32_t i = 1; i < GetSize(); ++i) {
        ENGINE_VALIDATE_CHECK((*this)[i - 1].mPosition <= (*this)[i].mPosition,
                              "a sequence filled through InsertSorted is ordered by position");
    }
}
