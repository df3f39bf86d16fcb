#!/bin/bash
# The Saved tab of the real program, used as a person would (see
# real_clicks.sh): the save dialog with refused names and folder names, a new
# folder, a folder level, the page picker, the default entry, every entry of a
# row's menu and a folder's Delete, with shots in light and, after a second
# start, in dark appearance; then a save and a rename on a full disk, a
# Delete in a read-only library and a rename to another spelling of the name
# in a library on exFAT. The library starts with a folder written by another
# program: a metronome and a copy of it under another file name. The walk
# runs in a mount namespace of its own, so no mount it makes outlives it.
#
# usage: real_clicks_saved.sh TACTIVO PLUGIN_FOLDER FIXTURES_FOLDER OUTPUT_FOLDER
set -u

if [ -z "${TACTIVO_SAVED_PRIVATE_MOUNTS:-}" ]; then
    export TACTIVO_SAVED_PRIVATE_MOUNTS=1
    exec unshare -m --propagation private -- bash "$0" "$@"
fi

# shellcheck source=real_clicks_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/real_clicks_lib.sh"


# The library file of a saved metronome, or nothing.
library_file() { # file name
    find "$XDG_DATA_HOME" -name "$1" -not -path '*/.*' | head -n 1
}

# The library's writes and removals run off the main thread: these wait for them.
in_library() { [ -n "$(library_file "$1")" ]; }
not_in_library() { [ -z "$(library_file "$1")" ]; }

# Clicks a push button by its text once the program has handled the click.
press() { # text-regex [type-regex]
    tap widget "${2:-QPushButton}" "$1"
}

# True when the last metronome made current matches.
current_is() { # url-regex
    grep -E '^setCurrentMetronomeLocation' "$err" | tail -n 1 | grep -q -E -- "$1"
}

# A Cancel that deleted would have sent the deletion: it is looked for once
# the program has handled the Cancel.
deletion='^delete(Metronome|Filesystem)Item'
expect_no_deletion() { # deletions-before what
    settle
    [ "$(count "$deletion")" -eq "$1" ] || fail "$2: $(grep -E "$deletion" "$err" | tail -n 1 | cut -c 1-200)"
}


# Types into the one text field of an alert (found by its message: the save
# dialog has a text field too) and taps its button.
answer_alert() { # message-regex text button-regex
    wait_row widget 'QLabel' "$1"
    focus_window 'QDialog'
    key ctrl+a
    xdotool type --delay 30 "$2"
    press_in_alert "$1" "$3"
}

# Expects the "Error" alert with this message and closes it with Okay.
expect_error() { # message-regex [shot]
    wait_row widget 'QLabel' "$1"
    [ -n "${2:-}" ] && shot "$2"
    press_in_alert "$1" '^Okay$'
    wait_gone widget 'QLabel' "$1" || fail "the error alert stayed open"
}

# Opens the save dialog of the list on screen and names the metronome.
open_save_dialog() { # name
    press '^Save$'
    wait_row widget 'QLineEdit' ''
    locate widget 'QLineEdit' ''
    click "$CX" "$CY"
    key ctrl+a
    xdotool type --delay 30 "$1"
}

# Right-clicks a row of the list and chooses an entry of its menu.
row_menu() { # type-regex text-regex entry-regex
    dump
    locate widget "$1" "$2"
    click "$CX" "$CY" 3
    wait_row action menu "$3"
    locate action menu "$3"
    click "$CX" "$CY"
    settle
}

# --- start with a library ---------------------------------------------------

step=1
library=$out/data/tactivo/group.com.quorbel.tactivo/metronomes
mkdir -p "$library/Imported"
cp "$fixtures/records/current.metronome" "$library/Imported/Ballad & Reel.metronome"
# The same metronome (named "Ballad & Reel" inside) under another file name.
cp "$fixtures/records/current.metronome" "$library/Imported/Ballad copy.metronome"
folder_message='Enter a name for the new folder'
start_program

step=2
dump
tap tab '' '^Saved$'
wait_row widget 'FolderRow' '^Imported$'
shot saved-imported
say "the Saved tab shows the default metronome and the Imported folder"
alive

