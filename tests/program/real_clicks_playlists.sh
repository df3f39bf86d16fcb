#!/bin/bash
# The playlists of the real program, used as a person would (see
# real_clicks.sh): a new playlist from the Playlists page, its editor with
# songs added from the picker (one of them in a folder), a song selected, the
# transport panel's start, next and previous, a drag that reorders, a song and
# then the playlist deleted; shots in light and, after a second start, in dark
# appearance; Ctrl+Q, SIGTERM and SIGHUP while the saves of an edit are held
# back, and Ctrl+Q while the library does not answer; an alert answered twice
# in one batch; playlists a killed save left aside, listed at the start; a
# song's minus and its menu's Delete double-clicked; edits saved on a file
# system without swaps, safe renames or hard links; an edit while another
# program's save has the playlist aside; a playlist that cannot be read,
# edited and opened; edits while another program saves the playlist over and
# over on a slow disk. The library starts with three metronomes another
# program wrote.
#
# usage: real_clicks_playlists.sh TACTIVO PLUGIN_FOLDER FIXTURES_FOLDER OUTPUT_FOLDER
set -u

# shellcheck source=real_clicks_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/real_clicks_lib.sh"

press() { # text-regex [type-regex]
    tap widget "${2:-QPushButton}" "$1"
}


# The song rows' texts, top to bottom, joined by commas.
song_rows() {
    dump
    awk -F'\t' '$1 == "widget" && $2 ~ /PlaylistSongRow/ { print $5 "\t" $8 }' "$out/widgets.txt" |
        sort -n | cut -f2 | paste -sd, -
}

# Waits until the song rows read so.
wait_songs() { # comma-separated names
    local now=""
    for _ in {1..100}; do
        now=$(song_rows)
        [ "$now" = "$1" ] && return 0
        sleep 0.1
    done
    fail "the songs read '$now', not '$1'"
}

# The name of the metronome the last setCurrentMetronomeLocation made current.
current_location() {
    grep -E '^setCurrentMetronomeLocation' "$err" | tail -n 1
}

wait_location() { # name-regex
    for _ in {1..100}; do
        current_location | grep -qE "$1" && return 0
        sleep 0.1
    done
    fail "the current location is not /$1/: $(current_location)"
}

add_song() { # picker-label-regex
    press '^Add$'
    wait_row widget 'QPushButton' '^Add playlist song$|^‹ Back$'
    wait_row widget 'QLabel' '^Add playlist song$'
    press "$1"
    wait_row widget 'PlaylistSongRow' '.'
}

playlist_file() {
    find "$XDG_DATA_HOME" -path '*/playlists/*' -name "$1" | head -n 1
}

# The library's writes and removals run off the main thread: these wait for them.
has_playlist() { [ -n "$(playlist_file "$1")" ]; }
no_playlist() { [ -z "$(playlist_file "$1")" ]; }

# The saves that have ended, each printed after what it told the editor was
# posted to the main thread.
saves_done() { cat "$out/stdout.txt" 2>/dev/null | grep -c '^Saved? : '; }

# Waits until the program has printed more save results than given.
wait_saved() { # before
    for _ in {1..100}; do
        [ "$(saves_done)" -gt "$1" ] && return 0
        sleep 0.1
    done
    fail "no save ended (still $1)"
}

# --- start with a library ---------------------------------------------------

step=1
library=$out/data/tactivo/group.com.quorbel.tactivo/metronomes
mkdir -p "$library/Slow"
for name in Opener Closer; do
    cp "$fixtures/records/current.metronome" "$library/$name.metronome"
done
cp "$fixtures/records/current.metronome" "$library/Slow/Lullaby.metronome"
start_program

step=2
tap tab '' '^Saved$'
press '^Playlists$'
wait_row widget 'QLabel' '^Playlists$'
shot playlists-empty-light

# A new playlist: Add asks for its name.
adds=$(count '^buttonPressed.*addPlaylist')
press '^Add$'
expect_more '^buttonPressed.*addPlaylist' "$adds"
wait_row widget 'QLabel' 'Enter a name for this playlist'
focus_window 'QDialog'
key ctrl+a
xdotool type --delay 30 "Friday Gig"
press_in_alert 'Enter a name for this playlist' '^Save$'
wait_row widget 'NewPlaylistLink' '^Friday Gig$'
eventually has_playlist 'Friday Gig.playlist' || fail "no Friday Gig.playlist in the library"
focus_main
say "Add made the playlist Friday Gig"
alive

