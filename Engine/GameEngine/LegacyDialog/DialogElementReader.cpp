// The stored form of the elements, read from memory.
#include "GameEngine/LegacyDialog/DialogElementReader.h"

#include "GameEngine/LegacyDialog/DialogBranch.h"
#include "GameEngine/LegacyDialog/DialogDialog.h"
#include "GameEngine/LegacyDialog/DialogExchange.h"
#include "GameEngine/LegacyDialog/DialogItem.h"
#include "GameEngine/LegacyDialog/DialogLine.h"
#include "Meta/Stream/MetaStream.h"
#include "Resources/Locations/ResourceAddress.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

// The first stream version whose handles store names rather than texts, and the first that
// keeps the texts of names in the second section.
constexpr int32_t kSymbolHandleStreamVersion = 5;

// The section is taken in pieces of this size, so that memory grows with the bytes that arrive.
constexpr size_t kTakePiece = 0x10000;

} // namespace

bool DialogElementReader::Accepts(MetaStream& stream) {
    return stream.GetMode() == MetaStream::eMetaStream_Read &&
           (stream.GetStreamFlags() & MetaStream::kStreamFlag_AllVersionsMatch) != 0 &&
           stream.GetStreamVersion() >= kSymbolHandleStreamVersion && !stream.HasReadError();
}

bool DialogElementReader::Start(MetaStream& stream) {
    mpStream = &stream;
    mStart = stream.GetPos();
    mBytes.clear();
    mBase = 0;
    mEnd = 0;
    mAt = 0;
    mLimit = stream.GetBytesLeft();
    mTotal = mLimit;
    mSymbols = 0;
    mbAnyUnnumbered = false;
    return !stream.HasReadError();
}

bool DialogElementReader::Fill(size_t count) {
    size_t kept = 0;
    if (mAt >= mEnd) {
        // Nothing held is needed any more (a block closed past it).
        if (mAt > mEnd) {
            mpStream->SetPos(mStart + mAt);
        }
        mEnd = mAt;
    } else {
        kept = mEnd - mAt;
        std::memmove(mBytes.data(), Here(), kept);
    }
    mBase = mAt;
    // The caller checked count against the bytes the section has left. Only the bytes the field
    // needs must arrive: the rest of the piece is read ahead, so that a section claiming bytes it
    // cannot deliver fails the reader where it fails the descriptions, at a field that needs them.
    const size_t need = count - kept;
    const size_t take = std::min(std::max(need, kTakePiece), mTotal - mEnd);
    if (take > UINT32_MAX) {
        return false;
    }
    if (mBytes.size() < kept + take) {
        mBytes.resize(kept + take);
    }
    const uint32_t got = mpStream->ReadDataAhead(mBytes.data() + kept, static_cast<uint32_t>(need),
                                                 static_cast<uint32_t>(take));
    if (got < need) {
        return false;
    }
    mEnd += got;
    return true;
}

bool DialogElementReader::PassSymbolTexts(MetaStream& stream) {
    // Each name's text (its length, then the text, passed over) as the stream reads names; a
    // stream without that section has none to pass over.
    const uint32_t symbols = mSymbols;
    mSymbols = 0;
    if (symbols > 0 && stream.PushSection2()) {
        for (uint32_t index = 0; index < symbols; ++index) {
            uint32_t length = 0;
            stream.SerializeUInt(&length);
            if (length > 0) {
                const uint64_t position = stream.GetPos();
                if (length > stream.GetSize() - position) {
                    stream.PopSection2();
                    return false;
                }
                stream.SetPos(position + length);
            }
        }
        stream.PopSection2();
    }
    return !stream.HasReadError();
}

bool DialogElementReader::Finish(MetaStream& stream) {
    stream.SetPos(mStart + mAt);
    mBytes = std::vector<uint8_t>();
    mBase = mEnd = mAt;
    if (!PassSymbolTexts(stream)) {
        return false;
    }
    if (mbAnyUnnumbered && !DialogBase::GetPreferenceBool("SQL Use Only Local Database", false)) {
        stream.AddStreamFlags(MetaStream::kStreamFlag_ConvertedMember);
    }
    return !stream.HasReadError();
}

