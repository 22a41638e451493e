// The desktop program on Windows (under Wine with a display), driven through its real windows
// as a user would: the main dialog, the Open dialog, the progress bar, the About box and the
// message box of a failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "framework/dialog/resources.h"
#include "tests/support/test_files.h"
#include "ui/converter_app.h"
#include "ui/converter_dlg.h"
#include "ui/resource.h"
#include "ui/resource_table.h"

// After the framework's headers, whose names the platform's define as macros.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commctrl.h>
#include <dlgs.h>

namespace {

std::wstring Wide(const std::string& utf8)
{
    std::wstring wide(utf8.size(), L'\0');
    wide.resize(static_cast<std::size_t>(
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), int(wide.size()))));
    return wide;
}

std::string Narrow(const std::wstring& wide)
{
    std::string utf8(wide.size() * 3, '\0');
    utf8.resize(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                                             utf8.data(), int(utf8.size()), nullptr, nullptr)));
    return utf8;
}

std::string Text(HWND window)
{
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return Narrow(text);
}

std::wstring ClassName(HWND window)
{
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// The dialog that takes the user's input now: the one enabled dialog window of this thread
// (a modal run disables its owner).
HWND ActiveModal()
{
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND w, LPARAM out) -> BOOL {
            if (!IsWindowVisible(w) || !IsWindowEnabled(w) || ClassName(w) != L"#32770") return TRUE;
            *reinterpret_cast<HWND*>(out) = w;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Calls act(window) once the active modal window is one that accepts(window) holds for, from a
// timer of the modal loop that runs it (as the Qt tests' WhenModal does).
struct Pending {
    std::function<bool(HWND)> accepts;
    std::function<void(HWND)> act;
};
std::vector<Pending> g_pending;

void CALLBACK Poll(HWND, UINT, UINT_PTR, DWORD)
{
    HWND modal = ActiveModal();
    for (auto it = g_pending.begin(); modal && it != g_pending.end(); ++it) {
        if (!it->accepts(modal)) continue;
        const auto act = it->act;
        g_pending.erase(it);
        act(modal);
        return;
    }
}

void WhenModal(std::function<bool(HWND)> accepts, std::function<void(HWND)> act)
{
    static const UINT_PTR timer = SetTimer(nullptr, 0, 10, &Poll);
    (void)timer;
    g_pending.push_back({std::move(accepts), std::move(act)});
}

// Fails the test and cancels every modal window once the time is up.
class Watchdog {
public:
    Watchdog() { m_timer = SetTimer(nullptr, 0, 60000, &Expire); }
    ~Watchdog()
    {
        KillTimer(nullptr, m_timer);
        g_pending.clear();
    }

private:
    static void CALLBACK Expire(HWND, UINT, UINT_PTR id, DWORD)
    {
        KillTimer(nullptr, id);
        ADD_FAILURE() << "the dialogs did not finish in time; cancelling them";
        g_pending.clear();
        for (int i = 0; i < 10; ++i)
            if (HWND modal = ActiveModal()) EndDialog(modal, IDCANCEL);
    }
    UINT_PTR m_timer;
};

// The icon a dialog shows: its one static icon control's.
HICON IconOf(HWND dialog)
{
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (ClassName(c) == L"Static" && (GetWindowLongW(c, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
            return reinterpret_cast<HICON>(SendMessageW(c, STM_GETICON, 0, 0));
    return nullptr;
}

bool HasItem(HWND dialog, int id) { return GetDlgItem(dialog, id) != nullptr; }
bool IsMainDialog(HWND w) { return HasItem(w, IDC_TSFILE); }
bool IsFileDialog(HWND w) { return HasItem(w, cmb13) || HasItem(w, edt1); }
bool IsMessageBox(HWND w) { return HasItem(w, 0xFFFF) && !IsMainDialog(w) && !IsFileDialog(w); }

// Presses a button as the mouse does: a check box toggles, the dialog gets the command.
void Click(HWND dialog, int id)
{
    HWND button = GetDlgItem(dialog, id);
    ASSERT_NE(button, nullptr) << id;
    SendMessageW(button, BM_CLICK, 0, 0);
}

// Types the name into the Open dialog and presses its Open button.
void Answer(HWND files, const std::filesystem::path& path)
{
    SetDlgItemTextW(files, HasItem(files, cmb13) ? cmb13 : edt1, path.wstring().c_str());
    PostMessageW(files, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(files, IDOK)));
}

// What the progress bar was told and how often it painted while a command ran.
struct BarLog {
    std::vector<int> positions;
    int paints = 0;
};

LRESULT CALLBACK RecordBar(HWND bar, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data)
{
    auto* log = reinterpret_cast<BarLog*>(data);
    if (message == PBM_SETPOS) log->positions.push_back(static_cast<int>(wParam));
    if (message == WM_PAINT) ++log->paints;
    return DefSubclassProc(bar, message, wParam, lParam);
}

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitCommonControls();                        // as the application object does
        AfxRegisterResources(ConverterResources());  // as its constructor does
    }

    // Runs the main dialog as the program does, calls body once it shows, then presses OK.
    void RunDialog(const std::function<void(HWND)>& body)
    {
        Watchdog watchdog;
        CConverterApp app;
        CConverterDlg dlg;
        app.m_pMainWnd = &dlg;
        WhenModal(IsMainDialog, [&](HWND w) {
            body(w);
            Click(w, IDOK);
        });
        EXPECT_EQ(dlg.DoModal(), IDOK);
    }

    // Presses "Fichier TS188" and answers the Open dialog with the path.
    static void ChooseFile(HWND main, const std::filesystem::path& path)
    {
        WhenModal(IsFileDialog, [path](HWND files) { Answer(files, path); });
        Click(main, IDC_TSFILE);
    }

    TempDir dir;
};

TEST_F(DesktopTest, ShowsTheCaptionAndControlsOfTheTemplate)
{
    RunDialog([](HWND w) {
        EXPECT_EQ(Text(w), "Vardelin - Orlent - Brisaume");
        struct Expected {
            int id;
            const wchar_t* className;
            DWORD kind;  // the button style, or nothing
            const char* text;
            bool enabled, checked;
        };
        const Expected controls[] = {
            {IDOK, L"Button", BS_DEFPUSHBUTTON, "OK", true, false},
            {IDC_TSFILE, L"Button", BS_PUSHBUTTON, "Fichier TS188", true, false},
            {IDC_PROGRESS, PROGRESS_CLASSW, 0, "", true, false},
            {IDC_SCRAMBLER, L"Button", BS_AUTOCHECKBOX, "Scrambler", true, true},
            {IDC_INTERLEAVE, L"Button", BS_AUTOCHECKBOX, "InterLeave", true, true},
            {IDC_RATE_1_2, L"Button", BS_AUTORADIOBUTTON, "1/2", true, true},
            {IDC_RATE_2_3, L"Button", BS_AUTORADIOBUTTON, "2/3", false, false},
            {IDC_RATE_3_4, L"Button", BS_AUTORADIOBUTTON, "3/4", false, false},
            {IDC_RATE_5_6, L"Button", BS_AUTORADIOBUTTON, "5/6", false, false},
            {IDC_RATE_7_8, L"Button", BS_AUTORADIOBUTTON, "7/8", false, false},
        };
        for (const Expected& e : controls) {
            SCOPED_TRACE(e.id);
            HWND c = GetDlgItem(w, e.id);
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(_wcsicmp(ClassName(c).c_str(), e.className), 0);
            EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(c, GWL_STYLE)) & BS_TYPEMASK, e.kind);
            EXPECT_EQ(Text(c), e.text);
            EXPECT_EQ(IsWindowEnabled(c) != 0, e.enabled);
            EXPECT_EQ(IsDlgButtonChecked(w, e.id) == BST_CHECKED, e.checked);
        }
        EXPECT_EQ(GetDlgItem(w, IDCANCEL), nullptr);
        HWND bar = GetDlgItem(w, IDC_PROGRESS);
        EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 100);
        EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 0);
        EXPECT_NE(SendMessageW(w, WM_GETICON, ICON_BIG, 0), 0);

        // The About entry at the end of the real system menu, after a separator.
        HMENU menu = GetSystemMenu(w, FALSE);
        const int count = GetMenuItemCount(menu);
        ASSERT_GE(count, 2);
        EXPECT_EQ(GetMenuItemID(menu, count - 1), IDM_ABOUTBOX);
        EXPECT_EQ(GetMenuState(menu, static_cast<UINT>(count - 2), MF_BYPOSITION) & MF_SEPARATOR, MF_SEPARATOR);
        wchar_t item[64] = {};
        GetMenuStringW(menu, IDM_ABOUTBOX, item, 64, MF_BYCOMMAND);
        EXPECT_EQ(std::wstring(item), Wide("&À propos de Vardelin..."));
    });
}

