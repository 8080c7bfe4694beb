// The fixture of the text tests that place glyphs: a null device as the platform's, and a glyph
// cache made afresh for each test and destroyed after it, so no test sees another's pages.
#pragma once

#include "GFXDevice_Null.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Text/GlyphCache.h"

#include <gtest/gtest.h>

namespace text_test {

struct GlyphCacheFixture : ::testing::Test {
    GFXDevice_Null device;
    void SetUp() override {
        GFXPlatformInitialize(&device);
        GlyphCache::Destroy();
    }
    void TearDown() override {
        GlyphCache::Destroy();
        GFXPlatformShutdown();
    }
};

} // namespace text_test