# Save the current metronome at the top level, then a second one into a new
# folder, with a refused name and refused folder names on the way.
saves=$(count '^buttonPressed.*saveMetronome')
open_save_dialog "???"
shot save-dialog-light
press '^Save$'
expect_error 'Please enter a name between 1 and 100 characters'
[ "$(count '^buttonPressed.*saveMetronome')" -eq "$saves" ] || fail "a name without a file name was saved"
tap widget 'QLineEdit' ''
key ctrl+a
xdotool type --delay 30 "Groove Top"
press '^Save$'
expect_more '^buttonPressed.*saveMetronome' "$saves"
wait_row widget 'NewMetronomeLink' '^Groove Top$'
eventually in_library 'Groove Top.metronome' || fail "no Groove Top.metronome in the library"
say "saved Groove Top at the top level"
alive

open_save_dialog "Riff"
for hostile in "../Elsewhere" ".hidden"; do
    press '^New folder$'
    answer_alert "$folder_message" "$hostile" '^Save$'
    expect_error 'Please enter a valid folder name'
done
press '^New folder$'
answer_alert "$folder_message" "Imported" '^Save$'
expect_error 'That folder name is already taken'
press '^New folder$'
answer_alert "$folder_message" "Rock" '^Save$'
wait_row widget 'folderChoiceRow|FolderChoiceRow' '^Rock$'
shot save-dialog-new-folder
saves=$(count '^buttonPressed.*saveMetronome')
press '^Save$'
expect_more '^buttonPressed.*saveMetronome' "$saves"
wait_row widget 'FolderRow' '^Rock$'
eventually in_library 'Riff.metronome'
riff=$(library_file 'Riff.metronome')
case "$riff" in */metronomes/Rock/Riff.metronome) ;; *) fail "Riff was not saved into Rock: '$riff'" ;; esac
[ -z "$(find "$XDG_DATA_HOME" -name 'Elsewhere' -o -name '.hidden' | head -n 1)" ] || fail "a refused folder was made"
say "saved Riff into the new folder Rock; ../Elsewhere, .hidden and Imported were refused"

# Cancel closes the dialog and saves nothing.
saves=$(count '^buttonPressed.*saveMetronome')
open_save_dialog "Not saved"
press '^Cancel$'
wait_gone widget 'QLineEdit' '' || fail "the save dialog stayed open after Cancel"
[ "$(count '^buttonPressed.*saveMetronome')" -eq "$saves" ] || fail "Cancel saved"
shot saved-light
alive

# File > Save Metronome... by its key: the name field has the keyboard, so the
# name typed goes there, its spaces start nothing, and Return saves.
saves=$(count '^buttonPressed.*saveMetronome')
toggles=$(count '^sendMetronome(Toggle|Start|Stop)Command')
focus_main
key ctrl+s
wait_row widget 'QLineEdit' ''
name_field_has_keyboard() {
    dump
    grep -q -x $'focus\tQLineEdit' "$out/widgets.txt"
}
eventually name_field_has_keyboard || fail "the save screen opened without the keyboard in its name field"
key ctrl+a
xdotool type --delay 30 "Set List 2"
settle
dump
[ -n "$(find_row widget 'QLineEdit' '^Set List 2$')" ] || fail "the typed name did not go into the name field"
[ "$(count '^sendMetronome(Toggle|Start|Stop)Command')" -eq "$toggles" ] || fail "typing the name started or stopped the metronome"
key Return
expect_more '^buttonPressed.*saveMetronome' "$saves"
wait_row widget 'NewMetronomeLink' '^Set List 2$'
[ -n "$(library_file 'Set List 2.metronome')" ] || fail "no Set List 2.metronome in the library"
say "Ctrl+S, the name typed and Return saved Set List 2"
alive

# A folder level, and back.
tap widget 'FolderRow' '^Rock$'
wait_row widget 'NewMetronomeLink' '^Riff$'
shot saved-folder-light
press '^‹ Back$'
wait_row widget 'DefaultEntry' '^Default Metronome$'
say "opened the folder Rock and went back"