# Its editor: blank of songs, then three added from the picker.
tap widget 'NewPlaylistLink' '^Friday Gig$'
wait_row widget 'QLabel' '^Friday Gig$'
wait_row widget 'PlaylistArrowButton' '.'
add_song '^Opener$'
wait_songs 'Opener'
add_song '^Slow/Lullaby$'
wait_songs 'Opener,Lullaby'
add_song '^Closer$'
wait_songs 'Opener,Lullaby,Closer'
saved_with_folder() { grep -q '<string>Slow</string>' "$(playlist_file 'Friday Gig.playlist')"; }
eventually saved_with_folder || fail "Lullaby was saved without its folder"
say "added Opener, Slow/Lullaby and Closer"
# Escape leaves the picker as its Back does, adding nothing.
press '^Add$'
wait_row widget 'QLabel' '^Add playlist song$'
key Escape
wait_gone widget 'QLabel' '^Add playlist song$' || fail "Escape left the song picker open"
settle
[ "$(song_rows)" = 'Opener,Lullaby,Closer' ] || fail "Escape in the song picker left the songs $(song_rows)"
say "Escape closed the song picker"
alive

# A tap on a song makes its metronome current; start, then next and previous.
tap widget 'PlaylistSongRow' '^Lullaby$'
wait_location 'Slow/Lullaby\.metronome'
starts=$(count '^sendMetronomeStartCommand')
started=$(count '^metronomeStarted')
tap widget 'StartStopButton' ''
expect_more '^sendMetronomeStartCommand' "$starts"
expect_more '^metronomeStarted' "$started"
shot playlist-editor-playing-light
say "Lullaby selected and playing"

starts=$(count '^sendMetronomeStartCommand')
tap widget 'PlaylistArrowButton' '^Next$'
wait_location 'Closer\.metronome'
expect_more '^sendMetronomeStartCommand' "$starts"
say "next: Closer, started again"
dump
next_state=$(awk -F'\t' '$1 == "widget" && $2 ~ /PlaylistArrowButton/ && $8 == "Next"' "$out/widgets.txt")
[ -n "$next_state" ] || fail "the next arrow is missing"
tap widget 'PlaylistArrowButton' '^Previous$'
wait_location 'Slow/Lullaby\.metronome'
tap widget 'PlaylistArrowButton' '^Previous$'
wait_location '/Opener\.metronome'
say "previous twice: Lullaby, then Opener"
stops=$(count '^sendMetronomeStopCommand')
tap widget 'StartStopButton' ''
expect_more '^sendMetronomeStopCommand' "$stops"
alive

# Edit mode: drag Closer above Opener by its grip, then delete Lullaby.
press '^Edit$'
wait_row widget 'QPushButton' '^Done$'
dump
locate widget 'PlaylistSongRow' '^Closer$'
grip_x=$((RX + RW - 20))
from_y=$CY
locate widget 'PlaylistSongRow' '^Opener$'
point_at "$grip_x" "$from_y"
xdotool mousedown 1
sleep 0.2
xdotool mousemove --sync "$grip_x" $((from_y - 20))
sleep 0.1
xdotool mousemove --sync "$grip_x" $((RY + 4))
sleep 0.2
xdotool mouseup 1
wait_songs 'Closer,Opener,Lullaby'
shot playlist-editor-edit-light
locate widget 'PlaylistSongRow' '^Lullaby$'
click $((RX + 22)) "$CY"
wait_songs 'Closer,Opener'
press '^Done$'
wait_row widget 'QPushButton' '^Edit$'
songs_saved() { grep -c '<key>songName</key>' "$(playlist_file 'Friday Gig.playlist')"; }
two_saved() { [ "$(songs_saved)" -eq 2 ]; }
eventually two_saved || fail "the file holds $(songs_saved) songs after the edits"
say "dragged Closer to the top and deleted Lullaby; the file holds two songs"
alive

press '^‹ Back$'
wait_row widget 'NewPlaylistLink' '^Friday Gig$'
shot playlists-light
step=3
quit_program

# --- dark appearance, then the playlist deleted ---------------------------

