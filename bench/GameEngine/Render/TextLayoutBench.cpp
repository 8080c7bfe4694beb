// Laying out a paragraph through the markup text object's layout beside a plain loop, in one
// run:
//
//   TextLayoutParagraph/Layout     2,000 characters of words (no markup) in DejaVu Sans wrapped
//                                  at 400 units: TextLayout from a changed text to its lines
//   TextLayoutParagraph/Reference  the same UTF-8 decoded by a plain loop that takes each
//                                  advance from Font::FindGlyph, breaks with the same break
//                                  rule and records where each line starts
//
// The font's glyph records are measured once before either runs. Read the results as a
// ratio: the layout should cost at most 5 times the reference.
#include "GameEngine/Render/Text/TextLayout.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Render/RenderTypeRegistration.h"
#include "Render/Text/Font.h"
#include "Render/Text/TextCharacters.h"
#include "SharedHandleCache.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace text_layout_bench {

constexpr float kWrapWidth = 400.0f;

const std::string& Paragraph() {
    static const std::string text = [] {
        static const char* const kWords[] = {"the",        "quick", "brown",  "fox",  "jumps",
                                             "over",       "a",     "lazy",   "dog",  "while",
                                             "anxious",    "kings", "rarely", "sing", "\xC3\xA9t\xC3\xA9",
                                             "caf\xC3\xA9"};
        std::string out;
        size_t next = 0;
        while (out.size() < 2000) {
            out += kWords[next++ % std::size(kWords)];
            out += ' ';
        }
        out.resize(2000);
        return out;
    }();
    return text;
}

Handle<Font> LoadBenchFont() {
    RegisterRenderTypes();
    std::ifstream file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    auto* font = new Font();
    font->mIsRuntime = true;
    font->mbUnicode = true;
    font->mBasePointSize = 16.0f;
    font->mPreferredPointSizes.Push(16);
    font->mTtfData.SetData(static_cast<int32_t>(bytes.size()), bytes.data(), 16);
    if (bytes.empty() || !font->FinishLoad()) {
        delete font;
        return Handle<Font>();
    }
    // Measured once, so that neither side pays for the first measurement.
    const auto* begin = reinterpret_cast<const uint8_t*>(Paragraph().data());
    const uint8_t* end = begin + Paragraph().size();
    uint32_t code = 0;
    while (begin < end) {
        if (TextUtf8Next(begin, end, code) != eTextUtf8_Ok) {
            ++begin;
            continue;
        }
        font->FindGlyph(code, 1.0f);
    }
    return Handle<Font>(HandleObjectCache::SetCachedObject(Symbol("bench_dejavu.font"), font,
                                                           GetMetaClassDescription<Font>()));
}

// The font's handle, shared by the benchmarks' runs.
struct BenchFontHandle {
    Handle<Font> mHandle = LoadBenchFont();
};

Handle<Font> BenchFont() {
    bench::EnsureHandleCache();
    return bench::Shared<BenchFontHandle>().mHandle;
}

void TextLayoutParagraph_Layout(benchmark::State& state) {
    const Handle<Font> font = BenchFont();
    if (font.IsEmpty()) {
        state.SkipWithError("DejaVu Sans did not load");
        return;
    }
    TextLayout layout;
    layout.SetFont(font);
    layout.SetWrapWidth(kWrapWidth);
    layout.SetAlignMode(0);
    const String text(Paragraph().c_str());
    int64_t lines = 0;
    for (auto _ : state) {
        layout.Invalidate();
        layout.SetText(text);
        lines += layout.GetNumLines();
    }
    benchmark::DoNotOptimize(lines);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Paragraph().size()));
}

void TextLayoutParagraph_Reference(benchmark::State& state) {
    const Handle<Font> handle = BenchFont();
    Font* font = handle.IsEmpty() ? nullptr : handle.GetObject();
    if (font == nullptr) {
        state.SkipWithError("DejaVu Sans did not load");
        return;
    }
    std::vector<uint32_t> codes;
    std::vector<float> advances;
    std::vector<size_t> lineStarts;
    int64_t lines = 0;
    for (auto _ : state) {
        codes.clear();
        advances.clear();
        lineStarts.clear();
        const auto* at = reinterpret_cast<const uint8_t*>(Paragraph().data());
        const uint8_t* end = at + Paragraph().size();
        uint32_t code = 0;
        while (at < end) {
            if (TextUtf8Next(at, end, code) != eTextUtf8_Ok) {
                ++at;
                continue;
            }
            codes.push_back(code);
            advances.push_back(font->FindGlyph(code, 1.0f).mXAdvance);
        }
        // Greedy wrapping at break opportunities: a word that does not fit starts a line.
        lineStarts.push_back(0);
        float line = 0.0f;
        float word = 0.0f;
        size_t wordStart = 0;
        for (size_t i = 0; i < codes.size(); ++i) {
            word += advances[i];
            TextMarkupElement current;
            current.mCode = codes[i];
            TextMarkupElement next;
            next.mCode = i + 1 < codes.size() ? codes[i + 1] : 0;
            if (i + 1 == codes.size() || TextLayout::IsLineBreakAllowed(&current, &next)) {
                if (line + word >= kWrapWidth && line > 0.0f) {
                    lineStarts.push_back(wordStart);
                    line = 0.0f;
                }
                line += word;
                word = 0.0f;
                wordStart = i + 1;
            }
        }
        lines += static_cast<int64_t>(lineStarts.size());
    }
    benchmark::DoNotOptimize(lines);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Paragraph().size()));
}

} // namespace text_layout_bench

BENCHMARK(text_layout_bench::TextLayoutParagraph_Layout)->Name("TextLayoutParagraph/Layout");
BENCHMARK(text_layout_bench::TextLayoutParagraph_Reference)->Name("TextLayoutParagraph/Reference");