bool DialogElementReader::HandOver(uint64_t position) {
    if (position > mTotal) {
        return false;
    }
    // Elements lie outside every block. What is held of the section stays: the description reads
    // from the stream, and the reader goes on from the held bytes when the element ends in them.
    mAt = static_cast<size_t>(position);
    mLimit = mTotal;
    mpStream->SetPos(mStart + mAt);
    return PassSymbolTexts(*mpStream);
}

bool DialogElementReader::Resume() {
    const uint64_t position = mpStream->GetPos();
    if (mpStream->HasReadError() || position < mStart || position - mStart > mTotal) {
        return false;
    }
    mAt = static_cast<size_t>(position - mStart);
    if (mAt >= mBase && mAt <= mEnd) {
        // Taking the same bytes again for every element handed over would copy a whole piece
        // each time.
        mpStream->SetPos(mStart + mEnd);
    } else {
        mBase = mEnd = mAt;
    }
    return true;
}

bool DialogElementReader::CountFits(int64_t count, uint64_t minBytes) const {
    return count >= 0 && (count == 0 || static_cast<uint64_t>(count) <= (mLimit - mAt) / minBytes);
}

// --- Fields ------------------------------------------------------------------------------------

bool DialogElementReader::ReadUInt64(uint64_t& value) {
    if (mLimit - mAt < 8 || !Have(8)) {
        return false;
    }
    std::memcpy(&value, Here(), 8);
    mAt += 8;
    return true;
}

bool DialogElementReader::ReadBool(bool& value) {
    if (mLimit == mAt || !Have(1) || (*Here() != '0' && *Here() != '1')) {
        return false;
    }
    value = *Here() == '1';
    ++mAt;
    return true;
}

template <typename TextType>
bool DialogElementReader::ReadText(TextType& text) {
    size_t saved = 0;
    uint32_t length = 0;
    if (!Open(saved) || !ReadUInt(length) || length > mLimit - mAt || !Have(length)) {
        return false;
    }
    text.Assign(reinterpret_cast<const char*>(Here()), length);
    mAt += length;
    Close(saved);
    return true;
}

template <typename ListType>
bool DialogElementReader::ReadIntList(ListType& list) {
    size_t saved = 0;
    int32_t count = 0;
    if (!Open(saved) || !ReadInt(count) || !CountFits(count, 4)) {
        return false;
    }
    list.Clear();
    if (count > list.GetCapacity()) {
        list.AdjustCapacity(count - list.GetCapacity());
    }
    for (int32_t index = 0; index < count; ++index) {
        int32_t value = 0;
        if (!ReadInt(value)) {
            return false;
        }
        list.Push(value);
    }
    Close(saved);
    return true;
}

bool DialogElementReader::ReadIntBlock(int32_t& value) {
    size_t saved = 0;
    if (!Open(saved) || !ReadInt(value)) {
        return false;
    }
    Close(saved);
    return true;
}

bool DialogElementReader::ReadSymbol(Symbol& value) {
    uint64_t hash = 0;
    if (!ReadUInt64(hash)) {
        return false;
    }
    value = Symbol(hash);
    ++mSymbols;
    return true;
}

bool DialogElementReader::ReadHandle(HandleBase& handle, MetaClassDescription* type) {
    size_t saved = 0;
    Symbol name;
    if (!Open(saved) || !ReadSymbol(name)) {
        return false;
    }
    if (!name.IsEmpty()) {
        ResourceAddress address;
        address.InitFromName(name);
        handle.SetObjectFromAddress(address, type);
    }
    Close(saved);
    return true;
}

// --- Elements ----------------------------------------------------------------------------------

