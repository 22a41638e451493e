; The Windows installer: the three programs in Program Files\Vardelin, a Start-menu entry for
; the desktop program, and an uninstaller listed in Add/Remove Programs that takes away all of
; it. Built on Linux by scripts/windows.sh:
;   makensis -DVERSION=1.2.3.4 -DDIST_DIR=<folder of the .exe files> [-DOUTFILE=<setup.exe>] vardelin.nsi
; Installs silently with /S, and uninstalls silently with Uninstall.exe /S.

!ifndef VERSION
  !error "Give the version: makensis -DVERSION=1.2.3.4 -DDIST_DIR=<folder> vardelin.nsi"
!endif
!ifndef DIST_DIR
  !error "Give the folder of the programs: makensis -DDIST_DIR=<folder> vardelin.nsi"
!endif
!ifndef OUTFILE
  !define OUTFILE "Vardelin-${VERSION}-setup.exe"
!endif

!define PRODUCT "Vardelin"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"

Unicode true
Target amd64-unicode  ; the programs are 64-bit, and so is the installer
SetCompressor /SOLID lzma
Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=0 "CompanyName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright (C) les auteurs de Vardelin"

!include "MUI2.nsh"
!include "FileFunc.nsh"

!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\vardelin.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "French"
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  SetShellVarContext all  ; the Start menu of every user, as Program Files is for every user
  SetRegView 64
FunctionEnd

Function un.onInit
  SetShellVarContext all
  SetRegView 64
FunctionEnd

Section "${PRODUCT}" SecPrograms
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${DIST_DIR}/vardelin.exe"
  File "${DIST_DIR}/vardelin-convert.exe"
  File "${DIST_DIR}/vardelin-decode.exe"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\vardelin.exe" "" "$INSTDIR\vardelin.exe" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\vardelin.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\vardelin.exe"
  Delete "$INSTDIR\vardelin-convert.exe"
  Delete "$INSTDIR\vardelin-decode.exe"
  Delete "$INSTDIR\Uninstall.exe"
  ; Only if empty: files the user put there stay, and so does their folder.
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
