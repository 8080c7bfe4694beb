/*
 * Edits and walks mElems, the ordered list in which an exchange names its lines and notes by key.
 * A line key is resolved through the resource whenever the line is needed, so adding or removing a
 * line touches both the list and the resource, while a note touches the list and mNotes.
 * ForEachLine and LineElemIndex do the shared walks, the second turning a line number into a list
 * position. CopyFrom and TakeElementsFrom empty the target first and then refill it in source
 * order. GenerateChore and typed collection reach the lines through the same ForEachLine.
 */
#include "GameEngine/LegacyDialog/DialogExchange.h"

#include "GameEngine/Chore/Acting/ActingCommandSequence.h"
#include "GameEngine/Chore/Acting/StyleGuide.h"
#include "GameEngine/LegacyDialog/DialogLine.h"
#include "GameEngine/LegacyDialog/DialogResource.h"
#include "GameEngine/LegacyDialog/EnclosedTexts.h"
#include "GameEngine/Localization/ActorAgentMapping.h"
#include "GameEngine/Scene/Rules/Rule.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Reflection/ObjectCollector.h"

#include <vector>

namespace {} // namespace

// Visitors get the line itself, not its key. They must not add or remove entries of this exchange,
// because the loop is iterating mElems while they run.
template <typename Visit>
void DialogExchange::ForEachLine(Visit&& visit) const {
    if (mpResource == nullptr) {
        return;
    }
    for (const ExchangeElem& elem : mElems) {
        if (elem.mType != ExchangeElem::eLine) {
            continue;
        }
        if (DialogLine* line = mpResource->FindLine(elem.mID)) {
            visit(*line);
        }
    }
}

// Line numbers count line entries only, so notes in between shift the position. With entries line,
// note, line, index 1 passes position 0 (seen becomes 1), skips the note and returns 2; index 2
// runs off the end and returns -1.
int32_t DialogExchange::LineElemIndex(int32_t lineIndex) const {
    if (lineIndex < 0) {
        return -1;
    }
    int32_t seen = 0;
    for (int32_t position = 0; position < mElems.GetSize(); ++position) {
        // The type test comes first so that seen advances only on line entries.
        if (mElems[position].mType == ExchangeElem::eLine && seen++ == lineIndex) {
            return position;
        }
    }
    return -1;
}

// Shifts the tail down by one to keep the sequence order: removing position 1 from a, b, c gives
// a, c, c, and the truncation leaves a, c. The position must be a valid index; the callers pass
// only positions they found by scanning the list.
void DialogExchange::RemoveElemAt(int32_t position) {
    const int32_t size = mElems.GetSize();
    for (int32_t index = position; index + 1 < size; ++index) {
        mElems[index] = mElems[index + 1];
    }
    mElems.Truncate(size - 1);
}

void DialogExchange::RemoveAllChildren() {
    // Walks from the back, so the shift in RemoveElemAt moves only entries that were already
    // handled and no line is skipped.
    for (int32_t position = mElems.GetSize() - 1; position >= 0; --position) {
        if (mElems[position].mType != ExchangeElem::eLine) {
            continue;
        }
        // The key is read before the removal, which overwrites this slot with the next entry.
        const int32_t id = mElems[position].mID;
        RemoveElemAt(position);
        if (mpResource != nullptr) {
            mpResource->RemoveResLine(id);
        }
    }
    // Only note entries are left at this point; they go together with the notes they name.
    mElems.Clear();
    mNotes.ClearNotes();
}

void DialogExchange::CollectLanguageIDs(DArray<int32_t>& ids, bool skipDisplayTexts, bool recurse) {
    if (!skipDisplayTexts && mDispTextProxy.HasResource()) {
        ids.Push(mDispTextProxy.mLangID);
    }
    if (recurse) {
        // The lines receive the same flags, so skipDisplayTexts holds for the whole subtree.
        ForEachLine([&](DialogLine& line) { line.CollectLanguageIDs(ids, skipDisplayTexts, recurse); });
    }
}

void DialogExchange::CountLanguageIDs(DialogLanguageCounts& counts, bool skipDisplayTexts, bool recurse) {
    if (!skipDisplayTexts && mDispTextProxy.HasResource()) {
        ++counts[mDispTextProxy.mLangID];
    }
    if (recurse) {
        ForEachLine([&](DialogLine& line) { line.CountLanguageIDs(counts, skipDisplayTexts, recurse); });
    }
}

// The exchange's own display text wins. Otherwise the first line entry supplies the text, and if
// its key names no line the result stays empty; later lines are not tried.
String DialogExchange::GetDisplayName(bool reloadTexts) {
    String text = mDispTextProxy.GetText(reloadTexts);
    if (text.empty()) {
        if (DialogLine* first = GetLine(0)) {
            text = first->mLangResProxy.GetText(reloadTexts);
        }
    }
    return text;
}