// A name outside the ANSI code page, converted with the bar moving and painting as it goes.
TEST_F(DesktopTest, ConvertsTheChosenFileWithTheBarMoving)
{
    const std::size_t groups = 40, length = groups * 1504 + 100;
    const std::filesystem::path input = dir.path() / std::filesystem::path(Wide("clip-流-é.ts"));
    WriteFile(input, MakeTs(length));
    RunDialog([&](HWND w) {
        Click(w, IDC_INTERLEAVE);  // off: its output is made empty
        HWND bar = GetDlgItem(w, IDC_PROGRESS);
        BarLog log;
        SetWindowSubclass(bar, &RecordBar, 1, reinterpret_cast<DWORD_PTR>(&log));
        ChooseFile(w, input);
        RemoveWindowSubclass(bar, &RecordBar, 1);

        EXPECT_EQ(Text(w), Narrow(input.wstring()));  // the caption names the file
        EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), static_cast<LRESULT>(length));
        EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), static_cast<LRESULT>(groups * 1504));
        // Forward through the file, painted while the conversion held the window.
        ASSERT_FALSE(log.positions.empty());
        EXPECT_LT(log.positions.front(), static_cast<int>(length / 4));
        EXPECT_EQ(log.positions.back(), static_cast<int>(groups * 1504));
        EXPECT_GE(std::set<int>(log.positions.begin(), log.positions.end()).size(), 10u);
        EXPECT_GE(log.paints, 10);
    });
    EXPECT_EQ(ReadFile(input.wstring() + L"204").size(), groups * 1632);
    EXPECT_EQ(ReadFile(input.wstring() + L"_interleave").size(), 0u);
    EXPECT_EQ(ReadFile(input.wstring() + L"IQ").size(), groups * 3264);
}

