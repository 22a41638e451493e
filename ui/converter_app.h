// The application object: runs the main dialog, and the program ends when it closes.
#pragma once

#include "framework/dialog/app.h"

class CConverterApp : public CWinApp {
public:
    CConverterApp();

    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};
