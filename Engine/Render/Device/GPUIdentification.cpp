/*
 * Sorts the graphics adapter into a model or performance code and a vendor, both held in
 * process-wide atomics that the getters read. Identify sets the vendor from the adapter's PCI id,
 * then lets ClassifyGPUByName try the name: first against a table of known models, then by reading
 * the model number from its words. If the name yields no code, Identify falls back to video memory
 * and feature level. The vendor must be set before the name is tried, because the name fills it in
 * only while it is still zero.
 */
#include "Render/Device/GPUIdentification.h"

#include "GFXDevice.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Zero means unknown in both, and StoreVendor depends on that.
std::atomic<int32_t> gVendor{0};
std::atomic<int32_t> gGPU{0};

// mVendor is an index into kVendorNames and mCode is a code that GetClassName understands: {"Tegra
// 3", 2, 2} reads as NVIDIA and UltraLowEndMobile.
struct KnownModel {
    const char* mText;
    int32_t mVendor;
    int32_t mCode;
};

// Searched in order; a longer name stands before the names it begins with.
const KnownModel kKnownModels[] = {
    {"PowerVR SGX 544MP", 4, 15},
    {"PowerVR SGX 543MP", 4, 14},
    {"Tegra 3", 2, 2},
    {"ULP GeForce", 2, 2},
    {"Adreno 2", 7, 3},
    {"Adreno (TM) 2", 7, 3},
    {"Adreno 305", 7, 4},
    {"Adreno (TM) 305", 7, 4},
    {"Adreno 306", 7, 5},
    {"Adreno (TM) 306", 7, 5},
    {"Adreno 30", 7, 19},
    {"Adreno (TM) 30", 7, 19},
    {"Adreno 320", 7, 18},
    {"Adreno (TM) 320", 7, 18},
    {"Adreno 330", 7, 20},
    {"Adreno (TM) 330", 7, 20},
    {"Adreno 405", 7, 22},
    {"Adreno (TM) 405", 7, 22},
    {"Adreno 418", 7, 21},
    {"Adreno (TM) 418", 7, 21},
    {"Adreno 420", 7, 39},
    {"Adreno (TM) 420", 7, 39},
    {"Adreno 430", 7, 40},
    {"Adreno (TM) 430", 7, 40},
    {"Adreno 505", 7, 36},
    {"Adreno (TM) 505", 7, 36},
    {"Adreno 506", 7, 37},
    {"Adreno (TM) 506", 7, 37},
    {"Adreno 510", 7, 41},
    {"Adreno (TM) 510", 7, 41},
    {"Adreno 530", 7, 46},
    {"Adreno (TM) 530", 7, 46},
    {"Adreno 540", 7, 47},
    {"Adreno (TM) 540", 7, 47},
    {"Mali-400", 3, 6},
    {"Mali-450", 3, 7},
    {"Mali-450 MP", 3, 7},
    {"Mali-T604", 3, 8},
    {"Mali-T628", 3, 23},
    {"Mali-T720", 3, 9},
    {"Mali-T720 MP2", 3, 9},
    {"Mali-T760", 3, 24},
    {"Mali-T880", 3, 42},
    {"Mali-G51", 3, 48},
    {"Mali-G71", 3, 49},
    {"Mali-G71 MP", 3, 49},
    {"PowerVR SGX 544", 4, 16},
    {"PowerVR SGX 543", 4, 13},
    {"PowerVR SGX 542", 4, 12},
    {"PowerVR SGX 541", 4, 11},
    {"PowerVR SGX 540", 4, 10},
    {"PowerVR Rogue G6100", 4, 25},
    {"PowerVR Rogue G6200", 4, 26},
    {"PowerVR Rogue G6230", 4, 27},
    {"PowerVR Rogue G6400", 4, 28},
    {"PowerVR Rogue G6430", 4, 29},
    {"PowerVR Rogue G6630", 4, 30},
    {"PowerVR Rogue GX6240", 4, 31},
    {"PowerVR Rogue GX6250", 4, 32},
    {"PowerVR Rogue GX6450", 4, 33},
    {"PowerVR Rogue GX6650", 4, 34},
    {"GC1000", 6, 1},
    {"NVIDIA X1", 2, 53},
    {"Apple A7", 8, 35},
    {"Apple A8", 8, 43},
    {"Apple A8X", 8, 44},
    {"Apple A9", 8, 51},
    {"Apple A9X", 8, 54},
    {"Apple A10", 8, 55},
    {"NVIDIA GeForce GTX 970M", 2, 59},
    {"NVIDIA GeForce GTX 980M", 2, 60},
    {"PS4", 1, 61},
    {"PS4 NEO", 1, 62},
    {"Scorpio", 1, 63},
};
// Adding or removing a row means changing this count as well.
static_assert(sizeof kKnownModels / sizeof kKnownModels[0] == 74, "the known-model table has 74 entries");

