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

here=$(dirname "$0")
# shellcheck source=tests/doc/doc_page.sh
source "$here/doc_page.sh"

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
# "Commands:" block (not of a description's continuation line).
commands_of_help() {
    awk '/^Commands:/ { block = 1; next } block && /^$/ { exit } block && /^  [^ ]/ { print $1 }'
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