step=4
start_program TACTIVO_APPEARANCE=dark
tap tab '' '^Saved$'
press '^Playlists$'
wait_row widget 'NewPlaylistLink' '^Friday Gig$'
shot playlists-dark
tap widget 'NewPlaylistLink' '^Friday Gig$'
wait_songs 'Closer,Opener'
wait_location '/Closer\.metronome'
say "reopened: the first song, Closer, is current"
tap widget 'PlaylistSongRow' '^Opener$'
wait_location '/Opener\.metronome'
started=$(count '^metronomeStarted')
tap widget 'StartStopButton' ''
expect_more '^metronomeStarted' "$started"
shot playlist-editor-playing-dark
tap widget 'StartStopButton' ''
press '^‹ Back$'
wait_row widget 'NewPlaylistLink' '^Friday Gig$'

# Delete from edit mode: Cancel keeps it, Delete removes it and leaves edit mode.
deletion='^deleteFilesystemItem'
deletions=$(count "$deletion")
press '^Edit$'
dump
locate widget 'NewPlaylistLink' '^Friday Gig$'
click $((RX + 22)) "$CY"
wait_row widget 'QLabel' 'Are you sure you want to delete this item'
press_in_alert 'Are you sure you want to delete this item' '^Cancel$'
[ "$(count "$deletion")" -eq "$deletions" ] || fail "Cancel deleted the playlist: $(grep -E "$deletion" "$err" | tail -n 1)"
[ -n "$(playlist_file 'Friday Gig.playlist')" ] || fail "Cancel deleted the playlist"
focus_main
dump
locate widget 'NewPlaylistLink' '^Friday Gig$'
click $((RX + 22)) "$CY"
wait_row widget 'QLabel' 'Are you sure you want to delete this item'
press_in_alert 'Are you sure you want to delete this item' '^Delete$'
eventually no_playlist 'Friday Gig.playlist' || fail "Delete left the playlist file"
wait_row widget 'QPushButton' '^Edit$'
wait_gone widget 'NewPlaylistLink' '^Friday Gig$' || fail "the deleted playlist is still listed"
shot playlists-deleted-dark
say "Delete: Cancel kept Friday Gig, Delete removed it and left edit mode"
quit_program

# --- a quit while the save of an edit is held back keeps the edit ----------------

held="$out/data/tactivo/group.com.quorbel.tactivo/playlists/Held Gig.playlist"
tracer=
stop_tracer() { [ -n "$tracer" ] && kill "$tracer" 2>/dev/null; }
trap 'stop_tracer; cleanup' EXIT

# The songs the file holds, in order, joined by commas.
songs_in_file() { # [file]
    awk '/<key>songName<\/key>/ { want = 1; sub(/.*<key>songName<\/key>/, "") }
        want && match($0, /<string>[^<]*<\/string>/) { print substr($0, RSTART + 8, RLENGTH - 17); want = 0 }' "${1:-$held}" |
        paste -sd, -
}

