/*
 * Reports on the two leaf elements of a dialog: the language ids they use, their id within the
 * resource, whether a line's acting commands parse, and the line as one row of a tab-separated
 * export. Words and speaker are read through mLangResProxy on demand. The check and the export
 * both find commands by their braces and parse them with the speaker's name; the export then cuts
 * remarks and commands from a local copy of the text.
 */
#include "GameEngine/LegacyDialog/DialogLine.h"

#include "GameEngine/Chore/Acting/ActingCommandSequence.h"
#include "GameEngine/LegacyDialog/DialogResource.h"
#include "GameEngine/LegacyDialog/EnclosedTexts.h"
#include "GameEngine/Localization/ActorAgentMapping.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Resources/Locations/ResourceLogicalLocation.h"

namespace {

// The commands a and b, the second passed as last, give "{a}, {b}".
void AppendCommandColumnEntry(String& column, const String& command, bool last) {
    column += "{";
    column += command;
    column += "}";
    if (!last) {
        column += ", ";
    }
}

} // namespace

// --- DialogLine --------------------------------------------------------------------------------

void DialogLine::CollectLanguageIDs(DArray<int32_t>& ids, bool, bool) {
    // Both flags are ignored: a line is spoken, not a display text, and has no children. Two lines
    // that share an id push it twice.
    if (mLangResProxy.HasResource()) {
        ids.Push(mLangResProxy.mLangID);
    }
}

void DialogLine::CountLanguageIDs(DialogLanguageCounts& counts, bool, bool) {
    if (mLangResProxy.HasResource()) {
        ++counts[mLangResProxy.mLangID];
    }
}

int32_t DialogLine::GetID() {
    return mpResource != nullptr ? mpResource->FindLineID(this) : 0;
}

MetaClassDescription* DialogLine::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<DialogLine>();
}

bool DialogLine::CheckActingCommands(String& report) {
    // The first read is a probe: only when it gives no text are text and prefix read with the flag
    // set.
    const bool refresh = mLangResProxy.GetText(false).empty();
    const String text = mLangResProxy.GetText(refresh);
    const String speaker = mLangResProxy.GetPrefix(refresh);
    const std::vector<LegacyDialogText::Enclosed> commands = LegacyDialogText::FindEnclosed(text, "{", "}");
    report = "The following acting commands failed to parse:\n";
    report += "-----------------------------------------------------";
    report += "\n";
    bool failed = false;
    for (const LegacyDialogText::Enclosed& command : commands) {
        ActingCommandSequence::Context context;
        if (!context.Parse(command.mText, speaker)) {
            report += "- ";
            report += command.mText;
            report += "\n";
            failed = true;
        }
    }
    // The heading was written before anything was known to fail, so it is dropped again when every
    // command parsed.
    if (!failed) {
        report = String();
    }
    return !failed;
}

