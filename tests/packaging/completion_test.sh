#!/usr/bin/env bash
# pixlette-batch's shell completion, run as bash runs it: the completion
# function is called on a command line split into COMP_WORDS, and its
# COMPREPLY is compared with what a user must be offered. Then both
# completion files are held against the options --help names, so an option
# added to the program and not to the completion shows here.
# usage: completion_test.sh PIXLETTE_BATCH COMPLETION_DIR
set -u
# The plainest locale: multibyte names must come through byte for byte.
export LC_ALL=C
batch=$(realpath "$1") completion_dir=$(realpath "$2")
# shellcheck source=tests/packaging/checks.sh
source "$(dirname "$0")/checks.sh"

# shellcheck source=/dev/null
source "$completion_dir/pixlette-batch.bash"
complete -p pixlette-batch >/dev/null || fail "sourcing registers no completion for pixlette-batch"

# complete WORD... : the words of the command line, the last being the one
# completed (empty: the cursor after a blank); prints COMPREPLY, one a line.
complete_line() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _pixlette_batch pixlette-batch "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  if ((${#COMPREPLY[@]} > 0)); then printf '%s\n' "${COMPREPLY[@]}" | sort; fi
}

# expect "WANTED (lines)" WORD... : the completion of the line is WANTED.
expect() {
  local wanted=$1
  shift
  local got
  got=$(complete_line "$@")
  [ "$got" = "$(printf '%s' "$wanted" | sort)" ] ||
    fail "completing '$*|' gave [$(echo "$got" | tr '\n' ' ')], not [$(echo "$wanted" | tr '\n' ' ')]"
}

# A settings file with four sets: the window's default set, one with a
# blank, one in Japanese with a blank and one with characters the shell
# would take for its own (UTF-8 with its byte-order mark, as the window
# writes a file that Shift-JIS cannot hold).
settings="$work/my sets.ini"
{
  printf '\357\273\277'
  printf '[前回使用したの設定]\r\nPrefix=tny\r\n'
  printf '[web small]\r\nPrefix=w\r\n'
  printf '[旅行 2024]\r\nPrefix=t\r\n'
  printf "[it's (new)]\r\nPrefix=n\r\n"
} >"$settings"
"$batch" --list-sets --settings-file "$settings" >/dev/null ||
  fail "pixlette-batch does not read the test's settings file"

# The program is completed by its name, as an installed one is.
mkdir "$work/bin"
ln -s "$batch" "$work/bin/pixlette-batch"
PATH=$work/bin:$PATH
cd "$work" || exit 1
mkdir photos photos2 thumbs 'my folder'
: >photos.txt
: >list.txt

nl='
'
# WANTED                                   the command line, up to the cursor
expect "--recursive${nl}--report${nl}--resample" pixlette-batch --re
expect "--smooth"                          pixlette-batch --sm
expect "lanczos${nl}nearest"               pixlette-batch --resample ''
expect "lanczos"                           pixlette-batch --resample=l
expect "x-large${nl}xx-large"              pixlette-batch --thumbnail-cache x
expect "large"                             pixlette-batch --thumbnail-cache=l
expect "--quality${nl}--quiet"             pixlette-batch --qu
expect "--set${nl}--settings-file"         pixlette-batch --se
expect "json"                              pixlette-batch --report ''
expect "json"                              pixlette-batch --report j
expect ""                                  pixlette-batch --report x
expect "json"                              pixlette-batch --report = ''
expect "json"                              pixlette-batch --report=
expect "photos${nl}photos2"                pixlette-batch --quality 80 ph
expect "photos${nl}photos2"                pixlette-batch photos ph
expect "my folder"                         pixlette-batch my
expect "thumbs"                            pixlette-batch -r photos t
expect ""                                  pixlette-batch --width ''
expect ""                                  pixlette-batch -s ''
expect ""                                  pixlette-batch --shard ''
expect "--window"                          pixlette-batch --win
expect "--set${nl}--settings-file${nl}--shard${nl}--size${nl}--smooth" pixlette-batch --s
expect ""                                  pixlette-batch --jobs ''
expect ""                                  pixlette-batch --prefix ph
expect "photos${nl}photos.txt${nl}photos2" pixlette-batch --files-from ph
expect "list.txt"                          pixlette-batch --settings-file li
# Set names from the --settings-file on the line, in every way it is written.
sets="前回使用したの設定${nl}web\\ small${nl}旅行\\ 2024${nl}it\\'s\\ \\(new\\)"
expect "$sets"                             pixlette-batch --settings-file "$settings" --set ''
expect "$sets"                             pixlette-batch --settings-file "$work/my\\ sets.ini" --set ''
expect "$sets"                             pixlette-batch --settings-file "'$settings'" --set ''
expect "$sets"                             pixlette-batch --settings-file = "$settings" --set = ''
expect "$sets"                             pixlette-batch "--settings-file=$settings" --set ''
expect "web\\ small"                       pixlette-batch --settings-file "$settings" --set w
expect "旅行\\ 2024"                       pixlette-batch --settings-file "$settings" --set 旅
expect ""                                  pixlette-batch --settings-file "$settings" --set x
expect ""                                  pixlette-batch --settings-file "$work/none.ini" --set ''
# A word is never run: a $(...) in it is taken as a file name.
expect ""                                  pixlette-batch --settings-file "\$(touch $work/ran)" --set ''
[ -e "$work/ran" ] && fail "completing ran a command found on the line"

# Without --settings-file, the sets of the window's settings file beside the
# program being completed: the one on the command line, not some other.
mkdir installed
cp "$batch" installed/pixlette-batch
cp "$settings" installed/Pixlette.ini
got=$(
  COMP_WORDS=("$work/installed/pixlette-batch" --set '')
  COMP_CWORD=2
  _pixlette_batch
  printf '%s\n' "${COMPREPLY[@]}" | sort
)
[ "$got" = "$(printf '%s' "$sets" | sort)" ] || fail "--set without --settings-file gave [$got]"

# Every option --help names, and no other, in both completion files.
help_options=$("$batch" --help | grep -oE '^ +(-[[:alnum:]], )?--[a-z-]+' |
  tr -d ' ' | tr ',' '\n' | sort -u)
[ -n "$help_options" ] || fail "no options found in --help"
bash_options=$(complete_line pixlette-batch -)
[ "$bash_options" = "$help_options" ] ||
  fail "bash offers other options than --help names:$nl$(diff <(echo "$help_options") <(echo "$bash_options"))"
# The zsh file's option lines, without their descriptions ([...]) and
# actions (:...), which name options too.
zsh_options=$(grep "^  '" "$completion_dir/_pixlette-batch" | sed -E "s/\[[^]]*\]//g; s/:[^']*'//g" |
  grep -oE "(^|[^[:alnum:]-])--?[[:alnum:]][[:alnum:]-]*" | sed -E 's/^[^-]//' | sort -u)
[ "$zsh_options" = "$help_options" ] ||
  fail "zsh offers other options than --help names:$nl$(diff <(echo "$help_options") <(echo "$zsh_options"))"
if command -v zsh >/dev/null; then
  zsh -n "$completion_dir/_pixlette-batch" || fail "the zsh completion does not parse"
fi

finish
