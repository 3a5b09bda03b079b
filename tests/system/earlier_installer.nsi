; The installer of an earlier ТОРВИЛ, from before the running program held a
; mutex, kept as it was for the installer checks to upgrade from. It
; installs every file of a stage into the folder chosen, with the Start-menu
; shortcut and the "Apps & features" entry where the later versions have
; them, and its uninstaller removes them, knowing nothing of a running
; program. Built by tests/system/test_installer.py:
;   makensis -DVERSION=<its version> -DSTAGE=<stage> -DOUTFILE=<setup.exe>
;            [-DUNINSTALL_STATUS=<n>] earlier_installer.nsi
; With UNINSTALL_STATUS its uninstaller fails as it starts: it changes
; nothing and exits with that status.
Unicode true
Target amd64-unicode
RequestExecutionLevel admin
SetDateSave off

!define PRODUCT "ТОРВИЛ"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TORVIL"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"

Page directory
Page instfiles
UninstPage instfiles

Section
  SetShellVarContext all
  SetRegView 64
  SetOutPath "$INSTDIR"
  File "${STAGE}\*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\torvil.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
SectionEnd

Section "Uninstall"
  !ifdef UNINSTALL_STATUS
    SetErrorLevel ${UNINSTALL_STATUS}
    Quit
  !endif
  SetShellVarContext all
  SetRegView 64
  Delete "$INSTDIR\*"
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
