#!/usr/bin/env bash
# Every command and option that `macpaint --help` and `macpaint COMMAND
# --help` list is documented in the man page and offered by the bash
# completion:
#   - a command has an entry under COMMANDS in the man page, and completing
#     `macpaint ` offers it;
#   - an option of the program has an entry under "General options";
#   - an option of COMMAND has an entry under "Options of COMMAND" (or under
#     "General options"), and completing `macpaint COMMAND -` offers it.
# Each gap is reported by name, with the file to add it to.
#
# Usage: check_help_options.sh PROGRAM MAN_PAGE MAN_SOURCE COMPLETION
#   MAN_PAGE is the configured page that is read, MAN_SOURCE the file named
#   in messages (the one to edit).
set -euo pipefail

program=$1
man_page=$2
man_source=$3
completion=$4

failures=0
fail() {
    printf '%s\n' "$*" >&2
    failures=$((failures + 1))
}

# The page as plain text: no hyphenation, lines long enough that no entry wraps.
page=$(groff -man -Tascii -P-cbou -rHY=0 -rLL=250n "$man_page")

# The options on the option lines of a --help text ("  -o, --output OUT",
# "      --fit"), one a line. Option lines are indented by at most eight
# spaces, their descriptions' continuation lines by more.
options_of_help() {
    local line names name
    while IFS= read -r line; do
        [[ $line =~ ^\ {1,8}(-[-[:alnum:]]+(,\ -[-[:alnum:]]+)*) ]] || continue
        IFS=', ' read -r -a names <<<"${BASH_REMATCH[1]}"
        for name in "${names[@]}"; do
            [[ -n $name ]] && printf '%s\n' "$name"
        done
    done
}

# The commands of the program's --help: the first word of each line of its
# "Commands:" block.
commands_of_help() {
    awk '/^Commands:/ { block = 1; next } block && /^$/ { exit } block { print $1 }'
}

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

general=$(section "   General options")
commands_text=$(section "COMMANDS")

program_help=$("$program" --help)
mapfile -t commands < <(commands_of_help <<<"$program_help")
[[ ${#commands[@]} -gt 0 ]] || fail "macpaint --help lists no command under 'Commands:'"

while IFS= read -r option; do
    has_entry "$option" "$general" ||
        fail "'macpaint --help' lists $option, but $man_source has no entry for it under 'General options'"
    offers "$option" "" ||
        fail "'macpaint --help' lists $option, but $completion does not offer it after 'macpaint '"
done < <(options_of_help <<<"$program_help")

for command in "${commands[@]}"; do
    has_entry "$command" "$commands_text" ||
        fail "'macpaint --help' lists the command $command, but $man_source has no entry for it under COMMANDS"
    offers "$command" "" ||
        fail "'macpaint --help' lists the command $command, but $completion does not offer it after 'macpaint '"

    command_help=$("$program" "$command" --help)
    own=$(section "   Options of $command")
    mapfile -t options < <(options_of_help <<<"$command_help")
    [[ ${#options[@]} -gt 0 ]] || fail "'macpaint $command --help' lists no option"
    for option in "${options[@]}"; do
        has_entry "$option" "$own" || has_entry "$option" "$general" ||
            fail "'macpaint $command --help' lists $option, but $man_source has no entry for it under 'Options of $command' (or 'General options')"
        offers "$option" "$command" "-" ||
            fail "'macpaint $command --help' lists $option, but $completion does not offer it after 'macpaint $command -'"
    done
done

if ((failures > 0)); then
    printf '%d commands or options of --help are missing from the man page or the completion\n' "$failures" >&2
    exit 1
fi
