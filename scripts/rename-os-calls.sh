#!/usr/bin/env bash
# Moves every call of the platform's operations from their former free
# functions to the platform object: OsOpen(...) becomes Os().Open(...), and
# the simulated platform's controls likewise: SimSetDrive(...) becomes
# Sim().SetDrive(...); comments that name them change alike. Then it removes the transitional headers that kept the
# former names working, and lists any call of a former name it does not know
# (such as OsSetEaList, whose work extract/eas.cc's AttachEaList now does).
# Running it again changes nothing.
#   bash scripts/rename-os-calls.sh
set -euo pipefail
cd "$(dirname "$0")/.."

ops='Open|OpenToRead|Read|Write|Close|Seek|TruncateHere|QueryFileTimes|SetFileTime|MapRead'
ops+='|Unmap|Delete|LastError|FindFirst|FindNext|FindEnd|CreateDir|QueryFullName'
ops+='|QueryAttributes|SetAttributes|SetHandleAttributes|OpenDirectory|QueryBeneath'
ops+='|CreateDirBeneath|OpenDirBeneath|CreateOutput|CommitOutput|DiscardOutput'
ops+='|QueryVolumeLabel|SetVolumeLabel|DriveKind|FileSystemName|StdHandle|IsTerminal'
ops+='|ConsoleSize|ReadKey|DrainKeyboard|RestoreTerminal|Today|LocaleDateFormat'
ops+='|InstallBreakHandler|SetArgv0|OwnPath|IsOwnFile|NamesCaseSensitive|UpperCase'
ops+='|FindDriveColon|Exit'
sims='LoadConfig|Reset|SetDrive|AddDisk|InsertDisk|CurrentDisk|DiskLabel|SetFat|SetLabel'
sims+='|SetWriteQuota|BytesWritten|SetKeys|KeysLeft|SetExitTrap|SetQuietStdio|SetOwnPath'
sims+='|SetWriteJail'

shims='src/platform/os_calls.h src/platform/sim_calls.h'
mapfile -t files < <(git ls-files -- '*.cc' '*.h' '*.c' | grep -v -x -F -e src/platform/os_calls.h \
                       -e src/platform/sim_calls.h)

perl -pi -e "s/\\bOs($ops)\\b/Os().\$1/g; s/\\bSim($sims)\\b/Sim().\$1/g" "${files[@]}"

# The transitional headers and their includes.
perl -0pi -e 's/\n\n\/\/ Transitional: the former (Os|Sim)Xxx names\.\n#include "platform\/(os|sim)_calls\.h"\n/\n/' \
  src/platform/platform.h src/platform/sim.h
rm -f $shims

if left=$(grep -nE "\\bOs[A-Z][A-Za-z0-9]*\\(|\\bSim($sims)\\(" "${files[@]}"); then
  echo "calls of former names left to change by hand:" >&2
  echo "$left" >&2
  exit 1
fi
