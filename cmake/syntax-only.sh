#!/bin/sh
# Compiler launcher of the clang pass: the compiler reads and checks each
# source (every diagnostic, the dependency file) but writes no code, which
# only its back end would read; an empty object stands in for the archive.
out=
previous=
for argument in "$@"; do
  [ "$previous" = "-o" ] && out=$argument
  previous=$argument
done
"$@" -fsyntax-only || exit $?
[ -z "$out" ] || : > "$out"
