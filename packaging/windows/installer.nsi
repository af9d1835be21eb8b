; Vexalo Karaoke for Windows: a per-user installer, no administrator rights.
;   makensis /DSTAGE=<folder made by windeployqt> /DVERSION=0.1.0 installer.nsi
; The program goes to %LOCALAPPDATA%\Programs\Vexalo Karaoke, with a Start
; menu entry and an uninstaller listed in "Applications". The songs live in
; Documents\VexaloKaraokeVideos: neither the installer nor the uninstaller
; ever touches that folder.

Unicode true
!include "MUI2.nsh"
!include "FileFunc.nsh"

!ifndef STAGE
  !error "STAGE must name the folder that holds vexalo-karaoke.exe and what windeployqt gathered"
!endif
!ifndef VERSION
  !define VERSION "0.1.0"
!endif
!ifndef OUTFILE
  !define OUTFILE "VexaloKaraoke-${VERSION}-installation.exe"
!endif

!define APP_NAME "Vexalo Karaoke"
!define APP_EXE "vexalo-karaoke.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VexaloKaraoke"

Name "${APP_NAME}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\${APP_NAME}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
SetCompressor /SOLID lzma
!define MUI_ICON "vexalo-karaoke.ico"
!define MUI_UNICON "vexalo-karaoke.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\${APP_EXE}"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "French"

; The program always gets a folder of its own, named after it: the
; uninstaller removes that folder whole, and must never be able to remove
; one that holds anything else (Documents, say, with the songs in it).
Function .onVerifyInstDir
  ${GetFileName} "$INSTDIR" $0
  StrCmp $0 "${APP_NAME}" +2
    Abort
FunctionEnd

Section "Vexalo Karaoke"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\desinstaller.exe"
  CreateShortcut "$SMPROGRAMS\${APP_NAME}.lnk" "$INSTDIR\${APP_EXE}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Vexalo"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${APP_EXE}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\desinstaller.exe"'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  ; The program's folder and entries only: Documents\VexaloKaraokeVideos,
  ; the songs and their settings stay where they are.
  Delete "$SMPROGRAMS\${APP_NAME}.lnk"
  ${GetFileName} "$INSTDIR" $0
  StrCmp $0 "${APP_NAME}" 0 +3
    IfFileExists "$INSTDIR\${APP_EXE}" 0 +2
      RMDir /r "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