// The order is fixed by the vendor codes 0-8 used in the table, in Identify and in the name
// parser; GetVendorName's upper bound follows the length.
const char* const kVendorNames[] = {"UnknownVendor", "AMD",     "NVIDIA",   "ARM",  "Imagination",
                                    "Intel",         "Vivante", "Qualcomm", "Apple"};

// The exchange succeeds only while the vendor is zero, so the first one found stays, and a vendor
// set from the PCI id is not replaced by one read from the name.
void StoreVendor(int32_t vendor) {
    int32_t expected = 0;
    gVendor.compare_exchange_strong(expected, vendor);
}

// Splits at spaces only, and a run of spaces yields no empty words, so the positions tested by the
// caller hold. The text must not be null.
std::vector<std::string> Words(const char* text) {
    std::vector<std::string> words;
    std::string word;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == ' ') {
            if (!word.empty()) {
                words.push_back(word);
                word.clear();
            }
        } else {
            word += *c;
        }
    }
    if (!word.empty()) {
        words.push_back(word);
    }
    return words;
}

bool EndsWith(const std::string& word, char lower) {
    // The cast matters: std::tolower is undefined for a negative char. The letter passed in must
    // be lower case, which then matches both cases.
    return !word.empty() && std::tolower(static_cast<unsigned char>(word.back())) == lower;
}

// Gives 58 for the 600 series and 57 for other known numbers: 630 gives 58, 530 and 4000 give 57.
// Zero, which atoi also yields for a word without a number, means not recognised.
int32_t IntelCode(int32_t n) {
    if (n >= 600 && n <= 699) {
        return 58;
    }
    if ((n >= 500 && n <= 599) || (n >= 5300 && n <= 6999) || n >= 4200 || n == 2000 || n == 2500 ||
        n == 3000 || n == 4000) {
        return 57;
    }
    return 0;
}

// Expects the number with its suffix letters removed. The results are performance classes: 57 low,
// 58 medium and 64 high in GetClassName. Series outside the ranges, such as 2080, give 0 and leave
// the choice to Identify's memory test.
int32_t NvidiaCode(int32_t n, bool mobile, bool a, bool ti) {
    if (n >= 1000 && n <= 1099) {
        return 64;
    }
    if (n >= 900 && n <= 999) {
        if (mobile) {
            // A mobile part needs a higher number for the same class: 960 gives 58 here but 64 on
            // the desktop line below.
            return n >= 970 ? 64 : n >= 940 ? 58 : 57;
        }
        return n >= 950 && !a ? 64 : 58;
    }
    if (n >= 800 && n <= 899) {
        // The mobile flag is not consulted in this series, so 850 gives 58 with or without the
        // suffix.
        return n >= 870 ? 64 : n >= 850 ? 58 : 57;
    }
    if (n >= 700 && n <= 799) {
        if (mobile) {
            return n >= 780 ? 64 : n >= 765 ? 58 : 57;
        }
        // The condition groups as (n >= 760 || ti), so a 750 Ti gives 64 while a plain 750 gives
        // 58.
        return n >= 760 || ti ? 64 : n >= 750 ? 58 : 57;
    }
    if (n >= 600 && n <= 699) {
        return mobile ? (n >= 680 ? 58 : 57) : (n >= 660 ? 58 : 57);
    }
    if (n >= 500 && n <= 599) {
        return mobile ? 57 : (n >= 580 ? 58 : 57);
    }
    if (n >= 400 && n <= 499) {
        return mobile ? 57 : (n >= 480 ? 58 : 57);
    }
    if (n >= 200 && n <= 399) {
        return 57;
    }
    return 0;
}

// Mobile parts rank lower than desktop ones with the same number: 290 gives 58, or 57 when mobile;
// 390 gives 64, or 58 when mobile.
int32_t AmdCode(int32_t n, bool mobile) {
    if (n >= 200 && n <= 299) {
        return n < 270 || mobile ? 57 : 58;
    }
    if (n >= 300 && n <= 399) {
        if (mobile) {
            return n < 390 ? 57 : 58;
        }
        return n >= 390 ? 64 : n >= 370 ? 58 : 57;
    }
    return 0;
}

} // namespace