// An exchange without a rule is visible; the rule's conditions are tested anew on each call.
bool DialogExchange::IsVisible() {
    if (HasRule() && mpRule != nullptr) {
        return mpRule->TestConditions();
    }
    return true;
}

bool DialogExchange::IsValid() {
    bool valid = DialogBase::IsValid();
    // The line is tested before the accumulated flag, so every line's IsValid runs even after an
    // earlier failure. An entry whose key names no line is skipped and does not make the exchange
    // invalid.
    ForEachLine([&](DialogLine& line) { valid = line.IsValid() && valid; });
    return valid;
}

// Searches the resource for this object rather than reading mResourceID, which is only a stored
// result of this lookup. Without a resource the answer is 0.
int32_t DialogExchange::GetID() {
    return mpResource != nullptr ? mpResource->FindExchangeID(this) : 0;
}

void DialogExchange::LinkChildren() {
    LinkDownFrom({.mExchanges = {this}});
}

MetaClassDescription* DialogExchange::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<DialogExchange>();
}

// Counts entries, not resolvable lines, so GetLine can still return null for an index below this
// count.
int32_t DialogExchange::GetNumLines() const {
    int32_t count = 0;
    for (const ExchangeElem& elem : mElems) {
        count += elem.mType == ExchangeElem::eLine ? 1 : 0;
    }
    return count;
}

DialogLine* DialogExchange::GetLine(int32_t lineIndex) const {
    const int32_t position = LineElemIndex(lineIndex);
    if (position < 0 || mpResource == nullptr) {
        return nullptr;
    }
    return mpResource->FindLine(mElems[position].mID);
}

// Looks at the entries only and does not ask the resource whether the line exists. The type must
// match as well, since note ids come from a separate collection and may equal a line key.
bool DialogExchange::HasLine(int32_t lineID) const {
    for (const ExchangeElem& elem : mElems) {
        if (elem.mType == ExchangeElem::eLine && elem.mID == lineID) {
            return true;
        }
    }
    return false;
}

// Replaces the contents of out. The ids keep sequence order, and line keys that the resource does
// not hold are included.
void DialogExchange::GetElementIDs(int32_t type, DArray<int32_t>& out) const {
    out.Clear();
    for (const ExchangeElem& elem : mElems) {
        if (elem.mType == type) {
            out.Push(elem.mID);
        }
    }
}

DialogLine* DialogExchange::AddLine() {
    if (mpResource == nullptr) {
        return nullptr;
    }
    DialogLine* line = nullptr;
    // The resource owns the new line; the exchange stores just the returned key.
    const int32_t id = mpResource->CreateLine(&line);
    if (line == nullptr || mElems.Push(ExchangeElem{id, ExchangeElem::eLine}) == nullptr) {
        return line;
    }
    line->mParentUID = static_cast<int32_t>(mUID);
    return line;
}

void DialogExchange::AddLineCopy(const DialogLine* source) {
    if (source == nullptr) {
        return;
    }
    if (DialogLine* line = AddLine()) {
        *line = *source;
        // Set again after the assignment, so that the line names this exchange as its parent
        // whatever the source carried.
        line->mParentUID = static_cast<int32_t>(mUID);
    }
}

// Takes a line number, not a position in mElems. The entry goes first and the resource's line
// after it; an index outside the lines changes nothing.
void DialogExchange::RemoveLine(int32_t lineIndex) {
    const int32_t position = LineElemIndex(lineIndex);
    if (position < 0) {
        return;
    }
    const int32_t id = mElems[position].mID;
    RemoveElemAt(position);
    if (mpResource != nullptr) {
        mpResource->RemoveResLine(id);
    }
}

// Returns true once an entry has been removed, even if its key named no line in the resource, so a
// loop that runs until false always finishes.
bool DialogExchange::RemoveLastLine() {
    const int32_t count = GetNumLines();
    if (count == 0) {
        return false;
    }
    RemoveLine(count - 1);
    return true;
}

Note* DialogExchange::AddNote() {
    Note* note = nullptr;
    const int32_t id = mNotes.AddNote(&note);
    if (note != nullptr) {
        // The note itself stays in mNotes; this entry gives it its place among the lines.
        mElems.Push(ExchangeElem{id, ExchangeElem::eNote});
    }
    return note;
}

