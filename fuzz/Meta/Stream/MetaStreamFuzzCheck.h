// The checks the MetaStream fuzz target runs on every input, shared with the test that replays
// the corpus, so that the fuzzer and the ordinary test build judge inputs the same way.
//
// The input is a whole serialized file. It is attached for reading from a memory stream; when
// the header is accepted, a script of reads derived from the input's own bytes walks it:
// typed values, Strings, Symbols, bools, blocks, section switches, sub-streams and nested
// streams. After every step the position must lie within the current section, and nested
// streams and blocks must unwind as they were opened. The same script then walks a file whose
// sections 1 and 3 are containers around the input's section 1 (the whole input when it is no
// uncompressed file), deflated and stored, whose size claims more than they hold
// (SectionWrapFuzz.h); the engine heap's high-water mark meanwhile must stay within a small
// multiple of the bytes they can deliver plus the readers' allowance. Out-of-bounds accesses
// and leaks are left to the sanitizers.
//
// The caller provides the thread registry and the job scheduler (container sections decode
// their chunks as jobs).
#pragma once

#include "Core/String.h"
#include "Core/Symbol.h"
#include "FuzzInputStream.h"
#include "Meta/Stream/MetaStream.h"
#include "SectionWrapFuzz.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace metastream_fuzz {

using fuzz_input::StreamOf;

// Attaches to stream and walks it with the script that data's bytes make (see the top).
inline const char* Walk(const Ptr<DataStream>& stream, const uint8_t* data, size_t size) {
    MetaStream meta;
    if (!meta.Attach(stream, MetaStream::eMetaStream_Read, nullptr)) {
        meta.Close();
        return meta.GetFrameCount() == 0 ? nullptr : "a failed attach left frames after Close";
    }
    if (meta.GetCurrentSectionIndex() != MetaStream::eSection_Default) {
        return "an attached stream is not in section 1";
    }

    int32_t nested = 0;
    int32_t blocks[8] = {};
    for (size_t step = 0; step < 200; ++step) {
        const uint8_t code = size == 0 ? 0 : data[(step * 7 + 3) % size];
        switch (code % 14) {
        case 0: {
            uint32_t value = 0;
            meta.SerializeUInt32(&value);
            break;
        }
        case 1: {
            uint64_t value = 0;
            meta.SerializeUInt64(&value);
            break;
        }
        case 2: {
            String text;
            const uint32_t got = meta.SerializeString(&text);
            if (got != 0 && got != 4 + text.length()) {
                return "a String read reported a count other than its bytes";
            }
            break;
        }
        case 3: {
            Symbol symbol;
            meta.SerializeSymbol(&symbol);
            break;
        }
        case 4: {
            bool value = false;
            const uint32_t got = meta.SerializeBool(&value);
            if (got > 4) {
                return "a bool took more than four bytes";
            }
            break;
        }
        case 5:
            if (blocks[nested] < 64) {
                meta.BeginBlock();
                ++blocks[nested];
            }
            break;
        case 6:
            if (blocks[nested] > 0) {
                meta.EndBlock();
                --blocks[nested];
            }
            break;
        case 7:
            meta.SkipToEndOfCurrentBlock();
            break;
        case 8:
            if (nested < 7 && blocks[nested] == 0) {
                const int32_t frames = meta.GetFrameCount();
                if (meta.BeginNestedStream()) {
                    ++nested;
                    blocks[nested] = 0;
                } else if (meta.GetFrameCount() != frames) {
                    return "a failed nested stream left its frame";
                }
            }
            break;
        case 9:
            if (nested > 0 && blocks[nested] == 0) {
                const int32_t frames = meta.GetFrameCount();
                meta.EndNestedStream();
                --nested;
                if (meta.GetFrameCount() != frames - 1) {
                    return "ending a nested stream did not pop its frame";
                }
            }
            break;
        case 10:
            if (blocks[nested] == 0 && !meta.SwitchToSection3()) {
                meta.SwitchBackFromSection3();
            }
            break;
        case 11: {
            Ptr<DataStream> part;
            const uint64_t before = meta.GetPos();
            meta.ReadDataStream(part, code * 13u);
            if (!part) {
                return "ReadDataStream gave no stream";
            }
            const uint64_t length = part->GetSize();
            if (meta.GetPos() != before + length) {
                return "ReadDataStream moved by another length than its stream's";
            }
            uint8_t bytes[64];
            DataStreamOp op;
            op.mpBuffer = bytes;
            op.mLength = static_cast<uint32_t>(length < sizeof(bytes) ? length : sizeof(bytes));
            part->Read(op);
            break;
        }
        case 12:
            meta.SetPos(meta.GetPos() + code * 3u);
            break;
        default: {
            uint8_t bytes[300];
            meta.SerializeBytes(bytes, code + 40u);
            break;
        }
        }
        if (meta.GetPos() > meta.GetSize()) {
            return "the position ran past the section";
        }
        // Validating builds: whatever the bytes, the stream keeps its invariants.
        meta.Validate();
        if (meta.GetFrameCount() != nested + 1) {
            return "frame count does not follow the nested streams";
        }
    }
    while (nested > 0) {
        meta.EndNestedStream();
        --nested;
    }
    meta.Close();
    return meta.GetFrameCount() == 0 ? nullptr : "Close left frames";
}

} // namespace metastream_fuzz

// Null when the reader behaved; otherwise what went wrong.
inline const char* MetaStreamFuzzCheck(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) {
        return nullptr;
    }
    const Ptr<DataStream> stream = metastream_fuzz::StreamOf(data, size);
    if (!stream) {
        return "the input could not be stored";
    }
    if (const char* failure = metastream_fuzz::Walk(stream, data, size)) {
        return failure;
    }
    // The input's section 1 (the whole input when it is no uncompressed file) as sections 1
    // and 3 stored as containers, walked by the same script.
    return section_wrap_fuzz::CheckWrappedReads(
        section_wrap_fuzz::SectionOf(data, size), true,
        "walking container sections held more memory than their bytes allow",
        [&](const Ptr<DataStream>& wrapped) { return metastream_fuzz::Walk(wrapped, data, size); });
}
