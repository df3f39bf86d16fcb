#!/bin/bash
# The walkthrough used as a person would: shown by the first start, paged
# through with Next and Prev and with the arrow keys, its sample controls
# dragged and clicked (they must send nothing), closed with Close; not shown
# by the second start; opened again from the Help menu and ended with Done;
# then a third start in dark appearance.
#
# usage: real_clicks_walkthrough.sh TACTIVO PLUGIN_FOLDER FIXTURES_FOLDER OUTPUT_FOLDER
set -u

# shellcheck source=real_clicks_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/real_clicks_lib.sh"

pages=(welcome features sliders controls addSubdivision subdivisionOptions sequencer moreFeatures)

# Rows inside the tour only (its widgets follow its own row in the listing),
# so the main screen's controls under it are never picked.
tour_row() { # type-regex text-regex [n]
    awk -F'\t' -v type="$1" -v text="$2" -v n="${3:-1}" '
        $1 == "widget" && $3 == "walkthrough" { inside = 1; next }
        inside && $1 == "widget" && $2 ~ type && $8 ~ text { if (++seen == n) { print $4, $5, $6, $7; exit } }
    ' "$out/widgets.txt"
}

locate_tour() { # type-regex text-regex [n]
    local row
    row=$(tour_row "$@")
    [ -n "$row" ] || fail "no widget of type /$1/ with text /$2/ in the walkthrough"
    read -r RX RY RW RH <<<"$row"
    CX=$((RX + RW / 2))
    CY=$((RY + RH / 2))
}

tour_open() { dump; grep -q -P '^widget\t[^\t]*\twalkthrough\t' "$out/widgets.txt"; }
tour_closed() { ! tour_open; }

# The page the tour shows (the page widget is named after its page), once
# its slide has ended: the page's scroller then covers the page area.
shown_page() {
    awk -F'\t' -v names=" ${pages[*]} " '
        $1 == "widget" && $2 ~ /WalkthroughPageArea$/ { area = $4 " " $5 " " $6 " " $7 }
        $1 == "widget" && $3 == "walkthroughPageScroll" { scroll = $4 " " $5 " " $6 " " $7 }
        $1 == "widget" && index(names, " " $3 " ") && page == "" { page = $3 }
        END { print (area != "" && area == scroll ? page : page " (sliding)") }' "$out/widgets.txt"
}

page_is() { # name
    dump
    [ "$(shown_page)" = "$1" ]
}

# A page that must stay as it was is looked at after a settle.
expect_page() { # name
    eventually page_is "$1" || fail "the walkthrough shows page '$(shown_page)', expected '$1'"
    say "page $1"
}

# The buttons of the row under the page, as "Prev Next".
shown_buttons() {
    awk -F'\t' '
        $1 == "widget" && $3 == "walkthrough" { inside = 1; next }
        inside && $1 == "widget" && $2 == "QToolButton" && $8 ~ /^(Prev|Next|Done)$/ { line = line (line ? " " : "") $8 }
        END { print line }' "$out/widgets.txt"
}

buttons_are() { # "Prev Next"
    dump
    [ "$(shown_buttons)" = "$1" ]
}

expect_buttons() { # "Prev Next"
    eventually buttons_are "$1" || fail "the button row shows '$(shown_buttons)', expected '$1'"
}

press_button() { # Prev|Next|Done|Close
    dump
    locate_tour 'QToolButton' "^$1\$"
    click "$CX" "$CY"
    settle
}

# Actions the program dispatched so far, other than the library listings
# that come and go by themselves.
actions_without_listings() { grep -E '^[a-z][A-Za-z]*\(' "$err" | grep -c -v -E '^setSaved'; }

# --- the first start shows the tour ------------------------------------------

step=1
first_run=1
start_program
wait_row widget 'QLabel' '^Walkthrough$'
expect_page welcome
expect_buttons "Next"
shot welcome-light

# --- Next and Prev, then the arrow keys ----------------------------------------

step=2
for name in features sliders controls; do
    press_button Next
    expect_page "$name"
    expect_buttons "Prev Next"
    shot "$name-light"
done
press_button Prev
expect_page sliders
# The tour took the keyboard when it showed: the arrows need no click on it.
key Right
expect_page controls
for name in addSubdivision subdivisionOptions sequencer moreFeatures; do
    key Right
    expect_page "$name"
    shot "$name-light"
