#!/bin/sh
# Makes the locales that the language tests run pixlette-batch under,
# Japanese and American English in UTF-8, into FOLDER, where LOCPATH=FOLDER
# finds them: no root and no locale generated on the system are needed.
# localedef reads Debian's locales package's sources. A locale already made
# is kept.
# usage: make_locales.sh FOLDER
set -eu
folder=$1
mkdir -p "$folder"
for locale in ja_JP en_US; do
  [ -f "$folder/$locale.UTF-8/LC_MESSAGES/SYS_LC_MESSAGES" ] && continue
  # localedef answers 1 for warnings about the sources alone, which leave the
  # locale whole; whether it is made is what counts.
  localedef --no-archive -i "$locale" -f UTF-8 "$folder/$locale.UTF-8" || true
  [ -f "$folder/$locale.UTF-8/LC_MESSAGES/SYS_LC_MESSAGES" ] ||
    { echo "localedef could not make $locale.UTF-8 (is the locales package there?)" >&2; exit 1; }
done
