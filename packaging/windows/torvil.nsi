; The ТОРВИЛ installer: one 64-bit installer for Program Files, a Start-menu
; shortcut that starts the program in its own folder (where it reads its
; tables), an entry in "Apps & features", and an uninstaller that removes
; all of it. Built by packaging/windows/build_installer.sh:
;   makensis -DVERSION=1.2 -DSTAGE=<installed layout> -DFILES=<its list>
;            -DICON=<torvil.ico> -DOUTFILE=<setup.exe> torvil.nsi
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true
ManifestSupportedOS Win10

!include "MUI2.nsh"
!include "FileFunc.nsh"

!define PRODUCT "ТОРВИЛ"
!define PUBLISHER "TORVIL developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TORVIL"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=1049 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1049 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "FileDescription" "Установка ${PRODUCT} ${VERSION}"
VIAddVersionKey /LANG=1049 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1049 "LegalCopyright" "© 2026 ${PUBLISHER}. GNU GPL 3.0 or later"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\torvil.exe"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"

; What the installer puts into the program's folder, and so what the
; uninstaller takes away: every file of the stage, one
; `!insertmacro ${ACTION} "name"` a line in the macro FILES ACTION that
; packaging/windows/build_installer.sh writes from the stage into ${FILES}. The one
; list serves both, and keeps to what the ZIP holds.
!include "${FILES}"
!macro INSTALL_FILE NAME
  File "${STAGE}\${NAME}"
!macroend
!macro REMOVE_FILE NAME
  Delete "$INSTDIR\${NAME}"
!macroend

; An earlier version is removed first, from where it was installed, so that
; an upgrade leaves no file of the old one behind. Its uninstaller runs in
; place (_?=) so that waiting for it waits for the removal itself.
!macro REMOVE_EARLIER
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  StrCmp $0 "" +5
  IfFileExists "$0\uninstall.exe" 0 +4
  ExecWait '"$0\uninstall.exe" /S _?=$0'
  Delete "$0\uninstall.exe"
  RMDir "$0"
!macroend


Section
  SetShellVarContext all
  SetRegView 64
  ; Only now, once the user has gone through every page: a cancelled
  ; installation leaves the earlier version as it was.
  !insertmacro REMOVE_EARLIER
  SetOutPath "$INSTDIR"
  !insertmacro FILES INSTALL_FILE
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; A shortcut also keeps its target as a path in the ANSI code page, which
  ; cannot hold "ТОРВИЛ" outside a Cyrillic one, and some shells (Wine's)
  ; start that path. The short form of the path is plain ASCII wherever the
  ; file system makes short names; elsewhere it is the long path again. The
  ; working folder is the output folder set above, kept in Unicode, and the
  ; icon too.
  GetFullPathName /SHORT $1 "$INSTDIR\torvil.exe"
  StrCmp $1 "" 0 +2
  StrCpy $1 "$INSTDIR\torvil.exe"
  CreateShortcut "${SHORTCUT}" "$1" "" "$INSTDIR\torvil.exe" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\torvil.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  SetRegView 64
  !insertmacro FILES REMOVE_FILE
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ; Unless told to run in place, the uninstaller runs as a copy of itself in
  ; a folder of its own in the temporary folder, and leaves the copy to be
  ; deleted at the next start of Windows, but the folder before the copy,
  ; which fails. Asking again, after the copy, leaves nothing behind.
  StrCmp "$EXEDIR" "$INSTDIR" +2
  RMDir /REBOOTOK "$EXEDIR"
SectionEnd