bool DialogElementReader::ReadBase(DialogBase& element) {
    size_t saved = 0;
    int32_t kind = 0;
    uint32_t flags = 0;
    if (!Open(saved) || !ReadInt(kind) || !ReadUInt(element.mUID) ||
        !ReadHandle(element.mhBackgroundChore, GetMetaClassDescription<Chore>()) ||
        !ReadBool(element.mbHasStyleGuides) || !ReadText(element.mDependentVisBranch) ||
        !ReadText(element.mDescriptiveName) || !ReadUInt(flags) || !ReadUInt(element.mTaskID)) {
        return false;
    }
    element.mDialogElemType = kind;
    element.mFlags.mFlags = flags;
    // A rule or style guides follow in their own forms: those elements are read through the
    // descriptions.
    if (element.HasRule() || element.mbHasStyleGuides) {
        return false;
    }
    mbAnyUnnumbered = mbAnyUnnumbered || element.mUID == 0 || element.mUID == 0xFFFFFFFFu;
    Close(saved);
    return true;
}

bool DialogElementReader::Read(DialogDialog& dialog) {
    return ReadBase(dialog) && ReadText(dialog.mName) && ReadIntList(dialog.mBranches);
}

bool DialogElementReader::Read(DialogBranch& branch) {
    return ReadBase(branch) && ReadText(branch.mName) && ReadIntList(branch.mItems) &&
           ReadInt(branch.mEnterItemID) && ReadInt(branch.mExitItemID) && ReadIntList(branch.mEnterItems) &&
           ReadIntList(branch.mExitItems) && ReadText(branch.mEnterScript) && ReadText(branch.mExitScript) &&
           ReadBool(branch.mPersistBGChore) &&
           // An older single enter or exit item id is folded into its list by the description's read.
           branch.mEnterItemID == 0 && branch.mExitItemID == 0;
}

bool DialogElementReader::Read(DialogItem& item) {
    return ReadBase(item) && ReadIntList(item.mExchanges) && ReadText(item.mName) &&
           ReadIntBlock(item.mDispTextProxy.mLangID) && ReadIntBlock(item.mPlaybackMode.mVal) &&
           ReadText(item.mEnterScript) && ReadText(item.mExitScript) && ReadInt(item.mExitTrigger) &&
           ReadText(item.mBranchLink) && ReadBool(item.mbSpoken) && ReadBool(item.mbFallbackModeOn) &&
           ReadInt(item.mFallbackInput) && ReadBool(item.mbResetCurExchangeOnBranchReEntry) &&
           ReadBool(item.mbAllowAutoActing) && ReadBool(item.mbCutscene) &&
           ReadHandle(item.mhTexture, GetMetaClassDescription<K4Texture>()) && ReadSymbol(item.mUserData);
}

bool DialogElementReader::Read(DialogExchange& exchange) {
    if (!ReadBase(exchange)) {
        return false;
    }
    size_t saved = 0;
    int32_t count = 0;
    if (!Open(saved) || !ReadInt(count) || !CountFits(count, 8)) {
        return false;
    }
    exchange.mElems.Clear();
    if (count > exchange.mElems.GetCapacity()) {
        exchange.mElems.AdjustCapacity(count - exchange.mElems.GetCapacity());
    }
    for (int32_t index = 0; index < count; ++index) {
        DialogExchange::ExchangeElem elem;
        if (!ReadInt(elem.mID) || !ReadInt(elem.mType)) {
            return false;
        }
        exchange.mElems.Push(elem);
    }
    Close(saved);
    if (!ReadText(exchange.mBranchLink) || !ReadText(exchange.mEnterScript) ||
        !ReadText(exchange.mExitScript) || !ReadIntBlock(exchange.mDispTextProxy.mLangID) ||
        !ReadInt(exchange.mExitTrigger) || !ReadHandle(exchange.mhChore, GetMetaClassDescription<Chore>()) ||
        !ReadHandle(exchange.mhTexture, GetMetaClassDescription<K4Texture>())) {
        return false;
    }
    // The notes: the id generator, then the notes themselves, read through their description
    // when there are any.
    int32_t notes = 0;
    if (!Open(saved) || !ReadIntBlock(exchange.mNotes.miNextUniqueID) || !ReadInt(notes) || notes != 0) {
        return false;
    }
    Close(saved);
    return true;
}

bool DialogElementReader::Read(DialogLine& line) {
    return ReadBase(line) && ReadIntBlock(line.mLangResProxy.mLangID);
}

bool DialogElementReader::Read(DialogText& text) {
    return ReadBase(text) && ReadText(text.mName) && ReadIntBlock(text.mLangResProxy.mLangID);
}
