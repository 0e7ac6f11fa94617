#!/usr/bin/env bash
# The man page and the bash completion name every row of the command's
# tables of formats (cli/readers/formats.cpp, cli/writers/formats.h), as
# LISTER prints them:
#   - a format encode reads has an entry under FORMATS, "Read by encode",
#     that names each of its extensions and the library its reader loads;
#     completing `macpaint encode ` offers a file of each extension, in
#     lower and in upper case;
#   - a format decode writes has an entry under "Written by decode", named
#     by the word --format takes, that names the format and each of its
#     extensions; decode's --format entry names that word, and completing
#     `macpaint decode --format ` offers it;
#   - no entry under FORMATS is left of a format the tables do not have;
#   - the man page's NAME line and the command package's synopsis and
#     description (PACKAGE, cmake/Package.cmake) name every format.
# Each gap is reported by name, with the file to add it to.
#
# Usage: check_formats.sh LISTER MAN_PAGE MAN_SOURCE COMPLETION PACKAGE
set -euo pipefail

lister=$(realpath "$1")
man_page=$(realpath "$2")
man_source=$3
completion=$(realpath "$4")
package=$(realpath "$5")
# The NAME line, and the command package's description from its synopsis to
# the end of its text.
name_line=$(sed -n '/^\.SH NAME/,/^\.SH SYNOPSIS/{/^\.SH/!p}' "$man_source" | tr '\n' ' ')
package_text=$(sed -n '/^macpaint_deb_package(command /,/")$/p' "$package" | tr '\n' ' ')

here=$(dirname "$0")
# shellcheck source=tests/doc/doc_page.sh
source "$here/doc_page.sh"

read_text=$(section "   Read by encode")
written_text=$(section "   Written by decode")
format_option=$(entry_body "--format" "$(section "   Options of decode")")

# Files of every extension, to see which the completion offers; the
# completion runs in this folder.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
touch notes.txt

read_names=() write_keys=()
while IFS=$'\t' read -r direction name third fourth; do
    names_word "$name" "$name_line" ||
        fail "the NAME line of $man_source does not name $name"
    names_word "$name" "$package_text" ||
        fail "the command package's description in $package does not name $name"
    if [[ $direction == read ]]; then
        read_names+=("$name")
        body=$(entry_body "$name" "$read_text")
        [[ -n $body ]] ||
            fail "encode reads $name, but $man_source has no entry for it under FORMATS, 'Read by encode'"
        for extension in $third; do
            names_word "$extension" "$body" ||
                fail "$name files are named $extension, but its entry in $man_source does not say so"
            touch "x$extension" "X${extension^^}"
            offers "x$extension" encode x ||
                fail "encode reads x$extension, but $completion does not offer it after 'macpaint encode '"
            offers "X${extension^^}" encode X ||
                fail "encode reads X${extension^^}, but $completion does not offer it after 'macpaint encode '"
        done
        if [[ $fourth =~ ^(lib[a-z]+) ]]; then
            names_word "${BASH_REMATCH[1]}" "$body" ||
                fail "the $name reader loads $fourth, but its entry in $man_source does not name ${BASH_REMATCH[1]}"
        elif [[ -n $fourth ]]; then
            fail "the $name reader loads $fourth, whose name the check cannot read"
        fi
    else
        write_keys+=("$third")
        body=$(entry_body "$third" "$written_text")
        [[ -n $body ]] ||
            fail "decode writes $name (--format $third), but $man_source has no entry '$third' under FORMATS, 'Written by decode'"
        names_word "$name" "$body" ||
            fail "the entry '$third' in $man_source does not name $name"
        for extension in $fourth; do
            names_word "$extension" "$body" ||
                fail "$name files are named $extension, but the entry '$third' in $man_source does not say so"
        done
        names_word "$third" "$format_option" ||
            fail "--format takes $third, but its entry in $man_source does not name it"
        offers "$third" decode --format "" ||
            fail "--format takes $third, but $completion does not offer it after 'macpaint decode --format '"
    fi
done < <("$lister")

if offers notes.txt encode n; then
    fail "$completion offers notes.txt, which is no picture, after 'macpaint encode '"
fi
while IFS= read -r tag; do
    [[ " ${read_names[*]} " == *" $tag "* ]] ||
        fail "$man_source has an entry '$tag' under 'Read by encode', a format encode does not read"
done < <(entry_tags "$read_text")
while IFS= read -r tag; do
    [[ " ${write_keys[*]} " == *" $tag "* ]] ||
        fail "$man_source has an entry '$tag' under 'Written by decode', a format decode does not write"
done < <(entry_tags "$written_text")

if ((failures > 0)); then
    printf '%d rows of the tables of formats are missing from the man page or the completion\n' "$failures" >&2
    exit 1
fi