bool DialogExchange::RemoveLastNote() {
    // The search runs from the back because lines may follow the last note.
    for (int32_t position = mElems.GetSize() - 1; position >= 0; --position) {
        if (mElems[position].mType == ExchangeElem::eNote) {
            const int32_t id = mElems[position].mID;
            RemoveElemAt(position);
            mNotes.RemoveNote(id);
            return true;
        }
    }
    return false;
}

void DialogExchange::CopyFrom(const DialogExchange& source) {
    // Without this test, copying an exchange onto itself would delete its own lines before they
    // could be read.
    if (&source == this) {
        return;
    }
    RemoveAllChildren();
    DialogBase::CopyFrom(source);
    // The key belongs to this exchange within its own resource, so it is looked up instead of
    // being copied from the source.
    mResourceID = GetID();
    mBranchLink = source.mBranchLink;
    mEnterScript = source.mEnterScript;
    mExitScript = source.mExitScript;
    mDispTextProxy = source.mDispTextProxy;
    mNotes = source.mNotes;
    mExitTrigger = source.mExitTrigger;
    mhChore = source.mhChore;
    mhTexture = source.mhTexture;
    for (const ExchangeElem& elem : source.mElems) {
        if (elem.mType == ExchangeElem::eLine) {
            DialogLine* sourceLine =
                source.mpResource != nullptr ? source.mpResource->FindLine(elem.mID) : nullptr;
            if (sourceLine == nullptr || mpResource == nullptr) {
                // An entry that cannot be resolved, or that has no resource to go into, is
                // dropped, so the copy may have fewer entries than the source.
                continue;
            }
            DialogLine* copy = nullptr;
            const int32_t id = mpResource->AddLineCopy(*sourceLine, &copy);
            mElems.Push(ExchangeElem{id, ExchangeElem::eLine});
            if (copy != nullptr) {
                copy->mParentUID = static_cast<int32_t>(mUID);
            }
        } else {
            // Note entries can be pushed unchanged because mNotes was copied with its ids.
            mElems.Push(elem);
        }
    }
}

// Moves only the sequence and the notes; scripts, chore, texture and display text stay as they are
// on both sides. An exchange given itself is left alone, since clearing it would lose everything.
void DialogExchange::TakeElementsFrom(DialogExchange& source) {
    if (&source == this) {
        return;
    }
    RemoveAllChildren();
    for (const ExchangeElem& elem : source.mElems) {
        if (elem.mType == ExchangeElem::eLine) {
            DialogLine* sourceLine =
                source.mpResource != nullptr ? source.mpResource->FindLine(elem.mID) : nullptr;
            if (sourceLine == nullptr || mpResource == nullptr) {
                continue;
            }
            DialogLine* line = nullptr;
            // A new line is made because the source's original is deleted when the source is
            // cleared at the end.
            const int32_t id = mpResource->CreateLine(&line);
            mElems.Push(ExchangeElem{id, ExchangeElem::eLine});
            if (line != nullptr) {
                line->mParentUID = static_cast<int32_t>(mUID);
                *line = *sourceLine;
            }
        } else {
            mElems.Push(elem);
        }
    }
    mNotes = source.mNotes;
    // Must come last: it deletes the lines and notes that the steps above read.
    source.RemoveAllChildren();
}