# The page picker switches pages and back.
press '^Playlists$'
wait_row widget 'NewPlaylistLink|QPushButton' '^Add$'
press '^Metronomes$'
wait_row widget 'DefaultEntry' '^Default Metronome$'

# The default metronome and a saved file make themselves current.
routes=$(count '^route.*metronomeMainScreen')
tap widget 'DefaultEntry' '^Default Metronome$'
expect_more '^route.*metronomeMainScreen' "$routes"
eventually current_is 'DEFAULT' || fail "the default is not current"
tap tab '' '^Saved$'
wait_row widget 'NewMetronomeLink' '^Groove Top$'

# Every entry of a file row's menu.
row_menu 'NewMetronomeLink' '^Groove Top$' '^Info$'
wait_row widget 'QPushButton' '^Load this metronome$'
shot metronome-info
press '^‹ Back$'
wait_row widget 'DefaultEntry' '^Default Metronome$'
say "Info pushed the metronome's sheet; Back returned"
alive

duplicates=$(count '^duplicateMetronomeItem')
row_menu 'NewMetronomeLink' '^Groove Top$' '^Duplicate$'
expect_more '^duplicateMetronomeItem' "$duplicates"
wait_row widget 'NewMetronomeLink' '^Groove Top .2.$'
say "Duplicate: $(awk -F'\t' '$1 == "widget" && $2 ~ /NewMetronomeLink/ { printf "%s; ", $8 }' "$out/widgets.txt")"

row_menu 'NewMetronomeLink' '^Groove Top$' '^Share$'
wait_row widget 'QPushButton' '^Save a copy'
focus_window 'QDialog'
press_in_alert '^Groove Top\.metronome$' '^Cancel$'
say "Share opened the share sheet; Cancel closed it"
alive

# Rename the duplicate, then delete it (after a cancelled try).
duplicate="Groove Top (2)"
row_menu 'NewMetronomeLink' '^Groove Top .2.$' '^Rename$'
answer_alert "Enter a name for this item" "Encore" '^Save$'
wait_row widget 'NewMetronomeLink' '^Encore$'
eventually in_library 'Encore.metronome' || fail "no Encore.metronome after the rename"
eventually not_in_library "$duplicate.metronome" || fail "the renamed file is still there"
[ -n "$(library_file 'Groove Top.metronome')" ] || fail "the rename removed Groove Top"
say "renamed $duplicate to Encore"
deletions=$(count "$deletion")
row_menu 'NewMetronomeLink' '^Encore$' '^Delete$'
wait_row widget 'QLabel' 'Are you sure you want to delete this item'
press_in_alert 'Are you sure you want to delete this item' '^Cancel$'
expect_no_deletion "$deletions" "Cancel deleted Encore"
[ -n "$(library_file 'Encore.metronome')" ] || fail "Cancel deleted Encore"
row_menu 'NewMetronomeLink' '^Encore$' '^Delete$'
wait_row widget 'QLabel' 'Are you sure you want to delete this item'
press_in_alert 'Are you sure you want to delete this item' '^Delete$'
eventually not_in_library 'Encore.metronome' || fail "Delete left Encore.metronome"
[ -n "$(library_file 'Groove Top.metronome')" ] || fail "deleting Encore removed Groove Top"
# The rows below Encore, Imported among them, move up only when the list
# hears of the removal, some time after the file went.
wait_gone widget 'NewMetronomeLink' '^Encore$' || fail "the deleted Encore is still listed"
say "Delete: Cancel kept Encore, Delete removed it and nothing else"

# A copy's Delete removes the copy, not the file its name inside leads to.
tap widget 'FolderRow' '^Imported$'
wait_row widget 'NewMetronomeLink' '^Ballad copy$'
row_menu 'NewMetronomeLink' '^Ballad copy$' '^Delete$'
wait_row widget 'QLabel' 'Are you sure you want to delete this item'
press_in_alert 'Are you sure you want to delete this item' '^Delete$'
eventually not_in_library 'Ballad copy.metronome' || fail "Delete left Ballad copy.metronome"
[ -n "$(library_file 'Ballad & Reel.metronome')" ] || fail "deleting the copy removed Ballad & Reel.metronome"
wait_row widget 'NewMetronomeLink' '^Ballad .*Reel$'
press '^‹ Back$'
wait_row widget 'DefaultEntry' '^Default Metronome$'
say "the copy's Delete removed the copy and kept the file its name inside leads to"
alive

