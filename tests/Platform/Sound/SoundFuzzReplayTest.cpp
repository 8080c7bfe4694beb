// Replays the sound fuzz corpora (bank descriptions, any bytes to the decoders) and seeded
// mutations of them through the fuzz targets' checks.
#include "Sound/SoundBankFuzzCheck.h"
#include "Sound/SoundDecodeFuzzCheck.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

namespace sound_fuzz_replay_test {

TEST(SoundFuzzReplay, BankCorpusAndMutations) {
    test::ReplayFuzzCorpus("SoundBank", &SoundBankFuzzCheck);
    test::ReplayMutatedFuzzCorpus("SoundBank", 541, 2000, &SoundBankFuzzCheck);
}

TEST(SoundFuzzReplay, DecodeCorpusAndMutations) {
    test::ReplayFuzzCorpus("SoundDecode", &SoundDecodeFuzzCheck);
    test::ReplayMutatedFuzzCorpus("SoundDecode", 542, 2000, &SoundDecodeFuzzCheck);
}

} // namespace sound_fuzz_replay_test
