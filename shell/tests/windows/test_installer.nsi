; A stand-in release installer for the updater's hand-over test: an NSIS installer (so the updater
; recognises it) that only records the command line it was started with, then ends.
;   makensis -DOUTFILE=…\Zentrova-1.3.0-setup.exe test_installer.nsi
Unicode true
Target amd64-unicode
RequestExecutionLevel user
SilentInstall silent
Name "Zentrova test installer"
OutFile "${OUTFILE}"

Section
  FileOpen $0 "$TEMP\ztv-handover-record.txt" w
  FileWrite $0 "$CMDLINE"
  FileClose $0
SectionEnd
