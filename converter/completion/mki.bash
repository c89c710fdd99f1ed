# bash completion for mki: its commands, their options and option values,
# and the files each command takes (MAKI pictures for info and decode, the
# pictures encode reads for encode; folders always, to go into them).

_mki_files() {
  # $1: an extended pattern of the suffixes, any letter case.
  local IFS=$'\n' name
  compopt -o filenames 2>/dev/null
  for name in $(compgen -d -- "$cur"); do COMPREPLY+=("$name"); done
  for name in $(compgen -f -- "$cur"); do
    [[ -d $name ]] && continue
    shopt -q nocasematch; local had=$?
    shopt -s nocasematch
    [[ $name == *.@($1) ]] && COMPREPLY+=("$name")
    ((had == 0)) || shopt -u nocasematch
  done
}

_mki() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local command=${COMP_WORDS[1]}
  COMPREPLY=()
  if ((COMP_CWORD == 1)); then
    COMPREPLY=($(compgen -W 'info decode encode help -h --help -V --version' -- "$cur"))
    return
  fi
  local options
  case $command in
    info) options='--json -h --help' ;;
    decode)
      options='-o --output -d --directory -r --recursive -t --format -s --size -l --level
               -f --force -n --no-clobber -u --update -j --jobs -q --quiet -h --help'
      case $prev in
        -t | --format) COMPREPLY=($(compgen -W 'png bmp' -- "$cur")); return ;;
        -d | --directory)
          compopt -o filenames 2>/dev/null
          COMPREPLY=($(compgen -d -- "$cur"))
          return
          ;;
        -o | --output) _mki_files 'png|bmp'; return ;;
        -s | --size | -l | --level | -j | --jobs) return ;;
      esac
      ;;
    encode)
      options='-o --output --fit --fill --variant --text --double-width --quantize --no-dither
               -f --force -n --no-clobber -h --help'
      case $prev in
        --variant) COMPREPLY=($(compgen -W 'A B' -- "$cur")); return ;;
        -o | --output) _mki_files 'mki'; return ;;
        --text) return ;;
      esac
      ;;
    *) return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  elif [[ $command == encode ]]; then
    _mki_files 'png|jpg|jpeg|gif|bmp|webp|tif|tiff'
  else
    _mki_files 'mki'
  fi
}

complete -F _mki mki
