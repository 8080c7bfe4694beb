// The settings of the movie-capture facility: the frame rate frames are captured at and the
// compressor that encodes them. Capture itself belongs to the graphics device layer; this is the
// reflected record that settings files and scripts set.
//
// Threads: plain values; descriptions are built once by their getters (any thread).
#pragma once

#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaEnum.h"
#include "Meta/Reflection/MetaFillers.h"

#include <cstdint>

// Registered as "MovieCaptureInfo::EnumCompressorType"; MovieCaptureInfo aliases it.
struct MovieCaptureInfoEnumCompressorType : EnumBase {
    int32_t mVal = 1;
    static constexpr MetaEnumValue kMetaEnumValues[] = {
        {"Uncompressed", 1}, {"CVID", 2}, {"IV32", 3}, {"MSVC", 4}, {"IV50", 5},
    };
};

struct MovieCaptureInfo {
    using EnumCompressorType = MovieCaptureInfoEnumCompressorType;

    int32_t mFPS = 30;
    EnumCompressorType mCType;

    static void DescribeMeta(MetaClassBuilder<MovieCaptureInfo>& meta);
};

ENGINE_TYPE_NAME_AS(MovieCaptureInfoEnumCompressorType, "MovieCaptureInfo::EnumCompressorType");
ENGINE_TYPE_NAME(MovieCaptureInfo);

// Builds both descriptions (start-up registration).
void RegisterMovieCaptureTypes();
