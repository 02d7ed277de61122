# bash completion for pixlette-batch                       -*- shell-script -*-
#
# Options, their values where there is a fixed choice (--report json,
# --resample lanczos or nearest, --format jpeg, webp, avif or png,
# --thumbnail-cache normal, large, x-large or xx-large, the
# names of the settings sets for --set), files for the options that take a
# file and folders for ORIGINALS and DEST.

# The settings sets as the command line being completed would see them: the
# --settings-file given on it, else the window's settings file, which the
# program itself finds (so it asks the very program being completed).
_pixlette_batch_sets()
{
    local program=$1 settings_file=$2
    local -a command=("$program" --list-sets)
    [[ -n $settings_file ]] && command+=(--settings-file "$settings_file")
    "${command[@]}" 2>/dev/null
}

# The path a word of the command line stands for, without running anything
# in it: its quotes and backslashes taken off, a leading ~/ made $HOME.
_pixlette_batch_dequote()
{
    local word=$1
    if [[ $word == \'*\' ]]; then
        word=${word:1:${#word}-2}
    elif [[ $word == \"*\" ]]; then
        word=${word:1:${#word}-2}
    else
        local plain= i
        for ((i = 0; i < ${#word}; i++)); do
            if [[ ${word:i:1} == \\ ]]; then
                i=$((i + 1))
            fi
            plain+=${word:i:1}
        done
        word=$plain
    fi
    [[ $word == "~/"* ]] && word=$HOME/${word:2}
    printf '%s' "$word"
}

# A backslash before each character the shell would take for something else;
# unlike printf %q, letters of any script stay as they are in every locale.
_pixlette_batch_quote()
{
    local text=$1 quoted= i c
    local special=$' \t\n\'"\\$`()&;|<>*?[]!#~{},=:'
    for ((i = 0; i < ${#text}; i++)); do
        c=${text:i:1}
        [[ $special == *"$c"* ]] && quoted+=\\
        quoted+=$c
    done
    printf '%s' "$quoted"
}

_pixlette_batch()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    local -a options=(
        -s --size --width --height --prefix --quality --format --crop --background
        --metadata --auto-orient --resample --to-srgb --smooth --all-formats --window
        -r --recursive --files-from -0 --null -u --update --shard --report --thumbnail-cache -j --jobs
        --max-memory --set --list-sets --settings-file -q --quiet --verbose -h --help
        -V --version --no-auto-orient --no-to-srgb --no-crop --no-smooth --no-all-formats
    )
    COMPREPLY=()

    # --option=value is one word for getopt but three for bash (the '=' is a
    # word of its own when COMP_WORDBREAKS holds it, as it does by default).
    if [[ $cur == = ]]; then
        cur=
    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    elif [[ $cur == --*=* ]]; then
        prev=${cur%%=*}
        cur=${cur#*=}
    fi

    case $prev in
        --report)
            mapfile -t COMPREPLY < <(compgen -W json -- "$cur")
            return
            ;;
        --resample)
            mapfile -t COMPREPLY < <(compgen -W "lanczos nearest" -- "$cur")
            return
            ;;
        --format)
            mapfile -t COMPREPLY < <(compgen -W "jpeg webp avif png" -- "$cur")
            return
            ;;
        --metadata)
            mapfile -t COMPREPLY < <(compgen -W "none keep public" -- "$cur")
            return
            ;;
        --thumbnail-cache)
            mapfile -t COMPREPLY < <(compgen -W "normal large x-large xx-large" -- "$cur")
            return
            ;;
        --set)
            local settings_file= i
            for ((i = 1; i < COMP_CWORD; i++)); do
                case ${COMP_WORDS[i]} in
                    --settings-file)
                        settings_file=${COMP_WORDS[i + 1]}
                        [[ $settings_file == = ]] && settings_file=${COMP_WORDS[i + 2]}
                        ;;
                    --settings-file=*) settings_file=${COMP_WORDS[i]#*=} ;;
                esac
            done
            # The word still holds the user's quoting; the program needs the
            # path itself.
            settings_file=$(_pixlette_batch_dequote "$settings_file")
            local name
            while IFS= read -r name; do
                # Set names may hold blanks: each goes back as one word.
                [[ $name == "$cur"* ]] && COMPREPLY+=("$(_pixlette_batch_quote "$name")")
            done < <(_pixlette_batch_sets "$(_pixlette_batch_dequote "${COMP_WORDS[0]}")" \
                "$settings_file")
            return
            ;;
        --files-from | --settings-file)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return
            ;;
        --prefix | --quality | -s | --size | --width | --height | --shard | -j | --jobs | \
            --max-memory | --background)
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "${options[*]}" -- "$cur")
        return
    fi
    # ORIGINALS and DEST are folders.
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -d -- "$cur")
} &&
    complete -F _pixlette_batch pixlette-batch