# A folder's menu: Delete asks first; Cancel keeps it.
deletions=$(count "$deletion")
row_menu 'FolderRow' '^Imported$' '^Delete$'
wait_row widget 'QLabel' 'All contents will be deleted as well'
press_in_alert 'All contents will be deleted as well' '^Cancel$'
expect_no_deletion "$deletions" "Cancel deleted the Imported folder"
[ -n "$(library_file 'Ballad & Reel.metronome')" ] || fail "Cancel deleted the Imported folder"
say "the folder's Delete asked and Cancel kept it"
alive

# A sync client swaps the metronomes folder for a copy (another process: copy
# aside, rename the old away, rename the copy in, delete the old), then puts a
# half-written download and a note beside a new file: the new file is listed,
# the other two are not, and no file was lost on the way. The new file comes
# last, so a listing that shows it was made with the other two there.
before=$(find "$library" -name '*.metronome' | wc -l)
bash -c '
    set -e
    cd "$1/.."
    cp -r metronomes metronomes.new
    mv metronomes metronomes.old
    mv metronomes.new metronomes
    rm -rf metronomes.old
    cp "$2" "metronomes/Halfway.metronome.part"
    echo "practice notes" > metronomes/notes.txt
    cp "$2" "metronomes/Synced In.metronome"
' swap "$library" "$fixtures/records/current.metronome" || fail "the outside script could not swap the folder"
wait_row widget 'NewMetronomeLink' '^Synced In$'
after=$(find "$library" -name '*.metronome' | wc -l)
[ "$after" -eq $((before + 1)) ] || fail "$before metronome files before the swap, $after after (expected $((before + 1)))"
dump
[ -z "$(find_row widget 'NewMetronomeLink' '^(Halfway[.]metronome|notes)$')" ] || fail "a partial download or a note is listed"
wait_row widget 'NewMetronomeLink' '^Groove Top$'
wait_row widget 'FolderRow' '^Rock$'
shot saved-after-swap
say "the swapped folder is followed: Synced In listed ($before files before, $after after), the .part and the note not"
alive

# A tap on a saved file makes it current: the checkmark moves to it.
routes=$(count '^route.*metronomeMainScreen')
tap widget 'NewMetronomeLink' '^Groove Top$'
expect_more '^route.*metronomeMainScreen' "$routes"
eventually current_is 'Groove Top' || fail "Groove Top is not current"
tap tab '' '^Saved$'
wait_row widget 'NewMetronomeLink' '^Groove Top$'
settle
shot saved-current-light
alive

step=3
quit_program

# --- the Saved tab in dark appearance --------------------------------------

step=4
start_program TACTIVO_APPEARANCE=dark TACTIVO_AUDIO_CAPTURE="$out/capture-dark.wav"
tap tab '' '^Saved$'
wait_row widget 'NewMetronomeLink' '^Groove Top$'
settle
shot saved-dark
tap widget 'FolderRow' '^Rock$'
wait_row widget 'NewMetronomeLink' '^Riff$'
shot saved-folder-dark
open_save_dialog "Night"
shot save-dialog-dark
press '^Cancel$'
wait_gone widget 'QLineEdit' '' || fail "the save dialog stayed open after Cancel"
press '^‹ Back$'
wait_row widget 'DefaultEntry' '^Default Metronome$'
say "dark appearance: the Saved tab, the folder Rock and the save dialog shot"

