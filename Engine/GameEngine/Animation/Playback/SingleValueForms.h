// The stored forms of SingleVector3Value and SingleQuaternionValue inside animations: one packed
// 32-bit word each. A vector word holds three 10-bit codes over a half-range chosen by its top
// two bits, or is the escape 0xFFFFFFFF followed by the full vector; a quaternion word is the
// engine's 32-bit quaternion packing.
//
//   vector word:  bits 0-9 x code, 10-19 y code, 20-29 z code, 30-31 range index
//                 (0: 1.0, 1: 1.5, 2: 2.0, 3: 0.0)
//
// The serializers are installed on the values' descriptions at start-up
// (InstallSingleValueForms). Threads: as the values.
#pragma once

#include <cstdint>

class MetaClassDescription;
struct MetaMemberDescription;

namespace SingleValueForms {

inline constexpr uint32_t kVectorEscape = 0xFFFFFFFFu;

// An n-bit code mapped onto the closed interval between a and b (multiplied before it is
// divided, in single precision, then clamped to the interval).
float Dequantize(uint32_t code, uint32_t bits, float a, float b);
// The vector a packed word stands for (the escape word excepted).
void UnpackVectorWord(uint32_t word, float out[3]);

// MetaOperation_Serialize of the two classes (the MetaStream in userData). Reading: the value
// from its word (a vector's escape reads the full vector); a short read is a failure. Writing:
// the vector as the escape and its three floats, the quaternion as its packed word.
int32_t SerializeVector3(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                         void* userData);
int32_t SerializeQuaternion(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                            void* userData);

// Installs both serializers and the quaternion value's contribution query (the controller's
// effective contribution).
void InstallSingleValueForms();

} // namespace SingleValueForms
