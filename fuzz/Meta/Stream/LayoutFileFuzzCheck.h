// The checks the layout-file fuzz target runs on every input, shared with the test that
// replays the corpus, so that the fuzzer and the ordinary test build judge inputs the same way.
//
// The input is a whole layout (".vers") file. It is attached for reading from a memory stream;
// when the header is accepted, the layout record is read from section 1. The read must stay
// within the section and may not keep more members than the section has bytes for. A record
// that was read is written back in the current form and read again: it must come back the same
// (its reserved words, written as 0, cleared first). The input's section 1 (the whole input
// when it is no uncompressed file) is then read again from a section stored as a container
// around it, deflated and stored, whose size claims more than it holds (SectionWrapFuzz.h):
// the members kept must fit in the bytes the container can deliver, and the engine heap's
// high-water mark during the read must stay within a small multiple of those plus the
// readers' allowance. Out-of-bounds accesses, leaks and huge allocations are left to the
// sanitizers.
//
// The caller provides the thread registry and the job scheduler (container sections decode
// their chunks as jobs).
#pragma once

#include "Core/Symbol.h"
#include "Meta/Stream/MetaStream.h"
#include "Meta/Stream/SerializedVersionInfo.h"
#include "Resources/Streams/DataStreamFactory.h"
#include "SectionWrapFuzz.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace layout_file_fuzz {

// Every member takes at least a String length, a type (a name length or a key), a size, a
// bool and a reserved word.
inline constexpr uint64_t kSmallestMember = 4 + 4 + 4 + 1 + 4;

// Reads the layout record of the file in data; null when the reader behaved.
inline const char* ReadWrapped(const std::vector<uint8_t>& file, uint64_t deliverable) {
    Ptr<DataStream> stream = CreateMemoryStream(Symbol("fuzz layout file, container section"), nullptr);
    DataStreamOp op;
    op.mpBuffer = const_cast<uint8_t*>(file.data());
    op.mLength = static_cast<uint32_t>(file.size());
    if (!stream || !stream->Write(op)) {
        return "the wrapped input could not be stored";
    }
    MetaStream meta;
    if (!meta.Attach(stream, MetaStream::eMetaStream_Read, nullptr)) {
        meta.Close();
        return "a container section around the input was refused";
    }
    SerializedVersionInfo record;
    const bool read = record.ReadLayout(meta);
    const bool inside = meta.GetPos() <= meta.GetSize();
    meta.Close();
    if (!inside) {
        return "the read from a container section ran past the section";
    }
    if (read && record.mMembers.size() * kSmallestMember > deliverable) {
        return "more members than a container section can deliver";
    }
    return nullptr;
}

} // namespace layout_file_fuzz

// Null when the reader behaved; otherwise what went wrong.
inline const char* LayoutFileFuzzCheck(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) {
        return nullptr;
    }
    // The input's section 1 (or the whole input) in container sections claiming more.
    std::vector<section_wrap_fuzz::ClassEntry> classes;
    std::vector<uint8_t> section;
    if (!section_wrap_fuzz::SplitSerializedFile(data, size, classes, section)) {
        section.assign(data, data + size);
    }
    for (const section_wrap_fuzz::Wrap wrap :
         {section_wrap_fuzz::Wrap::eDeflated, section_wrap_fuzz::Wrap::eStored}) {
        const std::vector<uint8_t> file =
            section_wrap_fuzz::FileWithWrappedSections(section.data(), section.size(), wrap, classes);
        const char* failure = nullptr;
        const int64_t peak = section_wrap_fuzz::HeapPeakOf([&] {
            failure =
                layout_file_fuzz::ReadWrapped(file, section_wrap_fuzz::DeliverableBytes(section.size()));
        });
        if (failure != nullptr) {
            return failure;
        }
        if (peak > section_wrap_fuzz::WrappedBytesLimit(section.size(), file.size())) {
            return "reading a container section held more memory than its bytes allow";
        }
    }

    Ptr<DataStream> stream = CreateMemoryStream(Symbol("fuzz layout file"), nullptr);
    if (!stream) {
        return "no memory stream";
    }
    if (size > 0) {
        DataStreamOp op;
        op.mpBuffer = const_cast<uint8_t*>(data);
        op.mLength = static_cast<uint32_t>(size);
        if (!stream->Write(op)) {
            return "the input could not be stored";
        }
    }

    MetaStream meta;
    if (!meta.Attach(stream, MetaStream::eMetaStream_Read, nullptr)) {
        meta.Close();
        return nullptr;
    }
    const uint64_t sectionSize = meta.GetSize();
    SerializedVersionInfo record;
    const bool read = record.ReadLayout(meta);
    if (meta.GetPos() > meta.GetSize()) {
        return "the read ran past the section";
    }
    meta.Close();
    if (!read) {
        return nullptr;
    }
    if (record.mMembers.size() * layout_file_fuzz::kSmallestMember > sectionSize) {
        return "more members than the section holds";
    }
    if (!record.mFileName.empty()) {
        return "a read record names a file";
    }

    for (SerializedVersionInfo::MemberDesc& member : record.mMembers) {
        member.mReserved = 0;
    }
    MetaStream writer;
    const bool compress = false;
    Ptr<DataStream> target = CreateMemoryStream(Symbol("fuzz layout file written"), nullptr);
    if (!target || !writer.Attach(target, MetaStream::eMetaStream_Write, &compress)) {
        return "the record could not be written";
    }
    if (!record.WriteLayout(writer)) {
        return "the record could not be written";
    }
    if (writer.Close() == 0) {
        return "the record could not be written";
    }
    MetaStream again;
    SerializedVersionInfo back;
    if (!again.Attach(target, MetaStream::eMetaStream_Read, nullptr) || !back.ReadLayout(again)) {
        return "the record written back does not read";
    }
    again.Close();
    return back.HasSameContent(record) ? nullptr : "the record written back reads differently";
}
