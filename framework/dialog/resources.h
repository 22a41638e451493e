// A program's resources held as data: dialog templates, strings, icons and the version block.
// The program registers its table once, before the framework needs it (the application
// object's constructor does); the framework looks everything up there by id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "framework/dialog/types.h"

enum class CtlKind {
    DefPushButton,
    PushButton,
    AutoCheckBox,
    AutoRadioButton,
    Progress,
    LText,  // static text, left-aligned, wrapped
    Icon,   // static icon, text names the icon resource
};

// One control of a template; position and size in dialog units.
struct DlgItemTemplate {
    int id;  // -1 for controls without an id
    CtlKind kind;
    const char* text;  // UTF-8
    int x, y, cx, cy;
    std::uint32_t style;  // WS_TABSTOP, WS_BORDER, WS_DISABLED, SS_NOPREFIX
    UINT iconId = 0;      // for CtlKind::Icon
};

struct DlgTemplate {
    UINT id;
    const char* caption;  // UTF-8
    std::uint32_t style;
    std::uint32_t exStyle;
    int x, y, cx, cy;
    const char* fontFace;
    int pointSize;
    std::span<const DlgItemTemplate> items;  // in tab order
};

struct StringResource {
    UINT id;
    const char* text;  // UTF-8
};

// One image of an icon group: a PNG file.
struct IconImage {
    int size;  // width and height in pixels
    std::span<const unsigned char> png;
};

struct IconResource {
    UINT id;
    std::span<const IconImage> images;
};

struct VersionInfo {
    std::uint16_t fileVersion[4];
    std::uint16_t productVersion[4];
    const char* companyName;
    const char* fileDescription;
    const char* fileVersionText;
    const char* internalName;
    const char* legalCopyright;
    const char* originalFilename;
    const char* productName;
    const char* productVersionText;
};

struct ResourceTable {
    std::span<const DlgTemplate> dialogs;
    std::span<const StringResource> strings;
    std::span<const IconResource> icons;
    const VersionInfo* version;
    // The desktop entry's name without ".desktop": how desktops without window icons
    // (Wayland) find the program's icon and name for its windows.
    const char* desktopEntry;
    // What --help prints below the usage line, UTF-8.
    const char* helpText;
};

// Hands the program's table to the framework; it must outlive every lookup.
void AfxRegisterResources(const ResourceTable& resources);
// The registered table; an empty one before registration.
const ResourceTable& AfxGetResources();

// Lookups by id in the registered table: null, empty or blank where it holds no such thing.
const DlgTemplate* AfxFindDialog(UINT id);
const VersionInfo& AfxGetVersionInfo();
HICON AfxLoadIcon(UINT id);
std::string AfxLoadString(UINT id);
const char* AfxGetHelpText();