void DialogLine::FormatExportRow(String& row, int32_t sequenceNumber, int32_t width, ExportOptions* options) {
    row = String();
    // Copied before the caller's record is cleared, so the early return below leaves that record
    // cleared too. Without a record all options are off.
    const ExportOptions chosen = options != nullptr ? *options : ExportOptions();
    if (options != nullptr) {
        *options = ExportOptions();
    }
    String text = mLangResProxy.GetText(true);
    const String speaker = mLangResProxy.GetPrefix(false);
    if (chosen.mbOnlyMappedSpeakers && ActorAgentMapping::ActorToAgent(speaker).empty()) {
        return;
    }
    String voiceColumn;
    if (chosen.mbColumnVoice) {
        String voiceName(mLangResProxy.mLangID);
        voiceName += ".wav";
        if (ResourceFindLocation(Symbol(voiceName)) != nullptr) {
            voiceColumn = "EXISTS";
        }
    }
    String remarksColumn;
    // Collected before the remarks are cut from the text, since the column may be wanted together
    // with the removal.
    const std::vector<LegacyDialogText::Enclosed> remarks = LegacyDialogText::FindEnclosed(text, "[", "]");
    if (chosen.mbColumnRemarks) {
        for (size_t index = 0; index < remarks.size(); ++index) {
            if (index > 0) {
                remarksColumn += ", ";
            }
            remarksColumn += "[";
            remarksColumn += remarks[index].mText;
            remarksColumn += "]";
        }
    }
    if (chosen.mbRemoveRemarks) {
        text = StringRemoveEnclosed(text, "[", "]");
    }
    // Searched only after the remarks are gone: the spans index the text as it is now, and it must
    // not change until StringRemoveRanges uses them.
    const std::vector<LegacyDialogText::Enclosed> commands = LegacyDialogText::FindEnclosed(text, "{", "}");
    // A first pass counts each kind so that the second knows which entry is last. For act, look,
    // act the counts are 2 and 1, and the second act gets no trailing comma.
    int32_t kind0Count = 0;
    int32_t kind1Count = 0;
    for (const LegacyDialogText::Enclosed& command : commands) {
        ActingCommandSequence::Context context;
        context.Parse(command.mText, speaker);
        kind0Count += context.mFocus == ActingCommandContext::eFocus_Act ? 1 : 0;
        kind1Count += context.mFocus == ActingCommandContext::eFocus_Look ? 1 : 0;
    }
    String kind0Column;
    String kind1Column;
    std::vector<Range> removed;
    int32_t kind0Seen = 0;
    int32_t kind1Seen = 0;
    for (const LegacyDialogText::Enclosed& command : commands) {
        ActingCommandSequence::Context context;
        context.Parse(command.mText, speaker);
        bool remove = false;
        if (context.mFocus == ActingCommandContext::eFocus_Look) {
            ++kind1Seen;
            if (chosen.mbColumnKind1) {
                AppendCommandColumnEntry(kind1Column, command.mText, kind1Seen == kind1Count);
            }
            remove = chosen.mbRemoveKind1;
        } else if (context.mFocus == ActingCommandContext::eFocus_Act) {
            ++kind0Seen;
            if (chosen.mbColumnKind0) {
                AppendCommandColumnEntry(kind0Column, command.mText, kind0Seen == kind0Count);
            }
            remove = chosen.mbRemoveKind0;
        } else {
            // A command of neither kind goes only when it is a stop and both kinds are being
            // removed.
            remove = context.mCommand == ActingCommandContext::eCommand_Stop && chosen.mbRemoveKind0 &&
                     chosen.mbRemoveKind1;
        }
        if (remove) {
            removed.push_back(command.mSpan);
        }
    }
    text = StringRemoveRanges(text, removed.data(), static_cast<int32_t>(removed.size()));
    // A column that is off adds nothing, not even its tab; one that is on but empty still adds the
    // tab, so rows made with the same options keep their columns aligned.
    auto column = [](bool on, const String& value) {
        if (!on) {
            return String();
        }
        String tabbed("\t");
        tabbed += value;
        return tabbed;
    };
    // A number wider than width is written whole.
    String number(sequenceNumber);
    // Pads on the left: 7 at width 4 becomes 0007.
    while (static_cast<int64_t>(number.length()) < width) {
        number.Insert(0, "0", 1);
    }
    row = String(mLangResProxy.mLangID);
    row += "\t";
    row += GetResourceName();
    row += "\t";
    row += speaker;
    row += "\t";
    row += text;
    row += "\t";
    row += number;
    row += "\t";
    row += mLangResProxy.IsShared() ? "true" : "false";
    row += column(chosen.mbColumnRemarks, remarksColumn);
    row += column(chosen.mbColumnKind0, kind0Column);
    row += column(chosen.mbColumnKind1, kind1Column);
    row += column(chosen.mbColumnVoice, voiceColumn);
}

void DialogLine::DescribeMeta(MetaClassBuilder<DialogLine>& meta) {
    meta.DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &Meta::DefaultSerialize>()
        .Base<DialogBase>()
        .Member<&DialogLine::mLangResProxy>("mLangResProxy");
}

// --- DialogText --------------------------------------------------------------------------------

void DialogText::CollectLanguageIDs(DArray<int32_t>& ids, bool skipDisplayTexts, bool) {
    // Unlike a line, a text counts as display text, so skipDisplayTexts leaves it out.
    if (!skipDisplayTexts && mLangResProxy.HasResource()) {
        ids.Push(mLangResProxy.mLangID);
    }
}

void DialogText::CountLanguageIDs(DialogLanguageCounts& counts, bool skipDisplayTexts, bool) {
    if (!skipDisplayTexts && mLangResProxy.HasResource()) {
        ++counts[mLangResProxy.mLangID];
    }
}

int32_t DialogText::GetID() {
    return mpResource != nullptr ? mpResource->FindTextID(this) : 0;
}

MetaClassDescription* DialogText::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<DialogText>();
}

void DialogText::DescribeMeta(MetaClassBuilder<DialogText>& meta) {
    meta.DefaultObjectFunctions()
        .Operation<4, &Meta::SucceedWithoutEffect>()
        .Base<DialogBase>()
        .Member<&DialogText::mName>("mName")
        .Member<&DialogText::mLangResProxy>("mLangResProxy");
}
