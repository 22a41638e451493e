# bash completion for vardelin-convert and vardelin-decode                 -*- shell-script -*-
#
# The options, and the values an option takes, are read from the program's own --help, so
# that completion never falls behind the program: "--rate 1/2|2/3" or CLI11's
# "TEXT:{cf32,cs16}" offer those values, DIR offers directories, FILE offers files.

# Prints "NAME ARG" for each option in the option table of --help (ARG empty for a flag).
_vardelin_options()
{
    local line word arg names words parts
    while IFS= read -r line; do
        [[ $line =~ ^\ {1,7}- ]] || continue
        line=${line#"${line%%[! ]*}"}
        read -ra words <<<"${line%%  *}"
        names=() arg=
        for word in "${words[@]}"; do
            [[ $word == -?* ]] || { arg=$word && break; }
            IFS=, read -ra parts <<<"$word"
            names+=("${parts[@]}")
        done
        for word in "${names[@]}"; do
            [[ -n $word ]] && printf '%s %s\n' "$word" "$arg"
        done
    done < <(LC_ALL=C "$1" --help 2>/dev/null)
}

_vardelin()
{
    local cur prev words cword split
    _init_completion -s || return

    local options name arg takes_value=
    options=$(_vardelin_options "$1")
    while read -r name arg; do
        [[ $name == "$prev" && -n $arg ]] && takes_value=$arg && break
    done <<<"$options"

    if [[ -n $takes_value ]]; then
        case $takes_value in
            *'|'*) COMPREPLY=($(compgen -W "${takes_value//|/ }" -- "$cur")) ;;
            *:{*}) arg=${takes_value#*:\{} && arg=${arg%\}} &&
                COMPREPLY=($(compgen -W "${arg//,/ }" -- "$cur")) ;;
            DIR) _filedir -d ;;
            FILE) _filedir ;;
        esac
        return
    fi
    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(cut -d' ' -f1 <<<"$options")" -- "$cur"))
        return
    fi

    case ${1##*/} in
        vardelin-convert) _filedir ts ;;
        # The packed I/Q outputs are named FILEIQ (stream.tsIQ); _filedir matches after a dot.
        # Radios' raw recordings: by the formats' names and the usual .raw, .bin and .iq; once
        # --format says what a file holds, it may bear any name.
        vardelin-decode)
            if [[ " ${words[*]} " == *" --format"[\ =]* ]]; then
                _filedir
            else
                _filedir '*IQ|sigmf-meta|sigmf-data|cu8|cs8|cs16|cf32|raw|bin|iq'
            fi
            ;;
    esac
} &&
    complete -F _vardelin vardelin-convert vardelin-decode

# ex: filetype=sh
