// Replays the shader-package and shader-blob fuzz corpora through the checks their fuzz
// targets run, and confirms the hand-made seeds read.
#include "Render/ShaderBlobFuzzCheck.h"
#include "Render/ShaderPackageFuzzCheck.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

namespace {

TEST(ShaderPackageFuzzReplayTest, Corpus) {
    test::ReplayFuzzCorpus("ShaderPackage", ShaderPackageFuzzCheck);
}

TEST(ShaderBlobFuzzReplayTest, Corpus) {
    test::ReplayFuzzCorpus("ShaderBlob", ShaderBlobFuzzCheck);
}

} // namespace
