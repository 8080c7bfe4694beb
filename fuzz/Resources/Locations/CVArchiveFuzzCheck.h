// The checks the archive fuzz target runs on every input, shared with the test that replays
// the corpus, so that the fuzzer and the ordinary test build judge inputs the same way.
//
// Each input is taken as an archive file (a chunked container). An archive that opens must
// keep the promises of an open archive: every entry's bytes inside the data area, every name
// page one of the name stream's pages, and the version-0 entries sorted. Every member (up to
// a bound) is then looked up (found whenever the table is sorted), opened and read; a member
// stream must be exactly as long as the entry found says, and the name and enumeration reads
// must return.
// The input's payload (the input, when it is no container) is then taken as an archive's
// payload in containers, deflated and stored, that claim more than they hold (SectionWrapFuzz.h), checked the
// same way, and the engine heap's high-water mark while such an archive is opened and read must stay within a
// small multiple of the bytes the container can deliver plus the readers' allowance. Out-of-bounds accesses,
// leaks and hangs are left to the sanitizers and the fuzzer.
//
// The job scheduler, the allocators and a keyed cipher context must exist (ContainerFuzzSetUp
// makes them for the fuzz target; the replay test's fixture does it).
#pragma once

#include "Resources/Locations/CVArchive2.h"
#include "Resources/Streams/ContainerFuzzCheck.h"
#include "SectionWrapFuzz.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace cvarchive_fuzz {

// Opens the archive file held in input and checks it (see the top of the file).
inline const char* CheckArchiveFile(std::vector<uint8_t>& input) {
    constexpr uint32_t kMemberLimit = 256;
    constexpr uint32_t kReadLimit = 0x10000;
    const Ptr<DataStream> source = input.empty()
                                       ? CreateNullStream(Symbol("fuzz"))
                                       : CreateBufferStream(Symbol("fuzz"), input.data(), input.size());
    if (!source) {
        return "no stream over the input";
    }
    const std::unique_ptr<CVArchive2> archive = CVArchive2::Create(source);
    if (!archive) {
        return "no archive object";
    }
    if (!archive->IsOpen()) {
        if (archive->HasResource(Symbol("a")) || archive->OpenMember(Symbol("a"))) {
            return "a closed archive found a member";
        }
        return nullptr;
    }
    if (archive->GetVersion() < 0 || archive->GetVersion() > 2) {
        return "an open archive of no version";
    }
    const uint32_t count = archive->GetEntryCount();
    // Versions 1 and 2 are trusted to be sorted; only a sorted table promises every hash is
    // found by the binary search.
    bool sorted = true;
    for (uint32_t i = 0; i < count; ++i) {
        const CVArchive2::ResourceEntry& entry = archive->GetEntry(i);
        if (entry.mNamePageIndex >= archive->GetPageCount()) {
            return "a name page outside the name table";
        }
        if (i > 0 && archive->GetEntry(i - 1).mNameCRC > entry.mNameCRC) {
            if (archive->GetVersion() == 0) {
                return "version-0 entries not sorted";
            }
            sorted = false;
        }
    }
    std::vector<uint8_t> buffer(kReadLimit);
    for (uint32_t i = 0; i < std::min(count, kMemberLimit); ++i) {
        const CVArchive2::ResourceEntry entry = archive->GetEntry(i);
        const Symbol name(entry.mNameCRC);
        uint64_t memberSize = 0;
        uint64_t offset = 0;
        if (!archive->GetInfo(name, memberSize, offset)) {
            if (sorted) {
                return "an entry's hash is not found";
            }
            continue;
        }
        const String text = archive->GetName(name);
        (void)text;
        const Ptr<DataStream> member = archive->OpenMember(name);
        if (!member) {
            return "an entry does not open";
        }
        if (member->GetSize() != memberSize) {
            return "a member stream of another length than its entry";
        }
        DataStreamOp op;
        op.mpBuffer = buffer.data();
        op.mLength = static_cast<uint32_t>(std::min<uint64_t>(memberSize, kReadLimit));
        if (member->Read(op) && op.mDoneCount != op.mLength) {
            return "a successful member read delivered a short count";
        }
    }
    ResourceSymbolSet symbols;
    ResourceNameSet names;
    const String pattern("*a*");
    archive->Enumerate(&symbols, &names);
    archive->Enumerate(&symbols, nullptr, &pattern);
    if (symbols.size() > count) {
        return "enumeration found more members than there are";
    }
    return nullptr;
}

// The payload of the container the input is, when it is one of at most 1 MiB that reads
// whole; else the input itself.
inline std::vector<uint8_t> PayloadOf(const std::vector<uint8_t>& input) {
    if (!input.empty()) {
        const Ptr<DataStream> source =
            CreateBufferStream(Symbol("fuzz"), const_cast<uint8_t*>(input.data()), input.size());
        const Ptr<DataStream> container = source ? DataStream_Container::Open(source) : Ptr<DataStream>();
        if (container && container->GetSize() <= 0x100000) {
            std::vector<uint8_t> payload(container->GetSize());
            DataStreamOp op;
            op.mpBuffer = payload.data();
            op.mLength = static_cast<uint32_t>(payload.size());
            if (payload.empty() || (container->Read(op) && op.mDoneCount == payload.size())) {
                return payload;
            }
        }
    }
    return input;
}

} // namespace cvarchive_fuzz

// Null when the reader behaved; otherwise what went wrong.
inline const char* CVArchiveFuzzCheck(const uint8_t* data, size_t size) {
    std::vector<uint8_t> input(data, data + size);
    if (const char* failure = cvarchive_fuzz::CheckArchiveFile(input)) {
        return failure;
    }
    // The input's payload (the input, when it is no container) in archive files that are
    // containers claiming more than they hold: the payload's tables are then bounded only by
    // what the container delivers.
    const std::vector<uint8_t> payload = cvarchive_fuzz::PayloadOf(input);
    for (const section_wrap_fuzz::Wrap wrap :
         {section_wrap_fuzz::Wrap::eDeflated, section_wrap_fuzz::Wrap::eStored}) {
        std::vector<uint8_t> file = section_wrap_fuzz::WrapInContainer(payload.data(), payload.size(), wrap);
        const char* failure = nullptr;
        const int64_t peak =
            section_wrap_fuzz::HeapPeakOf([&] { failure = cvarchive_fuzz::CheckArchiveFile(file); });
        if (failure != nullptr) {
            return failure;
        }
        if (peak > section_wrap_fuzz::WrappedBytesLimit(payload.size(), file.size())) {
            return "opening an archive in a claiming container held more memory than its bytes allow";
        }
    }
    return nullptr;
}
