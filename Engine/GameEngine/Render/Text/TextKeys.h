// TextKeys: the property keys of the two text agent modules, each written once, in the table
// below. The table makes the key constants (TextKeys::k..., here), the default sets of
// "module_text.prop" (TextModule.cpp) and "module_text2.prop" (Text2Module.cpp) and the key
// callbacks of the paged and the markup text objects (RenderObject_Text.cpp,
// RenderObject_Text2.cpp), so the five cannot drift apart; scripts and other modules that write
// text keys take the constants.
//
// A row is X(Name, Key, Type, PagedDefault, PagedCallback, MarkupDefault, MarkupCallback):
// - Name: the constant TextKeys::Name.
// - Key: the key's text; for the ten keys of the markup module known only by their hash, the
//   hash (the value the game data's module files hold).
// - Type: the type of the key's value in a property set.
// - PagedDefault, MarkupDefault: what makes the key's default in the Text and the Text2 module
//   file (see PropertyKeyTable.h), (kNoDefault) where that module has no such key.
// - PagedCallback, MarkupCallback: the callback of RenderObject_Text (spelt P::) and of
//   RenderObject_Text2 (M::, with L = TextLayout) the key binds, nullptr for none.
//
// Rows are in the markup object's binding order, which is the order CallAllCallbacks applies
// the keys in; the paged object binds them in the same order (its callbacks each set fields
// of their own, so the order does not change what they leave). Both objects bind the agent's
// "Runtime: Visible" (EngineNames::kRuntimeVisibleSymbol) before the table's keys.
//
// Threads: constants; any thread.
#pragma once

#include "Core/Symbol.h"
#include "Meta/PropertySets/PropertyKeyTable.h"