# Each rename onto the playlist's file or in its folder waits a second before
# it is done, as on a slow or network file system, until the program ends.
# (LeakSanitizer cannot stop the threads of a traced process, so leaks are
# checked by the other starts.)
hold_saves() {
    strace -qq -f -p "$pid" -o "$out/held-renames.txt" -P "$held" -P "$(dirname "$held")" \
        -e trace=rename,renameat,renameat2 -e inject=rename,renameat,renameat2:delay_enter=1000000 &
    tracer=$!
    local untraced
    for _ in {1..100}; do
        untraced=$(awk '$1 == "TracerPid:" && $2 == 0' /proc/"$pid"/task/*/status 2>/dev/null | wc -l)
        [ "$untraced" = 0 ] && return 0
        sleep 0.1
    done
    fail "strace did not trace every thread of the program"
}

# Opens Held Gig as another program wrote it, holds its saves back (or what
# the command given does instead) and deletes Opener and Lullaby; the editor
# shows Closer alone.
delete_two_while_held() { # [hold-command]
    local hold=${1:-hold_saves}
    cat >"$held" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>playlist_name</key><string>Held Gig</string>
<key>songs</key><array>
<dict><key>songName</key><string>Opener</string></dict>
<dict><key>songName</key><string>Closer</string></dict>
<dict><key>songName</key><string>Lullaby</string><key>subdirectory</key><string>Slow</string></dict>
</array></dict></plist>
PLIST
    start_program ASAN_OPTIONS=halt_on_error=1:detect_leaks=0
    tap tab '' '^Saved$'
    press '^Playlists$'
    wait_row widget 'NewPlaylistLink' '^Held Gig$'
    tap widget 'NewPlaylistLink' '^Held Gig$'
    wait_songs 'Opener,Closer,Lullaby'
    $hold
    press '^Edit$'
    dump
    locate widget 'PlaylistSongRow' '^Opener$'
    click $((RX + 22)) "$CY"
    wait_songs 'Closer,Lullaby'
    locate widget 'PlaylistSongRow' '^Lullaby$'
    click $((RX + 22)) "$CY"
    wait_songs 'Closer'
}

# Waits until the file holds these songs.
wait_file_songs() { # file songs
    for _ in {1..100}; do
        [ "$(songs_in_file "$1")" = "$2" ] && return 0
        sleep 0.1
    done
    fail "$(basename "$1") holds '$(songs_in_file "$1")', not '$2'"
}

# The edit is in the file, and its saves were held back on their way there.
expect_edit_kept() { # how
    wait "$tracer"
    tracer=
    grep -q 'DELAYED' "$out/held-renames.txt" || fail "no save of the playlist was held back"
    [ "$(songs_in_file)" = Closer ] || fail "after $1 the file holds $(songs_in_file), not Closer"
}

step=5
delete_two_while_held
quit_program
expect_edit_kept Ctrl+Q
say "Ctrl+Q while the saves of two deletions were held back: the file holds Closer"

# SIGHUP follows SIGTERM at the end of a login session.
for signal in TERM HUP; do
    step=$((step + 1))
    delete_two_while_held
    kill -"$signal" "$pid"
    wait "$pid"
    status=$?
    pid=
    [ "$status" = 0 ] || fail "SIG$signal ended the program with $status"
    grep -q -E 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:' "$err" && fail "sanitizer report"
    expect_edit_kept "SIG$signal"
    say "SIG$signal while the saves of two deletions were held back: the file holds Closer"
done

# The library stops answering before the saves of two deletions: the program
# ends within the close's bound all the same, names the saves it could not
# finish, and the file holds the version it had.
step=8
delete_two_while_held "hang_library 300"
focus_main
say "Ctrl+Q"
key ctrl+q
wait_end_while_hung 60 Ctrl+Q
[ "$status" = 0 ] || fail "Ctrl+Q with the library not answering ended the program with $status"
grep -q -E 'ERROR: AddressSanitizer|runtime error:' "$err" && fail "sanitizer report"
grep -q '^\[storage\] ending before these writes finished: playlist saves$' "$err" ||
    fail "the saves cut off were not named: $(grep '^\[storage\]' "$err")"
[ "$(songs_in_file)" = Opener,Closer,Lullaby ] || fail "the file holds $(songs_in_file)"
say "Ctrl+Q with the library not answering: the unfinished playlist saves named, the file as it was"
# --- an alert answered twice in one batch --------------------------------------

# Another program replaces the open playlist, a deletion's save is refused,
# and the alert that says so is answered twice before the program reads the
# second answer: the alert is gone by then, its dialog not yet.
other="$out/data/tactivo/group.com.quorbel.tactivo/playlists/Other Gig.playlist"
# A playlist file as another program writes it.
plist_of() { # name songs...
    local name=$1 song
    shift
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>\n'
    printf '<key>playlist_name</key><string>%s</string>\n<key>songs</key><array>\n' "$name"
    for song in "$@"; do printf '<dict><key>songName</key><string>%s</string></dict>\n' "$song"; done
    printf '</array></dict></plist>\n'
}

other_version() { # songs...
    plist_of 'Other Gig' "$@" >"$other.new"
    mv "$other.new" "$other"
}

answer_twice() { # appearance shot-name how...
    local appearance=$1 name=$2
    shift 2
    other_version Opener Closer
    start_program TACTIVO_APPEARANCE="$appearance"
    tap tab '' '^Saved$'
    press '^Playlists$'
    wait_row widget 'NewPlaylistLink' '^Other Gig$'
    tap widget 'NewPlaylistLink' '^Other Gig$'
    wait_songs 'Opener,Closer'
    other_version Lullaby
    press '^Edit$'
    dump
    locate widget 'PlaylistSongRow' '^Opener$'
    click $((RX + 22)) "$CY"
    wait_row widget 'QLabel' '^Playlist changed elsewhere$'
    shot "$name"
    focus_window 'QDialog'
    "$@"
    focus_main
    wait_songs 'Lullaby'
    wait_gone widget 'QLabel' '^Playlist changed elsewhere$' || fail "the alert is still shown"
    # The quit finishes every save under way: a save over the other version
    # shows in the file then.
    quit_program
    [ "$(songs_in_file "$other")" = Lullaby ] || fail "the other version was replaced: $(songs_in_file "$other")"
}

# Sends what the command sends while the main thread is held, so the program
# reads it in one batch however fast it answers the first of it.
in_one_batch() { # command...
    hold_main
    "$@"
    release_main
}

double_click_okay() {
    dump
    locate widget 'QPushButton' '^Okay$'
    point_at "$CX" "$CY"
    in_one_batch command xdotool click --repeat 2 --delay 1 1
}

step=9
answer_twice light playlist-changed-elsewhere-light double_click_okay
say "Playlist changed elsewhere: Okay clicked twice in one batch, the other version shows"
step=10
answer_twice dark playlist-changed-elsewhere-dark in_one_batch key --delay 1 Return Escape
say "Playlist changed elsewhere: Return and Escape in one batch, the other version shows"
# --- what saves killed on a file system that cannot swap left aside ----------

# The version each save had read waits in a hidden file: AC\DC's name is
# free, Band's holds a version written since. Both are listed at the start,
# Band's beside the other as "Band (2)".
step=11
playlists=$(dirname "$other")
rm -f "$playlists"/*.playlist
plist_of 'AC\DC' Opener >"$playlists/.SaveItem-aside-Kq7xZ2-AC\DC.playlist"
plist_of Band Closer >"$playlists/Band.playlist"
plist_of Band Lullaby >"$playlists/.SaveItem-aside-Wm3pR8-Band.playlist"
start_program
tap tab '' '^Saved$'
press '^Playlists$'
wait_row widget 'NewPlaylistLink' '^AC.DC$'
wait_row widget 'NewPlaylistLink' '^Band \(2\)$'
wait_row widget 'NewPlaylistLink' '^Band$'
shot playlists-put-back-light
nothing_aside() { [ -z "$(find "$playlists" -name '.SaveItem-aside-*')" ]; }
eventually nothing_aside || fail "a hidden copy is left: $(ls -A "$playlists")"
[ "$(songs_in_file "$playlists/Band (2).playlist")" = Lullaby ] || fail "Band (2) does not hold the version set aside"
[ "$(songs_in_file "$playlists/Band.playlist")" = Closer ] || fail "Band lost the version that stood"
quit_program
say "put back at the start: AC\\DC where its name was free, Band's beside the other as Band (2)"

# --- double clicks on a song's minus and on its menu's Delete -----------------

# Each removes the song it was clicked on and no other, whether its clicks
# come apart or reach a busy main thread together.
step=12
for name in Middle Encore Finale Bow; do
    cp "$fixtures/records/current.metronome" "$library/$name.metronome"
done
double="$playlists/Double Gig.playlist"
plist_of 'Double Gig' Opener Middle Closer Encore Finale Bow >"$double"

# Double-clicks at x y and expects the songs to read so, then and once both
# clicks and what they queued are handled.
double_click_leaves() { # x y free|busy songs
    local before
    before=$(saves_done)
    double_click "$1" "$2" "$3"
    wait_songs "$4"
    settle
    settle
    [ "$(song_rows)" = "$4" ] || fail "a $3 double click left $(song_rows), not $4"
    wait_file_songs "$double" "$4"
    # Whatever the save tells the editor is on its way before it prints
    # that it ended; the file is written before either.
    wait_saved "$before"
    settle
    dump
    [ -z "$(find_row window 'QDialog' '')" ] || fail "a dialog came up"
}

start_program
tap tab '' '^Saved$'
press '^Playlists$'
wait_row widget 'NewPlaylistLink' '^Double Gig$'
tap widget 'NewPlaylistLink' '^Double Gig$'
wait_songs 'Opener,Middle,Closer,Encore,Finale,Bow'
press '^Edit$'
wait_row widget 'QPushButton' '^Done$'
dump
locate widget 'PlaylistSongRow' '^Opener$'
double_click_leaves $((RX + 22)) "$CY" free 'Middle,Closer,Encore,Finale,Bow'
say "the minus double-clicked on Opener: Opener alone removed"
locate widget 'PlaylistSongRow' '^Middle$'
double_click_leaves $((RX + 22)) "$CY" busy 'Closer,Encore,Finale,Bow'
say "the minus double-clicked on Middle on a busy main thread: Middle alone removed"
shot playlist-double-minus-light
press '^Done$'
wait_row widget 'QPushButton' '^Edit$'
for how in free busy; do
    song=$(song_rows)
    song=${song%%,*}
    locate widget 'PlaylistSongRow' "^$song\$"
    click "$CX" "$CY" 3
    wait_row action menu '^Delete$'
    locate action menu '^Delete$'
    case $how in
    free) left='Encore,Finale,Bow' ;;
    busy) left='Finale,Bow' ;;
    esac
    double_click_leaves "$CX" "$CY" "$how" "$left"
    wait_gone action '^menu$' '' || fail "the song's menu stayed open"
    say "Delete double-clicked in $song's menu ($how): $song alone removed"
done
alive
quit_program

# --- a library on a file system without swaps, safe renames or hard links ---

# As exFAT through FUSE (a removable disk, a cloud folder): the preloaded
# shim refuses renameat2's flags and link(2) in the playlists folder. An edit
# is saved over the version read and nothing is left aside; the next edit
# saves too, and the playlist is listed at the next start.
fs_preload=
fs_shim() {
    [ -n "$fs_preload" ] && return 0
    ${CC:-cc} -shared -fPIC -o "$out/filesystem_preload.so" "$(dirname "${BASH_SOURCE[0]}")/filesystem_preload.c" -ldl ||
        fail "the file-system shim cannot be built"
    # After the sanitizer runtimes, which must come first.
    fs_preload="$(ldd "$tactivo" | awk '$1 ~ /^lib(a|ub)san\.so/ { print $3 }' | tr '\n' ' ')$out/filesystem_preload.so"
}

saves_failed() { cat "$out/stdout.txt" 2>/dev/null | grep -c 'Saved? : false'; }

step=13
fs_shim
rm -f "$playlists"/*.playlist
plist_of Gig Opener Closer >"$playlists/Gig.playlist"
failed=$(saves_failed)
start_program LD_PRELOAD="$fs_preload" TACTIVO_TEST_NO_LINKS_UNDER="$playlists"
tap tab '' '^Saved$'
press '^Playlists$'
wait_row widget 'NewPlaylistLink' '^Gig$'
tap widget 'NewPlaylistLink' '^Gig$'
wait_songs 'Opener,Closer'
press '^Edit$'
dump
locate widget 'PlaylistSongRow' '^Opener$'
click $((RX + 22)) "$CY"
wait_songs 'Closer'
wait_file_songs "$playlists/Gig.playlist" Closer
press '^Done$'
wait_row widget 'QPushButton' '^Edit$'
add_song '^Opener$'
wait_songs 'Closer,Opener'
wait_file_songs "$playlists/Gig.playlist" Closer,Opener
dump
[ -z "$(find_row widget 'QLabel' 'Playlist (deleted|changed) elsewhere')" ] || fail "an edit was refused"
[ "$(saves_failed)" = "$failed" ] || fail "a save failed"
no_hidden_file() { [ -z "$(find "$playlists" -name '.SaveItem-*')" ]; }
eventually no_hidden_file || fail "a hidden file is left: $(ls -A "$playlists")"
quit_program
start_program LD_PRELOAD="$fs_preload" TACTIVO_TEST_NO_LINKS_UNDER="$playlists"
tap tab '' '^Saved$'
press '^Playlists$'
wait_row widget 'NewPlaylistLink' '^Gig$'
quit_program
say "without swaps, safe renames or hard links: two edits of Gig saved, nothing aside, Gig listed again"

# --- an edit while another program's save has the playlist aside -------------

# Where the file system cannot swap, another program's save takes Set aside
# and puts its version in place moments later. The program is stopped at its
# first look at the missing file (strace stops it there), the other save ends
# meanwhile, and then the program goes on: Set was being saved, not deleted,
# so the edit is refused as changed elsewhere and the other version shows.
step=14
set_file="$playlists/Set.playlist"
set_aside="$playlists/.SaveItem-aside-Tk4mQ9-Set.playlist"
plist_of Set Opener Closer >"$set_file"
start_program ASAN_OPTIONS=halt_on_error=1:detect_leaks=0
tap tab '' '^Saved$'
press '^Playlists$'
wait_row widget 'NewPlaylistLink' '^Set$'
tap widget 'NewPlaylistLink' '^Set$'
wait_songs 'Opener,Closer'
mv "$set_file" "$set_aside"
strace -qq -f -p "$pid" -o "$out/aside-looks.txt" -P "$set_file" -e trace=openat \
    -e inject=openat:signal=SIGSTOP:when=1 &
tracer=$!
for _ in {1..100}; do
    [ "$(awk '$1 == "TracerPid:" && $2 == 0' /proc/"$pid"/task/*/status 2>/dev/null | wc -l)" = 0 ] && break
    sleep 0.1
done
press '^Edit$'
dump
locate widget 'PlaylistSongRow' '^Opener$'
click $((RX + 22)) "$CY"
for _ in {1..100}; do
    grep -q 'stopped by SIGSTOP' "$out/aside-looks.txt" && break
    sleep 0.1
done
grep -q 'stopped by SIGSTOP' "$out/aside-looks.txt" || fail "the save did not look for Set: $(cat "$out/aside-looks.txt")"
plist_of Set Lullaby >"$playlists/.other-save"
mv "$playlists/.other-save" "$set_file"
rm "$set_aside"
# Let go of the program while it stands stopped, then let it go on.
stop_tracer
wait "$tracer"
tracer=
kill -CONT "$pid"
wait_row widget 'QLabel' '^Playlist changed elsewhere$'
[ -z "$(find_row widget 'QLabel' '^Playlist deleted elsewhere$')" ] || fail "Set was taken for deleted"
press_in_alert 'was changed by another program' '^Okay$'
focus_main
wait_songs 'Lullaby'
# After the quit, which finishes every save under way.
quit_program
[ "$(songs_in_file "$set_file")" = Lullaby ] || fail "the other version was replaced: $(songs_in_file "$set_file")"
say "an edit while another program's save had Set aside: changed elsewhere, the other version shows"

# --- a playlist that cannot be read ------------------------------------------

# As on a failing disk or a network folder: while the marker file exists, the
# preloaded shim fails each read of a file in the playlists folder (EIO).
unreadable="$out/unreadable"
start_unreadable() { # appearance
    rm -f "$unreadable"
    start_program LD_PRELOAD="$fs_preload" TACTIVO_TEST_UNREADABLE_UNDER="$playlists" \
        TACTIVO_TEST_UNREADABLE_WHILE="$unreadable" TACTIVO_APPEARANCE="$1"
    tap tab '' '^Saved$'
    press '^Playlists$'
    wait_row widget 'NewPlaylistLink' '^Gig$'
}

# Clicks the minus of the song and waits until its save has ended.
delete_song() { # name
    local before
    before=$(saves_done)
    dump
    locate widget 'PlaylistSongRow' "^$1\$"
    click $((RX + 22)) "$CY"
    wait_saved "$before"
}

# A song deleted while Gig cannot be read is not saved, which the program
# says with the real reason, never as a change by another program; once it
# can be read again, the next deletion saves, with the one before it.
step=15
for appearance in light dark; do
    plist_of Gig Opener Closer Lullaby >"$playlists/Gig.playlist"
    start_unreadable "$appearance"
    alerts=$(count '^route.*showAlert')
    failed=$(saves_failed)
    tap widget 'NewPlaylistLink' '^Gig$'
    wait_songs 'Opener,Closer,Lullaby'
    press '^Edit$'
    wait_row widget 'QPushButton' '^Done$'
    : >"$unreadable"
    delete_song Opener
    [ "$(saves_failed)" = $((failed + 1)) ] || fail "the save of a playlist that cannot be read did not fail"
    wait_row widget 'QLabel' '^Error saving this file: Input/output error$'
    dump
    [ -z "$(find_row widget 'QLabel' 'Playlist (deleted|changed) elsewhere')" ] || fail "a read error was taken for a change"
    shot "playlist-save-failed-$appearance"
    press_in_alert 'Error saving this file' '^Okay$'
    focus_main
    wait_songs 'Closer,Lullaby'
    rm "$unreadable"
    delete_song Closer
    wait_file_songs "$playlists/Gig.playlist" Lullaby
    wait_songs 'Lullaby'
    [ "$(saves_failed)" = $((failed + 1)) ] || fail "the first save once Gig could be read again failed"
    settle
    [ "$(count '^route.*showAlert')" = $((alerts + 1)) ] ||
        fail "another alert came up: $(grep -E '^route.*showAlert' "$err" | tail -n 1)"
    quit_program
    say "a deletion while Gig could not be read failed and said why; the next one saved both ($appearance)"
done

# Opening Gig while it cannot be read says so, as opening a metronome does,
# and leaves no blank screen; once it can be read, it opens.
step=16
for appearance in light dark; do
    plist_of Gig Closer >"$playlists/Gig.playlist"
    start_unreadable "$appearance"
    : >"$unreadable"
    alerts=$(count '^route.*showAlert')
    tap widget 'NewPlaylistLink' '^Gig$'
    expect_more '^route.*showAlert.*There was an error opening' "$alerts"
    wait_row widget 'QLabel' '^There was an error opening "Gig": it is not a readable playlist$'
    shot "playlist-unreadable-$appearance"
    press_in_alert 'There was an error opening' '^Okay$'
    focus_main
    wait_row widget 'NewPlaylistLink' '^Gig$'
    wait_gone widget 'QPushButton' '^‹ Back$' || fail "the blank screen stayed"
    rm "$unreadable"
    tap widget 'NewPlaylistLink' '^Gig$'
    wait_songs 'Closer'
    quit_program
    say "Gig opened while it could not be read: an error alert, back to the list; opened once readable ($appearance)"
done

# --- edits while another program saves the playlist over and over ------------

# Its saves take Gig aside for 10 ms every 30 ms (the same bytes go back) on
# a disk where each flush takes 20 ms, so a save of ours outlasts the moments
# between them. Gig is being saved, never deleted: each edit saves or fails,
# the editor stays, and once the other program stops the next edit saves.
step=17
${CC:-cc} -o "$out/saving_elsewhere" "$(dirname "${BASH_SOURCE[0]}")/saving_elsewhere.c" ||
    fail "the other program cannot be built"
plist_of Gig Opener One Two Three Four Five >"$playlists/Gig.playlist"
saving="$out/other-saving"
trap 'stop_tracer; rm -f "$saving"; cleanup' EXIT
start_program LD_PRELOAD="$fs_preload" TACTIVO_TEST_SLOW_FSYNC_UNDER="$playlists"
tap tab '' '^Saved$'
press '^Playlists$'
wait_row widget 'NewPlaylistLink' '^Gig$'
tap widget 'NewPlaylistLink' '^Gig$'
wait_songs 'Opener,One,Two,Three,Four,Five'
press '^Edit$'
wait_row widget 'QPushButton' '^Done$'
: >"$saving"
"$out/saving_elsewhere" "$playlists/Gig.playlist" "$playlists/.SaveItem-aside-Hq5tV2-Gig.playlist" "$saving" &
other=$!
dismissed=$(saves_failed)
still_editing() {
    # What the ended save told the editor is handled first.
    settle
    # A save still finding Gig aside past the wait's bound fails, and says so.
    while [ "$dismissed" -lt "$(saves_failed)" ]; do
        wait_row widget 'QLabel' '^Error saving this file: '
        press_in_alert 'Error saving this file' '^Okay$'
        focus_main
        dismissed=$((dismissed + 1))
    done
    dump
    [ -z "$(find_row widget 'QLabel' '^Playlist deleted elsewhere$')" ] || fail "Gig was taken for deleted"
    [ -n "$(find_row widget 'QPushButton' '^Done$')" ] || fail "the editor closed"
}
# Each edit here was taken for a deletion about one time in four before.
for _ in {1..8}; do
    first=$(song_rows)
    delete_song "${first%%,*}"
    still_editing
    before=$(saves_done)
    press '^Add$'
    wait_row widget 'QLabel' '^Add playlist song$'
    press '^Closer$'
    wait_saved "$before"
    still_editing
done
rm "$saving"
wait "$other" || fail "the other program failed"
first=$(song_rows)
delete_song "${first%%,*}"
shown=$(song_rows)
wait_file_songs "$playlists/Gig.playlist" "$shown"
eventually no_hidden_file || fail "a hidden file is left: $(ls -A "$playlists")"
quit_program
say "sixteen edits while another program saved Gig over and over on a slow disk: none deleted it; the next saved"
echo "real clicks on the playlists: every step passed"
exit 0
