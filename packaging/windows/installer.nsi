; Vexalo Karaoke for Windows: a per-user installer, no administrator rights.
;   makensis /DSTAGE=<folder made by windeployqt and deploy-dlls.sh> /DVERSION=0.1.0 installer.nsi
; The program goes to %LOCALAPPDATA%\Programs\Vexalo Karaoke, with a Start
; menu entry and an uninstaller listed in "Applications". The songs live in
; Documents\VexaloKaraokeVideos, the settings and favourites in
; %APPDATA%\Vexalo: neither the installer nor the uninstaller ever touches
; them.

; 64-bit, as the program is.
Target amd64-unicode
!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "WinVer.nsh"

!ifndef STAGE
  !error "STAGE must name the folder that holds vexalo-karaoke.exe and what windeployqt gathered"
!endif
; FFmpeg, mpv, Qt and the other libraries shipped are shipped with their
; licence texts (deploy-dlls.sh gathers them).
!if ! /FileExists "${STAGE}\licences\*"
  !error "STAGE has no licences folder: run packaging/windows/deploy-dlls.sh on it"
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
; Windows 10 version 1903: the first to honour the UTF-8 code page that the
; program's manifest asks for.
!define MIN_BUILD 18362

Name "${APP_NAME}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\${APP_NAME}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
SetCompressor /SOLID lzma
!define MUI_ICON "vexalo-karaoke.ico"
!define MUI_UNICON "vexalo-karaoke.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\${APP_EXE}"
!define MUI_DIRECTORYPAGE_TEXT_TOP "Vexalo Karaoke sera installé dans ce dossier. Une installation déjà présente y est remplacée en entier. Vos chansons (Documents\VexaloKaraokeVideos), vos réglages et vos favoris (%APPDATA%\Vexalo) sont gardés tels quels."
!define MUI_UNCONFIRMPAGE_TEXT_TOP "Le programme sera retiré de votre ordinateur. Vos chansons (Documents\VexaloKaraokeVideos), vos réglages et vos favoris (%APPDATA%\Vexalo) sont gardés : une prochaine installation les retrouvera."

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "French"

; The program's folder: named after it, and holding it. Only such a folder
; is ever removed whole, so that neither an upgrade nor the uninstaller can
; remove one that holds anything else (Documents, say, with the songs in it).
!macro IsProgramFolder result
  ${GetFileName} "$INSTDIR" ${result}
  ${If} ${result} == "${APP_NAME}"
  ${AndIf} ${FileExists} "$INSTDIR\${APP_EXE}"
    StrCpy ${result} "yes"
  ${Else}
    StrCpy ${result} "no"
  ${EndIf}
!macroend

; A program that runs holds its file: it cannot be opened for writing.
!macro RefuseWhileRunning
  ${If} ${FileExists} "$INSTDIR\${APP_EXE}"
    ClearErrors
    FileOpen $1 "$INSTDIR\${APP_EXE}" a
    ${If} ${Errors}
      MessageBox MB_ICONSTOP|MB_OK "Vexalo Karaoke est ouvert. Fermez-le, puis recommencez." /SD IDOK
      Abort
    ${EndIf}
    FileClose $1
  ${EndIf}
!macroend

Function .onInit
  ${IfNot} ${AtLeastWin10}
  ${OrIfNot} ${AtLeastBuild} ${MIN_BUILD}
    MessageBox MB_ICONSTOP|MB_OK "Vexalo Karaoke demande Windows 10 version 1903 ou plus récent." /SD IDOK
    Abort
  ${EndIf}
  !insertmacro RefuseWhileRunning
FunctionEnd

Function .onVerifyInstDir
  ${GetFileName} "$INSTDIR" $0
  StrCmp $0 "${APP_NAME}" +2
    Abort
FunctionEnd

Section "Vexalo Karaoke"
  SetShellVarContext current
  ; The folder may have changed on the directory page: checked again.
  !insertmacro RefuseWhileRunning
  ; An upgrade: the old program goes first, so that no DLL or plugin of an
  ; older Qt stays beside the new ones.
  !insertmacro IsProgramFolder $0
  ${If} $0 == "yes"
    RMDir /r "$INSTDIR"
  ${EndIf}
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

Function un.onInit
  !insertmacro RefuseWhileRunning
FunctionEnd

Section "Uninstall"
  SetShellVarContext current
  ; The program's folder and entries only: Documents\VexaloKaraokeVideos
  ; and %APPDATA%\Vexalo (settings, favourites, the log) stay.
  Delete "$SMPROGRAMS\${APP_NAME}.lnk"
  !insertmacro IsProgramFolder $0
  ${If} $0 == "yes"
    RMDir /r "$INSTDIR"
  ${EndIf}
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
