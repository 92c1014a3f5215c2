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

// The base / Fn layer button pairs of the tabs.
inline constexpr int kLayerButtonPairs[][2] = {
    {71, 72}, {118, 119}, {184, 185}, {228, 229}, {309, 310}};

// Light tab, 75 to 128.
enum LightTabControl : int {
    kLightTitleId = 75,
    kEffectListId = 76,
    kEffectCaptionId = 77,
    kLightPictureId = 78,
    kLightWheelId = 79,
    kLightFirstLabelId = 80,  // 80 to 82: "R:", "G:", "B:"
    kLightFirstBoxId = 83,    // 83 to 85
    kColourfulCaptionId = 86,
    kColourfulId = 87,
    kLightColoursCaptionId = 88,
    kLightFirstColourId = 89,  // 89 to 104
    kBrightnessCaptionId = 105,
    kBrightnessId = 106,
    kSpeedCaptionId = 107,
    kSpeedId = 108,
    kDirectionCaptionId = 109,
    kDirectionRightId = 110,
    kDirectionLeftId = 111,
    kDirectionTopId = 112,
    kDirectionBottomId = 113,
    kSleepCaptionId = 120,
    kSleepFirstId = 121,         // 121 to 124: values 0 to 3
    kSleepFirstCaptionId = 125,  // 125 to 128
};

// Custom light tab, 129 to 185.
enum CustomLightControl : int {
    kCustomTitleId = 129,
    kNewLightId = 130,  // 130 to 134: new, delete, rename, import, export
    kLightsCaptionId = 135,
    kKeyEffectCaptionId = 136,
    kLightListId = 137,
    kLightsEmptyId = 138,
    kKeyEffectListId = 141,
    kCustomPictureId = 143,
    kCustomWheelId = 144,
    kCustomFirstLabelId = 145,
    kCustomFirstBoxId = 148,
    kCustomColourfulCaptionId = 151,
    kCustomColourfulId = 152,
    kCustomColoursCaptionId = 153,
    kCustomFirstColourId = 154,  // 154 to 169; 169 is black
    kCustomSpeedCaptionId = 172,
    kCustomSpeedId = 173,
    kSelectAllId = 179,
    kSelectNumberRowId = 180,
    kSelectWasdId = 181,
    kClearKeysId = 182,
    kApplyKeysId = 183,
};

// Custom light mode tab, 186 to 229.
enum CustomLightModeControl : int {
    kModeTitleId = 186,
    kNewModeId = 187,  // 187 to 191: new, delete, rename, import, export
    kModesCaptionId = 192,
    kModeHintId = 193,
    kModeListId = 194,
    kModesEmptyId = 195,
    kModePictureId = 196,
    kModeWheelId = 197,
    kModeFirstLabelId = 198,
    kModeFirstBoxId = 201,
    kModeColoursCaptionId = 204,
    kModeFirstColourId = 205,  // 205 to 220; 218 is black
    kModeBrightnessCaptionId = 221,
    kModeBrightnessId = 222,
    kModeSelectAllId = 223,
    kModeSelectNumberRowId = 224,
    kModeSelectWasdId = 225,
    kModeClearId = 226,
    kModeSaveId = 227,
};

// Music tab, 286 to 310, and the sound notice.
enum MusicControl : int {
    kMusicTitleId = 286,
    kNewMusicLayerId = 287,
    kDeleteMusicLayerId = 288,
    kRenameMusicLayerId = 289,
    kMusicLayersCaptionId = 290,
    kMusicLayerListId = 293,
    kMusicPictureId = 295,
    kSoundDeviceCaptionId = 297,
    kSoundDeviceId = 298,
    kMusicForegroundCaptionId = 299,
    kMusicForegroundId = 300,
    kAmplitudeCaptionId = 303,
    kAmplitudeId = 304,
    kMusicBackgroundCaptionId = 305,
    kMusicBackgroundId = 306,
    kBackBrightnessCaptionId = 307,
    kBackBrightnessId = 308,
    kMusicBaseLayerId = 309,
    kMusicFnLayerId = 310,
    kSoundNoticeId = 315,
};



// Window messages.
enum KeyboardMessage : uint32_t {
    kMsgLightListMenu = 1829,
};

// Key menu and profile menu commands.
enum MenuCommand : int {
    // Custom light list (message kMsgLightListMenu): new, delete, import, export.
    kCmdNewLight = 606,
    // Custom light mode list (the same message).
    kCmdNewMode = 616,
    // Macro list (the menu's returned command).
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
    kTextSettingsTab = 32,
    kTextResetProfile = 81,
    kTextFactoryReset = 83,
    kTextImport = 50,
    kTextDelete = 51,
    kTextRename = 52,
    kTextExport = 53,
    kTextCopy = 54,
    kTextPaste = 55,
    kTextMenuRename = 58,
    kTextMenuNewMacro = 59,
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
    kTextKeyKind = 163,
    kTextChooseProgram = 164,
    kTextPlayMode = 195,
    kTextRepeatCount = 199,
    kTextFirmwareTitle = 289,
    kTextFirmwareCurrent = 290,
    // The macro tab.
    kTextMacroList = 500,
    kTextInsertEvent = 501,
    kTextInsertBefore = 502,
    kTextInsertAfter = 503,
    kTextInsertKey = 504,
    kTextInsertMouse = 505,
    kTextInsertPause = 506,
    kTextLeftButton = 507,
    kTextMiddleButton = 508,
    kTextRightButton = 509,
    kTextInsertStep = 510,
    kTextNewMacro = 511,
    kTextMacroDelete = 512,
    kTextRecordedDelays = 517,
    kTextNoDelays = 518,
    kTextFixedDelay = 519,
    kTextRecording = 520,
    kTextStartRecording = 521,
    kTextStopRecording = 522,
    kTextMacroSteps = 523,
    kTextSaveMacro = 524,
    kTextMoveUp = 526,
    kTextMoveDown = 527,
    kTextDefaultMacroName = 531,
    kTextMacroMemoryFull = 560,
    kTextMacroMemoryAlmostFull = 561,
    kTextRecordingFull = 562,
    kTextMusicTab = 665,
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
    // The key assignment dialog.
    kTextTypingUnavailable = 740,
    kTextDesktopEntries = 741,
    kTextAllFiles = 742,
    kTextPressKeyHint = 743,
    kTextComboHint = 744,
    kTextAddressHint = 745,
    kTextTypeHint = 746,
    kTextProgramHint = 747,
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