// P, M and L are mere text in this table and get their meaning where it is expanded, so a file
// that uses the callback columns must have all three names in scope. An argument with commas of
// its own, such as (&M::OnLayout<float, &L::SetKerning>), keeps its parentheses, because the
// preprocessor would otherwise split it into extra columns. A // comment between rows would
// swallow the rest of the table, since continued lines are joined before comments are removed. The
// two defaults of a row are independent: playback speed starts at 5 for paged text and at 1 for
// markup text.
#define TEXT_KEYS(X)                                                                                         \
    X(kString, "Text String", String, (), &P::OnString, (), &M::OnString)                                    \
    X(kDialogFile, "Text Dialog File", Handle<DialogResource>, (), &P::OnDialogFile, (kNoDefault), nullptr)  \
    X(kDialogTextResource, "Text Dialog Text Resource", String, (), &P::OnDialogTextName, (kNoDefault),      \
      nullptr)                                                                                               \
    X(kDlgFile, "Text Dialog 2.0 File", Handle<Dlg>, (), &P::OnDlgFile, (), &M::OnDialog)                    \
    X(kDlgNodeName, "Text Dialog 2.0 Node Name", String, (), &P::OnDlgNodeName, (), &M::OnDialogNodeName)    \
    X(kFont, "Text Font", Handle<Font>, (), &P::OnFont, (), &M::OnFont)                                      \
    X(kKerning, "Text Kerning", float, (1.0f), &P::OnKerning, (1.0f), (&M::OnLayout<float, &L::SetKerning>)) \
    X(kLeading, "Text Leading", float, (1.0f), &P::OnLeading, (1.0f), &M::OnLeading)                         \
    X(kSkew, "Text Skew", float, (0.0f), &P::OnSkew, (0.0f), (&M::OnLayout<float, &L::SetSkew>))             \
    X(kWidth, "Text Width", float, (0.0f), &P::OnWidth, (0.0f), &M::OnWidth)                                 \
    X(kMaxLinesToDisplay, "Text Max Lines To Display", int32_t, (0), &P::OnMaxLines, (0),                    \
      (&M::OnLayout<int32_t, &L::SetMaxLinesPerPage>))                                                       \
    X(kColor, "Text Color", Color, (1.0f, 1.0f, 1.0f, 1.0f), &P::OnColor, (1.0f, 1.0f, 1.0f, 1.0f),          \
      &M::OnTextColor)                                                                                       \
    X(kImageColor, "Text Image Color", Color, (kNoDefault), nullptr, (1.0f, 1.0f, 1.0f, 1.0f),               \
      (&M::OnLayoutRef<Color, &L::SetImageColor>))                                                           \
    X(kShadowColor, "Text Shadow Color", Color, (0.0f, 0.0f, 0.0f, 1.0f), &P::OnShadowColor,                 \
      (0.0f, 0.0f, 0.0f, 1.0f), (&M::OnLayoutRef<Color, &L::SetShadowColor>))                                \
    X(kShadowHeight, "Text Shadow Height", float, (1.0f), &P::OnShadowHeight, (0.0f), &M::OnShadowHeight)    \
    X(kAlignToSelectable, "Text Align to Selectable", bool, (kNoDefault), nullptr, (true),                   \
      &M::OnAlignToSelectable)                                                                               \
    X(kAlignmentHorizontal, "Text Alignment Horizontal", EnumHTextAlignmentType, (eHTextAlignment_Centered), \
      &P::OnAlignmentHorizontal, (eHTextAlignment_Left), &M::OnAlignmentHorizontal)                          \
    X(kAlignmentVertical, "Text Alignment Vertical", EnumVTextAlignmentType, (eVTextAlignment_None),         \
      &P::OnAlignmentVertical, (eVTextAlignment_Middle), &M::OnAlignmentVertical)                            \
    X(kScale, "Text Scale", float, (1.0f), &P::OnScale, (1.0f), (&M::OnField<float, &M::mScale>))            \
    X(kNonProportionalScale, "Non-Proportional Text Scale", Vector3, (1.0f, 1.0f, 1.0f),                     \
      &P::OnNonProportionalScale, (kNoDefault), nullptr)                                                     \
    X(kGlyphScale, "Text Glyph Scale", float, (kNoDefault), nullptr, (1.0f),                                 \
      (&M::OnLayout<float, &L::SetGlyphScale>))                                                              \
    X(kImageScale, "Text Image Scale", float, (kNoDefault), nullptr, (1.0f),                                 \
      (&M::OnLayout<float, &L::SetImageScale>))                                                              \
    X(kScaleNonProportional, "Text Scale Non-Proportional", Vector3, (kNoDefault), nullptr,                  \
      (1.0f, 1.0f, 1.0f), (&M::OnField<Vector3, &M::mScaleNonProportional>))                                 \
    X(kOrientation, "Text Orientation", EnumTextOrientationType, (kNoDefault), nullptr,                      \
      (eTextOrientation_Screen), &M::OnOrientation)                                                          \
    X(kBackground, "Text Background", bool, (false), &P::OnBackground, (false), &M::OnBackground)            \
    X(kBackgroundColor, "Text Background Color", Color, (0.27451f, 0.447059f, 0.843137f, 1.0f),              \
      &P::OnBackgroundColor, (0.27451f, 0.447059f, 0.843137f, 1.0f),                                         \
      (&M::OnField<Color, &M::mBackgroundColor>))                                                            \
    X(kMinWidth, "Text Min Width", float, (0.0f), &P::OnMinWidth, (0.0f), &M::OnMinWidth)                    \
    X(kMinHeight, "Text Min Height", float, (0.0f), &P::OnMinHeight, (0.0f), &M::OnMinHeight)                \
    X(kExtrudeX, "Text Extrude X", float, (2.0f), &P::OnExtrudeX, (2.0f), &M::OnExtrudeX)                    \
    X(kExtrudeY, "Text Extrude Y", float, (2.0f), &P::OnExtrudeY, (2.0f), &M::OnExtrudeY)                    \
    X(kOffset, "Text Offset", Vector3, (0.0f, 0.0f, 0.0f), &P::OnOffset, (0.0f, 0.0f, 0.0f),                 \
      (&M::OnField<Vector3, &M::mOffset>))                                                                   \
    X(kConfine, "Text Confine", bool, (false), &P::OnConfine, (false), &M::OnConfine)                        \
    X(kReferenceScreenSize, "Text Reference Screen Size", Vector2, (800.0f, 600.0f),                         \
      &P::OnReferenceScreenSize, (800.0f, 600.0f), (&M::OnField<Vector2, &M::mReferenceScreenSize>))         \
    X(kPlaybackSpeed, "Text Playback Speed", float, (5.0f), &P::OnPlaybackSpeed, (1.0f),                     \
      (&M::OnField<float, &M::mPlaybackSpeed>))                                                              \
    X(kPercentToDisplay, "Text Percent To Display", float, (1.0f), &P::OnPercentToDisplay, (1.0f),           \
      (&M::OnField<float, &M::mPercentToDisplay>))                                                           \
    X(kRenderLayer, "Text Render Layer", int32_t, (0), &P::OnRenderLayer, (0), &M::OnRenderLayer)            \
    X(kWorldSpaceZ, "Text World Space Z", bool, (false), &P::OnWorldSpaceZ, (kNoDefault), nullptr)           \
    X(kDistanceFieldSmoothness, "Text Distance Field Smoothness", float, (kNoDefault), nullptr, (0.0f),      \
      (&M::OnField<float, &M::mDistanceFieldSmoothness>))                                                    \
    X(kAlphaMultiply, "Text Alpha Multiply", float, (1.0f), &P::OnAlphaMultiply, (1.0f),                     \
      (&M::OnField<float, &M::mTextAlphaMultiply>))                                                          \
    X(kBackgroundAlphaMultiply, "Text Background Alpha Multiply", float, (1.0f),                             \
      &P::OnBackgroundAlphaMultiply, (1.0f), (&M::OnField<float, &M::mBackgroundAlphaMultiply>))             \
    X(kPixelsPerWorldUnit, "Text Pixels Per World Unit", float, (kNoDefault), nullptr, (100.0f),             \
      (&M::OnField<float, &M::mPixelsPerWorldUnit>))                                                         \
    X(kDepthTest, "Text Depth Test", bool, (kNoDefault), nullptr, (false),                                   \
      (&M::OnField<bool, &M::mDepthTest>))                                                                   \
    X(kDoubleSided, "Text Double Sided", bool, (kNoDefault), nullptr, (true),                                \
      (&M::OnField<bool, &M::mDoubleSided>))                                                                 \
    X(kInheritMeshScales, "Text Inherit Mesh Scales", bool, (kNoDefault), nullptr, (false),                  \
      (&M::OnField<bool, &M::mInheritMeshScales>))                                                           \
    X(kRenderAfterPostEffects, "Text Render After Post-Effects", bool, (kNoDefault), nullptr, (false),       \
      (&M::OnField<bool, &M::mRenderAfterPostEffects>))                                                      \
    X(kRightToLeft, "Text Right To Left", bool, (kNoDefault), nullptr, (false),                              \
      (&M::OnLayout<bool, &L::SetRightToLeft>))                                                              \
    X(kRenderMaskTest, "Text Render Mask Test", EnumRenderMaskTest, (kNoDefault), nullptr,                   \
      (eRenderMaskTest_None), &M::OnRenderMaskTest)                                                          \
    X(kShrinkToFit, "Text Shrink To Fit", bool, (kNoDefault), nullptr, (false),                              \
      (&M::OnLayout<bool, &L::SetShrinkToFit>))                                                              \
    X(kShrinkToFitMinimumScale, "Text Shrink To Fit Minimum Scale", float, (kNoDefault), nullptr, (0.1f),    \
      (&M::OnLayout<float, &L::SetShrinkToFitMinScale>))                                                     \
    X(kCameraFacing, "Text Camera Facing", bool, (kNoDefault), nullptr, (false),                             \
      (&M::OnField<bool, &M::mCameraFacing>))                                                                \
    X(kScreenSpaceOffset, "Text Screen Space Offset", Vector2, (kNoDefault), nullptr, (0.0f, 0.0f),          \
      (&M::OnField<Vector2, &M::mScreenSpaceOffset>))                                                        \
    X(kMeshFitWidthFromWrapWidth, 0x12ED0CAF9452BB21ull, bool, (kNoDefault), nullptr, (false),               \
      (&M::OnField<bool, &M::mMeshFitWidthFromWrapWidth>))                                                   \
    X(kMeshFitWidthFromText, 0xB93511067E73D469ull, bool, (kNoDefault), nullptr, (false),                    \
      (&M::OnField<bool, &M::mMeshFitWidthFromText>))                                                        \
    X(kMeshFitHeightFromLine, 0x24439C9FDA751D05ull, bool, (kNoDefault), nullptr, (false),                   \
      (&M::OnField<bool, &M::mMeshFitHeightFromLine>))                                                       \
    X(kMeshFitHeightFromText, 0x93A9CFFC4150A81Dull, bool, (kNoDefault), nullptr, (false),                   \
      (&M::OnField<bool, &M::mMeshFitHeightFromText>))                                                       \
    X(kPaddingLeftBottom, 0x8FDACBE5AA46970Aull, Vector2, (kNoDefault), nullptr, (0.0f, 0.0f),               \
      (&M::OnField<Vector2, &M::mPaddingLeftBottom>))                                                        \
    X(kPaddingRightTop, 0x7CF3020780EC19E0ull, Vector2, (kNoDefault), nullptr, (0.0f, 0.0f),                 \
      (&M::OnField<Vector2, &M::mPaddingRightTop>))                                                          \
    X(kUniformLineHeight, 0x0CDD7D81FBE0D553ull, bool, (kNoDefault), nullptr, (false),                       \
      (&M::OnLayout<bool, &L::SetUniformLineHeight>))                                                        \
    X(kConfineMargin, 0x581DF404D5C0A87Cull, float, (kNoDefault), nullptr, (0.025f),                         \
      (&M::OnField<float, &M::mConfineMargin>))                                                              \
    X(kImageBaselineOffset, 0xF735FD8080DF1A0Aull, float, (kNoDefault), nullptr, (0.0f),                     \
      (&M::OnLayout<float, &L::SetImageBaselineOffset>))                                                     \
    X(kKeepWordsWhole, 0x89BB7DE9C71CB378ull, bool, (kNoDefault), nullptr, (false),                          \
      (&M::OnLayout<bool, &L::SetKeepWordsWhole>))                                                           \
    X(kKeyAgentName, "Text Key Agent Name", String, (), nullptr, (), nullptr)                                \
    X(kKeyName, "Text Key Name", String, (), nullptr, (), nullptr)                                           \
    X(kKeyFormatString, "Text Key Format String", String, (), nullptr, (), nullptr)

namespace TextKeys {

// The expansion sits inside the namespace, which is what gives the names their TextKeys:: prefix.
// A row whose key is a hash gets a constant just as a row with a string does, so code that writes
// kConfineMargin need not know which form the key has. TEXT_KEYS stays defined after this line, so
// that files including this header can expand the same rows for their defaults and callbacks.
PROPERTY_KEY_CONSTANTS(TEXT_KEYS, "text")

} // namespace TextKeys