// Returns the code and stores it, with 0 for a name that is not recognised. A null description
// counts as an empty one.
int32_t GPUIdentification::ClassifyGPUByName(const char* description) {
    if (description == nullptr) {
        description = "";
    }
    for (const KnownModel& model : kKnownModels) {
        // The model text may stand anywhere in the description and its case must match. The first
        // row found ends the search.
        if (std::strstr(description, model.mText) != nullptr) {
            StoreVendor(model.mVendor);
            gGPU = model.mCode;
            return model.mCode;
        }
    }
    const std::vector<std::string> words = Words(description);
    int32_t code = 0;
    int32_t vendor = 0;
    // The model number is expected as the fourth word, as in "NVIDIA GeForce GTX 1080"; shorter
    // names keep code 0.
    if (words.size() >= 4) {
        if ((words[0] == "Intel(R)" || words[0] == "Intel") && words[1] == "HD" && words[2] == "Graphics") {
            code = IntelCode(std::atoi(words[3].c_str()));
            vendor = 5;
        } else if (words[0] == "NVIDIA" && words[1] == "GeForce") {
            std::string number = words[3];
            const bool mobile = EndsWith(number, 'm');
            // The letter is removed so that the next test sees the character before it; "960M"
            // leaves 960 with mobile set.
            if (mobile) {
                number.pop_back();
            }
            const bool a = EndsWith(number, 'a');
            if (a) {
                number.pop_back();
            }
            bool ti = false;
            if (words.size() >= 5) {
                std::string fifth = words[4];
                for (char& c : fifth) {
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                }
                ti = fifth == "ti";
            }
            code = NvidiaCode(std::atoi(number.c_str()), mobile, a, ti);
            vendor = 2;
        } else if (words[0] == "AMD" && words[1] == "Radeon") {
            std::string number = words[3];
            // Here the mobile mark leads the number. It has to go before atoi, which would read
            // "M290X" as 0; "290X" reads as 290, since atoi stops at the trailing letter.
            const bool mobile = !number.empty() && (number[0] == 'M' || number[0] == 'm');
            if (mobile) {
                number.erase(0, 1);
            }
            code = AmdCode(std::atoi(number.c_str()), mobile);
            vendor = 1;
        }
    }
    // The vendor can be known without a code: a GeForce with an unlisted number stores vendor 2
    // and code 0.
    if (vendor != 0) {
        StoreVendor(vendor);
    }
    gGPU = code;
    return code;
}

void GPUIdentification::Identify(const GFXAdapterDesc* adapter, bool bSoftware, bool bFeatureLevel11_1) {
    // Without an adapter the medium class is assumed and the stored vendor is left as it was.
    if (adapter == nullptr) {
        gGPU = kMediumStandard;
        return;
    }
    switch (adapter->mVendorId) {
    case 0x1002:
        gVendor = 1;
        break;
    case 0x10DE:
        gVendor = 2;
        break;
    case 0x8086:
        gVendor = 5;
        break;
    default:
        // An unlisted id clears any earlier vendor, which lets the name supply one.
        gVendor = 0;
        break;
    }
    if (ClassifyGPUByName(adapter->mName.c_str()) != 0) {
        return;
    }
    const uint64_t memory = adapter->mDedicatedVideoMemory;
    // The limits are 1 GiB and 2 GiB of dedicated memory. An unrecognised non-Intel hardware
    // adapter with 1.5 GiB is medium; with 3 GiB it is high if it has feature level 11.1,
    // otherwise medium. Intel and software adapters are low whatever their memory.
    if (bSoftware || gVendor == 5 || memory < 0x40000000ull) {
        gGPU = kLowEndStandard;
    } else if (!bFeatureLevel11_1 || memory < 0x80000000ull) {
        gGPU = kMediumStandard;
    } else {
        gGPU = kHighEndStandard;
    }
}

int32_t GPUIdentification::GetVendorCode() {
    return gVendor;
}

int32_t GPUIdentification::GetGPUCode() {
    return gGPU;
}

const char* GPUIdentification::GetVendorName(int32_t vendor) {
    // Negative and too large codes read as the unknown vendor instead of running past the table.
    return vendor >= 0 && vendor <= 8 ? kVendorNames[vendor] : kVendorNames[0];
}

const char* GPUIdentification::GetClassName(int32_t code) {
    // The mobile ranges all end at 56 and overlap, so they must be tested from the highest class
    // down: 54 lies in all five, and 46 first matches HighEndMobile.
    if (code >= 53 && code <= 56) {
        return "UltraHighEndMobile";
    }
    if (code >= 46 && code <= 56) {
        return "HighEndMobile";
    }
    if (code >= 39 && code <= 56) {
        return "MediumMobile";
    }
    if (code >= 18 && code <= 56) {
        return "LowEndMobile";
    }
    if (code >= 1 && code <= 56) {
        return "UltraLowEndMobile";
    }
    // Takes in the named models 59-63 as well as the 64 returned by the number parsers.
    if (code > 58) {
        return "HighEndStandard";
    }
    if (code == 58) {
        return "MediumStandard";
    }
    if (code == 57) {
        return "LowEndStandard";
    }
    return "Unknown";
}

// Clearing the vendor also lets StoreVendor accept a new one from the next name.
void GPUIdentification::Reset() {
    gVendor = 0;
    gGPU = 0;
}