# A double click on the dialog's Save saves once; its second click, apart
# or in one batch, reaches nothing the closed dialog uncovered (the tabs).
for how in free busy; do
    saves=$(count '^buttonPressed.*saveMetronome')
    others=$(count '^(tabSelected|buttonPressed|linkPressed)')
    open_save_dialog "Twice $how"
    dump
    row=$(awk -F'\t' '$1 == "widget" && $2 ~ /QPushButton/ && $3 == "save" { print $4, $5, $6, $7; exit }' "$out/widgets.txt")
    [ -n "$row" ] || fail "no Save button in the save dialog"
    read -r RX RY RW RH <<<"$row"
    double_click $((RX + RW / 2)) $((RY + RH / 2)) "$how"
    expect_more '^buttonPressed.*saveMetronome' "$saves"
    wait_row widget 'NewMetronomeLink' "^Twice $how\$"
    # Both clicks handled, and what they queued: only then can a second
    # save be ruled out.
    settle
    settle
    [ "$(count '^buttonPressed.*saveMetronome')" = $((saves + 1)) ] || fail "a $how double click saved twice"
    [ "$(count '^(tabSelected|buttonPressed|linkPressed)')" = $((others + 2)) ] ||
        fail "the second click of a $how double click on Save reached: $(grep -E '^(tabSelected|buttonPressed|linkPressed)' "$err" | tail -n 1)"
    dump
    [ -n "$(find_row widget 'DefaultEntry' '^Default Metronome$')" ] || fail "the Saved tab is no longer shown"
    say "Save double-clicked ($how): saved once, the tabs untouched"
    alive
done

# Duplicate double-clicked in a row's menu copies once; the second click
# opens nothing the closed menu uncovered (the new row may lie there).
for how in free busy; do
    duplicates=$(count '^duplicateMetronomeItem')
    others=$(count '^(tabSelected|setCurrentMetronomeLocation|linkPressed)')
    files=$(find "$XDG_DATA_HOME" -name '*.metronome' | wc -l)
    dump
    locate widget 'NewMetronomeLink' '^Twice free$'
    click "$CX" "$CY" 3
    wait_row action '^menu$' '^Duplicate$'
    locate action '^menu$' '^Duplicate$'
    double_click "$CX" "$CY" "$how"
    expect_more '^duplicateMetronomeItem' "$duplicates"
    more_files() { [ "$(find "$XDG_DATA_HOME" -name '*.metronome' | wc -l)" -gt "$files" ]; }
    eventually more_files || fail "a $how double click on Duplicate wrote no copy"
    settle
    settle
    [ "$(count '^duplicateMetronomeItem')" = $((duplicates + 1)) ] || fail "a $how double click duplicated twice"
    [ "$(find "$XDG_DATA_HOME" -name '*.metronome' | wc -l)" = $((files + 1)) ] ||
        fail "a $how double click on Duplicate left $(($(find "$XDG_DATA_HOME" -name '*.metronome' | wc -l) - files)) copies"
    [ "$(count '^(tabSelected|setCurrentMetronomeLocation|linkPressed)')" = "$others" ] ||
        fail "the second click of a $how double click on Duplicate reached: $(grep -E '^(tabSelected|setCurrentMetronomeLocation|linkPressed)' "$err" | tail -n 1)"
    say "Duplicate double-clicked ($how): one copy, nothing opened"
    alive
done
quit_program

# --- a full disk ----------------------------------------------------------

# The preloaded shim leaves no room in the metronomes folder while the file
# "full" exists, as on a full disk whose freed space another program takes at
# once. A save that writes nothing says so and leaves no file; a rename that
# cannot write the new file says so and keeps the item, whole, under its old
# name. With room again the same rename goes through.
step=5
${CC:-cc} -shared -fPIC -o "$out/filesystem_preload.so" "$(dirname "${BASH_SOURCE[0]}")/filesystem_preload.c" -ldl ||
    fail "the file-system shim cannot be built"
