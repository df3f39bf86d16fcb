#!/bin/bash
# Compiler launcher of the clang pass: the compiler reads and checks each
# source (every diagnostic, the dependency file) but writes no code, which
# only its back end would read; an empty object stands in for the archive.
#
# Reading the standard library's and Qt's headers was most of the pass, so a
# C++ source gets the ones most sources use from a header precompiled once per
# set of flags that can change what a header means
# (syntax-only-precompiled.h). Each source still reads our own headers itself,
# so a missing include of ours shows; a missing standard or Qt include no
# longer does.
out=
previous=
flags=()
for argument in "$@"; do
  [ "$previous" = "-o" ] && out=$argument
  case $argument in
  -D* | -U* | -I* | -std=* | -f* | -m* | -pthread | -nostdinc*) flags+=("$argument") ;;
  esac
  [ "$previous" = "-isystem" ] && flags+=(-isystem "$argument")
  previous=$argument
done
pch=()
make_pch() {
  mkdir -p "$folder"
  (
    flock 9
    [ -s "$file" ] ||
      { "$1" "${flags[@]}" -x c++-header "$(dirname "$0")/syntax-only-precompiled.h" -o "$file.tmp" && mv "$file.tmp" "$file"; }
  ) 9>"$file.lock"
}
if [[ $1 == *++ ]]; then
  folder=$PWD/syntax-only-pch
  key=$(printf '%s\0' "$1" "${flags[@]}" | md5sum | cut -c1-16)
  file=$folder/$key.pch
  [ -s "$file" ] || make_pch "$1" || exit $?
  pch=(-include-pch "$file")
fi
if [ ${#pch[@]} -eq 0 ]; then
  "$@" -fsyntax-only || exit $?
else
  errors=$(mktemp)
  trap 'rm -f "$errors"' EXIT
  "$@" -fsyntax-only "${pch[@]}" 2>"$errors"
  status=$?
  # A standard header changed since the header was precompiled (an
  # upgrade): precompile it again and check once more.
  if [ $status -ne 0 ] && grep -q "modified since the precompiled header" "$errors"; then
    rm -f "$file"
    make_pch "$1" || exit $?
    "$@" -fsyntax-only "${pch[@]}" 2>"$errors"
    status=$?
  fi
  cat "$errors" >&2
  [ $status -eq 0 ] || exit $status
fi
[ -z "$out" ] || : > "$out"