done
expect_buttons "Prev Done"
key Right
settle
expect_page moreFeatures
key Left
expect_page sequencer
key Left
key Left
key Left
key Left
key Left
key Left
expect_page welcome
key Left
settle
expect_page welcome
expect_buttons "Next"
alive

# --- the sample controls send nothing -----------------------------------------

step=3
before=$(actions_without_listings)
key Right
key Right
expect_page sliders
for n in 1 2; do
    # Listed again after the first layer's gestures: the icon's click may
    # have changed the page.
    dump
    locate_tour 'SubdivisionVerticalSlider$' '' "$n"
    point_at "$CX" $((RY + RH - 10))
    xdotool mousedown 1
    point_at "$CX" $((RY + 10))
    xdotool mouseup 1
    locate_tour 'SubdivisionKnob$' '' "$n"
    point_at "$CX" "$CY"
    xdotool mousedown 1
    point_at "$CX" $((CY - 40))
    xdotool mouseup 1
    locate_tour 'SubdivisionIcon$' '' "$n"
    click "$CX" "$CY"
done
settle
shot sliders-dragged
alive
key Right
expect_page controls
for n in 1 2; do
    dump
    locate_tour 'UpDownComponent' '' "$n"
    read -r x y <<<"$(stepper_point up "$RX" "$RY" "$RW" "$RH")"
    click "$x" "$y"
    read -r x y <<<"$(stepper_point down "$RX" "$RY" "$RW" "$RH")"
    click "$x" "$y"
done
settle
alive
key Right
expect_page addSubdivision
locate_tour 'AddSubdivisionBar$' ''
click "$CX" "$CY"
settle
key Right
expect_page subdivisionOptions
locate_tour 'FormSlider$' ''
point_at $((RX + RW - 4)) "$CY"
xdotool mousedown 1
point_at $((RX + 4)) "$CY"
xdotool mouseup 1
dump
locate_tour 'FormSwitch$' ''
click "$CX" "$CY"
settle
shot subdivisionOptions-clicked
key Right
expect_page sequencer
locate_tour 'SequencerView$' ''
click $((RX + 30)) $((RY + RH - 10))
click $((RX + 150)) $((RY + RH - 10))
settle
alive
after=$(actions_without_listings)
[ "$after" = "$before" ] || fail "the sample controls dispatched: $(grep -E '^[a-z][A-Za-z]*\(' "$err" | grep -v -E '^setSaved' | tail -n $((after - before)))"
say "the sample controls dispatched nothing"

# --- Close --------------------------------------------------------------------

step=4
dismissed=$(count '^route\(type: dismiss\)')
press_button Close
expect_more '^route\(type: dismiss\)' "$dismissed"
eventually tour_closed || fail "the walkthrough stayed open after Close"
settle
[ "$(count '^route\(type: dismiss\)')" = $((dismissed + 1)) ] || fail "Close dispatched more than one dismiss"
alive
quit_program

# --- the second start shows no tour; the Help menu opens it again -------------

step=5
start_program
# The launch decides on the tour before its first paint: settled, it shows or never will.
settle
tour_open && fail "the second start showed the walkthrough again"
say "the second start shows no walkthrough"
shot second-start
opened=$(count '^route\(type: walkthrough\)')
menu Help '^Walkthrough$'
expect_more '^route\(type: walkthrough\)' "$opened"
wait_row widget 'QLabel' '^Walkthrough$'
expect_page welcome
for _ in 1 2 3 4 5 6 7; do
    key Right
done
expect_page moreFeatures
dismissed=$(count '^route\(type: dismiss\)')
# Return is Done on the last page.
key Return
expect_more '^route\(type: dismiss\)' "$dismissed"
eventually tour_closed || fail "the walkthrough stayed open after Done"
# Once more: it starts on the first page again.
menu Help '^Walkthrough$'
wait_row widget 'QLabel' '^Walkthrough$'
expect_page welcome
press_button Close
eventually tour_closed || fail "the walkthrough stayed open after Close"
quit_program

# --- dark ---------------------------------------------------------------------

step=6
start_program TACTIVO_APPEARANCE=dark
menu Help '^Walkthrough$'
wait_row widget 'QLabel' '^Walkthrough$'
expect_page welcome
shot welcome-dark
key Right
expect_page features
shot features-dark
for _ in 1 2 3 4; do
    key Right
done
expect_page subdivisionOptions
shot subdivisionOptions-dark
key Right
expect_page sequencer
shot sequencer-dark
press_button Close
eventually tour_closed || fail "the walkthrough stayed open after Close"
quit_program
say "all steps passed"
