# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

; The MoxelFilter installer for 64-bit Windows, built on Linux by
; scripts/windows/package.sh with makensis:
;   makensis -DVERSION=<version> -DSTAGE=<folder with the files> -DOUTFILE=<setup.exe> installer.nsi
; Installs both programs with their DLLs and Qt plugins, the README for
; Windows users, the licence texts of the libraries shipped with them, a
; Start-menu entry, a desktop shortcut when asked for, "Open with" for the
; picture types the program reads, and an uninstaller listed among the
; installed apps. Its last page offers to start the program.
; /S installs (and uninstalls) silently; /DESKTOPSHORTCUT with /S adds the
; desktop shortcut, which the components page otherwise offers unticked.
; A 64-bit installer, like the programs it installs (and Wine without its 32-bit half runs it).
Target amd64-unicode
!include "x64.nsh"
!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "Sections.nsh"

!define APP "MoxelFilter"
!define EXE "moxelfilter.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP}"
!define APPLICATION_KEY "Software\Classes\Applications\${EXE}"

Name "${APP} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${APP}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
!define MUI_ICON "${STAGE}\..\moxelfilter.ico"
!define MUI_UNICON "${STAGE}\..\moxelfilter.ico"
!define MUI_ABORTWARNING

; The program's licence first: the GPL asks that a user receive it with the program.
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
; The desktop shortcut is offered, not given: Windows keeps programs in the
; Start menu and asks installers to leave the desktop to the user, and a
; picture tool is mostly reached through "Open with" anyway.
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Run MoxelFilter"
!define MUI_FINISHPAGE_RUN_FUNCTION runFromStartMenu
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Show the README"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Where the shortcuts start the program: the Pictures folder of whoever
; starts it, so that its dialogs start among the user's photos, never in the
; install folder. The shortcuts are for every user, so the folder is named by
; the variable that each user's shell expands when the shortcut starts:
; $PICTURES names one folder at install time (for all users, the shared
; Public Pictures).
; CreateShortcut takes the output folder as the shortcut's working folder.
!macro startInPictures
  StrCpy $OUTDIR "%USERPROFILE%\Pictures"
!macroend

; What the program reads: Qt's built-in readers, the plugins installed with
; it (TIFF and WebP among them) and libheif (HEIC, HEIF, AVIF).
!macro forEachPictureSuffix MACRO
  !insertmacro ${MACRO} ".avif"
  !insertmacro ${MACRO} ".bmp"
  !insertmacro ${MACRO} ".gif"
  !insertmacro ${MACRO} ".heic"
  !insertmacro ${MACRO} ".heif"
  !insertmacro ${MACRO} ".ico"
  !insertmacro ${MACRO} ".jpeg"
  !insertmacro ${MACRO} ".jpg"
  !insertmacro ${MACRO} ".pbm"
  !insertmacro ${MACRO} ".pgm"
  !insertmacro ${MACRO} ".png"
  !insertmacro ${MACRO} ".ppm"
  !insertmacro ${MACRO} ".tif"
  !insertmacro ${MACRO} ".tiff"
  !insertmacro ${MACRO} ".webp"
  !insertmacro ${MACRO} ".xbm"
  !insertmacro ${MACRO} ".xpm"
!macroend
!macro offerOpenWith SUFFIX
  WriteRegStr HKLM "${APPLICATION_KEY}\SupportedTypes" "${SUFFIX}" ""
  WriteRegStr HKLM "Software\Classes\${SUFFIX}\OpenWithList\${EXE}" "" ""
!macroend
; Our entry, and the keys above it that offering it created: an OpenWithList
; or a suffix's key left empty would outlive the program (Windows keeps a
; suffix's key that another program or Windows itself filled).
!macro withdrawOpenWith SUFFIX
  DeleteRegKey HKLM "Software\Classes\${SUFFIX}\OpenWithList\${EXE}"
  !insertmacro deleteKeyIfEmpty "Software\Classes\${SUFFIX}\OpenWithList"
  !insertmacro deleteKeyIfEmpty "Software\Classes\${SUFFIX}"
!macroend
; Empty: no subkey, no named value and no default value (which RegEnumValue
; lists with an empty name, so it is read on its own).
!macro deleteKeyIfEmpty KEY
  EnumRegKey $0 HKLM "${KEY}" 0
  EnumRegValue $1 HKLM "${KEY}" 0
  ClearErrors
  ReadRegStr $2 HKLM "${KEY}" ""
  ${If} $0 == ""
  ${AndIf} $1 == ""
  ${AndIf} ${Errors}
    DeleteRegKey HKLM "${KEY}"
  ${EndIf}
!macroend

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "${APP} needs 64-bit Windows." /SD IDOK
    Abort
  ${EndIf}
  ; For every user of the machine: the Start-menu entry and the registry view of 64-bit programs.
  SetShellVarContext all
  SetRegView 64
  Call takeDesktopShortcutOption
FunctionEnd

; The installer runs as an administrator; the program it starts should not,
; or it could not take files dropped from the user's own Explorer windows.
; Explorer starts the Start-menu entry as the user who is logged in, in the
; entry's working folder.
Function runFromStartMenu
  Exec '"$WINDIR\explorer.exe" "$SMPROGRAMS\${APP}.lnk"'
FunctionEnd

Function un.onInit
  SetShellVarContext all
  SetRegView 64
FunctionEnd

Section "MoxelFilter" program
  SectionIn RO
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  WriteRegStr HKLM "${APPLICATION_KEY}" "FriendlyAppName" "${APP}"
  WriteRegStr HKLM "${APPLICATION_KEY}\shell\open\command" "" '"$INSTDIR\${EXE}" "%1"'
  !insertmacro forEachPictureSuffix offerOpenWith

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${APP}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Ondravik"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}

  !insertmacro startInPictures
  CreateShortcut "$SMPROGRAMS\${APP}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0
SectionEnd

Section /o "Desktop shortcut" desktopShortcut
  !insertmacro startInPictures
  CreateShortcut "$DESKTOP\${APP}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0
SectionEnd

; After the sections, whose numbers it needs.
Function takeDesktopShortcutOption
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/DESKTOPSHORTCUT" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${desktopShortcut}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ; The files the installer put there, by name: a folder the user chose may hold more.
  !include "${STAGE}\..\uninstall-files.nsh"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  Delete "$SMPROGRAMS\${APP}.lnk"
  Delete "$DESKTOP\${APP}.lnk"
  !insertmacro forEachPictureSuffix withdrawOpenWith
  DeleteRegKey HKLM "${APPLICATION_KEY}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
