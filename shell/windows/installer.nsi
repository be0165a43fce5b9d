; Zentrova's Windows installer (NSIS 3, 64-bit Unicode stub), built by scripts/build-shell-windows:
;   makensis -DVERSION=1.2.2 -DEXE=…\Zentrova.exe -DICON=…\icon.ico -DOUTFILE=…\setup.exe installer.nsi
;
; A per-user install into %LOCALAPPDATA%\Programs\Zentrova with a Start-menu entry and an
; uninstaller. The switches are the ones the program's updater hands over:
;   /S          quiet: no window at all (NSIS's own switch)
;   /P          passive: no questions, only the progress, closing by itself
;   /R          start Zentrova once installed
;   /UPDATE     installing over a running release, which is ending: wait for its files
;   /ARGS …     everything after it is given to Zentrova when /R starts it
Unicode true
Target amd64-unicode
ManifestDPIAware false
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "StrFunc.nsh"
${StrStr}

!define PRODUCT "Zentrova"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Zentrova"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
ShowInstDetails nevershow
ShowUninstDetails nevershow
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "zentrova"
VIAddVersionKey "FileDescription" "${PRODUCT} installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "zentrova"

Var Passive
Var Relaunch
Var Update
Var ProgramArgs

Page directory SkipUnlessAsked
Page instfiles
UninstPage instfiles

Function .onInit
  ${GetParameters} $0
  ; The program's own arguments follow /ARGS and are never read as switches.
  ${StrStr} $1 $0 "/ARGS"
  StrLen $2 $0
  StrLen $3 $1
  IntOp $2 $2 - $3
  StrCpy $4 $0 $2
  ${If} $1 != ""
    StrCpy $ProgramArgs $1 "" 5
    ; one separating space
    StrCpy $5 $ProgramArgs 1
    ${If} $5 == " "
      StrCpy $ProgramArgs $ProgramArgs "" 1
    ${EndIf}
  ${EndIf}
  ClearErrors
  ${GetOptions} $4 "/P" $5
  ${IfNot} ${Errors}
    StrCpy $Passive 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $4 "/R" $5
  ${IfNot} ${Errors}
    StrCpy $Relaunch 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $4 "/UPDATE" $5
  ${IfNot} ${Errors}
    StrCpy $Update 1
  ${EndIf}
  ; An update goes where the release it replaces is.
  ReadRegStr $6 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $6 != ""
    StrCpy $INSTDIR $6
  ${EndIf}
FunctionEnd

Function SkipUnlessAsked
  ${If} $Passive == 1
  ${OrIf} $Update == 1
    Abort
  ${EndIf}
FunctionEnd

; The release being replaced ends right after starting this installer; its executable can be
; written once it has.
Function WaitForProgramFile
  ${IfNot} ${FileExists} "$INSTDIR\Zentrova.exe"
    Return
  ${EndIf}
  StrCpy $7 0
  ${Do}
    ClearErrors
    FileOpen $8 "$INSTDIR\Zentrova.exe" a
    ${IfNot} ${Errors}
      FileClose $8
      Return
    ${EndIf}
    IntOp $7 $7 + 1
    ${If} $7 >= 60
      ; Still held after 30 s: move it aside, which Windows allows for a running program.
      Delete "$INSTDIR\Zentrova.exe.old"
      Rename "$INSTDIR\Zentrova.exe" "$INSTDIR\Zentrova.exe.old"
      Return
    ${EndIf}
    Sleep 500
  ${Loop}
FunctionEnd

Section "Zentrova"
  SetAutoClose true
  SetOutPath "$INSTDIR"
  Call WaitForProgramFile
  Delete "$INSTDIR\Zentrova.exe.old"
  SetOverwrite on
  File "/oname=Zentrova.exe" "${EXE}"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  SetShellVarContext current
  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\Zentrova.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "zentrova"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Zentrova.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

  ${If} $Relaunch == 1
    Exec '"$INSTDIR\Zentrova.exe" $ProgramArgs'
  ${EndIf}
SectionEnd

Section "Uninstall"
  SetAutoClose true
  SetShellVarContext current
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\Zentrova.exe"
  Delete "$INSTDIR\Zentrova.exe.old"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; The web profile (cookies, the signed-in session) stays, as it does between updates.
SectionEnd
