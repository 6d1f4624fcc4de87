; The installer of ツキカゲ for Windows, made by scripts/package-windows with
; Debian's makensis:
;   makensis -DVERSION=0.1 -DSTAGE=<program folder> -DUNINSTALL_LIST=<file>
;            -DOUT_FILE=<setup.exe> tsukikage.nsi
; Installs for the player alone, without administrator rights, into
; %LOCALAPPDATA%\Programs\tsukikage, with a Start-menu entry and an
; uninstaller. The player's data folder %LOCALAPPDATA%\tsukikage gets the
; folders of the card pictures and readings, and the organiser's kit when it
; lies beside the installer (a state file already there is kept: it holds
; the player's registered nickname).
; 64-bit, like the program: it runs where the program runs (and under a
; 64-bit-only Wine).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include "MUI2.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\tsukikage"
!define DATA "$LOCALAPPDATA\tsukikage"

Name "ツキカゲ"
OutFile "${OUT_FILE}"
InstallDir "$LOCALAPPDATA\Programs\tsukikage"
InstallDirRegKey HKCU "Software\tsukikage" "InstallDir"
VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=1041 "ProductName" "ツキカゲ"
VIAddVersionKey /LANG=1041 "FileDescription" "ツキカゲ インストーラー"
VIAddVersionKey /LANG=1041 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1041 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1041 "LegalCopyright" "The ツキカゲ developers (MIT)"

!define MUI_ICON "${STAGE}\tsukikage.ico"
!define MUI_UNICON "${STAGE}\tsukikage.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\tsukikage.exe"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Japanese"

Section "ツキカゲ"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortCut "$SMPROGRAMS\ツキカゲ.lnk" "$INSTDIR\tsukikage.exe" "" "$INSTDIR\tsukikage.ico"
  WriteRegStr HKCU "Software\tsukikage" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "ツキカゲ"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "The ツキカゲ developers"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tsukikage.ico"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  ; The player's data folder, laid out as the client reads it.
  CreateDirectory "${DATA}\イメージ"
  CreateDirectory "${DATA}\音声"
  IfFileExists "$EXEDIR\120.rmt" 0 done
    IfFileExists "${DATA}\120.rmt" kit_files 0
      CopyFiles /SILENT "$EXEDIR\120.rmt" "${DATA}"
    kit_files:
    IfFileExists "$EXEDIR\group-ca.pem" 0 +2
      CopyFiles /SILENT "$EXEDIR\group-ca.pem" "${DATA}"
    CopyFiles /SILENT "$EXEDIR\イメージ\*.*" "${DATA}\イメージ"
    CopyFiles /SILENT "$EXEDIR\音声\*.*" "${DATA}\音声"
  done:
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\ツキカゲ.lnk"
!include "${UNINSTALL_LIST}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "Software\tsukikage"
  ; The data folder stays: the state file holds the registered nickname,
  ; and the record of the player's matches is there.
SectionEnd