# After the sanitizer runtimes, which must come first.
fs_preload="$(ldd "$tactivo" | awk '$1 ~ /^lib(a|ub)san\.so/ { print $3 }' | tr '\n' ' ')$out/filesystem_preload.so"
start_program LD_PRELOAD="$fs_preload" TACTIVO_TEST_FULL_UNDER="$library" TACTIVO_TEST_FULL_WHILE="$out/full"
tap tab '' '^Saved$'
wait_row widget 'NewMetronomeLink' '^Groove Top$'
saves=$(count '^buttonPressed.*saveMetronome')
open_save_dialog "Keep"
press '^Save$'
expect_more '^buttonPressed.*saveMetronome' "$saves"
wait_row widget 'NewMetronomeLink' '^Keep$'
keep=$(library_file 'Keep.metronome')
[ -n "$keep" ] || fail "no Keep.metronome in the library"
cp "$keep" "$out/Keep as saved"
touch "$out/full"
saves=$(count '^buttonPressed.*saveMetronome')
open_save_dialog "Overflow"
press '^Save$'
expect_more '^buttonPressed.*saveMetronome' "$saves"
expect_error '^Error saving this file: No space left on device$' save-failed-light
[ -z "$(library_file 'Overflow.metronome')" ] || fail "Overflow.metronome was written on a full disk"
no_temporary() { [ -z "$(find "$library" -name '.SaveItem-*')" ]; }
eventually no_temporary || fail "a temporary file is left: $(ls -A "$library")"
say "a save on a full disk said so and left no file"
row_menu 'NewMetronomeLink' '^Keep$' '^Rename$'
answer_alert "Enter a name for this item" "Kept" '^Save$'
expect_error '^Error saving this file: No space left on device$'
cmp -s "$keep" "$out/Keep as saved" || fail "Keep.metronome did not keep its content through the failed rename"
[ -z "$(library_file 'Kept.metronome')" ] || fail "Kept.metronome was written on a full disk"
wait_row widget 'NewMetronomeLink' '^Keep$'
say "a rename on a full disk said so and kept Keep, whole"
rm "$out/full"
row_menu 'NewMetronomeLink' '^Keep$' '^Rename$'
answer_alert "Enter a name for this item" "Kept" '^Save$'
wait_row widget 'NewMetronomeLink' '^Kept$'
eventually not_in_library 'Keep.metronome' || fail "the rename with room left Keep.metronome"
eventually in_library 'Kept.metronome' || fail "the rename with room wrote no Kept.metronome"
say "with room again, Keep was renamed to Kept"
quit_program

# --- a read-only library --------------------------------------------------

# The metronomes folder mounted read-only: a Delete that cannot remove the
# file says why, as a save there does, and the item stays listed; a Duplicate
# that cannot write its copy says why too, and a save into a new folder that
# cannot be made says why instead of blaming the name; neither writes anything.
step=6
mount --bind "$library" "$library" && mount -o remount,bind,ro "$library" ||
    fail "the library cannot be mounted read-only"
start_program
tap tab '' '^Saved$'
wait_row widget 'NewMetronomeLink' '^Kept$'
row_menu 'NewMetronomeLink' '^Kept$' '^Delete$'
wait_row widget 'QLabel' 'Are you sure you want to delete this item'
press_in_alert 'Are you sure you want to delete this item' '^Delete$'
expect_error '^Error deleting this file: Read-only file system$' delete-failed-light
[ -n "$(library_file 'Kept.metronome')" ] || fail "Kept.metronome is gone from the read-only library"
wait_row widget 'NewMetronomeLink' '^Kept$'
say "a Delete in a read-only library said so and kept Kept listed"
# The two failures shown in light, then again after a start in dark.
for appearance in light dark; do
    if [ "$appearance" = dark ]; then
        quit_program
        start_program TACTIVO_APPEARANCE=dark TACTIVO_AUDIO_CAPTURE="$out/capture-read-only-dark.wav"
        tap tab '' '^Saved$'
        wait_row widget 'NewMetronomeLink' '^Kept$'
    fi
    duplicates=$(count '^duplicateMetronomeItem')
    row_menu 'NewMetronomeLink' '^Kept$' '^Duplicate$'
    expect_more '^duplicateMetronomeItem' "$duplicates"
    expect_error '^Error saving this file: Read-only file system$' "duplicate-failed-$appearance"
    [ -z "$(library_file 'Kept (2).metronome')" ] || fail "a copy of Kept was written: $(library_file 'Kept (2).metronome')"
    [ -n "$(library_file 'Kept.metronome')" ] || fail "Kept.metronome is gone after the failed Duplicate"
    say "$appearance: a Duplicate in a read-only library said so and wrote no copy"
    saves=$(count '^buttonPressed.*saveMetronome')
    open_save_dialog "Fresh3"
    press '^New folder$'
    answer_alert "$folder_message" "NewF" '^Save$'
    wait_row widget 'folderChoiceRow|FolderChoiceRow' '^NewF$'
    press '^Save$'
    expect_more '^buttonPressed.*saveMetronome' "$saves"
    expect_error '^Error saving this file: Read-only file system$' "new-folder-failed-$appearance"
    dump
    [ -n "$(find_row widget 'QLineEdit' '^Fresh3$')" ] || fail "the save dialog closed after the failed save"
    press '^Cancel$'
    [ -z "$(find "$XDG_DATA_HOME" -name 'NewF' -o -name 'Fresh3.metronome' | head -n 1)" ] ||
        fail "the failed save made: $(find "$XDG_DATA_HOME" -name 'NewF' -o -name 'Fresh3.metronome')"
    say "$appearance: a save into a new folder in a read-only library said why and wrote nothing"
