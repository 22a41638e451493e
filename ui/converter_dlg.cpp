/*
 * Runs the program's main dialog. On start it adds an About entry to the system menu, sets the
 * icons and an empty progress bar, and fixes the code rate at 1/2. Choosing a file reads the two
 * check boxes, turns away paths that are not regular files, and runs the conversion with this
 * dialog as its progress sink, so that RunConversion drives the bar through SetRange and SetPos.
 * The rate handlers keep m_rate in step with the radio buttons.
 */
#include "ui/converter_dlg.h"

#include <filesystem>
#include <string>

#include "framework/dialog/app.h"
#include "framework/dialog/file_dialog.h"
#include "framework/file/utf8_path.h"
#include "ui/about_dlg.h"

// Scrambling and interleaving start switched on.
CConverterDlg::CConverterDlg(CWnd* parent)
    : CDialog(CConverterDlg::IDD, parent),
      m_hIcon(AfxLoadIcon(IDR_MAINFRAME)),
      m_bScrambler(TRUE),
      m_bInterleave(TRUE),
      m_rate(0)  // set when the dialog is initialised
{
}

CConverterDlg::~CConverterDlg() = default;

// Links the progress control to its window and copies both check boxes to or from the BOOL
// members, in the direction UpdateData asks for.
void CConverterDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_PROGRESS, m_progress);
    DDX_Check(pDX, IDC_SCRAMBLER, m_bScrambler);
    DDX_Check(pDX, IDC_INTERLEAVE, m_bInterleave);
}

BEGIN_MESSAGE_MAP(CConverterDlg, CDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_BN_CLICKED(IDC_TSFILE, &CConverterDlg::OnBnClickedTsfile)
    ON_BN_CLICKED(IDC_SCRAMBLER, &CConverterDlg::OnBnClickedScrambler)
    ON_BN_CLICKED(IDC_RATE_1_2, &CConverterDlg::OnBnClickedRate12)
    ON_BN_CLICKED(IDC_RATE_2_3, &CConverterDlg::OnBnClickedRate23)
    ON_BN_CLICKED(IDC_RATE_3_4, &CConverterDlg::OnBnClickedRate34)
    ON_BN_CLICKED(IDC_RATE_5_6, &CConverterDlg::OnBnClickedRate56)
    ON_BN_CLICKED(IDC_RATE_7_8, &CConverterDlg::OnBnClickedRate78)
END_MESSAGE_MAP()

BOOL CConverterDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    // The About box's entry at the end of the system menu.
    static_assert((IDM_ABOUTBOX & 0xFFF0) == IDM_ABOUTBOX);
    if (CMenu* sysMenu = GetSystemMenu(FALSE)) {
        const std::string aboutMenu = AfxLoadString(IDS_ABOUTBOX);
        // An empty string leaves the menu as it is, so no bare separator is added.
        if (!aboutMenu.empty()) {
            sysMenu->AppendMenu(MF_SEPARATOR);
            sysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, aboutMenu);
        }
    }

    // The same icon is set as both the large (TRUE) and the small (FALSE) icon.
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    // The bar reads as a percentage until a conversion sets its own range.
    m_progress.SetRange32(0, 100);
    m_progress.SetPos(0);

    // Only rate 1/2 is offered: the others stay greyed out for good.
    CheckRadioButton(IDC_RATE_1_2, IDC_RATE_7_8, IDC_RATE_1_2);
    GetDlgItem(IDC_RATE_2_3)->EnableWindow(FALSE);
    GetDlgItem(IDC_RATE_3_4)->EnableWindow(FALSE);
    GetDlgItem(IDC_RATE_5_6)->EnableWindow(FALSE);
    GetDlgItem(IDC_RATE_7_8)->EnableWindow(FALSE);

    // This matches the checked button, and the other rate buttons are disabled, so m_rate stays at
    // 1/2.
    m_rate = kRate1_2;
    return TRUE;
}

void CConverterDlg::OnSysCommand(UINT id, LPARAM lParam)
{
    // Windows keeps flags in the low four bits of a system command, so the id is masked before the
    // comparison.
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else {
        CDialog::OnSysCommand(id, lParam);
    }
}

void CConverterDlg::OnPaint()
{
    // When minimised, the icon is drawn centred, with halves rounded up: a 37-pixel width and a
    // 32-pixel icon give x = (37-32+1)/2 = 3.
    if (IsIconic()) {
        CPaintDC dc(this);
        SendMessage(WM_ICONERASEBKGND, dc.GetSafeHdc(), 0);

        const int cxIcon = GetSystemMetrics(SM_CXICON);
        const int cyIcon = GetSystemMetrics(SM_CYICON);
        CRect rect;
        GetClientRect(&rect);
        const int x = (rect.Width() - cxIcon + 1) / 2;
        const int y = (rect.Height() - cyIcon + 1) / 2;
        dc.DrawIcon(x, y, m_hIcon);
    } else {
        CDialog::OnPaint();
    }
}

// Dragging the minimised window shows the same icon.
HCURSOR CConverterDlg::OnQueryDragIcon() { return m_hIcon; }

void CConverterDlg::OnBnClickedTsfile()
{
    // Copies the check boxes into m_bScrambler and m_bInterleave before they go into the options.
    UpdateData(TRUE);

    CFileDialog dlg(TRUE, ".ts", "stream.ts", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, "Transport Files (*.ts)|*.ts||",
                    this);
    // Cancelling changes nothing.
    if (dlg.DoModal() != IDOK) return;

    const std::string path = dlg.GetPathName();
    // A pipe, a device or a socket would hold the window in open() or in reading for good.
    std::error_code error;
    // A failed status call leaves a type other than these four, so such a path still goes on to
    // RunConversion.
    const auto type = std::filesystem::status(Utf8Path(path), error).type();
    if (type == std::filesystem::file_type::fifo || type == std::filesystem::file_type::character ||
        type == std::filesystem::file_type::block || type == std::filesystem::file_type::socket) {
        AfxMessageBox(path +
                          " is not a regular file (a pipe, a device or a socket). Choose a recorded "
                          "transport stream; vardelin-convert - converts a live stream from its standard input.",
                      MB_ICONSTOP);
        return;
    }
    ConversionOptions options;
    options.scramble = m_bScrambler != 0;
    options.interleave = m_bInterleave != 0;
    options.rate = m_rate;
    // The wait cursor stays up until RunConversion returns, while the bar shows its progress.
    CWaitCursor busy;
    RunConversion(path, options, *this);
    // Named once converted: a failure leaves the caption as it was, not naming a file that
    // may not exist.
    AfxGetMainWnd()->SetWindowText(path);
}

void CConverterDlg::OnBnClickedScrambler() {}  // the box toggles itself

// Each handler records the code rate of its own button.
void CConverterDlg::OnBnClickedRate12() { m_rate = kRate1_2; }
void CConverterDlg::OnBnClickedRate23() { m_rate = kRate2_3; }
void CConverterDlg::OnBnClickedRate34() { m_rate = kRate3_4; }
void CConverterDlg::OnBnClickedRate56() { m_rate = kRate5_6; }
void CConverterDlg::OnBnClickedRate78() { m_rate = kRate7_8; }

// The range set here replaces the 0 to 100 range from OnInitDialog for the rest of that
// conversion.
void CConverterDlg::SetRange(std::int32_t low, std::int32_t high) { m_progress.SetRange32(low, high); }
void CConverterDlg::SetPos(std::int32_t pos) { m_progress.SetPos(pos); }
