// The voting client's fuzz corpus replayed, whole and mutated, through the fuzz target's check.
#include "GameEngine/PlatformServices/CorvNetLineFuzzCheck.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

TEST(CorvNetLineFuzzReplayTest, CorpusPassesTheCheck) {
    test::ReplayFuzzCorpus("CorvNetLine", &CorvNetLineFuzzCheck);
}

TEST(CorvNetLineFuzzReplayTest, MutatedCorpusPassesTheCheck) {
    test::ReplayMutatedFuzzCorpus("CorvNetLine", 48140u, 300, &CorvNetLineFuzzCheck);
}
