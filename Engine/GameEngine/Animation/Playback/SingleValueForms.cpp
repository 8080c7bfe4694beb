/*
 * Turns single vector and quaternion values into one packed stream word and back. Reading unpacks
 * the word and also keeps it beside the value; writing unpacks the kept word again and reuses it
 * while it still matches, so an unedited value goes out as the word it came from. A vector without
 * a matching word is written in full, because no vector packing exists here.
 * InstallSingleValueForms has to run before either class is streamed in this form.
 */
#include "GameEngine/Animation/Playback/SingleValueForms.h"

#include "Animation/SingleVector3Value.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"

#include <algorithm>

namespace SingleValueForms {

namespace {

// Indexed by a word's top two bits; index 3 spans nothing, so all its codes give zero.
constexpr float kVectorRanges[4] = {1.0f, 1.5f, 2.0f, 0.0f};

float ControllerContribution(PlaybackController* controller) {
    return controller != nullptr ? controller->mEffectiveContribution : 0.0f;
}

MetaOperationDescription gVectorSerialize{MetaOperation_Serialize, &SerializeVector3, nullptr};
MetaOperationDescription gQuaternionSerialize{MetaOperation_Serialize, &SerializeQuaternion, nullptr};

} // namespace

// For 10 bits over -1 to 1, code 1023 gives 1, while 511 and 512 give about -0.001 and 0.001: no
// code hits zero exactly.
float Dequantize(uint32_t code, uint32_t bits, float a, float b) {
    const float lo = std::min(a, b);
    const float hi = std::max(a, b);
    // Shifting a 32-bit one by 32 is undefined, hence the separate full mask.
    const uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
    float v = static_cast<float>(code & mask) * (hi - lo) / static_cast<float>(mask) + lo;
    if (hi - v < 0.0f) {
        v = hi;
    }
    if (lo - v >= 0.0f) {
        v = lo;
    }
    return v;
}

// Word 0x400003FF has range index 1 (1.5) and codes 1023, 0, 0, which gives (1.5, -1.5, -1.5).
void UnpackVectorWord(uint32_t word, float out[3]) {
    const float range = kVectorRanges[word >> 30];
    out[0] = Dequantize(word & 0x3FFu, 10, -range, range);
    out[1] = Dequantize((word >> 10) & 0x3FFu, 10, -range, range);
    out[2] = Dequantize((word >> 20) & 0x3FFu, 10, -range, range);
}

int32_t SerializeVector3(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* value = static_cast<SingleVector3Value*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (value == nullptr || stream == nullptr) {
        return MetaOpResult_Error;
    }
    Vector3& vector = value->mValue;
    if (stream->GetMode() == MetaStream::eMetaStream_Write) {
        // An edited vector no longer equals its unpacked word and falls through to the escape
        // form, 16 bytes instead of 4.
        if (value->mbHasStoredWord) {
            float xyz[3];
            UnpackVectorWord(value->mStoredWord, xyz);
            if (Vector3(xyz[0], xyz[1], xyz[2]) == vector) {
                uint32_t word = value->mStoredWord;
                return stream->SerializeUInt32(&word) == 4 ? MetaOpResult_Succeed : MetaOpResult_Error;
            }
        }
        uint32_t escape = kVectorEscape;
        const bool written = stream->SerializeUInt32(&escape) == 4 &&
                             stream->SerializeFloat(&vector.x) == 4 &&
                             stream->SerializeFloat(&vector.y) == 4 && stream->SerializeFloat(&vector.z) == 4;
        return written ? MetaOpResult_Succeed : MetaOpResult_Error;
    }
    uint32_t word = 0;
    if (stream->SerializeUInt32(&word) != 4) {
        return MetaOpResult_Error;
    }
    // Cleared before the escape's floats are read, so a word from an earlier read cannot outlive
    // the value it described.
    value->mbHasStoredWord = false;
    if (word == kVectorEscape) {
        // The floats land in a temporary first; a short read leaves the vector as it was.
        float xyz[3] = {};
        if (stream->SerializeFloat(&xyz[0]) != 4 || stream->SerializeFloat(&xyz[1]) != 4 ||
            stream->SerializeFloat(&xyz[2]) != 4) {
            return MetaOpResult_Error;
        }
        vector = Vector3(xyz[0], xyz[1], xyz[2]);
        return MetaOpResult_Succeed;
    }
    float xyz[3];
    UnpackVectorWord(word, xyz);
    vector = Vector3(xyz[0], xyz[1], xyz[2]);
    value->mStoredWord = word;
    value->mbHasStoredWord = true;
    return MetaOpResult_Succeed;
}

int32_t SerializeQuaternion(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* value = static_cast<SingleQuaternionValue*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (value == nullptr || stream == nullptr) {
        return MetaOpResult_Error;
    }
    if (stream->GetMode() == MetaStream::eMetaStream_Write) {
        Quaternion copy = value->mValue; // packing normalises its own copy
        uint32_t word = copy.Pack32();
        // The kept word wins over the fresh packing while it still unpacks to the current value,
        // whatever word Pack32 chose.
        if (value->mbHasStoredWord && Quaternion::Unpack32(value->mStoredWord) == value->mValue) {
            word = value->mStoredWord;
        }
        return stream->SerializeUInt32(&word) == 4 ? MetaOpResult_Succeed : MetaOpResult_Error;
    }
    uint32_t word = 0;
    if (stream->SerializeUInt32(&word) != 4) {
        return MetaOpResult_Error;
    }
    value->mValue = Quaternion::Unpack32(word);
    value->mStoredWord = word;
    value->mbHasStoredWord = true;
    return MetaOpResult_Succeed;
}

void InstallSingleValueForms() {
    MetaClassDescription::InstallOperation(GetMetaClassDescription<SingleVector3Value>(), &gVectorSerialize);
    MetaClassDescription::InstallOperation(GetMetaClassDescription<SingleQuaternionValue>(),
                                           &gQuaternionSerialize);
    SingleQuaternionValue::SetContributionQuery(&ControllerContribution);
}

} // namespace SingleValueForms
