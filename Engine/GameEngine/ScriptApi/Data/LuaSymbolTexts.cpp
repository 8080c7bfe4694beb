// The script functions that convert between Symbol values and their text forms. A 64-bit hash
// cannot pass through a script number (a 32-bit float), so hashes travel as decimal or
// hexadecimal text; Base64 texts of 8 bytes name a Symbol as well. BrindleHashString signs a
// text for the partner's service under the partner key the engine was given at start-up.
#include "Core/Crypto/BrindleHash.h"
#include "Core/Symbol.h"
#include "Core/Text/Base64.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace {

int PushDecimal(const ScriptArguments& args, uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof(text), "%" PRIu64, value);
    return args.PushText(String(text));
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, StringToSymbol, "s") {
    const String text = args.Text(1);
    args.Clear();
    return args.PushKey(Symbol(text));
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, SymbolSetString, "s") {
    const String text = args.Text(1);
    args.Clear();
    return args.PushKey(Symbol(text));
}

// Symbols keep no text at run time.
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, SymbolToString, "k") {
    args.Clear();
    return args.PushText(String());
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, SymbolToCRC, "k") {
    const Symbol symbol = args.Key(1);
    args.Clear();
    return PushDecimal(args, symbol.GetCRC());
}

// The text read as the C library reads an unsigned decimal number (leading blanks skipped,
// reading stops at the first character that is no digit, too large a value is the largest).
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, CRCToSymbol, "s") {
    const String text = args.Text(1);
    args.Clear();
    const uint64_t hash = std::strtoull(text.c_str(), nullptr, 10);
    return args.PushKey(Symbol(hash));
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, Hex64ToDec, "s") {
    const String text = args.Text(1);
    args.Clear();
    return PushDecimal(args, std::strtoull(text.c_str(), nullptr, 16));
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, Base64ToSymbol, "s") {
    const String text = args.Text(1);
    args.Clear();
    Symbol symbol;
    if (text.empty() || !Base64ToSymbol(text.c_str(), text.length(), symbol)) {
        return args.PushNil();
    }
    return args.PushKey(symbol);
}

// "" without a partner key.
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, BrindleHashString, "s") {
    const String text = args.Text(1);
    args.Clear();
    return args.PushText(BrindleHashString(text.c_str()));
}

} // namespace