done
quit_program
umount "$library" || fail "the read-only library cannot be unmounted"

# --- a library on exFAT ---------------------------------------------------

# The metronomes folder on exFAT through FUSE (a removable disk): "Keep" and
# "KEEP" name one file there, though each spelling has an inode number of its
# own. Renaming Keep to KEEP (Overwrite, as asked) keeps the item, under one
# of the spellings with the new name inside, also after a new start.
step=7
if [ ! -e /dev/loop-control ] || [ ! -e /dev/fuse ]; then
    # A machine without loop devices or FUSE cannot hold such a library.
    say "step 7 skipped: no loop devices or no FUSE on this machine"
    echo "real clicks on the Saved tab: every step passed"
    exit 0
fi
truncate -s 32M "$out/library.exfat" && mkfs.exfat "$out/library.exfat" >/dev/null ||
    fail "no exFAT image can be made"
device=$(losetup -f --show "$out/library.exfat") || fail "no loop device for the exFAT image"
# In the foreground, killed should this walk end first: with the mount
# namespace, no mount is left behind. It hides what the library holds.
setpriv --pdeathsig KILL mount.exfat-fuse -d -o nonempty "$device" "$library" >/dev/null 2>&1 &
exfat_server=$!
until mountpoint -q "$library"; do
    kill -0 "$exfat_server" 2>/dev/null || break
    sleep 0.1
done
losetup -d "$device"
mountpoint -q "$library" || fail "the exFAT image cannot be mounted on the library"
start_program
tap tab '' '^Saved$'
saves=$(count '^buttonPressed.*saveMetronome')
open_save_dialog "Keep"
press '^Save$'
expect_more '^buttonPressed.*saveMetronome' "$saves"
wait_row widget 'NewMetronomeLink' '^Keep$'
[ -n "$(library_file 'Keep.metronome')" ] || fail "no Keep.metronome on exFAT"
row_menu 'NewMetronomeLink' '^Keep$' '^Rename$'
answer_alert "Enter a name for this item" "KEEP" '^Save$'
wait_row widget 'QLabel' 'There is already an item with that title'
press_in_alert 'There is already an item with that title' '^Overwrite$'
wait_row widget 'NewMetronomeLink' '^KEEP$'
say "renamed Keep to KEEP on exFAT"
quit_program
kept=$(find "$library" -iname 'keep.metronome')
[ "$(find "$library" -name '*.metronome' | wc -l)" = 1 ] && [ -n "$kept" ] ||
    fail "the rename to KEEP left: $(ls -A "$library")"
grep -q '<string>KEEP</string>' "$kept" || fail "$kept does not hold the renamed metronome"
start_program
tap tab '' '^Saved$'
wait_row widget 'NewMetronomeLink' '^(Keep|KEEP)$'
shot exfat-renamed-light
say "after a new start, $(basename "$kept") is listed with the renamed metronome"
quit_program
umount "$library" || fail "the exFAT library cannot be unmounted"
wait "$exfat_server"
echo "real clicks on the Saved tab: every step passed"
exit 0
