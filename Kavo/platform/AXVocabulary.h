#pragma once

#include <QLatin1StringView>

// The accessibility vocabulary the desktop control is written in, spelt once: the attribute,
// role, subrole and action names every backend answers in and the logic asks for. Constant
// views, so that a list built of them while other files' statics are made needs nothing made
// before it.
namespace kavo::ax {

namespace attribute {
inline constexpr QLatin1StringView role{"AXRole"};
inline constexpr QLatin1StringView subrole{"AXSubrole"};
inline constexpr QLatin1StringView title{"AXTitle"};
inline constexpr QLatin1StringView description{"AXDescription"};
inline constexpr QLatin1StringView value{"AXValue"};
inline constexpr QLatin1StringView enabled{"AXEnabled"};
inline constexpr QLatin1StringView focused{"AXFocused"};
inline constexpr QLatin1StringView selected{"AXSelected"};
inline constexpr QLatin1StringView expanded{"AXExpanded"};
inline constexpr QLatin1StringView position{"AXPosition"};
inline constexpr QLatin1StringView size{"AXSize"};
inline constexpr QLatin1StringView placeholderValue{"AXPlaceholderValue"};
// A slider's or scroll bar's range, in the toolkit's own units (a scroll bar's in pixels or lines).
inline constexpr QLatin1StringView minValue{"AXMinValue"};
inline constexpr QLatin1StringView maxValue{"AXMaxValue"};
inline constexpr QLatin1StringView help{"AXHelp"};
inline constexpr QLatin1StringView children{"AXChildren"};
inline constexpr QLatin1StringView windows{"AXWindows"};
inline constexpr QLatin1StringView main{"AXMain"};
inline constexpr QLatin1StringView parent{"AXParent"};
inline constexpr QLatin1StringView roleDescription{"AXRoleDescription"};
inline constexpr QLatin1StringView titleUIElement{"AXTitleUIElement"};
inline constexpr QLatin1StringView selectedText{"AXSelectedText"};
inline constexpr QLatin1StringView selectedTextRange{"AXSelectedTextRange"};
inline constexpr QLatin1StringView numberOfCharacters{"AXNumberOfCharacters"};
inline constexpr QLatin1StringView verticalScrollBar{"AXVerticalScrollBar"};
inline constexpr QLatin1StringView horizontalScrollBar{"AXHorizontalScrollBar"};
inline constexpr QLatin1StringView contents{"AXContents"};
inline constexpr QLatin1StringView focusedWindow{"AXFocusedWindow"};
inline constexpr QLatin1StringView focusedUIElement{"AXFocusedUIElement"};
inline constexpr QLatin1StringView menuBar{"AXMenuBar"};
inline constexpr QLatin1StringView frontmost{"AXFrontmost"};
inline constexpr QLatin1StringView fullScreen{"AXFullScreen"};
inline constexpr QLatin1StringView manualAccessibility{"AXManualAccessibility"};
inline constexpr QLatin1StringView enhancedUserInterface{"AXEnhancedUserInterface"};
// Takes an AXRange parameter.
inline constexpr QLatin1StringView boundsForRange{"AXBoundsForRange"};
} // namespace attribute

namespace role {
inline constexpr QLatin1StringView application{"AXApplication"};
inline constexpr QLatin1StringView window{"AXWindow"};
inline constexpr QLatin1StringView button{"AXButton"};
inline constexpr QLatin1StringView cell{"AXCell"};
inline constexpr QLatin1StringView checkBox{"AXCheckBox"};
inline constexpr QLatin1StringView comboBox{"AXComboBox"};
inline constexpr QLatin1StringView disclosureTriangle{"AXDisclosureTriangle"};
inline constexpr QLatin1StringView group{"AXGroup"};
inline constexpr QLatin1StringView image{"AXImage"};
inline constexpr QLatin1StringView link{"AXLink"};
inline constexpr QLatin1StringView list{"AXList"};
inline constexpr QLatin1StringView menu{"AXMenu"};
inline constexpr QLatin1StringView menuBar{"AXMenuBar"};
inline constexpr QLatin1StringView menuBarItem{"AXMenuBarItem"};
inline constexpr QLatin1StringView menuButton{"AXMenuButton"};
inline constexpr QLatin1StringView menuItem{"AXMenuItem"};
inline constexpr QLatin1StringView outline{"AXOutline"};
inline constexpr QLatin1StringView popUpButton{"AXPopUpButton"};
inline constexpr QLatin1StringView progressIndicator{"AXProgressIndicator"};
inline constexpr QLatin1StringView radioButton{"AXRadioButton"};
inline constexpr QLatin1StringView row{"AXRow"};
inline constexpr QLatin1StringView scrollArea{"AXScrollArea"};
inline constexpr QLatin1StringView scrollBar{"AXScrollBar"};
inline constexpr QLatin1StringView slider{"AXSlider"};
inline constexpr QLatin1StringView splitGroup{"AXSplitGroup"};
inline constexpr QLatin1StringView staticText{"AXStaticText"};
inline constexpr QLatin1StringView tabGroup{"AXTabGroup"};
inline constexpr QLatin1StringView table{"AXTable"};
inline constexpr QLatin1StringView textArea{"AXTextArea"};
inline constexpr QLatin1StringView textField{"AXTextField"};
inline constexpr QLatin1StringView toolbar{"AXToolbar"};
inline constexpr QLatin1StringView unknown{"AXUnknown"};
inline constexpr QLatin1StringView webArea{"AXWebArea"};
} // namespace role

namespace subrole {
inline constexpr QLatin1StringView closeButton{"AXCloseButton"};
inline constexpr QLatin1StringView minimizeButton{"AXMinimizeButton"};
inline constexpr QLatin1StringView zoomButton{"AXZoomButton"};
inline constexpr QLatin1StringView fullScreenButton{"AXFullScreenButton"};
inline constexpr QLatin1StringView dialog{"AXDialog"};
inline constexpr QLatin1StringView standardWindow{"AXStandardWindow"};
inline constexpr QLatin1StringView helpTag{"AXHelpTag"};
inline constexpr QLatin1StringView searchField{"AXSearchField"};
inline constexpr QLatin1StringView secureTextField{"AXSecureTextField"};
inline constexpr QLatin1StringView switchButton{"AXSwitch"};
inline constexpr QLatin1StringView tabButton{"AXTabButton"};
} // namespace subrole

namespace action {
inline constexpr QLatin1StringView press{"AXPress"};
inline constexpr QLatin1StringView raise{"AXRaise"};
inline constexpr QLatin1StringView showMenu{"AXShowMenu"};
inline constexpr QLatin1StringView increment{"AXIncrement"};
inline constexpr QLatin1StringView decrement{"AXDecrement"};
} // namespace action

} // namespace kavo::ax