// Does nothing unless the chore handle is set and its object loads. Past that test the chore is
// emptied at once, whatever the lines turn out to contain.
void DialogExchange::GenerateChore(Map<String, StyleGuideRef>* cache) {
    if (mhChore.IsEmpty() || !mhChore.EnsureLoaded() || mhChore.GetObject() == nullptr) {
        return;
    }
    Chore* chore = mhChore.GetObject();
    chore->Clear();
    // The exchange makes its own cache only when the caller brings none and no earlier call made
    // one.
    if (cache == nullptr && mpStyleGuideCache == nullptr) {
        mpStyleGuideCache = std::make_unique<Map<String, StyleGuideRef>>();
    }
    Map<String, StyleGuideRef>& shared = cache != nullptr ? *cache : *mpStyleGuideCache;
    // Declared before infos, whose entries hold pointers into this map and into shared, so it
    // outlives them.
    Map<String, StyleGuideRef> local;
    DCArray<LineInfo> infos;
    ForEachLine([&](DialogLine& line) {
        const String speaker = line.mLangResProxy.GetPrefix(false);
        if (ActorAgentMapping::IsActionActor(speaker)) {
            // Leaves only this visitor, so the walk goes on with the next line; infos can
            // therefore be shorter than the list of lines.
            return;
        }
        LineInfo info;
        info.mAgentName = ActorAgentMapping::ActorToAgent(speaker);
        // A speaker with no agent mapped to it is used as the agent name itself.
        if (info.mAgentName.empty()) {
            info.mAgentName = speaker;
        }
        if (auto found = shared.find(speaker); found != shared.end()) {
            info.mpStyleRef = &found->second;
        } else if (auto kept = local.find(speaker); kept != local.end()) {
            info.mpStyleRef = &kept->second;
        } else {
            // The guide is looked up by speaker name plus the extension registered for StyleGuide:
            // speaker Ann with an extension abc would give Ann.abc. If it does not load, the line
            // keeps a null style reference.
            String guideName = speaker;
            guideName += ".";
            guideName += GetMetaClassDescription<StyleGuide>()->mpExtension;
            Handle<StyleGuide> guide(guideName);
            if (guide.EnsureLoaded() && guide.GetObject() != nullptr) {
                StyleGuideRef& reference = local[speaker];
                reference.mhStyleGuide = guide;
                info.mpStyleRef = &reference;
            }
        }
        info.mpProxy = &line.mLangResProxy;
        *infos.AppendDefault() = info;
    });
    // One sequence of kept commands per line: the pauses, each at its place in the line. How
    // they are laid out in the chore is not settled; the chore is saved emptied.
    std::vector<ActingCommandSequence> sequences(static_cast<size_t>(infos.GetSize()));
    for (int32_t index = 0; index < infos.GetSize(); ++index) {
        ActingCommandSequence& sequence = sequences[static_cast<size_t>(index)];
        LanguageResource* record = infos[index].mpProxy->GetResource();
        // The sequence of a line without a language record stays empty, which keeps the indexes of
        // sequences and infos aligned.
        if (record == nullptr) {
            continue;
        }
        const String text = record->GetText();
        for (const LegacyDialogText::Enclosed& command : LegacyDialogText::FindEnclosed(text, "{", "}")) {
            String trimmed = command.mText;
            trimmed.Trim();
            ActingCommandSequence::Context context;
            if (!context.Parse(trimmed, record->GetPrefix()) ||
                context.mCommand != ActingCommandContext::eCommand_Pause) {
                continue;
            }
            // Position as a fraction of the whole text, commands included: a command starting at 5
            // in a text of length 20 gets 0.25. The length cannot be zero here, since a command
            // was found in the text.
            context.mPosition = static_cast<float>(command.mSpan.start) / static_cast<float>(text.length());
            sequence.InsertSorted(context);
        }
    }
    mhChore.Save();
}

int32_t DialogExchange::MetaCollectTyped(void* object, MetaClassDescription* description,
                                         MetaMemberDescription* member, void* userData) {
    auto* exchange = static_cast<DialogExchange*>(object);
    if (exchange == nullptr) {
        return MetaOpResult_Succeed;
    }
    // The exchange itself is collected first. Its lines need the explicit visit below because the
    // reflected mElems holds keys, not line objects, and they are visited only when the collector
    // asks for children.
    ObjectCollector::MetaCollectObjectsOfType(object, description, member, userData);
    auto* collector = static_cast<ObjectCollector*>(userData);
    if (collector != nullptr && (collector->GetFlags() & DialogBase::kCollectChildren) != 0) {
        exchange->ForEachLine([&](DialogLine& line) {
            ObjectCollector::Visit(&line, GetMetaClassDescription<DialogLine>(), userData);
        });
    }
    return MetaOpResult_Succeed;
}

void DialogExchange::ExchangeElem::DescribeMeta(MetaClassBuilder<ExchangeElem>& meta) {
    meta.DefaultObjectFunctions().Member<&ExchangeElem::mID>("mID").Member<&ExchangeElem::mType>(
        "mType", MetaMemberFlag_EnumValues);
}

// Members registered here are what reflection sees. The lines appear only as keys inside mElems,
// and mResourceID and the style guide cache are left out, being values that can be worked out
// again.
void DialogExchange::DescribeMeta(MetaClassBuilder<DialogExchange>& meta) {
    meta.DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &Meta::DefaultSerialize>()
        .Operation<4, &Meta::SucceedWithoutEffect>()
        .Operation<MetaOperation_CollectTyped, &DialogExchange::MetaCollectTyped>()
        .Base<DialogBase>()
        .Member<&DialogExchange::mElems>("mElems")
        .Member<&DialogExchange::mBranchLink>("mBranchLink")
        .Member<&DialogExchange::mEnterScript>("mEnterScript")
        .Member<&DialogExchange::mExitScript>("mExitScript")
        .Member<&DialogExchange::mDispTextProxy>("mDispTextProxy")
        .Member<&DialogExchange::mExitTrigger>("mExitTrigger")
        .Member<&DialogExchange::mhChore>("mhChore")
        .Member<&DialogExchange::mhTexture>("mhTexture")
        .Member<&DialogExchange::mNotes>("mNotes");
}
