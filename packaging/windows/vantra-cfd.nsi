; The Windows installer of Vantra CFD; scripts/windows-build.sh makes it with makensis and defines:
;   VERSION          the program's version, e.g. 0.1.0
;   STAGE            the folder with the program laid out as it is installed
;   INSTALL_FILES    NSIS lines that install every file of STAGE
;   UNINSTALL_FILES  NSIS lines that remove exactly those files and their folders
;   OUTFILE          the installer to write
; It installs for all users into %ProgramFiles%\Vantra CFD, with a Start-menu shortcut and an
; autostart entry in the machine's Run key; "setup.exe /S" installs silently. For many PCs the
; settings for all users come as options: "setup.exe /S /TENANT=shop /DOMAIN=campaigns.example
; /SCHEME=https:// /DISPLAYNAME=Till-2" writes them under HKLM\Software\Vantra\vantra-cfd, where
; a user's own connection settings still win; an option not given leaves what is there. The
; installer also gives the PC its display id there, once. The uninstaller removes every file and
; key the installer made. Each user's settings, cache and log stay.

Unicode true
; A 64-bit installer: a 32-bit one sees the 32-bit views of Program Files and the registry.
Target amd64-unicode
SetCompressor /SOLID lzma

!include "FileFunc.nsh"
!include "LogicLib.nsh"

!define PRODUCT "Vantra CFD"
!define EXE "vantra-cfd.exe"
!define ICON "data\app_assets\assets\icon\icon.ico"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
; Where Task Manager's Startup tab keeps a machine Run entry's on/off switch.
; The machine-wide settings; the program reads the 64-bit view, as this installer writes it.
!define SETTINGS_KEY "Software\Vantra\vantra-cfd"
!define VENDOR_KEY "Software\Vantra"
!define STARTUP_APPROVED_KEY "Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
RequestExecutionLevel admin
Icon "${STAGE}\${ICON}"
UninstallIcon "${STAGE}\${ICON}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} installer"
VIAddVersionKey "LegalCopyright" "Vantra"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; A running display holds its files open, and Windows replaces or deletes no file in use. It is
; ended as a logout would end it; every user's instance, since the files are shared.
!macro EndRunningDisplays
  nsExec::Exec 'taskkill /F /IM "${EXE}"'
  Pop $0
  Sleep 500
!macroend

; The value of the option $R3 ("/NAME=") in the command line $R0, into $R1; the error flag when
; the option is not there. Not FileFunc's GetOptions: it ends a value at its first "/", and a
; scheme is "https://". A value ends at " /" (the next option) or at the end, less the closing
; quote of an option quoted whole ("/DISPLAYNAME=Till 2").
Function OptionValue
  StrLen $R4 $R3
  StrCpy $R5 0
  search:
    StrCpy $R6 $R0 $R4 $R5
    StrCmp $R6 "" absent
    StrCmp $R6 $R3 found
    IntOp $R5 $R5 + 1
    Goto search
  absent:
    SetErrors
    Return
  found:
    IntOp $R5 $R5 + $R4
    StrCpy $R1 $R0 "" $R5
    StrCpy $R7 0
  scan:
    StrCpy $R6 $R1 2 $R7
    StrCmp $R6 "" trim
    StrCmp $R6 " /" cut
    StrCmp $R6 ' "' cut
    IntOp $R7 $R7 + 1
    Goto scan
  cut:
    StrCpy $R1 $R1 $R7
  trim:
    StrCpy $R6 $R1 "" -1
    StrCmp $R6 " " +2
    StrCmp $R6 '"' 0 done
    StrCpy $R1 $R1 -1
    Goto trim
  done:
FunctionEnd

; Writes the value of the option /OPTION=value, if given, as the machine-wide setting NAME.
!macro MachineWideSetting OPTION NAME
  ClearErrors
  StrCpy $R3 "/${OPTION}="
  Call OptionValue
  ${IfNot} ${Errors}
    WriteRegStr HKLM "${SETTINGS_KEY}" "${NAME}" $R1
  ${EndIf}
!macroend

Section "Install"
  SetRegView 64
  SetShellVarContext all
  !insertmacro EndRunningDisplays

  !include "${INSTALL_FILES}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  SetOutPath "$INSTDIR"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${ICON}"
  WriteRegStr HKLM "${RUN_KEY}" "${PRODUCT}" '"$INSTDIR\${EXE}"'

  ${GetParameters} $R0
  !insertmacro MachineWideSetting TENANT tenant
  !insertmacro MachineWideSetting DOMAIN domain
  !insertmacro MachineWideSetting SCHEME scheme
  !insertmacro MachineWideSetting DISPLAYNAME displayName
  ; The display's id is the PC's, made at its first installation and kept by every later one.
  ClearErrors
  ReadRegStr $R2 HKLM "${SETTINGS_KEY}" "displayId"
  ${If} ${Errors}
    System::Call 'ole32::CoCreateGuid(g .R2)'
    WriteRegStr HKLM "${SETTINGS_KEY}" "displayId" $R2
  ${EndIf}

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Vantra"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${ICON}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetRegView 64
  SetShellVarContext all
  !insertmacro EndRunningDisplays

  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegValue HKLM "${RUN_KEY}" "${PRODUCT}"
  DeleteRegValue HKLM "${STARTUP_APPROVED_KEY}" "${PRODUCT}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "${SETTINGS_KEY}"
  DeleteRegKey /ifempty HKLM "${VENDOR_KEY}"

  !include "${UNINSTALL_FILES}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd
