// The program's resources: dialogs 100 and 102, the icon, the strings, the version block and
// the text of --help.
#include "ui/resource_table.h"

#include <iterator>
#include <string>

#include "ui/icon_data.h"
#include "ui/resource.h"
#include "version/version.h"

namespace {

// Zero for the style field where a control has no extra style bits.
constexpr std::uint32_t kNone = 0;

// Built at dynamic initialisation; it is declared above kAboutItems so that its c_str() is ready
// when that table copies the pointer.
const std::string kAboutVersion = std::string(kProductName) + " Version " + kVersionMajorMinor;

// Must also be initialised before kResources, which keeps a pointer to its characters.
const std::string kHelpText = std::string(kProductName) +
                              ": the desktop program. Pick a transport stream with the file button; the outputs\n"
                              "are written next to it. For the command line, see vardelin-convert --help.\n";

// Controls with id -1 are static items the code never looks up; the icon entry also names
// IDR_MAINFRAME as the image to show.
const DlgItemTemplate kAboutItems[] = {
    {-1, CtlKind::Icon, "", 11, 17, 20, 20, kNone, IDR_MAINFRAME},
    {-1, CtlKind::LText, kAboutVersion.c_str(), 40, 10, 119, 8, SS_NOPREFIX},
    {-1, CtlKind::LText, "Codage de canal DVB-S, EN 300 421", 40, 25, 119, 8, kNone},
    {IDOK, CtlKind::DefPushButton, "OK", 178, 7, 50, 16, WS_TABSTOP},
    {-1, CtlKind::LText, "Merci aux radioamateurs de la TV numérique", 39, 38, 153, 8, kNone},
};

// Among the rate buttons only the first, 1/2, carries WS_TABSTOP.
const DlgItemTemplate kConverterItems[] = {
    {IDOK, CtlKind::DefPushButton, "OK", 422, 7, 50, 31, WS_TABSTOP},
    {IDC_TSFILE, CtlKind::PushButton, "Fichier TS188", 7, 7, 108, 14, WS_TABSTOP},
    {IDC_PROGRESS, CtlKind::Progress, "", 158, 7, 214, 14, WS_BORDER},
    {IDC_SCRAMBLER, CtlKind::AutoCheckBox, "Scrambler", 7, 28, 47, 10, WS_TABSTOP},
    {IDC_INTERLEAVE, CtlKind::AutoCheckBox, "InterLeave", 63, 28, 51, 10, WS_TABSTOP},
    {IDC_RATE_1_2, CtlKind::AutoRadioButton, "1/2", 158, 28, 27, 10, WS_TABSTOP},
    {IDC_RATE_2_3, CtlKind::AutoRadioButton, "2/3", 201, 28, 27, 10, kNone},
    {IDC_RATE_3_4, CtlKind::AutoRadioButton, "3/4", 251, 28, 27, 10, kNone},
    {IDC_RATE_5_6, CtlKind::AutoRadioButton, "5/6", 297, 28, 27, 10, kNone},
    {IDC_RATE_7_8, CtlKind::AutoRadioButton, "7/8", 337, 28, 27, 10, kNone},
};

// Fields follow the order: id, caption, style, extended style, x, y, width, height, font name,
// point size, items.
const DlgTemplate kDialogs[] = {
    {IDD_ABOUTBOX, "À propos de Vardelin", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_FIXEDSYS, 0, 0, 0,
     235, 55, "MS Shell Dlg", 8, kAboutItems},
    {IDD_CONVERTER_DIALOG, "Vardelin - Orlent - Brisaume",
     WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_FIXEDSYS, WS_EX_APPWINDOW, 0, 0, 479, 45,
     "MS Shell Dlg", 8, kConverterItems},
};

const StringResource kStrings[] = {
    {IDS_ABOUTBOX, "&À propos de Vardelin..."},
};

// Ties the icon id to the nine embedded images.
const IconResource kIcons[] = {
    {IDR_MAINFRAME, kMainframeImages},
};

// Narrows one entry of kVersionNumbers to 16 bits, the width of each part in the version block.
constexpr std::uint16_t Part(int i) { return static_cast<std::uint16_t>(kVersionNumbers[i]); }

// The block's file-version text has always read one build ahead of its numbers; kept as it
// is shown.
constexpr const char* kFileVersionText = "1.0.0.2";
// Used both as the internal name and as the original file name.
constexpr const char* kInternalName = "Vardelin.exe";

// The same four parts serve as both the file and the product version numbers.
const VersionInfo kVersion = {
    {Part(0), Part(1), Part(2), Part(3)},
    {Part(0), Part(1), Part(2), Part(3)},
    kCompanyName,
    kFileDescription,
    kFileVersionText,
    kInternalName,
    kLegalCopyright,
    kInternalName,  // OriginalFilename
    kProductName,
    kProductVersion,
};

const ResourceTable kResources = {kDialogs, kStrings, kIcons, &kVersion, VARDELIN_APP_ID, kHelpText.c_str()};

}  // namespace

// Returns the one static table, so each caller gets the same object.
const ResourceTable& ConverterResources() { return kResources; }
