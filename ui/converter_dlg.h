// The main dialog: picks a transport stream and converts it at once, with a progress bar.
#pragma once

#include <cstdint>

#include "framework/dialog/controls.h"
#include "framework/dialog/dialog.h"
#include "job/conversion.h"
#include "ui/resource.h"

class CConverterDlg : public CDialog, public ProgressSink {
public:
    explicit CConverterDlg(CWnd* parent = nullptr);
    ~CConverterDlg() override;

    enum { IDD = IDD_CONVERTER_DIALOG };

    DECLARE_MESSAGE_MAP()

    // The progress of a running conversion goes straight to the bar.
    void SetRange(std::int32_t low, std::int32_t high) override;
    void SetPos(std::int32_t pos) override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    void OnSysCommand(UINT id, LPARAM lParam) override;
    void OnPaint() override;
    HCURSOR OnQueryDragIcon();
    void OnBnClickedTsfile();
    void OnBnClickedScrambler();
    void OnBnClickedRate12();
    void OnBnClickedRate23();
    void OnBnClickedRate34();
    void OnBnClickedRate56();
    void OnBnClickedRate78();

    HICON m_hIcon;
    CProgressCtrl m_progress;
    BOOL m_bScrambler;
    BOOL m_bInterleave;
    RateCode m_rate;
};
