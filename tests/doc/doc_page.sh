# The man page and the bash completion as the doc checks read them: the
# page as plain text, its sections and entries, and what the completion
# offers. Sourced by the checks, which set man_page and completion first.

failures=0
fail() {
    printf '%s\n' "$*" >&2
    failures=$((failures + 1))
}

# The page as plain text: no hyphenation, lines long enough that no entry wraps.
page=$(groff -man -Tascii -P-cbou -rHY=0 -rLL=250n "$man_page")

# The lines of one section (a heading at the left margin) or subsection (a
# heading indented by three spaces) of the page, heading excluded.
section() {
    local heading=$1
    awk -v heading="$heading" '
        $0 == heading { inside = 1; next }
        inside && /^[^ ]/ { exit }
        inside && /^   [^ ]/ && heading ~ /^   / { exit }
        inside { print }' <<<"$page"
}

# Whether an entry tag (a line indented by seven spaces) of the text names
# the word.
has_entry() {
    local word=$1 text=$2 line tag
    while IFS= read -r line; do
        [[ $line =~ ^\ {7}([^ ].*)$ ]] || continue
        tag=" ${BASH_REMATCH[1]//,/ } "
        [[ $tag == *" $word "* ]] && return 0
    done <<<"$text"
    return 1
}

# The entries of the text, a line each for the tag and the first line of
# its body, then a line for each other line of the body, the fields split
# by the unit separator (\037, which no page holds). An entry's tag is indented by
# seven spaces at the start of the text or after a blank line (a
# paragraph's second line follows its first); a tag shorter than the body's
# indent has the body's first line beside it, after two spaces or more.
entries() {
    local line previous=
    while IFS= read -r line; do
        if [[ -z $previous && $line =~ ^\ {7}([^ ]+( [^ ]+)*)\ *(.*)$ ]]; then
            printf '%s\037%s\n' "${BASH_REMATCH[1]}" "${BASH_REMATCH[3]}"
        elif [[ $line =~ ^\ {8,}(.*)$ ]]; then
            printf '\037%s\n' "${BASH_REMATCH[1]}"
        fi
        previous=$line
    done <<<"$1"
}

# The tags of the entries of the text, one a line.
entry_tags() {
    entries "$1" | awk -F '\037' '$1 != "" { print $1 }'
}

# The body of the entry of the text whose tag names the word.
entry_body() {
    local word=$1 tag rest inside=0
    while IFS=$'\037' read -r tag rest; do
        if [[ -n $tag ]]; then
            inside=0
            [[ " ${tag//,/ } " == *" $word "* ]] && inside=1
        fi
        if ((inside)); then
            printf '%s\n' "$rest"
        fi
    done < <(entries "$2")
}

# Whether the text has the word as a whole word (".tif" is not in ".tiff").
names_word() {
    local word=$1 text=$2
    grep -qE -- "(^|[^[:alnum:].])$(sed 's/[.]/[.]/g' <<<"$word")([^[:alnum:]]|\$)" <<<"$text"
}

# What the completion offers for the words before the cursor and the word
# being completed, one a line.
completions() {
    bash -c '
        source "$1"
        shift
        COMP_WORDS=("$@")
        COMP_CWORD=$(($# - 1))
        _macpaint
        printf "%s\n" "${COMPREPLY[@]}"' completion "$completion" macpaint "$@"
}

offers() {
    local word=$1
    shift
    # Taken whole first: grep -q stops at the first match, and the writer's
    # SIGPIPE would then fail the pipeline under pipefail.
    local offered
    offered=$(completions "$@")
    grep -qxF -- "$word" <<<"$offered"
}
