// GPUIdentification: names the graphics adapter once, when the device is created: a vendor
// code (1 AMD, 2 NVIDIA, 3 ARM, 4 Imagination, 5 Intel, 6 Vivante, 7 Qualcomm, 8 Apple; 0
// unknown) and a GPU code that places it in a known model list (1-56 mobile models, 59-63
// named high-end ones) or in a generic desktop class (57 low, 58 medium, 64 high). Scripts
// read the code to choose quality settings; text drawing checks the vendor.
//
// Invariant: once set, the vendor code is changed only by Identify or Reset; the model
// table never overrides a vendor the adapter's id already named.
//
// Threads: written on the main thread while the device is created, read anywhere after.
#pragma once

#include <cstdint>

struct GFXAdapterDesc;

class GPUIdentification {
public:
    GPUIdentification() = delete;

    static constexpr int32_t kLowEndStandard = 57;
    static constexpr int32_t kMediumStandard = 58;
    static constexpr int32_t kHighEndStandard = 64;

    // Classifies an adapter description (UTF-8): the known models first (the first whose text
    // occurs anywhere in it), then the Intel, NVIDIA and AMD numbering rules. Stores the GPU
    // code and, when the vendor code is still 0, the vendor; returns the code (0: no rule).
    static int32_t ClassifyGPUByName(const char* description);
    // Identifies the device's adapter: vendor from its id, then ClassifyGPUByName, then the
    // generic classes by memory, software rendering and feature level. Null: code 58.
    static void Identify(const GFXAdapterDesc* adapter, bool bSoftware, bool bFeatureLevel11_1);

    static int32_t GetVendorCode();
    static int32_t GetGPUCode();
    // "AMD", "NVIDIA", ...; "UnknownVendor" for 0 and codes outside the table.
    static const char* GetVendorName(int32_t vendor);
    // The class name of a GPU code ("HighEndStandard", "LowEndMobile", ..., "Unknown").
    static const char* GetClassName(int32_t code);
    // Both codes back to 0 (tests, engine restarts before a new device).
    static void Reset();
};