TEST_F(DesktopTest, AFailureShowsItsMessageBoxAndTheDialogCarriesOn)
{
    const std::filesystem::path missing = dir.path() / "missing.ts";
    RunDialog([&](HWND w) {
        bool shown = false;
        WhenModal(IsMessageBox, [&](HWND box) {
            shown = true;
            EXPECT_EQ(Text(box), AfxGetAppName());
            EXPECT_EQ(Text(GetDlgItem(box, 0xFFFF)), Narrow(missing.wstring()) + " was not found.");
            EXPECT_EQ(IconOf(box), LoadIconW(nullptr, MAKEINTRESOURCEW(32513)));  // IDI_HAND: the stop icon
            EndDialog(box, IDOK);
        });
        ChooseFile(w, missing);
        EXPECT_TRUE(shown);
        EXPECT_EQ(Text(w), "Vardelin - Orlent - Brisaume");
    });
    EXPECT_TRUE(dir.List().empty());
}

TEST_F(DesktopTest, TheSystemMenuOpensTheAboutBox)
{
    RunDialog([](HWND w) {
        bool opened = false;
        WhenModal([](HWND about) { return !IsMainDialog(about); },
                  [&](HWND about) {
                      opened = true;
                      EXPECT_EQ(Text(about), "À propos de Vardelin");
                      EXPECT_EQ(IconOf(about), LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME)));
                      Click(about, IDOK);
                  });
        // What choosing the menu's item sends.
        SendMessageW(w, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
        EXPECT_TRUE(opened);
    });
}

// The compiled version block says what the resource table says.
TEST(VersionBlock, MatchesTheResourceTable)
{
    AfxRegisterResources(ConverterResources());
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::vector<char> block(GetFileVersionInfoSizeW(self, nullptr));
    ASSERT_FALSE(block.empty());
    ASSERT_TRUE(GetFileVersionInfoW(self, 0, static_cast<DWORD>(block.size()), block.data()));
    const VersionInfo& v = AfxGetVersionInfo();
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &size));
    EXPECT_EQ(fixed->dwFileVersionMS, DWORD(v.fileVersion[0]) << 16 | v.fileVersion[1]);
    EXPECT_EQ(fixed->dwFileVersionLS, DWORD(v.fileVersion[2]) << 16 | v.fileVersion[3]);
    EXPECT_EQ(fixed->dwProductVersionMS, DWORD(v.productVersion[0]) << 16 | v.productVersion[1]);
    EXPECT_EQ(fixed->dwProductVersionLS, DWORD(v.productVersion[2]) << 16 | v.productVersion[3]);
    const std::pair<const wchar_t*, const char*> strings[] = {
        {L"CompanyName", v.companyName},       {L"FileDescription", v.fileDescription},
        {L"FileVersion", v.fileVersionText},   {L"InternalName", v.internalName},
        {L"LegalCopyright", v.legalCopyright}, {L"OriginalFilename", v.originalFilename},
        {L"ProductName", v.productName},       {L"ProductVersion", v.productVersionText},
    };
    for (const auto& [name, expected] : strings) {
        wchar_t* value = nullptr;
        const std::wstring path = std::wstring(L"\\StringFileInfo\\040C04B0\\") + name;
        ASSERT_TRUE(VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &size)) << expected;
        EXPECT_EQ(std::wstring(value), Wide(expected));
    }
}

}  // namespace
