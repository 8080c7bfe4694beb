// The fixture of the script call tests: a script state made for each test on top of the script
// runtime fixture.
#pragma once

#include "GameEngine/Script/ScriptManager.h"

#include "Engine/GameEngine/Script/ScriptTestSupport.h"

#include <gtest/gtest.h>

namespace script_calls_test {

class ScriptCallsTest : public script_test::ScriptStateFixture {};

} // namespace script_calls_test
