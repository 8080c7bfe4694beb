#include "Meta/Types/MovieCaptureDescriptions.h"

#include "Meta/Reflection/MetaOperations.h"

void MovieCaptureInfo::DescribeMeta(MetaClassBuilder<MovieCaptureInfo>& meta) {
    // Operation 4 is never performed; it is installed so the record answers it as before.
    meta.DefaultObjectFunctions()
        .Operation<4, &Meta::SucceedWithoutEffect>()
        .Member<&MovieCaptureInfo::mFPS>("mFPS")
        .Member<&MovieCaptureInfo::mCType>("mCType");
}

void RegisterMovieCaptureTypes() {
    GetMetaClassDescription<MovieCaptureInfoEnumCompressorType>();
    GetMetaClassDescription<MovieCaptureInfo>();
}
