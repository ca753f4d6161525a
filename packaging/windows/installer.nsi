; The Windows installer of Kettlor OS Update, built by makensis from the
; staged programs (cmake/Windows.cmake passes the defines below):
;
;   makensis -DVERSION=0.1.0 -DVENDOR=Quorlin -DPRODUCT="Kettlor OS Update"
;            -DSTAGE=<folder with the programs and README.txt>
;            -DCATALOGS=<the message catalogs' File lines, in order>
;            -DICON=<kettlor.ico> -DOUTFILE=<setup.exe>
;            [-DSIGN=<scripts/windows/sign>] installer.nsi
;
; For everyone on the machine: Program Files, the Start menu of all users
; and an entry in the machine's list of programs (HKLM), so it asks for
; administrator rights. /S installs and uninstalls without a window; /D=
; (last on the command line) chooses the folder.

; A 64-bit installer for the 64-bit programs: Windows on x64 only, and one
; Wine without its 32-bit half runs it too.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

; The uninstaller is written into the installer: signed here, as it is
; made, it is the signed one that lands in $INSTDIR. The script signs
; nothing when the build has no certificate.
!ifdef SIGN
    !uninstfinalize '"${SIGN}" --description "${PRODUCT} uninstaller" "%1"' = 0
!endif

!include "MUI2.nsh"
!include "FileFunc.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KettlorOSUpdate"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${VENDOR}\${PRODUCT}"
BrandingText "${VENDOR} ${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${VENDOR}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (C) ${VENDOR}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\kettlor-update.exe"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The 64-bit registry and everyone's Start menu.
!macro Prepare
    SetRegView 64
    SetShellVarContext all
!macroend

Function .onInit
    !insertmacro Prepare
FunctionEnd

Function un.onInit
    !insertmacro Prepare
FunctionEnd

Section "${PRODUCT}"
    SetOutPath "$INSTDIR"
    File "${STAGE}/kettlor-update.exe"
    File "${STAGE}/kettlor-flash.exe"
    File "${STAGE}/kettlor-sysex.exe"
    File "${STAGE}/kettlor-pnc.exe"
    File "${STAGE}/README.txt"
    File "${STAGE}/THIRD-PARTY-NOTICES.txt"
    !include "${CATALOGS}"
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    CreateShortcut "${SHORTCUT}" "$INSTDIR\kettlor-update.exe" "" "$INSTDIR\kettlor-update.exe" 0

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${VENDOR}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kettlor-update.exe,0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

; Removes what the installer put there, file by file, and the folders only
; when that leaves them empty. The chosen MIDI ports (the user's own
; settings, HKCU\Software\${VENDOR}\${PRODUCT}) stay for a later install.
Section "Uninstall"
    Delete "$INSTDIR\kettlor-update.exe"
    Delete "$INSTDIR\kettlor-flash.exe"
    Delete "$INSTDIR\kettlor-sysex.exe"
    Delete "$INSTDIR\kettlor-pnc.exe"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\THIRD-PARTY-NOTICES.txt"
    RMDir /r "$INSTDIR\locale"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    RMDir "$PROGRAMFILES64\${VENDOR}"
    Delete "${SHORTCUT}"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
