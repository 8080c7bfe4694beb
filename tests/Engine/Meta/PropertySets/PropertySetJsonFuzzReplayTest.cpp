// Replays the JSON import fuzz corpus, and mutations of it, through the fuzz target's checks, so
// that the ordinary (and sanitizer) test builds cover what the fuzzer found.
#include "Meta/PropertySets/PropertySetJsonFuzzCheck.h"
#include "PropertySetJsonTestSupport.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <string>

namespace property_set_json_test {

TEST_F(PropertySetJsonTest, FuzzCorpus) {
    test::ReplayFuzzCorpus("PropertySetJson", PropertySetJsonFuzzCheck);
    test::ReplayMutatedFuzzCorpus("PropertySetJson", 37, 1500, PropertySetJsonFuzzCheck);
}

// The import at its bounds holds no more than the check allows: 16,384 sets, 65,536 keys, and
// one string of a megabyte.
TEST_F(PropertySetJsonTest, FuzzCheckHoldsAtTheBounds) {
    const std::string texts[] = {
        ArrayOf(PropertySet::kMaxJsonImportSets, "{}"),
        ArrayOf(PropertySet::kMaxJsonImportValues, "0"),
        "{\"s\": \"" + std::string(size_t{1} << 20, 'a') + "\"}",
    };
    for (const std::string& text : texts) {
        EXPECT_EQ(PropertySetJsonFuzzCheck(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                  nullptr)
            << text.substr(0, 40);
    }
}

} // namespace property_set_json_test
