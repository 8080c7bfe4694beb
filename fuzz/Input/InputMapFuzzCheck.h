// The checks the input-map fuzz target runs on every input, shared with the test that replays
// the corpus, so that the fuzzer and the ordinary test build judge inputs the same way.
//
// The input is a set of layout (".vers") files and an input map's file (".imap"), read as an
// InputMapper through them (OlderLayoutFuzz.h gives the form and the checks; the form byte's
// high bit is unused). The map's classes (the mapper, its mappings and their array) are the
// ones layout records can chain together: the read must stay within the members its bytes
// allow, and a map that read is written back stably.
#pragma once

#include "Input/InputMapper.h"
#include "Meta/Stream/OlderLayoutFuzz.h"

#include <cstddef>
#include <cstdint>

// Null when the reader behaved; otherwise what went wrong.
inline const char* InputMapFuzzCheck(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) {
        return nullptr;
    }
    MetaClassDescription* type = GetMetaClassDescription<InputMapper>();
    const older_layout_fuzz::Input input = older_layout_fuzz::Split(data, size);
    older_layout_fuzz::LoadLayouts(input);
    const char* failure = older_layout_fuzz::CheckObject<InputMapper>(input, type);
    SerializedVersionInfo::ShutdownDatabase();
    return failure;
}
