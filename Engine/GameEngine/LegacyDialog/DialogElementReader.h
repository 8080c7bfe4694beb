// DialogElementReader: reads the elements of a "dlg" resource straight from the bytes of its
// stream, field by field, instead of member by member through the classes' descriptions. It
// takes the stream's current section into memory piece by piece (a piece of 64 KB, or what one
// field needs) and reads the keys and elements from there with its own bounds checks: blocks
// as the stream nests them (a block must end inside the one it opens in, reads stop at its end
// and go on after it), texts and lists bounded by the bytes of their block. A section that
// holds fewer bytes than its header states fails the read.
//
// It reads only the plain form: the current layout of every class (the stream says every
// version matches), booleans in their one-byte form, and elements without a rule, style guides,
// older single enter and exit item ids or authoring notes. Anything else, and anything damaged,
// makes a read answer false: the caller then hands that element to the descriptions (HandOver
// puts the stream on it, Resume goes on after what their read took), which decide what such an
// element holds and report a damaged one. The stream is put on the bytes the elements took only
// at Finish (or HandOver).
//
// Threads: the thread reading the resource.
#pragma once

#include "Core/Symbol.h"

#include <cstdint>
#include <cstring>
#include <vector>

class DialogBase;
class DialogBranch;
class DialogDialog;
class DialogExchange;
class DialogItem;
class DialogLine;
class DialogText;
class HandleBase;
class MetaClassDescription;
class MetaStream;

class DialogElementReader {
public:
    // Whether the stream stores the classes in the layout this reader knows.
    static bool Accepts(MetaStream& stream);

    // Starts reading at the stream's position; false when the stream has failed already.
    bool Start(MetaStream& stream);
    // Puts the stream after what was read and reads the texts of the names read (kept apart,
    // in the stream's second section) as the descriptions would. False when the stream failed.
    bool Finish(MetaStream& stream);
    // The read position, counted from where Start ran; an element starts at one given between
    // element reads.
    uint64_t GetPosition() const { return mAt; }
    // Puts the stream on the element that starts at position (GetPosition before its read), with
    // the texts of the names read so far passed over, for a read through the element's
    // description. False when the stream failed.
    bool HandOver(uint64_t position);
    // Goes on from where the stream is after such a read; false when the stream failed or left
    // the section.
    bool Resume();

    // Whether count items of minBytes bytes each fit into the bytes left; false for a negative
    // count.
    bool CountFits(int64_t count, uint64_t minBytes) const;
    bool ReadInt(int32_t& value) {
        uint32_t bits = 0;
        if (!ReadUInt(bits)) {
            return false;
        }
        value = static_cast<int32_t>(bits);
        return true;
    }

    bool Read(DialogDialog& dialog);
    bool Read(DialogBranch& branch);
    bool Read(DialogItem& item);
    bool Read(DialogExchange& exchange);
    bool Read(DialogLine& line);
    bool Read(DialogText& text);

private:
    // A block opened with Open ends with Close(saved), which moves past what the block left.
    bool Open(size_t& saved) {
        const size_t at = mAt;
        uint32_t length = 0;
        if (!ReadUInt(length) || length < 4 || length > mLimit - at) {
            return false;
        }
        saved = mLimit;
        mLimit = at + length;
        return true;
    }
    void Close(size_t saved) {
        mAt = mLimit;
        mLimit = saved;
    }
    bool ReadUInt(uint32_t& value) {
        if (mLimit - mAt < 4 || !Have(4)) {
            return false;
        }
        std::memcpy(&value, Here(), 4);
        mAt += 4;
        return true;
    }
    bool ReadUInt64(uint64_t& value);
    bool ReadBool(bool& value);
    template <typename TextType>
    bool ReadText(TextType& text);
    template <typename ListType>
    bool ReadIntList(ListType& list);
    // A block holding one int32.
    bool ReadIntBlock(int32_t& value);
    // A name (its text is read at Finish).
    bool ReadSymbol(Symbol& value);
    // A typed handle's block: its name, bound to type when there is one.
    bool ReadHandle(HandleBase& handle, MetaClassDescription* type);
    bool ReadBase(DialogBase& element);
    // Passes over the texts of the names read since the last pass (the stream keeps them in its
    // second section, in reading order).
    bool PassSymbolTexts(MetaStream& stream);
    // Whether the bytes from the read position on hold count more (the caller checked that the
    // section does), taking them from the stream when they do not.
    bool Have(size_t count) { return mAt + count <= mEnd || Fill(count); }
    bool Fill(size_t count);
    const uint8_t* Here() const { return mBytes.data() + (mAt - mBase); }

    MetaStream* mpStream = nullptr;
    // The bytes of the section from mBase to mEnd at the front of a buffer kept for the read;
    // positions count from mStart.
    std::vector<uint8_t> mBytes;
    size_t mBase = 0;
    size_t mEnd = 0;
    size_t mAt = 0;
    // The end of the innermost open block, or of the section.
    size_t mLimit = 0;
    // The end of the section.
    size_t mTotal = 0;
    uint64_t mStart = 0;
    uint32_t mSymbols = 0;
    // Whether an element carries no unique id (0 or all ones).
    bool mbAnyUnnumbered = false;
};
