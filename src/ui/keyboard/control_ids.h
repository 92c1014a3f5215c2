// Numbers of the keyboard window: tab ids, control ids (one range per page), window messages
// and the "KB.DIALOG" text numbers the window and its pages use.
#pragma once

#include <cstdint>

#include "app/keyboard_controller.h"
#include "app/keyboard_tabs.h"

namespace brevant::ui::kb {

// Tab ids (the worker's "current tab").
using TabId = brevant::KeyboardTab;
using enum brevant::KeyboardTab;

// Window controls.
enum WindowControl : int {
    kBackgroundId = 32,
    kLogoId = 33,
    kHeaderIconId = 35,
    kCaptionFirstId = 36,  // 36 to 39: captions
    kAssistButton1Id = 40,
    kAssistButton2Id = 41,
    kCaptionConnectedId = 42,
    kCaptionFirmwareId = 43,
    kCloseId = 44,
    kMinimiseId = 45,
    kMaximiseId = 46,
    kHomeId = 48,
    kStatusLineId = 49,  // what did not reach the keyboard or the store
    kTabCtrlId = 50,
    kFirstPageId = 51,  // 51 to 57: the pages
};

// Key tab, 58 to 74.
enum KeyTabControl : int {
    kKeyTabTitleId = 58,
    kNewProfileId = 59,
    kDeleteProfileId = 60,
    kRenameProfileId = 61,
    kImportProfileId = 62,
    kExportProfileId = 63,
    kProfileCaptionId = 64,
    kProfileListId = 65,
    kLayoutCaptionId = 66,
    kQuickCaptionId = 67,
    kLayoutListId = 68,
    kKeyboardId = 69,
    kQuickListId = 70,
    kBaseLayerId = 71,
    kFnLayerId = 72,
    kFnSwitch0Id = 73,
    kFnSwitch1Id = 74,
};

// The base / Fn layer button pairs of the tabs.
inline constexpr int kLayerButtonPairs[][2] = {
    {71, 72}, {118, 119}, {184, 185}, {228, 229}, {309, 310}};

// Macro tab, 230 to 262, and the memory meter and recording notice beyond the pages' ranges.
enum MacroTabControl : int {
    kMacroPanelId = 230,
    kMacroListCaptionId = 232,
    kMacroListId = 233,
    kInsertCaptionId = 234,
    kInsertPositionId = 235,
    kInsertKeyRadioId = 236,
    kInsertMouseRadioId = 237,
    kInsertPauseRadioId = 238,
    kKeyBoxId = 239,
    kPauseBoxId = 240,
    kMouseButtonId = 241,
    kInsertStepId = 242,
    kNewMacroId = 243,
    kDeleteMacroId = 244,
    kCopyMacroId = 245,
    kImportMacroId = 246,
    kExportMacroId = 247,
    kRecordedDelaysId = 248,
    kNoDelaysId = 249,
    kFixedDelayId = 250,
    kFixedDelayBoxId = 251,
    kRecordCaptionId = 252,
    kStartRecordingId = 253,
    kStopRecordingId = 254,
    kStepFrameId = 255,
    kStepsCaptionId = 256,
    kStepTimeId = 257,
    kStepUpId = 258,
    kStepDownId = 259,
    kStepDeleteId = 260,
    kStepListId = 261,
    kSaveMacroId = 262,
    kMacroMeterId = 311,
    kMacroMeterTextId = 312,
    kRecordNoticeId = 313,
    kMacrosEmptyId = 314,
};

// Window messages.
enum KeyboardMessage : uint32_t {
    kMsgDeviceKey = 1092,
    kMsgKeyMenu = 1825,
    kMsgProfileMenu = 1826,
    kMsgMacroMenu = 1827,
};

// Key menu and profile menu commands.
enum MenuCommand : int {
    kCmdDeleteProfile = 605,
    kCmdRenameProfile = 606,
    kCmdImportProfile = 607,
    kCmdExportProfile = 608,
    kCmdProfileApplication = 611,
    kCmdFollowFocus = 612,
    kCmdRestoreKey = 606,
    kCmdDisableKey = 607,
    kCmdCustomiseKey = 608,
    // Custom light list: new, delete, import, export.
    kCmdNewLight = 606,
    // Custom light mode list.
    kCmdNewMode = 616,
    // Macro list (message kMsgMacroMenu).
    kCmdNewMacro = 600,
    kCmdDeleteMacro = 605,
    kCmdCopyMacro = 606,
    kCmdImportMacro = 607,
    kCmdExportMacro = 608,
    kCmdRenameMacro = 609,
    kCmdPasteMacro = 610,
};


// "KB.DIALOG" texts.
enum Text : int {
    kTextClose = 2,
    kTextMinimise = 3,
    kTextMaximise = 4,
    kTextKeyboard = 20,
    kTextProfile = 23,
    kTextLayer = 24,
    kTextConnected = 25,
    kTextFirmware = 26,
    kTextHome = 27,
    kTextLightTab = 30,
    kTextCustomLightTab = 31,
    kTextSettingsTab = 32,
    kTextLightModeTab = 33,
    kTextResetProfile = 81,
    kTextFactoryReset = 83,
    kTextImport = 50,
    kTextDelete = 51,
    kTextRename = 52,
    kTextExport = 53,
    kTextNew = 57,
    kTextRenameLayer = 58,
    kTextApply = 60,
    kTextBaseLayer = 95,
    kTextFnLayer = 96,
    kTextFnSwitchMedia = 98,
    kTextFnSwitchKeys = 99,
    kTextNewProfile = 100,
    kTextDeleteProfile = 101,
    kTextRenameProfile = 102,
    kTextImportProfile = 103,
    kTextExportProfile = 104,
    kTextLayouts = 105,
    kTextDefaultName = 150,
    kTextEmptyName = 153,
    kTextFnRefused = 155,
    kTextRestoreKey = 160,
    kTextDisableKey = 161,
    kTextCustomiseKey = 162,
    kTextColourful = 260,
    kTextPresetColours = 261,
    kTextBrightness = 262,
    kTextSpeed = 263,
    kTextSleepLight = 269,
    kTextSleepNever = 270,  // 270 to 273: never, after 1, 5 and 10 minutes
    kTextDirection = 284,
    kTextSelectAllKeys = 285,
    kTextSelectNumberRow = 286,
    kTextFirmwareTitle = 289,
    kTextFirmwareCurrent = 290,
    kTextNewLight = 300,  // 300 to 304: new, delete, rename, import, export a light
    kTextClear = 360,
    kTextSoundDevice = 660,
    kTextForeground = 661,
    kTextBackground = 662,
    kTextBackBrightness = 663,
    kTextMusicTab = 665,
    kTextAmplitude = 667,
    // Texts of this program beyond the window's numbered ones.
    kTextGameMode = 700,
    kTextBlockInGameMode = 701,
    kTextRespondTime = 702,
    kTextFnSwitch = 703,
    kTextLanguage = 704,
    kTextAutostart = 705,
    kTextMaintenance = 706,
    kTextUpdateFirmware = 707,
    kTextUpdaterFailed = 708,
    kTextNotYet = 709,
    kTextProfiles = 710,
    kTextQuickFunctions = 711,
    kTextQuickKeys = 712,
    kTextQuickSpecial = 713,
    kTextQuickExtended = 714,
    kTextSpecialD3 = 715,
    kTextSpecialF1 = 716,
    kTextSpecialF2 = 717,
    kTextSpecialF3 = 718,
    kTextNoKeyboard = 719,
    kTextKeyTabHint = 720,
    kTextComesLater = 721,
    kTextLightModeHint = 722,
    kTextEmptyList = 723,
    kTextMacroMemory = 724,
    kTextRecordWindowOnly = 725,
    kTextMacrosDoNotFit = 726,
    kTextNoSoundDevice = 727,
    kTextMusicLayers = 728,
    kTextImportFailedTitle = 770,
    kTextImportFailed = 771,
    kTextExportFailed = 772,
    kTextExported = 773,
    kTextAutostartFailed = 774,
    kTextUseForApplication = 780,
    kTextFollowFocusOn = 781,
    kTextFollowFocusOff = 782,
    kTextFollowFocusUnavailable = 783,
    kTextApplicationHint = 784,
    kTextRunningApplications = 785,
    kTextBrowse = 786,
    kTextCancel = 787,
    kTextPrograms = 788,
    kTextFollowFocusIsOff = 789,
    kTextAppBoxHint = 790,
};

}  // namespace brevant::ui::kb
