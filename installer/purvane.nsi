; The suite's own setup: installs the program folder into Program Files for all users, with its
; uninstall entry, a Start menu shortcut, an optional desktop shortcut and the Explorer verbs that
; start the program's context-menu runs. The uninstaller removes all of it and asks whether the
; user's data (backups, install protocols, snapshots, settings) stays.
;   makensis -DPROGRAM_DIR=<build/out/Purvane> -DVERSION=<x.y.z> -DOUTFILE=<setup.exe> purvane.nsi
; Command line of the setup: /S (silent), /DESKTOP (with the desktop shortcut when silent),
; /D=<folder> (last). Of the uninstaller: /S (silent; the data stays), /S /REMOVEDATA (silent, the
; data goes too).

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include x64.nsh

!define PRODUCT "Korvath Purvane FREE"
!define PUBLISHER "Korvath"
!define UNINST_KEY "SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Korvath Purvane FREE"
!define PRODUCT_KEY "SOFTWARE\Korvath\Korvath Purvane FREE"
; The recycle bin's class and the shortcut files' class carry the Explorer verbs.
!define RECYCLE_BIN_SHELL "CLSID\{645FF040-5081-101B-9F08-00AA002F954E}\shell"
!define LNK_SHELL "lnkfile\shell"
; The captions are the program's own English texts for these entries.
!define CAPTION_WIPE_RECYCLE "Empty the recycle bin permanently"
!define CAPTION_UNDELETE_RECYCLE "Recover deleted files"
!define CAPTION_UNINSTALL_LNK "Uninstall with Korvath Purvane"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Korvath Purvane"
RequestExecutionLevel admin
ShowInstDetails nevershow
ShowUninstDetails nevershow
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Korvath"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\PVFREE.exe"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "${PRODUCT}" SecProgram
    SectionIn RO
    SetOutPath "$INSTDIR"
    File /r "${PROGRAM_DIR}\*.*"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\PVFREE.exe" "" "$INSTDIR\PVFREE.exe" 0

    WriteRegStr HKCR "${RECYCLE_BIN_SHELL}\PurvaneWipeRecycleBin" "" "${CAPTION_WIPE_RECYCLE}"
    WriteRegStr HKCR "${RECYCLE_BIN_SHELL}\PurvaneWipeRecycleBin" "Icon" "$INSTDIR\PVFREE.exe,0"
    WriteRegStr HKCR "${RECYCLE_BIN_SHELL}\PurvaneWipeRecycleBin\command" "" '"$INSTDIR\PVFREE.exe" -CONTEXTFWRECYCLE'
    WriteRegStr HKCR "${RECYCLE_BIN_SHELL}\PurvaneUndeleteRecycleBin" "" "${CAPTION_UNDELETE_RECYCLE}"
    WriteRegStr HKCR "${RECYCLE_BIN_SHELL}\PurvaneUndeleteRecycleBin" "Icon" "$INSTDIR\PVFREE.exe,0"
    WriteRegStr HKCR "${RECYCLE_BIN_SHELL}\PurvaneUndeleteRecycleBin\command" "" '"$INSTDIR\PVFREE.exe" -CONTEXTUNDELETERECYCLE'
    WriteRegStr HKCR "${LNK_SHELL}\PurvaneUninstall" "" "${CAPTION_UNINSTALL_LNK}"
    WriteRegStr HKCR "${LNK_SHELL}\PurvaneUninstall" "Icon" "$INSTDIR\PVFREE.exe,0"
    WriteRegStr HKCR "${LNK_SHELL}\PurvaneUninstall\command" "" '"$INSTDIR\PVFREE.exe" "%1"'

    WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINST_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\PVFREE.exe,0"
    WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINST_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINST_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    IntFmt $0 "0x%08X" $0
    WriteRegDWORD HKLM "${UNINST_KEY}" "EstimatedSize" "$0"
SectionEnd

Section /o "Desktop shortcut" SecDesktop
    CreateShortCut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\PVFREE.exe" "" "$INSTDIR\PVFREE.exe" 0
SectionEnd

; The desktop shortcut is a choice on the components page; silent setups make it with /DESKTOP.
Function .onInit
    ${IfNot} ${RunningX64}
        MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} needs 64-bit Windows." /SD IDOK
        Abort
    ${EndIf}
    SetRegView 64
    SetShellVarContext all
    ; Silent setups choose the desktop shortcut on the command line.
    ${If} ${Silent}
        ${GetParameters} $0
        ClearErrors
        ${GetOptions} $0 "/DESKTOP" $1
        ${If} ${Errors}
            SectionSetFlags ${SecDesktop} 0
        ${Else}
            SectionSetFlags ${SecDesktop} ${SF_SELECTED}
        ${EndIf}
    ${EndIf}
FunctionEnd

Function un.onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Section "Uninstall"
    ; The filter service the program registers at its start.
    nsExec::Exec 'sc.exe stop PV5IFS'
    Pop $0
    nsExec::Exec 'sc.exe delete PV5IFS'
    Pop $0

    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    Delete "$DESKTOP\${PRODUCT}.lnk"
    DeleteRegKey HKCR "${RECYCLE_BIN_SHELL}\PurvaneWipeRecycleBin"
    DeleteRegKey HKCR "${RECYCLE_BIN_SHELL}\PurvaneUndeleteRecycleBin"
    DeleteRegKey HKCR "${LNK_SHELL}\PurvaneUninstall"
    DeleteRegKey HKLM "${UNINST_KEY}"

    ; The program folder holds only what the setup put there and what the program writes beside
    ; itself (its data lists and reports).
    RMDir /r /REBOOTOK "$INSTDIR"

    ; The user's data: backups, install protocols, snapshots, and the settings. It stays unless the
    ; user says otherwise (silently: unless /REMOVEDATA is given).
    StrCpy $1 "keep"
    ${If} ${Silent}
        ${GetParameters} $0
        ClearErrors
        ${GetOptions} $0 "/REMOVEDATA" $2
        ${IfNot} ${Errors}
            StrCpy $1 "remove"
        ${EndIf}
    ${Else}
        MessageBox MB_YESNO|MB_ICONQUESTION "Keep your backups, install protocols, snapshots and settings?$\r$\n$\r$\n$DOCUMENTS\Korvath\Korvath Purvane" IDYES +2
        StrCpy $1 "remove"
    ${EndIf}
    ${If} $1 == "remove"
        RMDir /r "$DOCUMENTS\Korvath\Korvath Purvane"
        RMDir "$DOCUMENTS\Korvath"
        DeleteRegKey HKLM "${PRODUCT_KEY}"
        DeleteRegKey /ifempty HKLM "SOFTWARE\Korvath"
    ${EndIf}
SectionEnd
